#include "transport/AsyncSslSocketLayer.h"

#include "transport/detail/SocketTrace.h"

#include "platform/HttpClient.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace COM_SOCKET {

namespace {

// Bytes each direction of the BIO pair buffers: a socket read's worth and
// more (the records in flight). The ring goes round its whole size, so all of
// it stays resident once a large list has passed through.
constexpr size_t kBioPairSize = 256 * 1024;
// Most ciphertext one socket read takes.
constexpr int kMaxNetworkRead = 163840;
// Where a record's header (SSL3_RT_HEADER_LENGTH bytes) gives the length of the
// body that follows: its last two bytes, high byte first.
constexpr int kRecordLengthAt = 3;
// Longest notice text, terminator included.
constexpr int kNoticeTextSize = 4096;
// Longest name field of a certificate description, and the other-fields text.
constexpr size_t kCertFieldSize = 256;
constexpr size_t kCertOtherSize = 1024;
// A time text: YYMMDDhhmm and optional seconds; two-digit years below this are 20xx.
constexpr int kTimeDigits = 10;
constexpr int kCenturyPivot = 50;
constexpr int kSha1Size = 20;
constexpr int kSha256Size = 32;

// One OpenSSL context for every layer, with the count of the layers using it.
// It is made once, for the program's life, and made ahead on a worker
// (PrepareInBackground) so that a sign-in does not wait for it.
std::mutex g_csSsl;
int g_nSslRefCount = 0;
std::mutex g_csContext; // held while the context is made
SSL_CTX *g_pSslContext = nullptr;

// The system's trust store, as OpenSSL's own defaults name it. A bundle file
// named through the environment is the user's choice and read as such; else
// the folders are preferred: the bundle holds a few hundred certificates,
// which take tens to hundreds of milliseconds to read and a megabyte of the
// program's memory, where a chain needs one or two of them.
//
// A bundle named through the environment that is the system's own bundle
// (some sessions set SSL_CERT_FILE to it for every program) is treated as the
// default bundle is.
void UseSystemTrustStore(SSL_CTX *pContext)
{
    const char *pChosenBundle = std::getenv(X509_get_default_cert_file_env());
    if (pChosenBundle && *pChosenBundle && !NamesTheSystemBundle(QByteArray(pChosenBundle))) {
        SSL_CTX_set_default_verify_paths(pContext);
        return;
    }
    const char *pFolders = std::getenv(X509_get_default_cert_dir_env());
    UseTrustStore(pContext, pFolders && *pFolders ? QByteArray(pFolders) : QByteArray(X509_get_default_cert_dir()),
                  QByteArray(X509_get_default_cert_file()));
}

SSL_CTX *SharedContext()
{
    std::lock_guard<std::mutex> guard(g_csContext);
    if (!g_pSslContext) {
        SSL_CTX *pContext = SSL_CTX_new(TLS_client_method());
        if (pContext) {
            // The chain and host are verified against the system's trust store; the
            // result goes to the owner, so the handshake itself does not stop on it.
            UseSystemTrustStore(pContext);
            SSL_CTX_set_verify(pContext, SSL_VERIFY_NONE, nullptr);
            g_pSslContext = pContext;
        }
    }
    return g_pSslContext;
}

void CopyField(char *pTarget, size_t nSize, const QByteArray &value)
{
    const size_t n = std::min(static_cast<size_t>(value.size()), nSize - 1);
    std::memcpy(pTarget, value.constData(), n);
    pTarget[n] = '\0';
}

QByteArray EntryText(X509_NAME_ENTRY *pEntry)
{
    unsigned char *pText = nullptr;
    const int n = ASN1_STRING_to_UTF8(&pText, X509_NAME_ENTRY_get_data(pEntry));
    if (n < 0)
        return QByteArray();
    QByteArray text(reinterpret_cast<const char *>(pText), n);
    OPENSSL_free(pText);
    return text;
}

void DescribeName(X509_NAME *pName, SSLCERTCONTACT *pContact)
{
    QByteArray other;
    const int nCount = X509_NAME_entry_count(pName);
    for (int i = 0; i < nCount; ++i) {
        X509_NAME_ENTRY *pEntry = X509_NAME_get_entry(pName, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(pEntry));
        const QByteArray value = EntryText(pEntry);
        switch (nid) {
        case NID_commonName:
            CopyField(pContact->CommonName, kCertFieldSize, value);
            break;
        case NID_countryName:
            CopyField(pContact->Country, kCertFieldSize, value);
            break;
        case NID_localityName:
            CopyField(pContact->Town, kCertFieldSize, value);
            break;
        case NID_stateOrProvinceName:
            CopyField(pContact->StateProvince, kCertFieldSize, value);
            break;
        case NID_organizationName:
            CopyField(pContact->Organization, kCertFieldSize, value);
            break;
        case NID_organizationalUnitName:
            CopyField(pContact->Unit, kCertFieldSize, value);
            break;
        case NID_pkcs9_emailAddress:
            CopyField(pContact->Mail, kCertFieldSize, value);
            break;
        default: {
            const char *pShort = OBJ_nid2sn(nid);
            other += (pShort && nid != NID_undef) ? QByteArray(pShort) : QByteArray::number(nid);
            other += '=' + value + ';';
            break;
        }
        }
    }
    CopyField(pContact->Other, kCertOtherSize, other);
}

bool IsDigits(const QByteArray &text, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

int Number(const QByteArray &text, int from, int count)
{
    return text.mid(from, count).toInt();
}

} // namespace

bool NamesTheSystemBundle(const QByteArray &bundle)
{
    const QString system = QFileInfo(QFile::decodeName(X509_get_default_cert_file())).canonicalFilePath();
    return !bundle.isEmpty() && !system.isEmpty() && QFileInfo(QFile::decodeName(bundle)).canonicalFilePath() == system;
}

bool UseTrustStore(SSL_CTX *pContext, const QByteArray &folders, const QByteArray &bundle)
{
    if (platform::HasHashedNames(folders))
        return SSL_CTX_load_verify_dir(pContext, folders.constData()) == 1;
    const bool bFolders = !folders.isEmpty() && SSL_CTX_load_verify_dir(pContext, folders.constData()) == 1;
    const bool bBundle = !bundle.isEmpty() && SSL_CTX_load_verify_file(pContext, bundle.constData()) == 1;
    ERR_clear_error();
    return bFolders || bBundle;
}

// Reads a certificate time. The two-digit-year form (UTCTime) is the usual one; a date
// from 2050 on comes with a four-digit year (GeneralizedTime) and is read as such.
bool ParseCertTime(const QByteArray &raw, bool bFourDigitYear, SSLCERTTIME *pTime)
{
    QByteArray text = raw;
    int nYear = 0;
    if (bFourDigitYear) {
        if (!IsDigits(text, 0, 4))
            return false;
        nYear = Number(text, 0, 4);
        text = text.mid(2); // same layout as the short form from here on
    }
    if (text.size() < kTimeDigits || !IsDigits(text, 0, kTimeDigits))
        return false;
    const int nMonth = Number(text, 2, 2);
    if (nMonth < 1 || nMonth > 12)
        return false;
    if (!bFourDigitYear) {
        const int nShort = Number(text, 0, 2);
        nYear = nShort < kCenturyPivot ? 2000 + nShort : 1900 + nShort;
    }
    pTime->y = nYear;
    pTime->M = nMonth;
    pTime->d = Number(text, 4, 2);
    pTime->h = Number(text, 6, 2);
    pTime->m = Number(text, 8, 2);
    pTime->s = IsDigits(text, kTimeDigits, 2) ? Number(text, kTimeDigits, 2) : 0;
    return true;
}

namespace {

bool DescribeTime(const ASN1_TIME *pTime, SSLCERTTIME *pOut)
{
    if (!pTime)
        return false;
    const QByteArray text(reinterpret_cast<const char *>(ASN1_STRING_get0_data(pTime)), ASN1_STRING_length(pTime));
    return ParseCertTime(text, ASN1_STRING_type(pTime) == V_ASN1_GENERALIZEDTIME, pOut);
}

} // namespace

CAsyncSslSocketLayer::CAsyncSslSocketLayer() = default;

CAsyncSslSocketLayer::~CAsyncSslSocketLayer()
{
    UnloadOpenSsl();
}

// ---------------------------------------------------------------- library and session

BOOL CAsyncSslSocketLayer::LoadOpenSsl()
{
    if (m_bSslInitialized)
        return TRUE;
    if (SharedContext()) {
        std::lock_guard<std::mutex> guard(g_csSsl);
        ++g_nSslRefCount;
        m_bSslInitialized = 1;
        return TRUE;
    }
    ReportFailure(SSL_FAILURE_INITSSL);
    return FALSE;
}

void CAsyncSslSocketLayer::UnloadOpenSsl()
{
    if (!m_bSslInitialized)
        return;
    ResetSession();
    m_bSslInitialized = 0;
    std::lock_guard<std::mutex> guard(g_csSsl);
    --g_nSslRefCount; // the context stays for the next connection
}

void CAsyncSslSocketLayer::PrepareInBackground()
{
    {
        std::lock_guard<std::mutex> guard(g_csContext);
        if (g_pSslContext)
            return;
    }
    QThreadPool::globalInstance()->start([] { SharedContext(); });
}

int CAsyncSslSocketLayer::GetOpenSslLoadCount()
{
    std::lock_guard<std::mutex> guard(g_csSsl);
    return g_nSslRefCount;
}

BOOL CAsyncSslSocketLayer::StartClientSession()
{
    if (m_bSessionStarted)
        return TRUE;
    if (!LoadOpenSsl())
        return FALSE;
    m_ssl = SSL_new(g_pSslContext);
    if (!m_ssl || !BIO_new_bio_pair(&m_ibio, kBioPairSize, &m_nbio, kBioPairSize)) {
        ReportFailure(SSL_FAILURE_INITSSL);
        ResetSession();
        return FALSE;
    }
    SSL_set_app_data(m_ssl, this);
    SSL_set_info_callback(m_ssl, &CAsyncSslSocketLayer::InfoCallback);
    SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_bio(m_ssl, m_ibio, m_ibio);
    SSL_set_connect_state(m_ssl);
    ApplyExpectedHost();
    m_bSessionStarted = true;
    if (m_nLayerState == connected)
        TriggerEvent(FD_WRITE, 0, FALSE);
    return TRUE;
}

void CAsyncSslSocketLayer::ResetSession()
{
    ++m_nNotifyId;
    m_bFailureSent = 0;
    m_bPendingCertificate = 0;
    m_nNetworkError = 0;
    m_bEstablished = 0;
    m_bSessionStarted = false;
    m_bHandshakeStarted = false;
    m_bCertificateChecked = false;
    m_bSendRefused = false;
    m_bReadQueued = false;
    m_nRecordHeaderBytes = 0;
    m_nRecordLength = 0;
    m_nRecordBodyLeft = 0;
    m_bHoldsReceived.store(false, std::memory_order_relaxed);
    if (m_ssl) {
        SSL_set_app_data(m_ssl, nullptr);
        SSL_free(m_ssl); // frees the inner BIO with it
    }
    m_ssl = nullptr;
    m_ibio = nullptr;
    if (m_nbio)
        BIO_free(m_nbio);
    m_nbio = nullptr;
    m_pRetrySendBuffer.clear();
}

void CAsyncSslSocketLayer::ApplyExpectedHost()
{
    if (!m_ssl || m_strExpectedHost.isEmpty())
        return;
    std::uint32_t dotted = 0;
    if (ParseDottedAddress(m_strExpectedHost.constData(), &dotted)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), m_strExpectedHost.constData());
        return;
    }
    SSL_set_tlsext_host_name(m_ssl, m_strExpectedHost.constData());
    SSL_set1_host(m_ssl, m_strExpectedHost.constData());
}

