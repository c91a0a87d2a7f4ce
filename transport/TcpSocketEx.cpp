#include "transport/TcpSocketEx.h"

#include "core/CipherKeys.h"
#include "core/SecretMask.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "fast/AsciiWiden.h"
#include "fast/MemoryHints.h"
#include "transport/ZipReader.h"
#include "transport/detail/SocketTrace.h"

#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

COM_SOCKET::CTcpSocketEx *g_pMessengerSocket = nullptr;

namespace COM_SOCKET {

namespace {

// Bytes one read takes; the reassembler cuts every whole frame from them.
constexpr int kReadBufferSize = 100000;
// Reads one notification makes at most before the event loop gets its turn: a
// peer that keeps the socket full never starves timers and painting.
constexpr int kReadsPerNotification = 16;
// WriteData's attempts while the connection cannot take a frame, and the pause
// between them.
constexpr int kWriteAttempts = 60;
constexpr auto kWriteRetryPause = std::chrono::milliseconds(50);
// Queued bytes above which raw frames wait (WriteData's retries, on a worker)
// or are refused (on the socket's own thread, which must not wait) instead of
// queueing more: back-pressure against a peer that stopped reading.
constexpr qint64 kSendQueueLimit = 8 * 1024 * 1024;
// Characters of a sent document copied into the debug trace.
constexpr int kSendTraceChars = 500;
// Zero bytes behind an inflated document, and the largest one inflated.
constexpr int kZipSlack = 10;
constexpr qint64 kInflatedMax = FRAME_LENGTH_MAX;
// Deflate gives at most about 1,032 bytes for each packed one (a 258-byte match
// in two bits), plus what a last short block may add: an entry claiming more
// than its packed bytes can give is refused before its buffer is allocated.
constexpr qint64 kDeflateRatioMax = 1032;
constexpr qint64 kDeflateSlack = 1032;
// Texts of frames of at least this many bytes are decoded into a room kept
// from one to the next (a large organisation's keep-alive answers): fresh pages
// of that size cost the reading thread more than the decoding does.
constexpr qsizetype kKeptTextMinBytes = 64 * 1024;
// The largest room kept for such texts, in characters.
constexpr qsizetype kKeptTextMaxChars = 2 * 1024 * 1024;
// Bytes a frame readied for a document of some length takes beyond the
// document's own text: its markup around the text.
constexpr size_t kFrameRoomSlackBytes = 512;
// The block received frames' bytes are copied into for the file log: one
// allocation for the many small frames that fill it, a larger frame a block of
// its own.
constexpr qsizetype kLogBlockBytes = 64 * 1024;
// Texts of taken frames kept for the texts of frames still to come, so that a
// steady stream of small documents costs no allocation and release each. A
// read queues a hundred and more such frames before the first is taken, so
// the spares cover a read's worth: at most this many, each of at most
// kSpareTextMaxChars characters of room (a larger one is given back rather
// than held), a megabyte at the most.
constexpr size_t kSpareTexts = 256;
constexpr qsizetype kSpareTextMaxChars = 2 * 1024;
// A small text that finds no spare of its size gets at least this much room,
// which the usual small documents (chat lines, read marks, typing and presence
// notices) all fit in: made to its own length, a read mark's room, kept as a
// spare, turned away the chat line after it, and a third of the frames
// allocated and released a text of their own.
constexpr qsizetype kSpareTextMinChars = 512;
// Socket errors after which the connection is broken for good.
constexpr int kBrokenErrors[] = {WSAENETDOWN,   WSAENETUNREACH, WSAENETRESET, WSAECONNABORTED,
                                 WSAECONNRESET, WSAENOTCONN,    WSAESHUTDOWN};
// The connection's own messages, to its port on the socket's thread.
constexpr UINT kPortFlush = 1;      // send what is queued
constexpr UINT kPortWriteFrame = 2; // lParam a QByteArray* frame from another thread

// Proxy notice texts by code; any other code reads as the third.
const char *const kProxyErrorTexts[] = {
    "Proxy error: Can't connect to proxy server.",
    "Proxy error: Proxy request failed, can't connect through proxy server.",
    "Proxy error: Unknown proxy error",
    "Proxy error: Required authtype reported by proxy server is unknown or not supported.",
    "Proxy error: Authentication failed",
    "Proxy error: Proxy requires authentication",
    "Proxy error: Can't resolve host of proxy server.",
};
constexpr int kUnknownProxyError = 3;

bool IsBrokenError(int nError)
{
    return std::find(std::begin(kBrokenErrors), std::end(kBrokenErrors), nError) != std::end(kBrokenErrors);
}

const char *SslFailureText(LPARAM nParam)
{
    switch (nParam) {
    case SSL_FAILURE_UNKNOWN:
        return "Unknown error in SSL layer";
    case SSL_FAILURE_ESTABLISH:
        return "Could not establish SSL connection";
    case SSL_FAILURE_LOADDLLS:
        return "Failed to load OpenSSL DLLs";
    case SSL_FAILURE_INITSSL:
        return "Failed to initialize SSL";
    case SSL_FAILURE_VERIFYCERT:
        return "Could not verify SSL certificate";
    default:
        return nullptr;
    }
}

platform::MessageTarget *&MainWindow()
{
    static platform::MessageTarget *pMainWnd = nullptr;
    return pMainWnd;
}

void Trace(const QString &text)
{
    detail::SocketTrace(text);
}

// The header of a raw frame of nLength payload bytes, written to pHeader (room
// for FRAME_HEADER_SIZE + 1); its size.
int RawFrameHeader(int nFraming, int nLength, char *pHeader)
{
    if (nFraming == FRAMING_SIXCHAR) {
        std::snprintf(pHeader, FRAME_HEADER_SIZE + 1, "%05d%c", nLength + 1, FRAME_DIGIT_PLAIN);
        return FRAME_HEADER_SIZE;
    }
    for (int i = 0; i < FRAME_LENGTH_SIZE; ++i)
        pHeader[i] = static_cast<char>((static_cast<quint32>(nLength) >> (8 * i)) & 0xFF);
    return FRAME_LENGTH_SIZE;
}

// The most bytes an entry's packed bytes can give: a stored entry its packed
// size; deflated (or packed any other way minizip knows), the deflate bound.
// The packed size is what the archive states, but never more than the frame
// holds: an archive may state any size about itself.
qint64 MostInflated(const ZIPENTRY &entry, qint64 frameBytes)
{
    const qint64 packed = std::clamp<qint64>(entry.comp_size, 0, std::max<qint64>(frameBytes, 0));
    if (entry.method == ZIPMETHOD_STORED)
        return packed;
    if (packed > (std::numeric_limits<qint64>::max() - kDeflateSlack) / kDeflateRatioMax)
        return std::numeric_limits<qint64>::max();
    return packed * kDeflateRatioMax + kDeflateSlack;
}

std::unique_ptr<BYTE[]> CopyBytes(const char *pBytes, int nLength)
{
    if (nLength <= 0)
        return nullptr;
    std::unique_ptr<BYTE[]> copy(new BYTE[static_cast<size_t>(nLength)]);
    std::memcpy(copy.get(), pBytes, static_cast<size_t>(nLength));
    return copy;
}

// The payload ProcessFrame is handing on when the reassembler gathered it in
// its own buffer: that one is deciphered where it lies rather than copied into
// a second buffer of its size. Set only around that call.
thread_local char *t_pWritablePayload = nullptr;

class CWritablePayload
{
public:
    explicit CWritablePayload(char *pPayload) { t_pWritablePayload = pPayload; }
    ~CWritablePayload() { t_pWritablePayload = nullptr; }
    CWritablePayload(const CWritablePayload &) = delete;
    CWritablePayload &operator=(const CWritablePayload &) = delete;
};

// Where a payload's deciphered text goes: over the payload itself when it is
// the reassembler's, else the connection's buffer.
char *PlainRoom(CScratchBuffer &plain, const char *pPayload, int nLength)
{
    if (pPayload && pPayload == t_pWritablePayload)
        return t_pWritablePayload;
    return plain.Get(static_cast<size_t>(nLength));
}

// The room large texts are decoded into, kept from one such document to the
// next on the thread that reads them.
thread_local QString t_textRoom;

// Takes a room readied on a worker as the calling thread's room for large
// texts, unless the room it has is its own and at least as large by now.
void TakeReadiedRoom(QString &&room)
{
    if (!t_textRoom.isDetached() || t_textRoom.capacity() < room.capacity())
        t_textRoom = std::move(room);
}

// The object of the calling thread that rooms readied for it are queued to.
QObject *RoomReceiver()
{
    thread_local QObject receiver;
    return &receiver;
}

// Makes a room of that many characters on a worker and writes its pages
// there, in memory only the worker holds; the room then goes to the calling
// thread through that thread's event queue, by move, so that no two threads
// ever hold the pages at once. A thread that ended meanwhile takes nothing.
void ReadyRoomOnWorker(qsizetype chars)
{
    QPointer<QObject> receiver(RoomReceiver());
    QThreadPool::globalInstance()->start([receiver, chars] {
        QString room;
        room.reserve(chars);
        MemoryHints::WritePagesAhead(room.data(), size_t(chars) * sizeof(QChar));
        if (receiver)
            QMetaObject::invokeMethod(
                receiver.get(), [room = std::move(room)]() mutable { TakeReadiedRoom(std::move(room)); },
                Qt::QueuedConnection);
    });
}

using AsciiWiden::WidenAscii;

// The decoder's text of bytes, written from out on (room for the decoder's
// required space); the end of it. The leading ASCII is widened here, the rest
// left to the decoder from the last ASCII character on: handed the rest alone,
// it would drop a byte order mark there as the start of a text.
QChar *DecodeText(QStringDecoder &decoder, QChar *out, QByteArrayView bytes)
{
    const qsizetype ascii = WidenAscii(bytes.data(), bytes.size(), reinterpret_cast<char16_t *>(out));
    if (ascii == bytes.size())
        return out + ascii;
    const qsizetype from = ascii > 0 ? ascii - 1 : 0;
    return decoder.appendToBuffer(out + from, bytes.sliced(from));
}

// The text of a frame's bytes (cut at the zero), with Utf8ToString's
// replacements. A large one is decoded into the room of the last large text
// read on this thread, once nothing holds that text any more; a small one into
// spare (taken from it) where its room suffices, else into a new string of at
// least kSpareTextMinChars.
QString FrameText(QByteArrayView bytes, QString &spare)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const qsizetype chars = decoder.requiredSpace(bytes.size());
    if (bytes.size() < kKeptTextMinBytes || chars > kKeptTextMaxChars) {
        // Into the room of a text already read when it is large enough and
        // nobody else reads it: no allocation for it.
        if (bytes.isEmpty())
            return QString::fromUtf8(bytes);
        QString text = spare.isDetached() && spare.capacity() >= chars ? std::move(spare) : QString();
        if (text.capacity() < chars)
            text.reserve(std::max(chars, kSpareTextMinChars));
        text.resize(chars);
        const QChar *end = DecodeText(decoder, text.data(), bytes);
        text.resize(end - text.constData());
        return text;
    }
    QString &room = t_textRoom;
    if (!room.isDetached() || chars > room.capacity())
        room = QString(); // still read elsewhere: left to its readers; too small: not copied into the new one
    const bool bFresh = room.capacity() < chars;
    room.resize(chars); // in place when the room suffices
    if (bFresh)
        MemoryHints::WritePagesAhead(room.data(), size_t(chars) * sizeof(QChar));
    const QChar *end = DecodeText(decoder, room.data(), bytes);
    room.resize(end - room.constData());
    return room;
}

} // namespace

