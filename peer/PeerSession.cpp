/*
 * Turns the bytes of one socket into requests, and the server's answers into timed frames.
 * Incoming data passes the frame reader, then decoding and parsing, and leaves as a signal;
 * outgoing text is encoded and waits in one queue that is emptied strictly in order. Delays,
 * stalls and split frames act in that queue, which is why setting new faults also flushes it. A
 * lost connection and Drop both end in OnDisconnected, which emits Closed once.
 */
#include "peer/PeerSession.h"

#include "peer/PeerLog.h"

#include <QDateTime>

namespace {

// A connection that sends nothing for this long is dropped (the client's
// keep-alive comes every 30 seconds).
constexpr int kIdleLimitMs = 10 * 60 * 1000;
// Documents and raw frames remembered per session for the control channel.
constexpr int kRememberedDocuments = 2000;
// Gap between the two parts of a split frame.
constexpr int kSplitGapMs = 40;
// The payload of the short frame that the client must ignore.
constexpr char kShortPayload[] = "<X>";

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// The cipher is kept by reference, so it must outlive the session; the socket becomes a child and
// is deleted with it.
CPeerSession::CPeerSession(int id, QTcpSocket *socket, int framing, bool tls, const CPeerCipher &cipher,
                           const CPeerSessionFaults &faults, QObject *parent)
    : QObject(parent), m_nId(id), m_pSocket(socket), m_cipher(cipher), m_reader(framing), m_faults(faults)
{
    m_rule.framing = framing;
    m_rule.tls = tls;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &CPeerSession::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &CPeerSession::OnDisconnected);
    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &CPeerSession::FlushDue);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleLimitMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        PeerLog::Info(QStringLiteral("%1 idle too long, dropped").arg(Name()));
        Drop();
    });
    m_idleTimer.start();
    // Bytes that arrived before the connect above raise no readyRead of their own. The zero timer
    // reads them from the event loop, after the creator has had time to connect to the session's
    // signals.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &CPeerSession::OnReadyRead);
}

CPeerSession::~CPeerSession() = default;

// Gives "#7" before sign-in and "#7(u12)" once user u12 is signed in.
QString CPeerSession::Name() const
{
    return QStringLiteral("#%1%2").arg(m_nId).arg(m_strUserKey.isEmpty() ? QString() : u'(' + m_strUserKey + u')');
}

void CPeerSession::OnReadyRead()
{
    if (!m_pSocket)
        return;
    QList<CPeerFrame> frames;
    const bool ok = m_reader.Feed(m_pSocket->readAll(), frames);
    // Complete frames alone restart the idle time; a frame still arriving in pieces does not.
    if (!frames.isEmpty())
        m_idleTimer.start();
    for (const auto &frame : frames)
        HandleFrame(frame);
    // A broken stream ends the connection, but only after the frames read before the break were
    // handled.
    if (!ok) {
        PeerLog::Reject(Name(), QStringLiteral("broken stream: ") + m_reader.Error());
        Drop();
    }
}

void CPeerSession::HandleFrame(const CPeerFrame &frame)
{
    if (frame.kind == CPeerFrame::Raw) {
        Remember(m_received, QStringLiteral("[RAW] ") + QString::fromLatin1(frame.payload.toBase64()));
        emit RawReceived(this, frame.payload);
        return;
    }
    QString text;
    QString error;
    // A frame that cannot be decoded costs just itself: the connection stays open and later frames
    // are still read.
    if (!DecodeClientText(frame.payload, m_rule.framing, m_rule.tls, m_cipher, text, error)) {
        PeerLog::Reject(Name(), error);
        return;
    }
    Remember(m_received, text);
    PeerLog::Document(QStringLiteral("REV"), Name(), text);
    if (text == QLatin1String(kTlsStartText)) {
        if (!m_rule.tls)
            PeerLog::Reject(Name(), QStringLiteral("TLS start text on a connection without TLS"));
        return;
    }
    CPeerRequest request;
    if (!ParsePeerRequest(text, request, error)) {
        PeerLog::Reject(Name(), error + QStringLiteral(" in: ") + text.left(300));
        return;
    }
    emit DocumentReceived(this, request);
}

void CPeerSession::SendDocument(const CPeerElement &document)
{
    SendText(WriteReplyForm(document));
}

void CPeerSession::SendHistoryPage(const CPeerElement &document)
{
    if (m_faults.holdTalk)
        m_heldPages.append(document);
    else
        SendDocument(document);
}