void CAsyncSslSocketLayer::StartHandshake()
{
    if (m_bHandshakeStarted || !m_ssl)
        return;
    m_bHandshakeStarted = true;
    if (!Drive())
        Abort(WSAECONNABORTED);
}

bool CAsyncSslSocketLayer::Drive()
{
    char probe = 0;
    const int nResult = SSL_peek(m_ssl, &probe, 1);
    if (nResult > 0)
        return true;
    const int nError = SSL_get_error(m_ssl, nResult);
    ERR_clear_error();
    if (nError == SSL_ERROR_WANT_READ || nError == SSL_ERROR_WANT_WRITE)
        return true;
    // A clean close from the peer after the handshake: its FD_CLOSE follows.
    return nError == SSL_ERROR_ZERO_RETURN && m_bEstablished;
}

bool CAsyncSslSocketLayer::PendingPlaintext() const
{
    return SSL_pending(m_ssl) > 0 || BIO_ctrl_pending(SSL_get_rbio(m_ssl)) > 0;
}

// ---------------------------------------------------------------- notices

void CAsyncSslSocketLayer::ReportFailure(int nParam)
{
    if (m_bFailureSent)
        return;
    m_bFailureSent = 1;
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_FAILURE, nParam);
}

void CAsyncSslSocketLayer::Notice(int nCode, const QByteArray &text)
{
    const QByteArray bounded = text.left(kNoticeTextSize - 1);
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, nCode, reinterpret_cast<LPARAM>(bounded.constData()));
}