void CTcpSocketEx::PrepareTextRooms(qsizetype nChars)
{
    const qsizetype chars = std::min(nChars, kKeptTextMaxChars);
    if (chars < kKeptTextMinBytes)
        return;
    if (t_textRoom.capacity() < chars || !t_textRoom.isDetached())
        ReadyRoomOnWorker(chars);
}

qsizetype CTcpSocketEx::TextRoomCapacity()
{
    return t_textRoom.isDetached() ? t_textRoom.capacity() : 0;
}

void CTcpSocketEx::PrepareFrameRoom(qsizetype nChars)
{
    if (nChars < kKeptTextMinBytes)
        return;
    // A document's text in UTF-8 (one byte a character in the lists this is
    // for), and without TLS its cipher in hex: two characters a byte, padded
    // to whole blocks.
    const size_t nText = size_t(nChars) + kFrameRoomSlackBytes;
    const size_t nFrame = m_bUseSsl ? nText : 2 * (nText + COM_ENCRYPTION::CRijndael::BLOCK_SIZE);
    m_Reassembler.ReadyFor(nFrame);
    // The log's block takes what the frame's room takes: a cipher is
    // deciphered into it where its text then stays.
    if (g_ServerInfo.m_bSaveLog != 0)
        m_LogBlocks.Ready(qsizetype(nFrame));
}

