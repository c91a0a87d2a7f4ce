#include "media/FileTransferEngine.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/StringUtil.h"
#include "media/FileTransferPacket.h"
#include "media/ReceivedFile.h"
#include "platform/WinSockErrors.h"
#include "protocol/XmlWork.h"
#include "transport/AsyncSslSocketLayer.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace COM_CONTROL {

namespace {

// The longest the worker waits for a packet before it looks at the time-outs.
constexpr int kPollIntervalMs = 50;
// Silence after which a connection is dropped: 200 idle passes of 50 ms.
constexpr qint64 kIdleLimitMs = 10000;
// Connections in a row that cannot be made before the transfer fails.
constexpr int kMaxConnectFailures = 10;
// Receiving restarts the relay may ask for with "<MDE>" -1.
constexpr int kMaxRestarts = 10;
// The repeat timer's period, and the requests of a first episode before it stops.
constexpr UINT kWantIntervalMs = 3000;
constexpr int kWantRepeatLimit = 20;
// Transfer ids: the first construction gets 1225.
constexpr int kFirstTransferId = 1225;

// Messages the worker posts to its object on the user-interface thread.
constexpr UINT kMsgFinished = 0x7a01; // the side completed: close, MFILEFINISH
constexpr UINT kMsgLost = 0x7a02;     // silent or broken connection: close, ask again
constexpr UINT kMsgFailed = 0x7a03;   // ended with m_strFailKey
constexpr UINT kMsgRestart = 0x7a04;  // "<MDE>" -1: receiving start again
constexpr UINT kMsgEnded = 0x7a05;    // stopped by the user: close the connection

std::atomic<int> g_nNextTransferId{kFirstTransferId};

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---------------------------------------------------------------- relay socket

// Receives one connection's notices and hands them on tagged with its
// generation; destroyed with the connection, which drops what is still queued.
class CRelayOwner : public QObject, public platform::MessageTarget
{
public:
    CRelayOwner(CFileTransferEngine *engine, quint64 generation)
        : MessageTarget(this), m_pEngine(engine), m_nGeneration(generation)
    {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        // Arrived packets wait for the worker, woken at once: the wire is
        // stop-and-wait, so the pace is set by how soon each one is answered.
        if (msg == UWM_SOCKET_RECEIVE)
            m_pEngine->WakeWorker();
        else
            platform::PostMessage(m_pEngine, msg, WPARAM(m_nGeneration), 0);
        return 1;
    }

private:
    CFileTransferEngine *m_pEngine;
    quint64 m_nGeneration;
};

int CRelaySocket::OnLayerCallback(COM_SOCKET::CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam)
{
    if (nType != COM_SOCKET::CAsyncSocketExLayer::LAYERCALLBACK_LAYERSPECIFIC || !pLayer || pLayer != m_pSslLayer.get()
        || nCode != COM_SOCKET::SSL_VERIFY_CERT)
        return CTcpSocketEx::OnLayerCallback(pLayer, nType, nCode, nParam);
    COM_SOCKET::SSLCERTINFO info{};
    if (!m_pSslLayer->GetPeerCertInfo(&info) || !m_pTrustedList)
        return COM_SOCKET::SSL_CERT_REFUSE;
    for (const COM_SOCKET::CERTFINGERPRINT &trusted : *m_pTrustedList) {
        if (std::equal(trusted.begin(), trusted.end(), info.hash))
            return COM_SOCKET::SSL_CERT_ACCEPT;
    }
    DebugTrace(QStringLiteral("[FILE] relay certificate not trusted: refused"));
    return COM_SOCKET::SSL_CERT_REFUSE;
}

// ---------------------------------------------------------------- engine

CFileTransferEngine::CFileTransferEngine(const QString &host, int port, int framing, int ssl,
                                         platform::MessageTarget *view, platform::MessageTarget *window)
    : MessageTarget(this), m_strHost(host), m_nPort(port), m_nFraming(framing), m_bSsl(ssl == 1 ? 1 : 0), m_pView(view),
      m_pWindow(window), m_nTransferId(g_nNextTransferId++), m_clock(&SteadyMs),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

CFileTransferEngine::~CFileTransferEngine()
{
    Stop();
    StopWorker();
    DestroySocket();
    CloseFile();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

quint64 CFileTransferEngine::GetOffset() const
{
    std::lock_guard lock(m_cs);
    return m_nOffset;
}

void CFileTransferEngine::SetResumePoint(quint64 offset, const QString &targetPath)
{
    std::lock_guard lock(m_cs);
    m_nOffset = offset;
    m_strTargetPath = targetPath;
    m_strLocalPath = targetPath.isEmpty() ? QString() : PartialPath(targetPath);
}

QString CFileTransferEngine::PartialPath(const QString &path)
{
    return ReceivedFile::PartialPath(path);
}

void CFileTransferEngine::WakeWorker()
{
    const quint64 one = 1;
    // A full counter still wakes: the write may fail, the wait ends anyway.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
}

bool CFileTransferEngine::IsWorkerRunning() const
{
    return m_worker.joinable();
}

BOOL CFileTransferEngine::StartSend()
{
    KillTimer(TIMER_WANT);
    // A side that had sent the whole file sends it again from the start;
    // otherwise it goes on from its own offset: the relay keeps the two in step.
    if (m_bCompleted)
        Renew();
    ResetSocket();
    m_nDirection = 1;
    m_bRunning = 1;
    {
        std::lock_guard lock(m_cs);
        m_bLastBlock = 0;
    }
    return Connect();
}

BOOL CFileTransferEngine::StartReceive()
{
    KillTimer(TIMER_WANT);
    if (m_bCompleted)
        Renew();
    ResetSocket();
    m_nDirection = 0;
    m_bRunning = 1;
    return Connect();
}

void CFileTransferEngine::Renew()
{
    KillTimer(TIMER_WANT);
    StopWorker();
    DestroySocket();
    CFileTrancProgress::Renew();
    {
        std::lock_guard lock(m_cs);
        CloseFile();
        // Bytes of an earlier receipt are not resumed: the box may have a new path.
        if (!m_strLocalPath.isEmpty())
            QFile::remove(m_strLocalPath);
        m_strLocalPath.clear();
        m_strTargetPath.clear();
        m_nOffset = 0;
        m_bLastBlock = 0;
        m_strFailKey.clear();
    }
    m_bCompleted = 0;
    m_bRunning = 0;
    m_bWhole = 0;
    m_bFinished = 0;
    m_nRestarts = 0;
    m_nWantCount = 0;
    m_nConnectFailures = 0;
}

void CFileTransferEngine::Stop()
{
    m_bEnded = 1;
    StopWorker();
}

void CFileTransferEngine::SetState(int state, const QString &text)
{
    CFileTrancProgress::SetState(state, text);
    if (state == STATE_ENDED || state == STATE_REFUSED) {
        m_bRunning = 0;
        KillTimer(TIMER_WANT);
        std::lock_guard lock(m_cs);
        CloseFile();
        // Cancelled or refused by the user: the bytes so far are not wanted.
        if (m_nDirection == 0 && !m_bCompleted && !m_strLocalPath.isEmpty()) {
            QFile::remove(m_strLocalPath);
            m_strLocalPath.clear();
            m_nOffset = 0;
        }
    }
}

// A fresh connection each start; the offset and the sending file survive it.
void CFileTransferEngine::ResetSocket()
{
    StopWorker();
    DestroySocket();
    if (m_nDirection == 0)
        CloseFile();
    m_pSocketOwner = std::make_unique<CRelayOwner>(this, ++m_nGeneration);
    m_pSocket = std::make_unique<CRelaySocket>(m_pSocketOwner.get(), &m_TrustedCerts, BYTE(m_bSsl));
    m_pSocket->m_nFraming = m_nFraming;
}

void CFileTransferEngine::DestroySocket()
{
    if (!m_pSocket)
        return;
    m_pSocket->Close();
    m_pSocket.reset();
    m_pSocketOwner.reset();
}

BOOL CFileTransferEngine::Connect()
{
    if (m_trustSource)
        m_TrustedCerts = m_trustSource();
    m_bSideStarted = false;
    m_bFinished = 0;
    BOOL ok = TRUE;
    if (m_bSsl && !m_pSocket->AddLayer(m_pSocket->m_pSslLayer.get()))
        ok = FALSE;
    const BOOL created = ok && m_pSocket->Create();
    if (created && m_bSsl)
        ok = m_pSocket->m_pSslLayer->StartClientSession();
    const BOOL connected =
        created && ok
        && (m_pSocket->Connect(m_strHost, UINT(m_nPort), 1) || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    DebugTrace(m_strHost + QStringLiteral("[]")
               + QStringLiteral("%1 , %2 , socket create : %3").arg(m_nPort).arg(connected).arg(created));
    if (!connected)
        PostToSelf(UWM_SOCKET_CONNECT_FAILED);
    return 1;
}

LRESULT CFileTransferEngine::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (quint64(wParam) != m_nGeneration || !m_pSocket)
        return 1; // an earlier connection's
    switch (msg) {
    case UWM_SOCKET_CONNECT:
        DebugTrace(QStringLiteral("OnSockConnect........"));
        if (m_nConnectFailures > 0 && !m_bEnded) {
            m_nConnectFailures = 0;
            SetMessage(QString());
        }
        if (!m_bSsl)
            StartSide();
        return 1;
    case UWM_SOCKET_SSL_READY:
        // The handshake may report itself more than once: the side starts once.
        if (m_pSocket && !m_bSideStarted)
            m_pSocket->SendXml(QLatin1String(FILE_START_TEXT));
        StartSide();
        return 1;
    case UWM_SOCKET_RECEIVE:
        return 1; // the worker drains the queue
    case UWM_SOCKET_CLOSE:
        OnClose();
        return 1;
    case UWM_SOCKET_CONNECT_FAILED:
        OnConnectFailed();
        return 1;
    case kMsgFinished:
        OnFinished();
        return 1;
    case kMsgLost:
        OnClose();
        return 1;
    case kMsgFailed: {
        std::unique_lock lock(m_cs);
        const QString key = m_strFailKey;
        lock.unlock();
        OnFailed(key);
        return 1;
    }
    case kMsgRestart:
        DebugTrace(QStringLiteral("ReStartFileTran......."));
        if (!m_bEnded)
            StartReceive();
        return 1;
    case kMsgEnded:
        StopWorker();
        DestroySocket();
        return 1;
    default:
        return 0;
    }
}

void CFileTransferEngine::StartSide()
{
    if (m_bSideStarted || m_bEnded || !m_pSocket)
        return;
    m_bSideStarted = true;
    // Every packet is awaited by the other side: none waits for an earlier one's acknowledgement.
    const int noDelay = 1;
    ::setsockopt(int(m_pSocket->GetSocketHandle()), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    // Before the first packet goes: its answer is the worker's to read.
    m_bOwnReads = m_wakeFd >= 0 && m_pSocket->TakeOverReads();
    const bool started = m_nDirection == 1 ? SendFirstBlock() : BeginReceive();
    if (started)
        StartWorker();
}

bool CFileTransferEngine::SendFirstBlock()
{
    const TRANSFERBOX box = GetBox();
    std::unique_lock lock(m_cs);
    m_nSize = box.size.toULongLong();
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(box.path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        // A missing source fails the offer; it is never sent as an empty file.
        lock.unlock();
        OnFailed(QStringLiteral("FILE_NOSOURCE"));
        return false;
    }
    m_fileKey = FilePacketKey(StringToAnsi(box.fileKey));
    const ssize_t n = ReadBlockPacket();
    if (n < 0) {
        lock.unlock();
        OnFailed(QStringLiteral("FILE_NOSOURCE"));
        return false;
    }
    if (WritePacket(m_packet)) {
        m_nOffset += quint64(n);
        if (n < FILE_BLOCK_SIZE)
            m_bLastBlock = 1;
    }
    m_bFinished = 0;
    return true;
}

bool CFileTransferEngine::BeginReceive()
{
    TRANSFERBOX box = GetBox();
    std::unique_lock lock(m_cs);
    m_nSize = box.size.toULongLong();
    CloseFile();
    if (!m_strLocalPath.isEmpty()) {
        // A restart goes on in the partial file from its length.
        m_fd = ::open(QFile::encodeName(m_strLocalPath).constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0 && errno == ENOENT)
            m_fd = ReceivedFile::CreateNew(m_strLocalPath);
    } else {
        // Never over an existing file: the first free "(n)" name whose
        // partial file does not exist either, created exclusively.
        QString target;
        m_fd = ReceivedFile::CreateFreePartial(box.path, target);
        if (m_fd >= 0) {
            m_strTargetPath = target;
            m_strLocalPath = PartialPath(target);
        }
    }
    if (m_fd < 0) {
        lock.unlock();
        OnFailed(QStringLiteral("FILE_WRITEFAIL"));
        return false;
    }
    if (box.path != m_strTargetPath && !m_strTargetPath.isEmpty()) {
        // The box shows the file this side writes.
        box.path = m_strTargetPath;
        box.fileName = QFileInfo(m_strTargetPath).fileName();
        SetBox(box);
    }
    const off_t length = ::lseek(m_fd, 0, SEEK_END);
    m_nOffset = length > 0 ? quint64(length) : 0;
    m_fileKey = FilePacketKey(StringToAnsi(box.fileKey));
    WritePacket(BuildRequest(m_fileKey, m_nOffset));
    m_bFinished = 0;
    return true;
}

ssize_t CFileTransferEngine::ReadBlockPacket()
{
    // The buffer keeps its room from block to block.
    m_packet.resize(0);
    m_packet.append(FILEPACKET_MDQ, FILEPACKET_TAG_SIZE).append(m_fileKey).append(OffsetText(m_nOffset));
    const qsizetype at = m_packet.size();
    m_packet.resize(at + FILE_BLOCK_SIZE);
    const ssize_t n = m_fd >= 0 ? ::pread(m_fd, m_packet.data() + at, size_t(FILE_BLOCK_SIZE), off_t(m_nOffset)) : -1;
    m_packet.resize(at + std::max<ssize_t>(n, 0));
    return n;
}

bool CFileTransferEngine::WritePacket(const QByteArray &packet)
{
    // A broken connection (-2) or one that did not take the frame (-1) is not sent.
    // From the worker the packet goes out at once: the wire is stop-and-wait.
    return m_pSocket && m_pSocket->WriteDataNow(packet.constData(), int(packet.size())) >= 0;
}

void CFileTransferEngine::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// ---------------------------------------------------------------- worker

void CFileTransferEngine::StartWorker()
{
    StopWorker();
    m_bStopWorker = false;
    m_nLastPacket = SteadyMs();
    m_worker = std::thread([this] { WorkerLoop(); });
}

void CFileTransferEngine::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_bStopWorker = true;
    WakeWorker();
    m_worker.join();
}

void CFileTransferEngine::WorkerLoop()
{
    bool first = true;
    for (;;) {
        // The relay closed the connection or broke its stream: what came before is handled first.
        const bool lost = m_bOwnReads && m_pSocket->ReceiveNow() < 0;
        const int n = ProcessQueue();
        if (n > 0) {
            m_nLastPacket = SteadyMs();
            m_nRestarts = 0; // the limit is for restarts in a row, not over the whole file
        } else if (n < 0) {
            if (n == -1 && m_nDirection == 1) {
                m_nLastPacket = SteadyMs(); // the receiver restarts; the sender keeps its place
            } else if (n == -1 && m_nRestarts < kMaxRestarts) {
                ++m_nRestarts;
                PostToSelf(kMsgRestart);
                return;
            } else {
                {
                    std::lock_guard lock(m_cs);
                    m_strFailKey = QStringLiteral("FILE_EXPIRED");
                }
                PostToSelf(kMsgFailed);
                return;
            }
        } else if (SteadyMs() - m_nLastPacket > kIdleLimitMs) {
            DebugTrace(QStringLiteral("...........................TimeOut..................................."));
            PostToSelf(kMsgLost);
            return;
        }
        if (lost && !m_bFinished && !m_bEnded) {
            PostToSelf(kMsgLost);
            return;
        }
        if (!m_bFinished && !m_bEnded) {
            pollfd waits[2] = {{m_wakeFd, POLLIN, 0},
                               {m_bOwnReads ? int(m_pSocket->GetSocketHandle()) : -1, POLLIN, 0}};
            ::poll(waits, 2, kPollIntervalMs);
            if (waits[0].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof(count));
            }
            if (m_bStopWorker)
                return;
        }
        if (first) {
            PostToWindow(UWM_TRANSFER_STARTED);
            first = false;
        }
        if (m_bFinished || m_bEnded) {
            PostToWindow(UWM_TRANSFER_DONE);
            if (m_bEnded)
                PostToSelf(kMsgEnded);
            return;
        }
    }
}

int CFileTransferEngine::ProcessQueue()
{
    const int n = m_pSocket ? m_pSocket->GetReceivedCount() : 0;
    if (n <= 0)
        return n;
    for (int i = 0; i < n; ++i) {
        COM_SOCKET::SData record;
        if (!m_pSocket->PopReceived(record))
            break;
        const QByteArrayView bytes(reinterpret_cast<const char *>(record.pData.get()), record.nLength);
        switch (FilePacketKind(bytes)) {
        case EFilePacket::Request:
            if (m_nDirection == 1)
                SendNextBlock();
            break;
        case EFilePacket::Data:
            if (m_nDirection == 0)
                OnDataBlock(record.pData.get(), record.nLength);
            break;
        case EFilePacket::Code:
            return ReadCode(bytes);
        case EFilePacket::Other:
            break;
        }
        if (m_bFinished)
            break;
    }
    return n;
}

void CFileTransferEngine::SendNextBlock()
{
    std::unique_lock lock(m_cs);
    if (m_bEnded) {
        CloseFile();
        m_bFinished = 1;
        return;
    }
    if (m_bLastBlock || m_nOffset >= m_nSize) {
        lock.unlock();
        FinishSend();
        return;
    }
    const double percent = PercentOf(m_nOffset, m_nSize);
    SetPercent(percent);
    PostProgress(int(percent));
    const ssize_t n = ReadBlockPacket();
    if (n < 0) {
        m_strFailKey = QStringLiteral("FILE_NOSOURCE");
        m_bFinished = 1;
        PostToSelf(kMsgFailed);
        return;
    }
    if (!WritePacket(m_packet)) {
        // The block stays unsent: the connection is treated as lost and asked for again.
        m_bFinished = 1;
        PostToSelf(kMsgLost);
        return;
    }
    m_nOffset += quint64(n);
    if (n < FILE_BLOCK_SIZE)
        m_bLastBlock = 1;
}

void CFileTransferEngine::FinishSend()
{
    {
        std::lock_guard lock(m_cs);
        CloseFile();
    }
    m_bWhole = 1;
    m_bCompleted = 1;
    m_bFinished = 1;
    SetPercent(kFullPercent);
    PostToSelf(kMsgFinished);
}

void CFileTransferEngine::OnDataBlock(const BYTE *pData, int nLength)
{
    std::unique_lock lock(m_cs);
    if (m_bEnded) {
        m_bFinished = 1;
        CloseFile();
        return;
    }
    if (nLength < FILEPACKET_MIN_DATA_PACKET) {
        // The end; bytes after the header that complete the file exactly are
        // its last ones (a file or a tail of 1 to 5 bytes cannot come longer).
        const int tail = nLength - FILEPACKET_HEADER_SIZE;
        const bool whole = m_nOffset + quint64(std::max(tail, 0)) == m_nSize;
        if (whole && tail > 0 && m_fd >= 0
            && ::pwrite(m_fd, pData + FILEPACKET_HEADER_SIZE, size_t(tail), off_t(m_nOffset)) == tail)
            m_nOffset += quint64(tail);
        CloseFile();
        m_bFinished = 1;
        if (m_nOffset != m_nSize) {
            // A short file is a failure, never shown as complete.
            m_strFailKey = QLatin1String(whole ? "FILE_WRITEFAIL" : "FILE_INCOMPLETE");
            PostToSelf(kMsgFailed);
            return;
        }
        m_bWhole = 1;
        SetPercent(kFullPercent);
        PostToSelf(kMsgFinished);
        return;
    }
    const int count = nLength - FILEPACKET_HEADER_SIZE;
    const ssize_t written =
        m_fd >= 0 ? ::pwrite(m_fd, pData + FILEPACKET_HEADER_SIZE, size_t(count), off_t(m_nOffset)) : -1;
    if (IsDebugTraceEnabled())
        DebugTrace(QStringLiteral("FileSend : %1  ............").arg(written));
    if (written != count) {
        CloseFile();
        m_bFinished = 1;
        m_strFailKey = QStringLiteral("FILE_WRITEFAIL");
        PostToSelf(kMsgFailed);
        return;
    }
    m_nOffset += quint64(count);
    WritePacket(BuildRequest(m_fileKey, m_nOffset));
    const double percent = PercentOf(m_nOffset, m_nSize);
    SetPercent(percent);
    PostProgress(int(percent));
}

// ---------------------------------------------------------------- reports

void CFileTransferEngine::PostProgress(int percent)
{
    if (TakeProgressPost(m_clock(), percent) && m_pView)
        platform::PostMessage(m_pView, UWM_TRANSFER_PROGRESS, AsParam(), 0);
}

void CFileTransferEngine::PostToWindow(UINT msg)
{
    if (m_pWindow)
        platform::PostMessage(m_pWindow, msg, AsParam(), 0);
}

IMessengerConnection *CFileTransferEngine::Connection() const
{
    return m_pConnection ? m_pConnection : GetMessengerConnection();
}

WPARAM CFileTransferEngine::AsParam()
{
    // Receivers know the transfer as the box holds it.
    return reinterpret_cast<WPARAM>(static_cast<CFileTrancProgress *>(this));
}

void CFileTransferEngine::PostToSelf(UINT msg)
{
    platform::PostMessage(this, msg, WPARAM(m_nGeneration), 0);
}

void CFileTransferEngine::OnClose()
{
    if (m_bWhole)
        return; // the finish, already posted, closes the connection
    StopWorker();
    DestroySocket();
    if (m_bEnded || m_bCompleted)
        return;
    m_bFinished = 1;
    DebugTrace(QStringLiteral("CFileTrancProgress::OnClose......................."));
    SetTimer(TIMER_WANT, kWantIntervalMs);
}

void CFileTransferEngine::OnFinished()
{
    StopWorker();
    DestroySocket();
    if (m_nDirection == 0) {
        if (!PromotePartial()) {
            OnFailed(QStringLiteral("FILE_WRITEFAIL"));
            return;
        }
        m_bCompleted = 1;
    }
    m_bRunning = 0;
    SetPercent(kFullPercent);
    CXmlWork xml;
    Connection()->SendXml(xml.BuildFileMFileFinish(GetBox().fileKey));
    m_dwLastPost = m_clock();
    if (m_pView)
        platform::PostMessage(m_pView, UWM_TRANSFER_PROGRESS, AsParam(), 0);
}

bool CFileTransferEngine::PromotePartial()
{
    std::lock_guard lock(m_cs);
    CloseFile();
    const QString target = m_strTargetPath.isEmpty() ? GetBox().path : m_strTargetPath;
    const QString taken = ReceivedFile::PromotePartial(m_strLocalPath, target);
    if (!taken.isEmpty()) {
        TRANSFERBOX box = GetBox();
        box.path = taken;
        box.fileName = QFileInfo(taken).fileName();
        SetBox(box);
        m_strLocalPath.clear();
        m_strTargetPath.clear();
        m_nOffset = 0;
        return true;
    }
    DebugTrace(QStringLiteral("[FILE] the received file cannot take its name"));
    return false;
}

void CFileTransferEngine::OnFailed(const QString &key)
{
    StopWorker();
    DestroySocket();
    PostToWindow(UWM_TRANSFER_FAILED);
    KillTimer(TIMER_WANT);
    m_bRunning = 0;
    CFileTrancProgress::SetState(STATE_ENDED, CMainData::Exists() ? g_MainData.GetLangText(key) : key);
    {
        std::lock_guard lock(m_cs);
        CloseFile();
        // An ended transfer is never resumed (a new one starts afresh): its
        // bytes so far would only lie in the folder.
        if (m_nDirection == 0 && !m_bCompleted && !m_strLocalPath.isEmpty()) {
            QFile::remove(m_strLocalPath);
            m_strLocalPath.clear();
            m_nOffset = 0;
        }
    }
    if (m_pView)
        platform::PostMessage(m_pView, UWM_TRANSFER_PROGRESS, AsParam(), 0);
}

void CFileTransferEngine::OnConnectFailed()
{
    DebugTrace(QStringLiteral("[FILE] relay connect failed"));
    if (m_bEnded)
        return;
    if (++m_nConnectFailures >= kMaxConnectFailures) {
        OnFailed(QStringLiteral("FILE_RELAY_UNREACHABLE"));
        return;
    }
    // Shown from the first failure on, while the server is asked again as after a lost connection.
    const QString key = QStringLiteral("FILE_RELAY_UNREACHABLE");
    SetMessage(CMainData::Exists() ? g_MainData.GetLangText(key) : key);
    PostToWindow(UWM_TRANSFER_FAILED);
    if (m_pView)
        platform::PostMessage(m_pView, UWM_TRANSFER_PROGRESS, AsParam(), 0);
    OnClose();
}

void CFileTransferEngine::OnTimer(UINT_PTR id)
{
    if (id != TIMER_WANT)
        return;
    if (m_nWantCount > kWantRepeatLimit)
        KillTimer(TIMER_WANT);
    SendWant();
}

void CFileTransferEngine::SendWant()
{
    const TRANSFERBOX box = GetBox();
    CXmlWork xml;
    Connection()->SendXml(xml.BuildFileMFileWant(box.roomKey, box.number, box.time));
    ++m_nWantCount;
}

} // namespace COM_CONTROL
