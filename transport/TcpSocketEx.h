// The messenger connection: sends documents and raw frames in the connection's
// framing (enciphered by the text rule), reassembles, deciphers and unpacks what
// arrives into a queue the owner drains, and answers the TLS layer's notices.
#pragma once

#include "core/Aes.h"
#include "transport/AsyncProxySocketLayer.h"
#include "transport/AsyncSocketEx.h"
#include "transport/AsyncSslSocketLayer.h"
#include "transport/FrameReassembler.h"
#include "transport/LogBlocks.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Messages to the connection's owner window (wParam and lParam 0).
constexpr UINT UWM_SOCKET_CONNECT = 1624;        // posted: connected
constexpr UINT UWM_SOCKET_CONNECT_FAILED = 1625; // posted: the connect failed, the socket is closed
constexpr UINT UWM_SOCKET_RECEIVE = 1626;        // sent: a frame was completed (and queued unless dropped)
constexpr UINT UWM_SOCKET_CLOSE = 1627;          // posted: the connection ended
constexpr UINT UWM_SOCKET_SSL_READY = 1628;      // posted: TLS established with a trusted or accepted certificate
// Posted to the application's main window; wParam an SSLCERTINFO* that the receiver owns.
constexpr UINT UWM_SSL_UNKNOWN_CERT = 2224;

namespace COM_SOCKET {

// One received frame. Whoever takes it from the queue owns it.
struct SData
{
    QString strText; // the text; a raw frame's first bytes; empty for images
    // While the file log is on, a text's bytes the text was read from,
    // which the log writes as they stand; held in a block that logBytes keeps.
    QByteArrayView utf8;
    std::shared_ptr<const char[]> logBytes;
    std::unique_ptr<BYTE[]> pData; // raw bytes, or null
    int nLength = 0;               // bytes in pData
};

// SHA-1 fingerprints of server certificates trusted for the session. The list
// belongs to the owner window and outlives the connections made with it.
using CERTFINGERPRINT = std::array<BYTE, 20>;
using CTrustedCertList = std::vector<CERTFINGERPRINT>;

class CTcpSocketExPort;

class CTcpSocketEx : public CAsyncSocketEx
{
    friend class CTcpSocketExPort;

public:
    // With bUseSsl 1 the connection owns a TLS layer and a proxy layer, which the
    // creator attaches (the TLS layer before Create) and starts.
    CTcpSocketEx(platform::MessageTarget *pOwner, CTrustedCertList *pTrustedList, BYTE bUseSsl);
    ~CTcpSocketEx() override;

    // Stores the raw mode (1 for file-relay connections) and connects. A connection
    // built for TLS connects only through its started TLS layer, never in plain text.
    BOOL Connect(const QString &host, UINT port, int bRawMode);
    BOOL Connect(const char *pHostAddress, UINT nHostPort) override;
    BOOL Connect(const sockaddr *pSockAddr, int nSockAddrLen) override;
    void Close() override;

    // Sends one document (or a start text) as one frame; the frame's byte count once
    // it is sent or queued behind earlier frames, -1 when the connection cannot take it.
    int SendXml(const QString &xml);
    // The enciphered path of SendXml, without the log entries.
    int SendEncrypted(const QString &xml);
    // Sends one raw frame, never enciphered, from any thread. The frame's byte count,
    // -2 when the connection is broken, -1 when it is too long or could not be taken:
    // with too much queued for the peer, another thread waits within the retries,
    // the socket's own thread is refused at once (WSAENOBUFS).
    int WriteData(const void *pData, int nLength);
    // As WriteData; from a thread other than the socket's, a frame goes to the
    // socket at once when it has no layer and nothing waits to go out before
    // it (what the socket does not take follows from its own thread), so that
    // a transfer's packets need no pass of that thread's event loop.
    int WriteDataNow(const void *pData, int nLength);

    // Reassembles received bytes into frames, processes and queues each and tells
    // the owner; what the read notifications do with the bytes they read.
    void ReceiveProc(const char *pBytes, int nCount);