// Delivers the connection's own messages on the thread that owns the socket.
class CTcpSocketExPort : public platform::MessageTarget
{
public:
    explicit CTcpSocketExPort(CTcpSocketEx *pSocket) : m_pSocket(pSocket) {}

    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == kPortFlush) {
            m_pSocket->FlushSendQueue();
        } else if (msg == kPortWriteFrame) {
            auto *pFrame = reinterpret_cast<QByteArray *>(lParam);
            const qint64 nSize = pFrame->size();
            if (!m_pSocket->m_bBroken)
                m_pSocket->SubmitFrame(std::move(*pFrame));
            // Counted as posted until queued: a frame sent at once never overtakes it.
            m_pSocket->m_nPostedBytes -= nSize;
        }
        return 0;
    }

private:
    CTcpSocketEx *m_pSocket;
};

CTcpSocketEx::CTcpSocketEx(platform::MessageTarget *pOwner, CTrustedCertList *pTrustedList, BYTE bUseSsl)
    : m_bUseSsl(bUseSsl == 1 ? 1 : 0), m_pOwner(pOwner), m_pPort(std::make_unique<CTcpSocketExPort>(this)),
      m_pAlive(std::make_shared<bool>(true))
{
    m_aes.SetKey(CCipherKeys::GetTransportTextKey());
    m_Reassembler.SetTrace(&Trace, &detail::IsSocketTraceOn);
    if (m_bUseSsl) {
        m_pTrustedList = pTrustedList;
        m_pProxyLayer = std::make_unique<CAsyncProxySocketLayer>();
        m_pSslLayer = std::make_unique<CAsyncSslSocketLayer>();
    }
}

CTcpSocketEx::~CTcpSocketEx()
{
    *m_pAlive = false;
    if (g_pMessengerSocket == this)
        g_pMessengerSocket = nullptr;
    // Detaches the layers while they still exist.
    Close();
    m_pSslLayer.reset();
    m_pProxyLayer.reset();
}

void CTcpSocketEx::SetMainWindow(platform::MessageTarget *pMainWnd)
{
    MainWindow() = pMainWnd;
}

// ---------------------------------------------------------------- connecting

bool CTcpSocketEx::IsTlsReady() const
{
    return !m_bUseSsl || IsTlsStarted();
}

bool CTcpSocketEx::IsTlsStarted() const
{
    return m_pSslLayer && m_pSslLayer->GetOwnerSocket() == this && m_pSslLayer->IsSessionStarted();
}

BOOL CTcpSocketEx::Connect(const QString &host, UINT port, int bRawMode)
{
    m_bRawMode = bRawMode;
    m_Reassembler.SetFraming(m_nFraming);
    m_bFrameArriving = false;
    return Connect(StringToAnsi(host).constData(), port);
}

