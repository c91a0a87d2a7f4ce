// TLS client layer: runs the handshake through a memory BIO pair, pumps ciphertext
// between it and the socket, and lets the owner decide about a server certificate
// that did not verify (accept, refuse, or hold until AcceptPendingCertificate).
#pragma once

#include "transport/AsyncSocketExLayer.h"

#include <QByteArray>

#include <atomic>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

struct ssl_ctx_st; // OpenSSL's context, SSL_CTX

namespace COM_SOCKET {

// Notice codes (kind 1) the layer reports to the owner.
constexpr int SSL_INFO = 0;            // param SSL_INFO_ESTABLISHED or SSL_INFO_SHUTDOWNCOMPLETE
constexpr int SSL_FAILURE = 1;         // param one of the SSL_FAILURE_ values
constexpr int SSL_VERIFY_CERT = 2;     // param the verification result; the answer decides
constexpr int SSL_VERBOSE_WARNING = 3; // param an alert or error text
constexpr int SSL_VERBOSE_INFO = 4;    // param a handshake step text

constexpr int SSL_INFO_ESTABLISHED = 0;
constexpr int SSL_INFO_SHUTDOWNCOMPLETE = 1;

constexpr int SSL_FAILURE_UNKNOWN = 0;
constexpr int SSL_FAILURE_ESTABLISH = 1;
constexpr int SSL_FAILURE_LOADDLLS = 2;
constexpr int SSL_FAILURE_INITSSL = 4;
constexpr int SSL_FAILURE_VERIFYCERT = 8;

// The owner's answers to SSL_VERIFY_CERT.
constexpr int SSL_CERT_REFUSE = 0;
constexpr int SSL_CERT_ACCEPT = 1;
constexpr int SSL_CERT_PENDING = 2;

struct SSLCERTCONTACT
{
    char Organization[256];
    char Unit[256];
    char CommonName[256];
    char Mail[256];
    char Country[256];
    char StateProvince[256];
    char Town[256];
    char Other[1024];
};

struct SSLCERTTIME
{
    int y;
    int M;
    int d;
    int h;
    int m;
    int s;
};

struct SSLCERTINFO
{
    SSLCERTCONTACT subject;
    SSLCERTCONTACT issuer;
    SSLCERTTIME validFrom;
    SSLCERTTIME validUntil;
    unsigned char hash[20];
    unsigned char hash256[32]; // SHA-256 of the DER: names this very certificate, also on other ports
    int certNotifyId;
};

// Reads a certificate validity text: YYMMDDhhmm, optional seconds (two-digit years
// below 50 are 20xx), or the same with a four-digit year. FALSE when it is shorter
// than that, has a non-digit there, or its month is outside 1 to 12.
bool ParseCertTime(const QByteArray &text, bool bFourDigitYear, SSLCERTTIME *pTime);

// Lets an OpenSSL context check chains against a trust store: the folders
// (':' between them) where certificates lie under their subject hashes are
// read one certificate at a time, as a chain asks for its issuer; only when
// none of them holds such names is the bundle file read, whole. FALSE when
// neither could be used.
bool UseTrustStore(::ssl_ctx_st *pContext, const QByteArray &folders, const QByteArray &bundle);

// Whether a bundle file named through the environment (SSL_CERT_FILE) is the
// system's own bundle, the one OpenSSL reads by default, under any name that
// leads to it. Such a choice adds nothing to the defaults, whose folder of
// hashed names holds the same certificates.
bool NamesTheSystemBundle(const QByteArray &bundle);

class CAsyncSslSocketLayer : public CAsyncSocketExLayer
{
public:
    CAsyncSslSocketLayer();
    ~CAsyncSslSocketLayer() override;