    // Reads made by a thread of the owner's instead of the event loop, for a
    // connection without a layer: after TakeOverReads (on the socket's thread)
    // neither read readiness nor the close is reported (ReceiveNow's -1 tells
    // the close) and ReceiveNow, from that thread,
    // reads what the socket holds once and queues every whole frame without
    // telling the owner. TakeOverReads is FALSE for a connection with a layer.
    BOOL TakeOverReads();
    // Bytes read, 0 when none were waiting, -1 when the connection ended or its
    // stream cannot be read any further (the owner closes it).
    int ReceiveNow();

    // The received queue, shared with a transfer's worker thread.
    int GetReceivedCount();
    // Bytes read from the connection so far, and those waiting at the socket.
    // Over TLS they are the records' bytes as the TLS layer reads them, not
    // only once a record is whole.
    qint64 GetReceivedBytes() const;
    // Bytes waiting at the socket, not read yet.
    int GetUnreadBytes() const;
    // Whether part of a frame was read and the rest is awaited: its header or
    // payload begun, not complete; over TLS also while the TLS layer holds
    // bytes read that did not reach the frames yet (a record not whole).
    // Readable from any thread.
    bool IsFrameArriving() const
    {
        return m_bFrameArriving.load(std::memory_order_relaxed) || (m_pSslLayer && m_pSslLayer->HoldsReceivedBytes());
    }
    // Takes the oldest record; FALSE when the queue is empty. The text of the
    // record data held before, when nothing else holds it, is kept for a later
    // frame's text: a caller that takes records one after another into the same
    // SData saves an allocation a frame.
    BOOL PopReceived(SData &data);

    const CFrameReassembler &GetReassembler() const { return m_Reassembler; }

    // The application's main window, which decides about unknown certificates.
    static void SetMainWindow(platform::MessageTarget *pMainWnd);

    // Readies the room that large documents read on the calling thread are
    // decoded into for documents of up to nChars characters: a worker makes
    // it and takes its pages, and the calling thread's event loop takes it
    // over, so that the first such document does not wait for fresh pages on
    // this thread. A room large enough already stays as it is.
    static void PrepareTextRooms(qsizetype nChars);
    // The characters the calling thread's room for large documents holds,
    // 0 while a text read into it is still held.
    static qsizetype TextRoomCapacity();
    // Readies the room a frame of this connection is gathered in for a
    // document of up to nChars characters that is on its way, its pages
    // written now; kept from then on. While the file log is on, a block for
    // the document's bytes in the log is readied too, its pages written on a
    // worker.
    void PrepareFrameRoom(qsizetype nChars);
    // The size of the block kept for the file log's bytes, 0 when none is kept.
    qsizetype KeptLogBlockBytes() const { return m_LogBlocks.KeptBytes(); }

    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnReceiveBytes(int nErrorCode, int nCount) override;
    void OnSend(int nErrorCode) override;
    int OnLayerCallback(CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam) override;
    virtual void OnSslEstablished();