void CAsyncSslSocketLayer::Abort(int nNetworkError)
{
    m_nNetworkError = nNetworkError;
    ReportFailure(m_bEstablished ? SSL_FAILURE_UNKNOWN : SSL_FAILURE_ESTABLISH);
    TriggerEvent(FD_CLOSE, nNetworkError, FALSE);
}

void CAsyncSslSocketLayer::Established()
{
    m_bEstablished = 1;
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_INFO, SSL_INFO_ESTABLISHED);
    // Plaintext that came with the handshake is announced, queued ciphertext sent.
    TriggerEvent(FD_FORCEREAD, 0, FALSE);
    TriggerEvent(FD_WRITE, 0, FALSE);
}

void CAsyncSslSocketLayer::InfoCallback(const SSL *pSsl, int nWhere, int nRet)
{
    // Found by the SSL object's own data: an unknown object is simply ignored.
    auto *pLayer = static_cast<CAsyncSslSocketLayer *>(SSL_get_app_data(pSsl));
    if (pLayer && pLayer->m_ssl == pSsl)
        pLayer->OnInfo(nWhere, nRet);
}

void CAsyncSslSocketLayer::OnInfo(int nWhere, int nRet)
{
    const char *pRole = (nWhere & SSL_ST_CONNECT)  ? "SSL_connect"
                        : (nWhere & SSL_ST_ACCEPT) ? "SSL_accept"
                                                   : "undefined";
    const QByteArray state = SSL_state_string_long(m_ssl);
    if (nWhere & SSL_CB_LOOP) {
        Notice(SSL_VERBOSE_INFO, QByteArray(pRole) + ':' + state);
    } else if (nWhere & SSL_CB_ALERT) {
        Notice(SSL_VERBOSE_WARNING, QByteArray("SSL3 alert ") + ((nWhere & SSL_CB_READ) ? "read" : "write") + ':'
                                        + SSL_alert_type_string_long(nRet) + ':' + SSL_alert_desc_string_long(nRet));
    } else if (nWhere & SSL_CB_EXIT) {
        QByteArray text;
        if (nRet == 0) {
            text = QByteArray(pRole) + ":failed in " + state;
        } else if (nRet < 0) {
            const int nError = SSL_get_error(m_ssl, nRet);
            if (nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE)
                text = QByteArray(pRole) + ": error in " + state;
        }
        if (!text.isEmpty()) {
            Notice(SSL_VERBOSE_WARNING, text);
            ReportFailure(m_bEstablished ? SSL_FAILURE_UNKNOWN : SSL_FAILURE_ESTABLISH);
        }
    }
    if (nWhere & SSL_CB_HANDSHAKE_DONE)
        OnHandshakeDone();
}