    // Prepares the client session; call after Create and before Connect. FALSE (with
    // failure 4 reported once) when the session cannot be set up: the caller must then
    // not use the connection, which never carries plain text in its place.
    BOOL StartClientSession();
    // Resumes a session held for the certificate decision; an id from before a
    // session reset does nothing.
    void AcceptPendingCertificate(int nNotifyId, int = 0, int = 0);
    BOOL GetPeerCertInfo(SSLCERTINFO *pInfo);
    void ResetSession();
    BOOL LoadOpenSsl();
    void UnloadOpenSsl();
    BOOL ShutDownComplete();
    int GetNotifyId() const { return m_nNotifyId; }
    // Layers holding the shared OpenSSL context.
    static int GetOpenSslLoadCount();
    // Makes the shared context (the system's trust store read into it) on a
    // worker thread, ahead of the first connection that needs it.
    static void PrepareInBackground();
    BOOL IsEstablished() const { return m_bEstablished; }
    // True once StartClientSession succeeded, until the session is reset.
    bool IsSessionStarted() const { return m_bSessionStarted; }
    // Ciphertext the sessions read off the connection so far, every byte as it
    // is read, whether its record is whole yet or not. Never goes back.
    // Readable from any thread.
    qint64 GetReceivedBytes() const { return m_nReceivedBytes.load(std::memory_order_relaxed); }
    // Whether bytes read off the connection are held that the owner has not
    // had yet: a record begun and not whole (its plaintext goes up only once
    // it is), or plaintext not taken yet. Readable from any thread.
    bool HoldsReceivedBytes() const { return m_bHoldsReceived.load(std::memory_order_relaxed); }

    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void Close() override;
    BOOL Connect(const sockaddr *pSockAddr, int nSockAddrLen) override;
    BOOL Connect(const char *pHostAddress, UINT nHostPort) override;
    int Receive(void *pBuf, int nBufLen, int nFlags = 0) override;
    int Send(const void *pBuf, int nBufLen, int nFlags = 0) override;
    BOOL ShutDown(int nHow = SD_SEND) override;

    // 1 while the handshake waits for the owner's decision; an owner may clear it.
    int m_bPendingCertificate = 0;

private:
    static void InfoCallback(const SSL *pSsl, int nWhere, int nRet);
    void OnInfo(int nWhere, int nRet);
    void OnHandshakeDone();
    void ReportFailure(int nParam);
    void Notice(int nCode, const QByteArray &text);
    void Established();
    // Ends the stream with a network error and queues a close event for this layer.
    void Abort(int nNetworkError);
    // Feeds the handshake or the record layer after ciphertext came in.
    bool Drive();
    void StartHandshake();
    void ApplyExpectedHost();
    bool PendingPlaintext() const;
    // Tells the layer above that a refused send may be tried again.
    void ReportWritable();
    // Follows the record boundaries over ciphertext read off the connection.
    void FollowRecords(const char *pBytes, int nCount);
    // Sets what HoldsReceivedBytes answers, after ciphertext came in or
    // plaintext was taken.
    void NoteHeldBytes();

    bool m_bSessionStarted = false;
    int m_bFailureSent = 0;
    int m_bSslInitialized = 0;
    int m_nShutDown = 0;
    int m_nNetworkError = 0;
    int m_nNotifyId = 0;
    int m_bEstablished = 0;
    bool m_bHandshakeStarted = false;
    bool m_bCertificateChecked = false;
    // A send was refused with would-block: the layer above hears when it may send again.
    bool m_bSendRefused = false;
    // A read notice for plaintext left behind is queued and not yet handled.
    bool m_bReadQueued = false;
    SSL *m_ssl = nullptr;
    BIO *m_nbio = nullptr; // network side of the pair
    BIO *m_ibio = nullptr; // inner side, read and written by the SSL object
    QByteArray m_pRetrySendBuffer;
    QByteArray m_strExpectedHost;
    // Where the ciphertext read stands in the record layout: header bytes of
    // the next record held, the length they give so far, body bytes to come.
    int m_nRecordHeaderBytes = 0;
    int m_nRecordLength = 0;
    int m_nRecordBodyLeft = 0;
    std::atomic<qint64> m_nReceivedBytes{0};
    std::atomic<bool> m_bHoldsReceived{false};
};

} // namespace COM_SOCKET