void CPeerSession::SendText(const QString &documentText)
{
    QString error;
    QByteArray frame = EncodeServerDocument(documentText, m_rule, m_cipher, error);
    if (frame.isEmpty()) {
        PeerLog::Info(QStringLiteral("%1 cannot send a document: %2").arg(Name(), error));
        return;
    }
    if (m_faults.fault == CPeerFault::BadHex)
        frame = ApplyBadHex(frame);
    // Recorded when queued, not when written, so a stalled or delayed document already counts as
    // sent.
    Remember(m_sent, documentText);
    PeerLog::Document(QStringLiteral("SEND"), Name(), documentText);
    Queue(frame);
}

// Lowers the case of the payload alone, leaving the header of 4 or 6 characters as built. Zipped
// sessions, and TLS with framing 1, get their frame back unchanged.
QByteArray CPeerSession::ApplyBadHex(const QByteArray &frame) const
{
    const bool enciphered = !m_rule.zip && !(m_rule.tls && m_rule.framing == 1);
    if (!enciphered)
        return frame;
    const int header = m_rule.framing == 1 ? 4 : 6;
    return frame.left(header) + frame.mid(header).toLower();
}

void CPeerSession::SendRaw(const QByteArray &payload)
{
    const QByteArray frame = BuildServerFrame(m_rule.framing, '0', payload);
    if (frame.isEmpty()) {
        PeerLog::Info(QStringLiteral("%1 cannot send a raw frame of %2 bytes").arg(Name()).arg(payload.size()));
        return;
    }
    Remember(m_sent, QStringLiteral("[RAW] ") + QString::fromLatin1(payload.toBase64()));
    Queue(frame);
}

void CPeerSession::Queue(const QByteArray &frame)
{
    const qint64 due = Now() + m_faults.delayMs;
    if (m_faults.fault == CPeerFault::Short)
        m_outgoing.append({BuildServerFrame(m_rule.framing, '0', kShortPayload), due});
    // A frame of 11 bytes goes as 5, then 6 bytes 40 ms later. Frames queued meanwhile stay behind
    // the second part, so nothing lands between the two.
    if (m_faults.fault == CPeerFault::Split && frame.size() > 1) {
        const int half = int(frame.size() / 2);
        m_outgoing.append({frame.left(half), due});
        m_outgoing.append({frame.mid(half), due + kSplitGapMs});
    } else {
        m_outgoing.append({frame, due});
    }
    FlushDue();
}

// Looks only at the head of the queue, which keeps the order even when the delay shrinks: a frame
// due at 500 holds back one queued after it and due at 100. A stall returns without starting the
// timer; SetFaults gets the queue going again.
void CPeerSession::FlushDue()
{
    if (m_faults.stall)
        return;
    while (!m_outgoing.isEmpty() && m_outgoing.first().due <= Now())
        Write(m_outgoing.takeFirst().frame);
    // The head may fall due between the loop and this line, so the wait is kept to at least 1 ms.
    if (!m_outgoing.isEmpty())
        m_sendTimer.start(int(std::max<qint64>(1, m_outgoing.first().due - Now())));
}

void CPeerSession::Write(const QByteArray &frame)
{
    // One write per frame: the client's reader of the six-character framing
    // expects a frame's header together with its first payload bytes.
    if (m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState)
        m_pSocket->write(frame);
}

void CPeerSession::SetFaults(const CPeerSessionFaults &faults)
{
    // Stored first, because the released pages below are sent under the new faults, delay
    // included.
    m_faults = faults;
    // Held pages go in the order they were asked for, after what is queued.
    while (!m_faults.holdTalk && !m_heldPages.isEmpty())
        SendDocument(m_heldPages.takeFirst());
    FlushDue();
}

void CPeerSession::Remember(QStringList &list, const QString &text)
{
    if (list.size() >= kRememberedDocuments)
        list.removeFirst();
    list.append(text);
}

// Ignores both stall and due times; disconnectFromHost then lets the socket finish writing before
// it closes.
void CPeerSession::Close()
{
    // What is still queued goes first: a closing notice must arrive.
    while (!m_outgoing.isEmpty())
        Write(m_outgoing.takeFirst().frame);
    if (m_pSocket)
        m_pSocket->disconnectFromHost();
}

// Unlike Close, discards what is unsent. abort may already have run OnDisconnected through the
// signal; the direct call covers a socket that is gone or was not connected.
void CPeerSession::Drop()
{
    if (m_pSocket)
        m_pSocket->abort();
    OnDisconnected();
}

void CPeerSession::OnDisconnected()
{
    if (m_bClosed)
        return;
    // Set before Closed is emitted, so a slot that calls Drop again does not emit it twice.
    m_bClosed = true;
    m_sendTimer.stop();
    m_idleTimer.stop();
    emit Closed(this);
}