void CAsyncSslSocketLayer::OnHandshakeDone()
{
    // TLS 1.3 reports completion again for later session tickets: decide once.
    if (m_bCertificateChecked)
        return;
    m_bCertificateChecked = true;
    const long nResult = SSL_get_verify_result(m_ssl);
    if (nResult == X509_V_OK) {
        Established();
        return;
    }
    int nAnswer = DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_VERIFY_CERT, static_cast<LPARAM>(nResult));
    if (nAnswer == SSL_CERT_PENDING) {
        m_bPendingCertificate = 1;
        return;
    }
    // A certificate that cannot be described cannot have been judged: never trusted.
    SSLCERTINFO info;
    if (nAnswer != SSL_CERT_REFUSE && !GetPeerCertInfo(&info))
        nAnswer = SSL_CERT_REFUSE;
    if (nAnswer == SSL_CERT_REFUSE) {
        m_nNetworkError = WSAECONNABORTED;
        ReportFailure(SSL_FAILURE_VERIFYCERT);
        TriggerEvent(FD_CLOSE, WSAECONNABORTED, FALSE);
        return;
    }
    Established();
}

void CAsyncSslSocketLayer::AcceptPendingCertificate(int nNotifyId, int, int)
{
    if (m_bPendingCertificate != 1 || nNotifyId != m_nNotifyId)
        return;
    m_bPendingCertificate = 0;
    Established();
}