BOOL CTcpSocketEx::Connect(const char *pHostAddress, UINT nHostPort)
{
    if (!IsTlsReady()) {
        Trace(QStringLiteral("Could not establish SSL connection"));
        PostToOwner(UWM_SOCKET_CONNECT_FAILED);
        platform::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return CAsyncSocketEx::Connect(pHostAddress, nHostPort);
}

BOOL CTcpSocketEx::Connect(const sockaddr *pSockAddr, int nSockAddrLen)
{
    if (!IsTlsReady()) {
        Trace(QStringLiteral("Could not establish SSL connection"));
        PostToOwner(UWM_SOCKET_CONNECT_FAILED);
        platform::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return CAsyncSocketEx::Connect(pSockAddr, nSockAddrLen);
}

void CTcpSocketEx::Close()
{
    {
        std::unique_lock<std::mutex> guard(m_csSend, std::defer_lock);
        if (!m_pFirstLayer)
            guard.lock();
        CAsyncSocketEx::Close();
    }
    m_bBroken = true;
    DropSendQueue();
}

void CTcpSocketEx::PostToOwner(UINT msg)
{
    if (m_pOwner)
        platform::PostMessage(m_pOwner, msg);
}

void CTcpSocketEx::OnConnect(int nErrorCode)
{
    if (nErrorCode) {
        Trace(QStringLiteral("Error: Could not connect to server."));
        Close();
        PostToOwner(UWM_SOCKET_CONNECT_FAILED);
        return;
    }
    Trace(QStringLiteral("Status: Connected to server."));
    PostToOwner(UWM_SOCKET_CONNECT);
}

void CTcpSocketEx::OnClose(int)
{
    PostToOwner(UWM_SOCKET_CLOSE);
}

void CTcpSocketEx::DropConnection(const QString &reason)
{
    Trace(reason);
    Close();
    PostToOwner(UWM_SOCKET_CLOSE);
}

// ---------------------------------------------------------------- sending

bool CTcpSocketEx::IsSocketThread() const
{
    const QObject *pPort = m_pPort->MessagePort();
    return pPort && pPort->thread() == QThread::currentThread();
}

int CTcpSocketEx::SendXml(const QString &xml)
{
    const QString logged = CSecretMask::Mask(xml);
    detail::SocketFileLog(QStringLiteral("[SEND]\n") + logged + QLatin1Char('\n'));
    Trace(QStringLiteral("[SEND]____>") + logged.left(kSendTraceChars));
    if (!IsPlainTextRule(m_nFraming, m_bUseSsl))
        return SendEncrypted(xml);
    QByteArray frame;
    EncodeTextFrame(StringToUtf8(xml), true, m_aes, frame);
    const int nResult = QueueFrame(std::move(frame));
    if (nResult < 1)
        Trace(QStringLiteral("SocketSendError : %1").arg(nResult));
    return nResult;
}

int CTcpSocketEx::SendEncrypted(const QString &xml)
{
    QByteArray frame;
    if (!EncodeTextFrame(StringToUtf8(xml), false, m_aes, frame))
        return SOCKET_ERROR;
    return QueueFrame(std::move(frame));
}

int CTcpSocketEx::WriteData(const void *pData, int nLength)
{
    QByteArray frame;
    if (!EncodeRawFrame(m_nFraming, pData, nLength, frame)) {
        Trace(QStringLiteral("[SOCKET]WriteData.TooLong:%1").arg(nLength));
        platform::WSASetLastError(WSAEMSGSIZE);
        return SOCKET_ERROR;
    }
    const bool bHere = IsSocketThread();
    for (int nAttempt = 0; nAttempt < kWriteAttempts; ++nAttempt) {
        if (m_bBroken)
            return -2;
        int nError = WSAENOBUFS; // the queue is full
        if (m_nQueuedBytes + m_nPostedBytes < kSendQueueLimit) {
            const int nResult = bHere ? SubmitFrame(frame) : PostFrame(frame);
            if (nResult >= 0)
                return nResult;
            nError = platform::WSAGetLastError();
            Trace(QStringLiteral("[SOCKET]WriteData.SockErrer:%1 , Len:%2").arg(nError).arg(frame.size()));
            if (IsBrokenError(nError))
                return -2;
        } else if (bHere) {
            FlushSendQueue();
            if (m_nQueuedBytes + m_nPostedBytes < kSendQueueLimit)
                continue;
        }
        // The socket's thread is the user-interface thread: it never waits
        // for the peer, and the caller learns at once that it must stop.
        if (bHere) {
            Trace(QStringLiteral("[SOCKET]WriteData.Refused:%1 , Len:%2").arg(nError).arg(frame.size()));
            platform::WSASetLastError(nError);
            return SOCKET_ERROR;
        }
        Trace(QStringLiteral("[SOCKETWriteData.SockErrer_Sleep:%1 , Len:%2").arg(nError).arg(frame.size()));
        std::this_thread::sleep_for(kWriteRetryPause);
    }
    Trace(QStringLiteral("FailSendDataCount:%1").arg(frame.size()));
    return SOCKET_ERROR;
}

int CTcpSocketEx::WriteDataNow(const void *pData, int nLength)
{
    const int nLimit = m_nFraming == FRAMING_SIXCHAR ? RAW_PAYLOAD_MAX_SIXCHAR : RAW_PAYLOAD_MAX_LENGTH;
    if (IsSocketThread() || m_pFirstLayer || nLength < 0 || nLength > nLimit || (nLength > 0 && !pData))
        return WriteData(pData, nLength);
    char header[FRAME_HEADER_SIZE + 1];
    const int nHeader = RawFrameHeader(m_nFraming, nLength, header);
    const int nSize = nHeader + nLength;
    int nSent = -1;
    {
        std::lock_guard<std::mutex> guard(m_csSend);
        if (!m_bBroken && m_hSocket != INVALID_SOCKET && m_nQueuedBytes + m_nPostedBytes == 0) {
            // Header and payload in one call, the payload not copied.
            iovec parts[2] = {{header, size_t(nHeader)}, {const_cast<void *>(pData), size_t(nLength)}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            nSent = static_cast<int>(std::max<ssize_t>(::sendmsg(m_hSocket, &message, MSG_NOSIGNAL | MSG_DONTWAIT), 0));
            if (nSent < nSize) {
                // Nothing was queued: the rest goes first, from the socket's
                // thread (which also meets any error and waits for room).
                QByteArray frame;
                EncodeRawFrame(m_nFraming, pData, nLength, frame);
                m_SendQueue.push_back(frame.mid(nSent));
                m_nQueuedBytes += nSize - nSent;
            }
        }
    }
    if (nSent < 0)
        return WriteData(pData, nLength);
    if (nSent < nSize)
        platform::PostMessage(m_pPort.get(), kPortFlush);
    return nSize;
}

int CTcpSocketEx::QueueFrame(QByteArray frame)
{
    return IsSocketThread() ? SubmitFrame(std::move(frame)) : PostFrame(std::move(frame));
}

int CTcpSocketEx::PostFrame(QByteArray frame)
{
    if (m_bBroken) {
        platform::WSASetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    const int nSize = static_cast<int>(frame.size());
    auto *pFrame = new QByteArray(std::move(frame));
    m_nPostedBytes += nSize;
    if (!platform::PostMessageWithCleanup(m_pPort.get(), kPortWriteFrame, 0, reinterpret_cast<LPARAM>(pFrame),
                                          [pFrame] { delete pFrame; })) {
        m_nPostedBytes -= nSize;
        platform::WSASetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    return nSize;
}

void CTcpSocketEx::EnqueueFrame(QByteArray frame, bool bFirst)
{
    // A frame sent at once from another thread leaves its rest in the queue.
    std::unique_lock<std::mutex> guard(m_csSend, std::defer_lock);
    if (!m_pFirstLayer)
        guard.lock();
    m_nQueuedBytes += frame.size();
    // The frame being sent keeps its place: a first frame goes behind it.
    if (!bFirst || m_SendQueue.empty())
        m_SendQueue.push_back(std::move(frame));
    else if (m_nHeadSent == 0 && !m_bFlushing)
        m_SendQueue.push_front(std::move(frame));
    else
        m_SendQueue.insert(m_SendQueue.begin() + 1, std::move(frame));
}

int CTcpSocketEx::SubmitFrame(QByteArray frame)
{
    if (m_bBroken) {
        platform::WSASetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    const int nSize = static_cast<int>(frame.size());
    EnqueueFrame(std::move(frame), false);
    const int nError = FlushSendQueue();
    if (nError == 0)
        return nSize;
    // Not connected yet: this frame is refused, what was queued before stays.
    if (nError == WSAENOTCONN && !m_bBroken && m_SendQueue.size() > (m_nHeadSent > 0 ? 1u : 0u)) {
        m_nQueuedBytes -= m_SendQueue.back().size();
        m_SendQueue.pop_back();
    }
    platform::WSASetLastError(nError);
    return SOCKET_ERROR;
}

int CTcpSocketEx::FlushSendQueue()
{
    if (m_bFlushing)
        return 0;
    m_bFlushing = true;
    int nError = 0;
    std::unique_lock<std::mutex> guard(m_csSend, std::defer_lock);
    if (!m_pFirstLayer)
        guard.lock();
    while (!m_SendQueue.empty() && !m_bBroken) {
        const char *pBytes = m_SendQueue.front().constData() + m_nHeadSent;
        const int nLeft = static_cast<int>(m_SendQueue.front().size()) - m_nHeadSent;
        const int nSent = CAsyncSocketEx::Send(pBytes, nLeft);
        if (nSent == SOCKET_ERROR) {
            const int nLast = platform::WSAGetLastError();
            nError = nLast == WSAEWOULDBLOCK ? 0 : nLast;
            break;
        }
        if (nSent <= 0)
            break;
        m_nQueuedBytes -= nSent;
        m_nHeadSent += nSent;
        if (m_nHeadSent == m_SendQueue.front().size()) {
            m_SendQueue.pop_front();
            m_nHeadSent = 0;
        }
    }
    m_bFlushing = false;
    if (nError && nError != WSAENOTCONN) {
        Trace(QStringLiteral("SocketSendError : %1").arg(nError));
        m_bBroken = true;
        DropSendQueue();
    }
    return nError;
}

void CTcpSocketEx::DropSendQueue()
{
    m_SendQueue.clear();
    m_nHeadSent = 0;
    m_nQueuedBytes = 0;
}

void CTcpSocketEx::OnSend(int nErrorCode)
{
    Trace(QStringLiteral("OnSend"));
    if (nErrorCode == 0)
        FlushSendQueue();
}

// ---------------------------------------------------------------- receiving

void CTcpSocketEx::OnReceive(int nErrorCode)
{
    OnReceiveBytes(nErrorCode, 0);
}

void CTcpSocketEx::OnReceiveBytes(int nErrorCode, int nCount)
{
    if (detail::IsSocketFileLogOn())
        detail::SocketFileLog(QLatin1StringView("RevSize:") + QString::number(nCount)); // no format string parsed
    if (nErrorCode) {
        Trace(QStringLiteral("Fatal error! Network subsystem failed!"));
        Close();
        PostToOwner(UWM_SOCKET_CLOSE);
        return;
    }
    if (!m_pReadBuffer)
        m_pReadBuffer.reset(new char[kReadBufferSize]);
    if (m_Reassembler.GetFraming() != m_nFraming)
        m_Reassembler.SetFraming(m_nFraming);
    ReadAvailable();
}

// Reads what the socket holds, in either framing, and hands every whole frame of
// it on. A plain read shorter than the buffer left the socket empty; through a
// layer reads go on until it would block, as a TLS layer hands up one record a
// read and must not wait for an event-loop pass per record.
void CTcpSocketEx::ReadAvailable()
{
    const std::shared_ptr<bool> alive = m_pAlive;
    const bool bLayered = m_pFirstLayer != nullptr;
    for (int nReads = 0; nReads < kReadsPerNotification; ++nReads) {
        const int nRead = Receive(m_pReadBuffer.get(), kReadBufferSize);
        if (nRead == SOCKET_ERROR) {
            if (platform::WSAGetLastError() != WSAEWOULDBLOCK)
                Trace(QStringLiteral("Receive not Data"));
            return;
        }
        if (nRead == 0) {
            if (m_nFraming == FRAMING_SIXCHAR)
                Trace(QStringLiteral("Error: Connection has been closed."));
            return;
        }
        ReceiveProc(m_pReadBuffer.get(), nRead);
        if (!*alive || m_hSocket == INVALID_SOCKET || (!bLayered && nRead < kReadBufferSize))
            return;
    }
}

BOOL CTcpSocketEx::TakeOverReads()
{
    if (m_pFirstLayer || m_hSocket == INVALID_SOCKET)
        return FALSE;
    // Only sends that would block stay with the event loop. The close is seen
    // by ReceiveNow (-1) first: watching for it would wake the event loop's
    // thread for every packet the reading thread takes.
    if (!AsyncSelect(FD_WRITE))
        return FALSE;
    if (!m_pReadBuffer)
        m_pReadBuffer.reset(new char[kReadBufferSize]);
    if (m_Reassembler.GetFraming() != m_nFraming)
        m_Reassembler.SetFraming(m_nFraming);
    return TRUE;
}

int CTcpSocketEx::ReceiveNow()
{
    if (m_bBroken || m_hSocket == INVALID_SOCKET || !m_pReadBuffer)
        return -1;
    const ssize_t nRead = ::recv(m_hSocket, m_pReadBuffer.get(), kReadBufferSize, MSG_DONTWAIT);
    if (nRead < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    if (nRead == 0)
        return -1;
    m_nReceivedBytes += nRead;
    const auto result =
        m_Reassembler.Feed(m_pReadBuffer.get(), static_cast<int>(nRead), [this](CFrameReassembler::CFrame &frame) {
            const CWritablePayload writable(frame.pWritable);
            ProcessFrame(frame.pData, frame.nLength, frame.chDigit);
            return true;
        });
    m_bFrameArriving.store(m_Reassembler.IsPending(), std::memory_order_relaxed);
    if (result == CFrameReassembler::FEED_INVALID) {
        Trace(QStringLiteral("Frame header out of range: connection dropped"));
        return -1;
    }
    return static_cast<int>(nRead);
}

void CTcpSocketEx::ReceiveProc(const char *pBytes, int nCount)
{
    // Plaintext of a TLS session: its ciphertext was counted as it was read.
    if (!IsTlsStarted())
        m_nReceivedBytes += nCount;
    if (m_Reassembler.GetFraming() != m_nFraming)
        m_Reassembler.SetFraming(m_nFraming);
    const auto result =
        m_Reassembler.Feed(pBytes, nCount, [this](CFrameReassembler::CFrame &frame) { return OnFrame(frame); });
    if (result == CFrameReassembler::FEED_STOPPED)
        return; // the owner may have destroyed this connection
    m_bFrameArriving.store(m_Reassembler.IsPending(), std::memory_order_relaxed);
    if (result == CFrameReassembler::FEED_INVALID)
        DropConnection(m_nFraming == FRAMING_LENGTH ? QStringLiteral("Frame length out of range: connection dropped")
                                                    : QStringLiteral("Frame header out of range: connection dropped"));
}

bool CTcpSocketEx::OnFrame(CFrameReassembler::CFrame &frame)
{
    {
        const CWritablePayload writable(frame.pWritable);
        ProcessFrame(frame.pData, frame.nLength, frame.chDigit);
    }
    if (!m_bNotify || !m_pOwner)
        return true;
    // The owner may destroy this connection while it handles the message.
    const std::shared_ptr<bool> alive = m_pAlive;
    platform::SendMessage(m_pOwner, UWM_SOCKET_RECEIVE);
    return *alive;
}

int CTcpSocketEx::Decipher(const char *pHex, int nLength, char *pText)
{
    const qsizetype nText = m_aes.Decrypt(pHex, nLength, pText);
    if (nText < 0) {
        Trace(QStringLiteral("Frame dropped: it does not decipher (%1)").arg(m_aes.GetLastError()));
        return -1;
    }
    return static_cast<int>(nText);
}

// Frames that do not decipher or unpack are dropped here; the connection goes on.
void CTcpSocketEx::ProcessFrame(const char *pPayload, int nLength, char chDigit)
{
    if (nLength < FRAME_MIN_PAYLOAD)
        return;
    // The header digit deciphers the whole payload; a text payload is then not
    // deciphered a second time. Relay payloads are raw whatever the digit says.
    bool bDeciphered = false;
    if (m_nFraming == FRAMING_SIXCHAR && chDigit == FRAME_DIGIT_ENCIPHERED && !m_bRawMode) {
        char *pPlain = PlainRoom(m_Plain, pPayload, nLength);
        nLength = Decipher(pPayload, nLength, pPlain);
        if (nLength < 0)
            return;
        pPayload = pPlain;
        bDeciphered = true;
    }
    SData data;
    if (m_bRawMode) {
        data.strText = Utf8ToString(QByteArrayView(pPayload, std::min(nLength, RAW_TEXT_MAX)));
        data.pData = CopyBytes(pPayload, nLength);
        data.nLength = nLength;
        Enqueue(std::move(data));
        return;
    }
    switch (ClassifyPayload(QByteArrayView(pPayload, nLength))) {
    case FRAMEKIND_IMAGE:
        data.pData = CopyBytes(pPayload, nLength);
        data.nLength = nLength;
        break;
    case FRAMEKIND_ZIP: {
        // Unpacked before the archive is copied beside the text, so that a
        // frame that does not unpack costs no copy.
        const int nPrefix = static_cast<int>(std::strlen(ZIP_PREFIX));
        if (!UnpackZip(pPayload + nPrefix, nLength - nPrefix, data))
            return;
        data.pData = CopyBytes(pPayload + nPrefix, nLength - nPrefix);
        data.nLength = nLength - nPrefix;
        break;
    }
    case FRAMEKIND_TEXT: {
        const bool bKeepForLog = g_ServerInfo.m_bSaveLog != 0;
        if (!bKeepForLog && m_pLogBlock) {
            // The log went off: its blocks are not kept for it.
            m_pLogBlock.reset();
            m_LogBlocks.Release();
        }
        if (!m_bUseSsl && !bDeciphered) {
            // While the log is on, the text is deciphered straight into the
            // log's block, which would take a copy of it anyway.
            char *pPlain = bKeepForLog ? LogRoom(nLength) : PlainRoom(m_Plain, pPayload, nLength);
            nLength = Decipher(pPayload, nLength, pPlain);
            if (nLength < 0)
                return;
            pPayload = pPlain;
            bDeciphered = true;
        }
        // A deciphered text holds no zero byte (each block's text ended at
        // its first one), so only a plain payload is looked through for one.
        const QByteArrayView bytes =
            bDeciphered ? QByteArrayView(pPayload, nLength) : UpToZero(QByteArrayView(pPayload, nLength));
        data.strText = FrameText(bytes, m_strSpareText);
        // The file log writes the document from its bytes rather than encode the text again.
        if (bKeepForLog)
            KeepForLog(bytes, data);
        break;
    }
    }
    m_Plain.Trim();
    Enqueue(std::move(data));
}

bool CTcpSocketEx::UnpackZip(const char *pZip, int nZipLength, SData &data)
{
    ZIPHANDLE *hZip = ZipOpenFromMemory(pZip, nZipLength);
    if (!hZip) {
        Trace(QStringLiteral("Frame dropped: its archive does not open"));
        return false;
    }
    int nIndex = -1;
    ZIPENTRY entry;
    DWORD nCode = ZipFindItem(hZip, QLatin1String(ZIP_ENTRY_NAME), &nIndex, &entry);
    // The size comes from the archive: an entry claiming more than a frame may
    // hold, or than its packed bytes (those the frame holds) can give, is
    // refused before anything is allocated.
    if (nCode == ZIPRESULT_OK
        && (entry.unc_size < 0 || entry.unc_size > kInflatedMax || entry.unc_size > MostInflated(entry, nZipLength)))
        nCode = ZIPRESULT_ARGUMENT;
    std::unique_ptr<char[]> inflated;
    const int nSize = static_cast<int>(std::max<qint64>(entry.unc_size, 0));
    if (nCode == ZIPRESULT_OK) {
        // Only the slack is cleared: the archive fills the rest or is refused,
        // and clearing the size it claims (up to a frame's limit) before it
        // turns out short cost a frame of a few bytes a large write.
        inflated.reset(new char[static_cast<size_t>(nSize) + kZipSlack]);
        std::fill_n(inflated.get() + nSize, kZipSlack, '\0');
        nCode = ZipUnzipItem(hZip, nIndex, inflated.get(), nSize);
    }
    ZipClose(hZip);
    if (nCode != ZIPRESULT_OK) {
        Trace(QStringLiteral("Frame dropped: its archive does not unpack (0x%1)").arg(nCode, 0, 16));
        return false;
    }
    int nText = nSize;
    if (!m_bUseSsl && (nText = Decipher(inflated.get(), nSize, inflated.get())) < 0)
        return false;
    const QByteArrayView bytes = UpToZero(QByteArrayView(inflated.get(), nText));
    data.strText = QString::fromUtf8(bytes);
    // The inflated buffer itself is kept for the file log: no copy of a large document.
    if (g_ServerInfo.m_bSaveLog != 0) {
        data.utf8 = bytes;
        data.logBytes = std::shared_ptr<const char[]>(inflated.release());
    }
    return true;
}

char *CTcpSocketEx::LogRoom(qsizetype nBytes)
{
    // A block is never grown, nor written again while a frame read from it
    // may still wait in the queue: the last of them lets it go, back to the
    // kept blocks. Let go here first, the full one comes back at once when no
    // frame holds it any more.
    if (!m_pLogBlock || m_nLogBlockUsed + nBytes > m_nLogBlockSize) {
        m_pLogBlock.reset();
        m_pLogBlock = m_LogBlocks.Take(std::max(kLogBlockBytes, nBytes), m_nLogBlockSize);
        m_nLogBlockUsed = 0;
    }
    return m_pLogBlock.get() + m_nLogBlockUsed;
}

void CTcpSocketEx::KeepForLog(QByteArrayView bytes, SData &data)
{
    // Bytes deciphered into the room LogRoom gave are in place already: that
    // room holds them, so the same room comes back.
    char *at = LogRoom(bytes.size());
    if (!bytes.isEmpty() && bytes.data() != at)
        std::memcpy(at, bytes.data(), size_t(bytes.size()));
    m_nLogBlockUsed += bytes.size();
    data.utf8 = QByteArrayView(at, bytes.size());
    data.logBytes = m_pLogBlock;
}

void CTcpSocketEx::Enqueue(SData &&data)
{
    std::lock_guard<std::mutex> guard(m_csReceived);
    m_arReceived.push_back(std::move(data));
    // The next frame's text goes into the room of one already taken.
    if (!m_strSpareText.isDetached() && !m_arSpareTexts.empty()) {
        m_strSpareText = std::move(m_arSpareTexts.back());
        m_arSpareTexts.pop_back();
    }
}

qint64 CTcpSocketEx::GetReceivedBytes() const
{
    const qint64 nCiphertext = m_pSslLayer ? m_pSslLayer->GetReceivedBytes() : 0;
    return m_nReceivedBytes + nCiphertext + GetUnreadBytes();
}

int CTcpSocketEx::GetUnreadBytes() const
{
    int nWaiting = 0;
    if (m_hSocket == INVALID_SOCKET || ::ioctl(m_hSocket, FIONREAD, &nWaiting) != 0)
        nWaiting = 0;
    return nWaiting;
}

int CTcpSocketEx::GetReceivedCount()
{
    std::lock_guard<std::mutex> guard(m_csReceived);
    return static_cast<int>(m_arReceived.size());
}

BOOL CTcpSocketEx::PopReceived(SData &data)
{
    std::lock_guard<std::mutex> guard(m_csReceived);
    if (m_arReceived.empty())
        return FALSE;
    // The text of the record taken before, when nothing else holds it, makes
    // room for a frame's text to come.
    QString &taken = data.strText;
    if (taken.isDetached() && taken.capacity() <= kSpareTextMaxChars && m_arSpareTexts.size() < kSpareTexts)
        m_arSpareTexts.push_back(std::move(taken));
    data = std::move(m_arReceived.front());
    m_arReceived.pop_front();
    return TRUE;
}

// ---------------------------------------------------------------- TLS

int CTcpSocketEx::OnLayerCallback(CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam)
{
    if (nType == CAsyncSocketExLayer::LAYERCALLBACK_STATECHANGE) {
        const QString change = QStringLiteral("changed state from %1 to %2").arg(nParam).arg(nCode);
        if (pLayer && pLayer == m_pProxyLayer.get())
            Trace(QStringLiteral("Layer Status: m_pProxyLayer ") + change);
        else if (pLayer && pLayer == m_pSslLayer.get())
            Trace(QStringLiteral("Layer Status: m_pSslLayer ") + change);
        else
            Trace(QStringLiteral("Layer Status: Layer @ %1 ").arg(reinterpret_cast<quintptr>(pLayer)) + change);
        return 1;
    }
    if (nType != CAsyncSocketExLayer::LAYERCALLBACK_LAYERSPECIFIC || !pLayer)
        return 1;
    if (pLayer == m_pProxyLayer.get()) {
        const bool bKnown = nCode >= 1 && nCode <= static_cast<int>(std::size(kProxyErrorTexts));
        Trace(QLatin1String(kProxyErrorTexts[(bKnown ? nCode : kUnknownProxyError) - 1]));
        if (nCode == PROXYERROR_REQUESTFAILED && nParam)
            Trace(QString::fromLocal8Bit(reinterpret_cast<const char *>(nParam)));
        return 1;
    }
    if (pLayer != m_pSslLayer.get())
        return 1;
    switch (nCode) {
    case SSL_INFO:
        if (nParam == SSL_INFO_ESTABLISHED) {
            Trace(QStringLiteral("SSL connection established"));
            OnSslEstablished();
        }
        return 1;
    case SSL_FAILURE:
        if (const char *pText = SslFailureText(nParam))
            Trace(QLatin1String(pText));
        return 1;
    case SSL_VERIFY_CERT:
        return OnCertificateCheck();
    case SSL_VERBOSE_WARNING:
    case SSL_VERBOSE_INFO:
        // Handshake steps are not acted on: their texts differ between library
        // versions, and completion is reported as SSL_INFO.
        return 1;
    default:
        Trace(QStringLiteral("Default"));
        return 1;
    }
}

// Established means the certificate was verified, found trusted or accepted.
void CTcpSocketEx::OnSslEstablished()
{
    QueueStartText();
    PostToOwner(UWM_SOCKET_SSL_READY);
}

// Queued ahead of anything the owner sent while the handshake ran, and sent from
// the event loop: this runs inside the TLS library's callback.
void CTcpSocketEx::QueueStartText()
{
    if (m_bStartQueued || m_bBroken)
        return;
    m_bStartQueued = true;
    const QString start = QLatin1String(TLS_START_TEXT);
    detail::SocketFileLog(QStringLiteral("[SEND]\n") + start + QLatin1Char('\n'));
    Trace(QStringLiteral("[SEND]____>") + start);
    QByteArray frame;
    if (!EncodeTextFrame(StringToUtf8(start), IsPlainTextRule(m_nFraming, m_bUseSsl), m_aes, frame))
        return;
    EnqueueFrame(std::move(frame), true);
    platform::PostMessage(m_pPort.get(), kPortFlush);
}

bool CTcpSocketEx::IsTrusted(const BYTE *pHash) const
{
    if (!m_pTrustedList)
        return false;
    return std::any_of(m_pTrustedList->begin(), m_pTrustedList->end(), [pHash](const CERTFINGERPRINT &trusted) {
        return std::memcmp(trusted.data(), pHash, trusted.size()) == 0;
    });
}

// A certificate that did not verify: trusted by fingerprint, or held for the main
// window's decision. One that cannot be described is refused, never trusted blind.
int CTcpSocketEx::OnCertificateCheck()
{
    auto pInfo = std::make_unique<SSLCERTINFO>();
    if (!m_pSslLayer->GetPeerCertInfo(pInfo.get())) {
        Trace(QStringLiteral("Could not verify SSL certificate"));
        return SSL_CERT_REFUSE;
    }
    if (IsTrusted(pInfo->hash))
        return SSL_CERT_ACCEPT;
    SSLCERTINFO *pRecord = pInfo.release();
    if (!MainWindow()
        || !platform::PostMessage(MainWindow(), UWM_SSL_UNKNOWN_CERT, reinterpret_cast<WPARAM>(pRecord), 0)) {
        delete pRecord;
        return SSL_CERT_REFUSE;
    }
    return SSL_CERT_PENDING;
}

} // namespace COM_SOCKET

int AddTrustedCertificate(const BYTE *fingerprint)
{
    if (!fingerprint || !g_pMessengerSocket || !g_pMessengerSocket->m_pTrustedList)
        return 0;
    COM_SOCKET::CERTFINGERPRINT copy;
    std::memcpy(copy.data(), fingerprint, copy.size());
    COM_SOCKET::CTrustedCertList &list = *g_pMessengerSocket->m_pTrustedList;
    if (std::find(list.begin(), list.end(), copy) != list.end())
        return 0;
    list.push_back(copy);
    return 1;
}