    int m_nFraming = FRAMING_SIXCHAR; // the creator sets it before connecting
    int m_bRawMode = 0;
    int m_bRelogin = 0; // the owner's own: LOGIN or RELOGIN on connect
    BYTE m_bUseSsl = 0;
    BYTE m_bNotify = 1;
    platform::MessageTarget *m_pOwner = nullptr;
    CTrustedCertList *m_pTrustedList = nullptr;
    std::unique_ptr<CAsyncProxySocketLayer> m_pProxyLayer;
    std::unique_ptr<CAsyncSslSocketLayer> m_pSslLayer;

private:
    // Frames leave in order, whatever thread hands them over: the socket's own
    // thread queues and sends them, others post them there. The frame's size, or -1
    // with the last socket error set.
    int QueueFrame(QByteArray frame);
    int SubmitFrame(QByteArray frame);
    int PostFrame(QByteArray frame);
    // Queues without sending; a first frame goes ahead of everything not yet begun.
    void EnqueueFrame(QByteArray frame, bool bFirst);
    // Sends what the socket takes; 0, or the error the socket reported.
    int FlushSendQueue();
    void DropSendQueue();
    bool IsSocketThread() const;
    bool IsTlsReady() const;
    // This connection's TLS layer is attached and its session started: what
    // comes in is read, and counted, by that layer.
    bool IsTlsStarted() const;
    void PostToOwner(UINT msg);
    // Ends a connection whose stream cannot be read any further.
    void DropConnection(const QString &reason);
    void ReadAvailable();
    // Handles one completed frame; false when this object must not be touched.
    bool OnFrame(CFrameReassembler::CFrame &frame);
    void ProcessFrame(const char *pPayload, int nLength, char chDigit);
    // A compressed document's text into data; while the file log is on, its
    // inflated bytes too (utf8 and logBytes), which the log writes as they stand.
    bool UnpackZip(const char *pZip, int nZipLength, SData &data);
    // Deciphers a hex payload into pText (which may be pHex itself or hold nLength
    // bytes); the text's length, or -1 (traced).
    int Decipher(const char *pHex, int nLength, char *pText);
    void Enqueue(SData &&data);
    // Room for nBytes at the end of the file log's block (a new block when the
    // block has not that much left).
    char *LogRoom(qsizetype nBytes);
    // A text frame's bytes kept for the file log in data (utf8 and logBytes):
    // copied into the block, unless they lie at its end already.
    void KeepForLog(QByteArrayView bytes, SData &data);
    int OnCertificateCheck();
    bool IsTrusted(const BYTE *pHash) const;
    void QueueStartText();

    std::unique_ptr<CTcpSocketExPort> m_pPort;
    // Cleared by the destructor: code that called out to the owner checks it.
    std::shared_ptr<bool> m_pAlive;
    COM_ENCRYPTION::CAes m_aes;
    CFrameReassembler m_Reassembler;
    CScratchBuffer m_Plain; // deciphered text of the frame being processed
    // The block the bytes of received frames are copied into for the file log,
    // many frames a block, and the bytes of it used; blocks every frame let go
    // of come back to m_LogBlocks for the next.
    CLogBlocks m_LogBlocks;
    std::shared_ptr<char[]> m_pLogBlock;
    qsizetype m_nLogBlockSize = 0;
    qsizetype m_nLogBlockUsed = 0;
    std::unique_ptr<char[]> m_pReadBuffer;

    std::mutex m_csReceived;
    std::deque<SData> m_arReceived;
    // Texts of records already taken, whose room later frames' texts reuse
    // (under m_csReceived), and the one the next frame's text goes into (the
    // reading thread's only).
    std::vector<QString> m_arSpareTexts;
    QString m_strSpareText;
    std::atomic<qint64> m_nReceivedBytes{0};   // read without a TLS session
    std::atomic<bool> m_bFrameArriving{false}; // the reassembler holds part of a frame

    // Touched on the socket's thread only; other threads post their frames.
    std::deque<QByteArray> m_SendQueue;
    int m_nHeadSent = 0;
    bool m_bFlushing = false;
    std::atomic<qint64> m_nQueuedBytes{0};
    std::atomic<qint64> m_nPostedBytes{0}; // posted by other threads, not yet queued
    std::atomic<bool> m_bBroken{false};
    bool m_bStartQueued = false;
    // Held by a send to a socket without a layer and by its close, so that a
    // frame sent at once from another thread neither interleaves with the
    // socket thread's sends nor reaches a closed (or reused) descriptor.
    std::mutex m_csSend;
};

} // namespace COM_SOCKET

// The application's messenger connection (null while there is none); set by the
// login and the guest login.
extern COM_SOCKET::CTcpSocketEx *g_pMessengerSocket;

// Adds a copy of a 20-byte fingerprint to the trusted list of g_pMessengerSocket:
// 1 when added, 0 when null, already there, or there is no such list.
int AddTrustedCertificate(const BYTE *fingerprint);