BOOL CAsyncSslSocketLayer::GetPeerCertInfo(SSLCERTINFO *pInfo)
{
    if (!m_ssl || !pInfo)
        return FALSE;
    X509 *pCert = SSL_get1_peer_certificate(m_ssl);
    if (!pCert)
        return FALSE;
    std::memset(pInfo, 0, sizeof(*pInfo));
    DescribeName(X509_get_subject_name(pCert), &pInfo->subject);
    DescribeName(X509_get_issuer_name(pCert), &pInfo->issuer);
    bool bOk = DescribeTime(X509_get0_notBefore(pCert), &pInfo->validFrom)
               && DescribeTime(X509_get0_notAfter(pCert), &pInfo->validUntil);
    unsigned int nLength = 0;
    bOk = bOk && X509_digest(pCert, EVP_sha1(), pInfo->hash, &nLength) == 1 && nLength == kSha1Size;
    bOk = bOk && X509_digest(pCert, EVP_sha256(), pInfo->hash256, &nLength) == 1 && nLength == kSha256Size;
    pInfo->certNotifyId = m_nNotifyId;
    X509_free(pCert);
    return bOk ? TRUE : FALSE;
}

// ---------------------------------------------------------------- ciphertext pump

void CAsyncSslSocketLayer::OnReceive(int nErrorCode)
{
    m_bReadQueued = false;
    if (!m_bSessionStarted) {
        CAsyncSocketExLayer::OnReceive(nErrorCode);
        return;
    }
    if (m_bPendingCertificate || m_nNetworkError)
        return;
    if (detail::IsSocketTraceOn())
        detail::SocketTrace(
            QStringLiteral("CAsyncSslSocketLayer::OnReceive : %1").arg(BIO_ctrl_get_write_guarantee(m_nbio)));
    // Ciphertext goes from the socket straight into the pair's free space, which
    // also bounds what is read while the plaintext is not taken.
    for (;;) {
        char *pSpace = nullptr;
        const int nSpace = BIO_nwrite0(m_nbio, &pSpace);
        if (nSpace <= 0)
            break;
        const int nWant = std::min(nSpace, kMaxNetworkRead);
        const int nRead = CAsyncSocketExLayer::Receive(pSpace, nWant);
        if (nRead == SOCKET_ERROR) {
            const int nError = platform::WSAGetLastError();
            if (nError != WSAEWOULDBLOCK && nError != WSAENOTCONN) {
                m_nNetworkError = nError;
                TriggerEvent(FD_CLOSE, nError, FALSE);
                return;
            }
            break;
        }
        if (nRead == 0)
            break;
        m_nReceivedBytes.fetch_add(nRead, std::memory_order_relaxed);
        FollowRecords(pSpace, nRead);
        BIO_nwrite(m_nbio, &pSpace, nRead);
        if (!Drive()) {
            Abort(WSAECONNABORTED);
            return;
        }
        if (m_bPendingCertificate || m_nNetworkError || nRead < nWant)
            break;
    }
    NoteHeldBytes();
    if (m_nNetworkError)
        return;
    if (m_nShutDown == 1 && ShutDownComplete()) {
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_INFO, SSL_INFO_SHUTDOWNCOMPLETE);
        m_nShutDown = 2;
    }
    TriggerEvent(FD_READ, 0, TRUE);
    if (BIO_ctrl_pending(m_nbio) > 0)
        OnSend(0);
}

// A record on a slow link takes long to come whole, and only then does its
// plaintext go up: what was read of it shows the connection still receiving.
void CAsyncSslSocketLayer::FollowRecords(const char *pBytes, int nCount)
{
    while (nCount > 0) {
        if (m_nRecordBodyLeft > 0) {
            const int nBody = std::min(nCount, m_nRecordBodyLeft);
            m_nRecordBodyLeft -= nBody;
            pBytes += nBody;
            nCount -= nBody;
            continue;
        }
        if (m_nRecordHeaderBytes >= kRecordLengthAt)
            m_nRecordLength = (m_nRecordLength << 8) | static_cast<unsigned char>(*pBytes);
        ++pBytes;
        --nCount;
        if (++m_nRecordHeaderBytes == SSL3_RT_HEADER_LENGTH) {
            m_nRecordBodyLeft = m_nRecordLength;
            m_nRecordHeaderBytes = 0;
            m_nRecordLength = 0;
        }
    }
}

