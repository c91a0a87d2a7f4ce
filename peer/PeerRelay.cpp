#include "peer/PeerRelay.h"

#include "peer/PeerCert.h"
#include "peer/PeerLog.h"

#include <QSocketNotifier>
#include <QSslSocket>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kTagBytes = 5;
constexpr int kKeyBytes = 16;
constexpr int kHeaderBytes = kTagBytes + kKeyBytes;
// Two digits give the length of the offset text.
constexpr int kOffsetLengthDigits = 2;
constexpr int kMaxOffsetDigits = 20;
// The receiver takes a data packet only with at least this many data bytes.
constexpr int kMinPieceBytes = 6;
// The largest piece forwarded at once (a block of the sender, a joined tail aside).
constexpr qint64 kPieceBytes = 61440;
// Bytes the relay asks the sender for beyond the receiver's length, those it
// holds and those of blocks still under way alike: the piece the receiver
// writes and two more. Counting only the held ones, with one block under way
// at a time, left the relay with nothing in hand for half the receiver's
// requests, which then waited for a whole round trip of the sender's.
constexpr quint64 kAheadBytes = 3 * kPieceBytes;
// Keep-alive period, and the silence after which a side gets one.
constexpr int kKeepAliveTickMs = 1000;
constexpr qint64 kKeepAliveAfterMs = 2000;
constexpr int kKeepAliveCode = 1;
// The code that tells both sides the file is gone.
constexpr int kExpiredCode = -2;
// The longest packet a side sends: a block behind its tag, key and offset text.
constexpr qsizetype kLargestPacketBytes = kHeaderBytes + kOffsetLengthDigits + kMaxOffsetDigits + kPieceBytes;
// One read of a plain link takes at most this much (a block and its header with room).
constexpr int kReadBytes = 256 * 1024;
// Frame headers: a four-byte length, or "%05d" of the length plus one and a digit.
constexpr int kLengthHeaderBytes = 4;
constexpr int kDigitHeaderBytes = 6;

// The header of a server frame of length payload bytes in framing, into header; its size.
int FrameHeader(int framing, qsizetype length, char *header)
{
    if (framing == 1) {
        qToLittleEndian<quint32>(quint32(length), header);
        return kLengthHeaderBytes;
    }
    std::snprintf(header, kDigitHeaderBytes + 1, "%05d0", int(length + 1));
    return kDigitHeaderBytes;
}

QByteArray PacketKey(const QByteArray &packet)
{
    return packet.mid(kTagBytes, kKeyBytes);
}

// The offset text after the header; false when malformed.
bool ReadOffset(const QByteArray &packet, quint64 &value, int &end)
{
    if (packet.size() < kHeaderBytes + kOffsetLengthDigits)
        return false;
    int digits = 0;
    const char *p = packet.constData() + kHeaderBytes;
    if (std::from_chars(p, p + kOffsetLengthDigits, digits).ec != std::errc() || digits < 1 || digits > kMaxOffsetDigits
        || packet.size() < kHeaderBytes + kOffsetLengthDigits + digits)
        return false;
    const char *text = p + kOffsetLengthDigits;
    const auto result = std::from_chars(text, text + digits, value);
    end = kHeaderBytes + kOffsetLengthDigits + digits;
    return result.ec == std::errc() && result.ptr == text + digits;
}

// Hands take each whole relay packet at the front of count bytes behind its
// four-byte length, as a view of the bytes, while it returns true; stops at
// the first that is not one, or is longer than a side ever sends, or is not
// whole. The bytes taken, or -1 when take stopped it.
template <typename Take>
qsizetype TakeWholePackets(const char *bytes, qsizetype count, Take take)
{
    qsizetype at = 0;
    while (count - at >= kLengthHeaderBytes) {
        const quint32 length = qFromLittleEndian<quint32>(bytes + at);
        const char *payload = bytes + at + kLengthHeaderBytes;
        if (length < quint32(kTagBytes) || length > quint32(kLargestPacketBytes)
            || count - at - kLengthHeaderBytes < qsizetype(length)
            || (std::memcmp(payload, "<MDS>", kTagBytes) != 0 && std::memcmp(payload, "<MDQ>", kTagBytes) != 0))
            break;
        at += kLengthHeaderBytes + qsizetype(length);
        if (!take(QByteArray::fromRawData(payload, qsizetype(length))))
            return -1;
    }
    return at;
}

} // namespace

