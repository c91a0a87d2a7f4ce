// One side of a relayed file transfer for one file box: owns the relay
// connection, reads or writes the local file with 64-bit positions, paces the
// blocks (one per "<MDS>"), keeps the percentage, restarts after the relay's
// "<MDE>" -1, asks the server again with MFILEWANT after a lost connection and
// reports completion with MFILEFINISH. A received file grows under a partial
// name beside its final one and takes the final name only when whole. Socket
// notices, the repeat timer and every message-connection request run on the
// user-interface thread, where the object lives; a worker thread drains the
// received packets as soon as they arrive (every 50 ms at the latest, for the
// time-outs) and hands back to that thread by posted messages. On a connection
// without a layer the worker reads the socket itself, so a packet's answer
// needs no pass of the user-interface thread's event loop.
#pragma once

#include "controls/FileTrancProgress.h"
#include "platform/Message.h"
#include "transport/TcpSocketEx.h"

#include <QObject>

class IMessengerConnection;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace COM_CONTROL {

// The relay connection: the connection's own trust rule, except that a
// certificate neither verified nor in the transfer's trusted list is refused
// at once (the main window's prompt serves the messenger connection only).
class CRelaySocket : public COM_SOCKET::CTcpSocketEx
{
public:
    using CTcpSocketEx::CTcpSocketEx;
    int OnLayerCallback(COM_SOCKET::CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam) override;
};

class CRelayOwner;

class CFileTransferEngine : public QObject, public platform::MessageTarget, public CFileTrancProgress
{
public:
    // The repeat timer that asks the server again after a lost connection.
    static constexpr UINT_PTR TIMER_WANT = 100;

    // A transfer towards the relay at host:port in the framing given, over TLS
    // when ssl is 1; progress goes to view, start, end and failure to window
    // (either may be null).
    CFileTransferEngine(const QString &host, int port, int framing, int ssl, platform::MessageTarget *view,
                        platform::MessageTarget *window);
    ~CFileTransferEngine() override;

    BOOL StartSend() override;
    BOOL StartReceive() override;
    void Stop() override;
    void SetState(int state, const QString &text) override;
    void StopRetry() override { KillTimer(TIMER_WANT); }
    bool IsRunning() const override { return m_bRunning != 0; }
    bool HasWrittenFile() const override { return m_nDirection == 0 && m_bCompleted; }
    void Renew() override;

    // Notices of the current connection and reports of its worker (wParam the
    // connection's generation).
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // The clock of the progress throttle, steady milliseconds; tests set their own.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Where the trusted certificate fingerprints come from at each connect;
    // without one, m_TrustedCerts stays as set.
    void SetTrustSource(std::function<COM_SOCKET::CTrustedCertList()> source) { m_trustSource = std::move(source); }
    // The messenger connection its requests go on (not owned); without one, the program's.
    void SetConnection(IMessengerConnection *connection) { m_pConnection = connection; }

    // As a side that moved offset bytes before (the receiving side towards
    // targetPath, its bytes so far in PartialPath(targetPath)): the next start
    // goes on from there.
    void SetResumePoint(quint64 offset, const QString &targetPath);
    // Where the bytes of a file received to path wait until it is whole.
    static QString PartialPath(const QString &path);
    // Wakes the worker: a packet arrived. Any thread.
    void WakeWorker();

    int GetTransferId() const { return m_nTransferId; }
    int GetDirection() const { return m_nDirection; }
    quint64 GetOffset() const;
    int GetWantCount() const { return m_nWantCount; }
    bool IsCompleted() const { return m_bCompleted; }
    bool IsWorkerRunning() const;

    COM_SOCKET::CTrustedCertList m_TrustedCerts; // the relay's trusted fingerprints

private:
    BOOL Connect();
    void ResetSocket();
    void DestroySocket();
    void StartSide();
    bool SendFirstBlock();
    bool BeginReceive();
    void StartWorker();
    void StopWorker();
    void WorkerLoop();
    int ProcessQueue();
    void SendNextBlock();
    void OnDataBlock(const BYTE *pData, int nLength);
    void FinishSend();
    void CloseFile();
    // Sending: the "<MDQ>" of the block at m_nOffset into m_packet; the bytes
    // read from the file, or -1.
    ssize_t ReadBlockPacket();
    // A packet written raw; false when the connection did not take it.
    bool WritePacket(const QByteArray &packet);
    void PostProgress(int percent);
    void PostToWindow(UINT msg);
    void PostToSelf(UINT msg);
    IMessengerConnection *Connection() const;
    // This transfer as the wParam of its posts to the view and the window.
    WPARAM AsParam();
    // User-interface thread: the connection is gone (closed, silent or broken).
    void OnClose();
    void OnFinished();
    void OnFailed(const QString &key);
    void OnConnectFailed();
    // Receiving: the whole file takes its final name, never over another file.
    bool PromotePartial();
    void SendWant();

    const QString m_strHost;
    const int m_nPort;
    const int m_nFraming;
    const int m_bSsl;
    platform::MessageTarget *m_pView;
    platform::MessageTarget *m_pWindow;
    const int m_nTransferId;
    // The connection and the target of its notices, made and destroyed
    // together; notices and worker reports carry the connection's generation,
    // so that those of an earlier connection are ignored.
    std::unique_ptr<CRelayOwner> m_pSocketOwner;
    std::unique_ptr<CRelaySocket> m_pSocket;
    quint64 m_nGeneration = 0;
    std::function<qint64()> m_clock;
    std::function<COM_SOCKET::CTrustedCertList()> m_trustSource;
    IMessengerConnection *m_pConnection = nullptr;

    // Shared with the worker, under m_cs.
    mutable std::mutex m_cs;
    int m_fd = -1;           // the open local file
    quint64 m_nSize = 0;     // file size in bytes
    quint64 m_nOffset = 0;   // sending: position of the next block; receiving: bytes in the local file
    int m_bLastBlock = 0;    // sending: the short last block went out
    QString m_strLocalPath;  // receiving: the partial file this object writes
    QString m_strTargetPath; // receiving: the final name it gets when whole
    QString m_strFailKey;    // the language key of the failure the worker met
    std::atomic<int> m_bCompleted{0};
    std::atomic<int> m_bRunning{0}; // started, neither completed nor ended
    std::atomic<int> m_bWhole{0};   // the side's last packet went or came; its finish is posted
    std::atomic<int> m_bFinished{0};
    std::atomic<int> m_nDirection{0};     // 1 sending, 0 receiving
    std::atomic<qint64> m_nLastPacket{0}; // steady ms of the last packet (or start)
    int m_nRestarts = 0;                  // receiving restarts asked for by the relay
    int m_nWantCount = 0;                 // MFILEWANT requests of the repeat timer; reset by a new transfer
    int m_nConnectFailures = 0;           // connections in a row that could not be made
    bool m_bSideStarted = false;          // this connection's side has started

    std::thread m_worker;
    // Wakes the worker out of its wait: a packet arrived or it is to stop.
    int m_wakeFd = -1;
    std::atomic<bool> m_bStopWorker{false};
    // The worker reads the connection itself (one without a layer); a TLS
    // connection is read by the user-interface thread, which wakes the worker.
    bool m_bOwnReads = false;
    // Sending: the packet buffer each block is read into, kept between blocks.
    QByteArray m_packet;
    QByteArray m_fileKey; // the box's key as it goes on the wire, for this side's packets
};

} // namespace COM_CONTROL