void CAsyncSslSocketLayer::NoteHeldBytes()
{
    const bool bHeld = m_nRecordHeaderBytes > 0 || m_nRecordBodyLeft > 0 || (m_ssl && PendingPlaintext());
    m_bHoldsReceived.store(bHeld, std::memory_order_relaxed);
}

void CAsyncSslSocketLayer::OnSend(int nErrorCode)
{
    if (!m_bSessionStarted) {
        CAsyncSocketExLayer::OnSend(nErrorCode);
        return;
    }
    if (m_nNetworkError)
        return;
    // The client's first flight waits for the connection, so it carries the host name.
    if (!m_bHandshakeStarted) {
        StartHandshake();
        if (m_nNetworkError)
            return;
    }
    if (!m_pRetrySendBuffer.isEmpty()) {
        const int nSent = CAsyncSocketExLayer::Send(m_pRetrySendBuffer.constData(), m_pRetrySendBuffer.size());
        if (nSent == SOCKET_ERROR) {
            const int nError = platform::WSAGetLastError();
            if (nError != WSAEWOULDBLOCK && nError != WSAENOTCONN) {
                m_nNetworkError = nError;
                TriggerEvent(FD_CLOSE, nError, FALSE);
            }
            return;
        }
        m_pRetrySendBuffer.remove(0, nSent);
        if (!m_pRetrySendBuffer.isEmpty())
            return;
    }
    while (const size_t nPending = BIO_ctrl_pending(m_nbio)) {
        QByteArray chunk(static_cast<qsizetype>(nPending), '\0');
        const int nRead = BIO_read(m_nbio, chunk.data(), static_cast<int>(nPending));
        if (nRead <= 0)
            break;
        chunk.truncate(nRead);
        // Once something is held back, everything after it waits behind it.
        if (!m_pRetrySendBuffer.isEmpty()) {
            m_pRetrySendBuffer += chunk;
            continue;
        }
        const int nSent = CAsyncSocketExLayer::Send(chunk.constData(), chunk.size());
        if (nSent == SOCKET_ERROR) {
            const int nError = platform::WSAGetLastError();
            if (nError != WSAEWOULDBLOCK && nError != WSAENOTCONN) {
                m_nNetworkError = nError;
                TriggerEvent(FD_CLOSE, nError, FALSE);
                return;
            }
            m_pRetrySendBuffer += chunk;
        } else if (nSent < chunk.size()) {
            m_pRetrySendBuffer += chunk.mid(nSent);
        }
    }
    if (m_nShutDown == 1 && ShutDownComplete()) {
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_INFO, SSL_INFO_SHUTDOWNCOMPLETE);
        m_nShutDown = 2;
    }
    ReportWritable();
}

void CAsyncSslSocketLayer::ReportWritable()
{
    // As a socket reports FD_WRITE after a send that would block: once the session
    // is established and nothing is held back, the refused sender may go on.
    if (!m_bSendRefused || !m_bEstablished || m_nNetworkError || !m_pRetrySendBuffer.isEmpty())
        return;
    m_bSendRefused = false;
    TriggerEvent(FD_WRITE, 0, TRUE);
}

// ---------------------------------------------------------------- application data

int CAsyncSslSocketLayer::Send(const void *pBuf, int nBufLen, int nFlags)
{
    if (!m_bSessionStarted)
        return CAsyncSocketExLayer::Send(pBuf, nBufLen, nFlags);
    if (!pBuf)
        return 0;
    // Nothing leaves before the certificate was decided on.
    if (m_bPendingCertificate || (!m_bCertificateChecked && !m_nNetworkError)) {
        m_bSendRefused = true;
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (m_nNetworkError) {
        platform::WSASetLastError(m_nNetworkError);
        return SOCKET_ERROR;
    }
    if (m_nShutDown) {
        platform::WSASetLastError(WSAESHUTDOWN);
        return SOCKET_ERROR;
    }
    if (nBufLen == 0)
        return 0;
    const int nResult = SSL_write(m_ssl, pBuf, nBufLen);
    const int nError = nResult > 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, nResult);
    ERR_clear_error();
    if (BIO_ctrl_pending(m_nbio) > 0)
        OnSend(0);
    if (nResult > 0)
        return nResult;
    if (nError == SSL_ERROR_WANT_READ || nError == SSL_ERROR_WANT_WRITE) {
        m_bSendRefused = true;
        TriggerEvent(FD_WRITE, 0, FALSE);
        platform::WSASetLastError(WSAEWOULDBLOCK);
    } else {
        platform::WSASetLastError(WSAECONNABORTED);
    }
    return SOCKET_ERROR;
}