struct CPeerRelay::Link
{
    QPointer<QTcpSocket> socket; // a TLS link's
    int fd = -1;                 // a plain link's own descriptor
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray unsent; // a plain link's bytes its socket has not taken yet
    std::unique_ptr<CPeerFrameReader> reader;
    enum Role { Unknown, Sender, Receiver } role = Unknown;
    QByteArray key;
    qint64 lastSent = 0;
    int blocks = 0;   // a sender's blocks taken on this link
    int requests = 0; // "<MDS>" given to a sender on this link
};

struct CPeerRelay::File
{
    QByteArray key;
    quint64 size = 0;
    bool sizeKnown = false;
    QByteArray data;   // the file's bytes from base on, as the sender sent them
    quint64 base = 0;  // file position of data[0]
    quint64 acked = 0; // the receiver's length
    bool receiverWaits = false;
    bool senderOwed = false; // an "<MDS>" the sender has not been given yet
    bool ended = false;      // the end packet went out
    Link *sender = nullptr;
    Link *receiver = nullptr;
    int blocks = 0;         // sender blocks taken
    int dropAt = 0;         // fault: drop both sides once blocks reaches this (0 off)
    bool dropArmed = false; // the drop waits until no block of the sender is under way
    bool stalled = false;   // fault: forward nothing, no keep-alives
    int stallAfter = 0;     // fault: stall once this many blocks were taken (0 off)
    bool cutTail = false;   // fault: a short last piece goes out unjoined
    int drops = 0;
    int senders = 0;       // sender connections taken
    int receivers = 0;     // receiver connections taken
    quint64 forwarded = 0; // data bytes sent to receivers
    quint64 resent = 0;    // bytes the sender sent again after the relay had them
};

CPeerRelay::CPeerRelay(int framing, bool tls, QObject *parent) : QObject(parent), m_nFraming(framing), m_bTls(tls)
{
    m_clock.start();
    connect(&m_keepAlive, &QTimer::timeout, this, &CPeerRelay::OnKeepAlive);
}

bool CPeerRelay::Listen(const QString &certFile, const QString &keyFile, QString &error)
{
    m_pListener = CreatePeerListener(m_bTls, certFile, keyFile, this, error);
    if (!m_pListener)
        return false;
    connect(m_pListener, &QTcpServer::pendingConnectionAvailable, this, &CPeerRelay::OnNewConnections);
    if (!m_pListener->listen(QHostAddress::LocalHost, 0)) {
        error = QStringLiteral("cannot listen for the relay: ") + m_pListener->errorString();
        return false;
    }
    m_keepAlive.start(kKeepAliveTickMs);
    return true;
}

quint16 CPeerRelay::Port() const
{
    return m_pListener ? m_pListener->serverPort() : 0;
}

void CPeerRelay::RegisterFile(const QString &key, quint64 size)
{
    File &file = FileOf(key.toLatin1().left(kKeyBytes));
    file.size = size;
    file.sizeKnown = true;
}

CPeerRelay::File &CPeerRelay::FileOf(const QByteArray &key)
{
    std::shared_ptr<File> &file = m_files[key];
    if (!file) {
        file = std::make_shared<File>();
        file->key = key;
    }
    return *file;
}

void CPeerRelay::OnNewConnections()
{
    while (m_pListener->hasPendingConnections())
        Adopt(m_pListener->nextPendingConnection());
}

void CPeerRelay::Adopt(QTcpSocket *socket)
{
    auto *link = new Link;
    link->socket = socket;
    link->reader = std::make_unique<CPeerFrameReader>(m_nFraming, true);
    link->lastSent = m_clock.elapsed();
    m_links.append(link);
    // The wire is stop-and-wait: every packet is awaited, none may sit in a buffer.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int fd =
        qobject_cast<QSslSocket *>(socket) ? -1 : ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
        // A plain link leaves the socket object, which reads into a buffer of
        // its own and flushes each write from a pass of the event loop.
        const QByteArray early = socket->readAll();
        link->socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        link->fd = fd;
        link->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(link->readable.get(), &QSocketNotifier::activated, this, [this, link] { OnReadable(link); });
        link->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        link->writable->setEnabled(false);
        connect(link->writable.get(), &QSocketNotifier::activated, this, [this, link] { OnWritable(link); });
        if (!early.isEmpty())
            Feed(link, early);
        return;
    }
    if (fd >= 0)
        ::close(fd);
    connect(socket, &QTcpSocket::readyRead, this, [this, link] { OnBytes(link); });
    connect(socket, &QTcpSocket::disconnected, this, [this, link] { DropLink(link); });
    if (socket->bytesAvailable() > 0)
        OnBytes(link);
}

void CPeerRelay::OnBytes(Link *link)
{
    if (!link->socket)
        return;
    Feed(link, link->socket->readAll());
}

void CPeerRelay::OnReadable(Link *link)
{
    if (m_readBuffer.size() < kReadBytes)
        m_readBuffer.resize(kReadBytes);
    const ssize_t n = ::recv(link->fd, m_readBuffer.data(), size_t(m_readBuffer.size()), MSG_DONTWAIT);
    if (n > 0) {
        // Whole packets are read where they lie (what the relay keeps of
        // them, it copies); only with nothing held back by the reader, which
        // takes the rest.
        qsizetype taken = 0;
        if (m_nFraming == 1 && link->reader->Buffered() == 0) {
            taken = TakeWholePackets(m_readBuffer.constData(), qsizetype(n), [this, link](const QByteArray &packet) {
                OnPacket(link, packet);
                return m_links.contains(link);
            });
        }
        // The reader copies what it keeps: the buffer is free again after it.
        if (taken >= 0 && taken < n)
            Feed(link, QByteArray::fromRawData(m_readBuffer.constData() + taken, qsizetype(n) - taken));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        DropLink(link);
    }
}