int CAsyncSslSocketLayer::Receive(void *pBuf, int nBufLen, int nFlags)
{
    if (!m_bSessionStarted)
        return CAsyncSocketExLayer::Receive(pBuf, nBufLen, nFlags);
    if (m_bPendingCertificate || (!m_bCertificateChecked && !m_nNetworkError)) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (m_nNetworkError && (m_nShutDown || SSL_pending(m_ssl) <= 0)) {
        platform::WSASetLastError(m_nNetworkError);
        return SOCKET_ERROR;
    }
    if (m_nShutDown) {
        platform::WSASetLastError(WSAESHUTDOWN);
        return SOCKET_ERROR;
    }
    if (nBufLen == 0)
        return 0;
    if (!PendingPlaintext()) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    const int nResult = SSL_read(m_ssl, pBuf, nBufLen);
    const int nError = nResult > 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, nResult);
    ERR_clear_error();
    NoteHeldBytes();
    if (BIO_ctrl_pending(m_nbio) > 0)
        OnSend(0);
    if (nResult > 0) {
        // What is left is announced once: a reader that goes on reading until
        // would-block takes it all before the queued notice arrives.
        if (!m_bReadQueued && PendingPlaintext()) {
            m_bReadQueued = true;
            TriggerEvent(FD_FORCEREAD, 0, FALSE);
            TriggerEvent(FD_WRITE, 0, FALSE);
        }
        return nResult;
    }
    if (nError == SSL_ERROR_WANT_READ || nError == SSL_ERROR_WANT_WRITE) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (nError == SSL_ERROR_ZERO_RETURN)
        return 0;
    m_nNetworkError = WSAECONNABORTED;
    TriggerEvent(FD_CLOSE, WSAECONNABORTED, FALSE);
    platform::WSASetLastError(WSAECONNABORTED);
    return SOCKET_ERROR;
}

BOOL CAsyncSslSocketLayer::ShutDown(int nHow)
{
    if (!m_bSessionStarted)
        return CAsyncSocketExLayer::ShutDown(nHow);
    if (!m_nShutDown)
        m_nShutDown = 1;
    const int nResult = SSL_shutdown(m_ssl);
    const int nError = nResult >= 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, nResult);
    ERR_clear_error();
    if (nError != SSL_ERROR_NONE && nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return FALSE;
    }
    OnSend(0);
    if (!ShutDownComplete()) {
        platform::WSASetLastError(WSAEWOULDBLOCK);
        return FALSE;
    }
    return CAsyncSocketExLayer::ShutDown(SD_SEND);
}

BOOL CAsyncSslSocketLayer::ShutDownComplete()
{
    return m_nShutDown && m_bSessionStarted && m_pRetrySendBuffer.isEmpty() && BIO_ctrl_pending(m_nbio) == 0;
}

void CAsyncSslSocketLayer::Close()
{
    m_nShutDown = 0;
    ResetSession();
    CAsyncSocketExLayer::Close();
}

BOOL CAsyncSslSocketLayer::Connect(const sockaddr *pSockAddr, int nSockAddrLen)
{
    const BOOL bResult = CAsyncSocketExLayer::Connect(pSockAddr, nSockAddrLen);
    if (!bResult && platform::WSAGetLastError() != WSAEWOULDBLOCK)
        ResetSession();
    return bResult;
}

BOOL CAsyncSslSocketLayer::Connect(const char *pHostAddress, UINT nHostPort)
{
    m_strExpectedHost = QByteArray(pHostAddress ? pHostAddress : "");
    ApplyExpectedHost();
    const BOOL bResult = CAsyncSocketExLayer::Connect(pHostAddress, nHostPort);
    if (!bResult && platform::WSAGetLastError() != WSAEWOULDBLOCK)
        ResetSession();
    return bResult;
}

} // namespace COM_SOCKET