void CPeerRelay::OnWritable(Link *link)
{
    const ssize_t n = ::send(link->fd, link->unsent.constData(), size_t(link->unsent.size()), MSG_NOSIGNAL);
    if (n > 0)
        link->unsent.remove(0, qsizetype(n));
    if (link->unsent.isEmpty() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        link->writable->setEnabled(false);
}

void CPeerRelay::Feed(Link *link, const QByteArray &bytes)
{
    QList<CPeerFrame> frames;
    if (!link->reader->Feed(bytes, frames)) {
        PeerLog::Reject(QStringLiteral("relay"), link->reader->Error());
        CloseLink(link);
        return;
    }
    for (const CPeerFrame &frame : frames) {
        if (!m_links.contains(link))
            return;
        OnPacket(link, frame.payload);
    }
}

void CPeerRelay::OnPacket(Link *link, const QByteArray &packet)
{
    // Start texts ("FILESTART....", "START........", plain or enciphered) carry nothing here.
    const bool request = packet.startsWith("<MDS>");
    const bool data = packet.startsWith("<MDQ>");
    if ((!request && !data) || packet.size() < kHeaderBytes)
        return;
    File &file = FileOf(PacketKey(packet));
    if (link->role == Link::Unknown) {
        link->role = data ? Link::Sender : Link::Receiver;
        link->key = file.key;
        Link *&slot = data ? file.sender : file.receiver;
        if (slot && slot != link)
            CloseLink(slot);
        slot = link;
        file.senders += data ? 1 : 0;
        file.receivers += data ? 0 : 1;
        PeerLog::Info(
            QStringLiteral("relay %1 %2 joined")
                .arg(QString::fromLatin1(file.key), data ? QStringLiteral("sender") : QStringLiteral("receiver")));
    }
    if (link->key != file.key) {
        PeerLog::Reject(QStringLiteral("relay"), QStringLiteral("packet for another key"));
        return;
    }
    if (data && link->role == Link::Sender)
        OnSenderBlock(file, packet);
    else if (request && link->role == Link::Receiver)
        OnReceiverRequest(file, packet);
}

void CPeerRelay::OnSenderBlock(File &file, const QByteArray &packet)
{
    quint64 offset = 0;
    int at = 0;
    if (!ReadOffset(packet, offset, at)) {
        PeerLog::Reject(QStringLiteral("relay"), QStringLiteral("block without offset text"));
        return;
    }
    const QByteArrayView block = QByteArrayView(packet).sliced(at);
    if (!m_watch.isEmpty() && block.contains(m_watch))
        ++m_nWatchedBlocks;
    const quint64 end = file.base + quint64(file.data.size());
    if (offset > end) {
        // Bytes are missing and nobody can send them again.
        Fail(file);
        return;
    }
    const quint64 skip = end - offset; // already held or delivered
    file.resent += std::min<quint64>(skip, quint64(block.size()));
    const bool fresh = skip < quint64(block.size());
    if (fresh)
        file.data.append(block.sliced(qsizetype(skip)));
    else if (file.sender)
        AskSender(file, QByteArray("<MDS>") + file.key + "010"); // a block sent again: ask for the next
    ++file.blocks;
    if (file.sender)
        ++file.sender->blocks;
    if (file.stallAfter > 0 && file.blocks >= file.stallAfter) {
        file.stallAfter = 0;
        file.stalled = true;
    }
    if (file.dropAt > 0 && file.blocks >= file.dropAt) {
        file.dropAt = 0;
        file.dropArmed = true;
    }
    // A block under way when the connection goes would be lost for good: the
    // sender goes on after it. The drop waits until the sender has none out
    // (it sends one at its start and one per "<MDS>").
    if (file.dropArmed && file.sender && !SenderBusy(file)) {
        file.dropArmed = false;
        ++file.drops;
        // Nothing more goes out on the connections that drop: an "<MDS>" would
        // send the sender's next block into the cut.
        if (file.sender)
            CloseLink(file.sender);
        if (file.receiver)
            CloseLink(file.receiver);
        return;
    }
    Forward(file);
    AskAhead(file);
}

void CPeerRelay::AskAhead(File &file)
{
    if (!file.sender || file.stalled || file.dropArmed)
        return;
    // A block under way counts as a whole piece, so the relay never asks past
    // the end: the sender's last "<MDS>" (which finishes it) comes from the
    // receiver's own.
    for (;;) {
        const Link *sender = file.sender;
        const int underWay = std::max(1 + sender->requests - sender->blocks, 0);
        const quint64 end = file.base + quint64(file.data.size()) + quint64(underWay) * quint64(kPieceBytes);
        if ((file.sizeKnown && end >= file.size) || end - std::min(end, file.acked) >= kAheadBytes)
            return;
        const int asked = sender->requests;
        AskSender(file, QByteArray("<MDS>") + file.key + "010");
        if (file.sender != sender || sender->requests == asked)
            return;
    }
}

bool CPeerRelay::SenderBusy(const File &file) const
{
    // It sends one block at its start and one per "<MDS>".
    return file.sender && 1 + file.sender->requests - file.sender->blocks > 0;
}

void CPeerRelay::AskSender(File &file, const QByteArray &packet)
{
    if (!file.sender)
        return;
    if (file.dropArmed) {
        file.senderOwed = true; // given after the drop, to the sender that comes back
        return;
    }
    ++file.sender->requests;
    SendPacket(file.sender, packet);
}

void CPeerRelay::OnReceiverRequest(File &file, const QByteArray &packet)
{
    quint64 length = 0;
    int at = 0;
    if (!ReadOffset(packet, length, at))
        return;
    file.acked = length;
    // What the receiver has is not needed again.
    if (length >= file.base + quint64(file.data.size())) {
        file.data.truncate(0); // keeps its room for the next block
        file.base = length;
    } else if (length > file.base) {
        file.data.remove(0, qsizetype(length - file.base));
        file.base = length;
    }
    file.receiverWaits = true;
    if (file.sender && !file.stalled) {
        // A sender with a block under way was asked ahead already.
        if (!SenderBusy(file))
            AskSender(file, packet);
    } else {
        file.senderOwed = true;
    }
    Forward(file);
    // The receiver's length moved on: the window has room again.
    AskAhead(file);
}

// Sends the receiver what it waits for, if the relay holds it.
void CPeerRelay::Forward(File &file)
{
    if (file.stalled || !file.receiverWaits || !file.receiver)
        return;
    if (file.senderOwed && file.sender && !file.dropArmed) {
        file.senderOwed = false;
        AskSender(file, QByteArray("<MDS>") + file.key + "010");
    }
    if (file.acked < file.base)
        return; // the receiver asks for bytes the relay no longer holds
    if (file.sizeKnown && file.acked >= file.size) {
        file.receiverWaits = false;
        file.ended = true;
        SendPacket(file.receiver, QByteArray("<MDQ>") + file.key);
        return;
    }
    const quint64 from = file.acked - file.base;
    const qint64 held = qint64(file.data.size()) - qint64(from);
    if (file.sizeKnown && held > 0 && held < kMinPieceBytes && file.acked + quint64(held) == file.size) {
        // A piece of 1 to 5 bytes that completes the file goes as the end
        // packet, which the receiver writes; it asks for nothing after it, so
        // the sender gets its "<MDS>" from here.
        file.receiverWaits = false;
        file.ended = true;
        file.forwarded += quint64(held);
        SendPacket(file.receiver, QByteArray("<MDQ>") + file.key,
                   QByteArrayView(file.data).sliced(qsizetype(from), held));
        const QByteArray length = QByteArray::number(file.size);
        AskSender(file, QByteArray("<MDS>") + file.key
                            + QByteArray::number(length.size()).rightJustified(kOffsetLengthDigits, '0') + length);
        return;
    }
    qint64 piece = std::min(held, kPieceBytes);
    if (file.sizeKnown) {
        const qint64 rest = qint64(file.size - file.acked) - piece;
        if (rest > 0 && rest < kMinPieceBytes && !file.cutTail) {
            if (piece + rest <= held)
                piece += rest; // the tail goes with this piece
            else
                piece -= kMinPieceBytes - rest; // leave a tail long enough to go alone
        }
    } else {
        piece = std::max<qint64>(0, piece - (kMinPieceBytes - 1)); // size unknown: keep a tail back
    }
    if (piece <= 0 || (piece < kMinPieceBytes && !file.cutTail))
        return;
    file.receiverWaits = false;
    file.forwarded += quint64(piece);
    SendPacket(file.receiver, QByteArray("<MDQ>") + file.key, QByteArrayView(file.data).sliced(qsizetype(from), piece));
}

void CPeerRelay::SendPacket(Link *link, QByteArrayView head, QByteArrayView body)
{
    if (!link)
        return;
    if (link->fd >= 0) {
        char header[kDigitHeaderBytes + 1];
        const int headerBytes = FrameHeader(m_nFraming, head.size() + body.size(), header);
        const qsizetype total = headerBytes + head.size() + body.size();
        // One call per frame: the client drops a frame whose header comes alone.
        ssize_t sent = 0;
        if (link->unsent.isEmpty()) {
            iovec parts[3] = {{header, size_t(headerBytes)},
                              {const_cast<char *>(head.data()), size_t(head.size())},
                              {const_cast<char *>(body.data()), size_t(body.size())}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 3;
            sent = std::max<ssize_t>(::sendmsg(link->fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT), 0);
        }
        if (sent < total) {
            // What the socket did not take waits for room, behind nothing else.
            QByteArray frame(header, headerBytes);
            frame.append(head).append(body);
            link->unsent.append(QByteArrayView(frame).sliced(qsizetype(sent)));
            link->writable->setEnabled(true);
        }
        link->lastSent = m_clock.elapsed();
        return;
    }
    if (!link->socket)
        return;
    QByteArray payload(head.data(), head.size());
    payload.append(body);
    // One write per frame: the client drops a frame whose header comes alone.
    link->socket->write(BuildServerFrame(m_nFraming, '0', payload));
    // Out now, not on the next pass of the event loop: the other side waits for it.
    link->socket->flush();
    link->lastSent = m_clock.elapsed();
}

void CPeerRelay::CloseLink(Link *link)
{
    if (link->socket) {
        link->socket->abort(); // its drop comes with the disconnection
        return;
    }
    if (link->fd >= 0)
        DropLink(link);
}

void CPeerRelay::SendCode(Link *link, const QByteArray &key, int code)
{
    const QByteArray text = code < 0 ? QByteArray::number(code) : QByteArray::number(code).rightJustified(2, '0');
    SendPacket(link, QByteArray("<MDE>") + key + text.left(2));
}

void CPeerRelay::Fail(File &file)
{
    PeerLog::Info(QStringLiteral("relay %1 failed").arg(QString::fromLatin1(file.key)));
    SendCode(file.sender, file.key, kExpiredCode);
    SendCode(file.receiver, file.key, kExpiredCode);
    file.receiverWaits = false;
    file.stalled = true;
}

void CPeerRelay::DropLink(Link *link)
{
    if (!m_links.removeOne(link))
        return;
    if (!link->key.isEmpty() && m_files.contains(link->key)) {
        File &file = *m_files[link->key];
        if (file.sender == link)
            file.sender = nullptr;
        if (file.receiver == link) {
            file.receiver = nullptr;
            file.receiverWaits = false;
        }
    }
    if (link->socket)
        link->socket->deleteLater();
    if (link->fd >= 0) {
        // The notifiers may be the ones whose signal is running.
        link->readable->setEnabled(false);
        link->writable->setEnabled(false);
        link->readable.release()->deleteLater();
        link->writable.release()->deleteLater();
        ::close(link->fd);
    }
    delete link;
}

void CPeerRelay::OnKeepAlive()
{
    const qint64 now = m_clock.elapsed();
    for (Link *link : std::as_const(m_links)) {
        if (link->role == Link::Unknown || now - link->lastSent < kKeepAliveAfterMs)
            continue;
        const auto it = m_files.constFind(link->key);
        if (it != m_files.constEnd() && !(*it)->stalled)
            SendCode(link, link->key, kKeepAliveCode);
    }
}

void CPeerRelay::Watch(const QByteArray &bytes)
{
    m_watch = bytes;
    m_nWatchedBlocks = 0;
}

QStringList CPeerRelay::Execute(const QString &command, const QString &key, const QStringList &args)
{
    File &file = FileOf(key.toLatin1().left(kKeyBytes));
    const QString arg = args.value(0);
    if (command == u"drop") {
        // Counted from the command on: the sender starts as soon as the server
        // answers its offer, and blocks it sent before a test could name the
        // file's key would otherwise have passed the count already.
        file.dropAt = file.blocks + std::max(1, arg.toInt());
    } else if (command == u"stall" && arg == u"after") {
        file.stallAfter = std::max(1, args.value(1).toInt());
    } else if (command == u"stall") {
        file.stalled = arg == u"on";
        Forward(file);
    } else if (command == u"code") {
        const bool toSender = args.value(1) == u"sender";
        SendCode(toSender ? file.sender : file.receiver, file.key, arg.toInt());
    } else if (command == u"tail") {
        file.cutTail = arg == u"on";
    } else if (command == u"stats") {
        return {QStringLiteral("OK blocks %1 drops %2 forwarded %3 ended %4 sender %5 receiver %6")
                    .arg(file.blocks)
                    .arg(file.drops)
                    .arg(file.forwarded)
                    .arg(file.ended ? 1 : 0)
                    .arg(file.sender ? 1 : 0)
                    .arg(file.receiver ? 1 : 0)
                    .append(QStringLiteral(" senders %1 receivers %2 resent %3")
                                .arg(file.senders)
                                .arg(file.receivers)
                                .arg(file.resent))};
    } else {
        return {QStringLiteral("ERR unknown relay command")};
    }
    return {QStringLiteral("OK")};
}
