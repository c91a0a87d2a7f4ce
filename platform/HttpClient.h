// Synchronous HTTP and HTTPS requests for worker threads (libcurl). Certificates
// and host names are verified, unless the caller pins the SHA-1 fingerprint the
// user accepted for the server: then that print alone is the server's identity. Failures, time-outs, oversize bodies and statuses other
// than 2xx come back as errors, never as empty successes.
#pragma once

#include "platform/HttpBody.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// Time to set up the connection (TCP and TLS) unless the caller says otherwise.
inline constexpr int kHttpConnectTimeoutMs = 10000;
// A transfer that moves no byte for this long is abandoned unless the caller says otherwise.
inline constexpr int kHttpIdleTimeoutMs = 30000;
// Largest response body kept unless the caller says otherwise; raise it for downloads to a file.
inline constexpr qint64 kHttpMaxResponseBytes = 16 * 1024 * 1024;

enum class HttpMethod { Get, Head, Post };

enum class HttpError {
    None,           // the server answered with a 2xx status
    InvalidRequest, // bad address, scheme other than http/https, bad header or fingerprint
    HostNotFound,   // the host name could not be resolved
    Connect,        // connection refused or the host not reachable
    Timeout,        // connect, idle or total time-out
    Tls,            // TLS could not be set up
    Certificate,    // the server's certificate or host name did not verify
    TooLarge,       // the response body passed the size limit
    Cancelled,      // CHttpCancel::Cancel was called
    Status,         // the server answered, with a status other than 2xx (status and body kept)
    Io,             // a body file could not be read or the output file written
    Transfer,       // any other failure of the exchange
};

// Lets another thread stop a request; the request ends with HttpError::Cancelled.
class CHttpCancel
{
public:
    void Cancel() { m_bCancelled.store(true); }
    void Reset() { m_bCancelled.store(false); }
    bool IsCancelled() const { return m_bCancelled.load(); }

private:
    std::atomic<bool> m_bCancelled{false};
};

// Cookies kept in memory and shared by every request that carries the same
// jar: what one answer sets, the next request sends (a web sign-in followed
// by pages behind it). Requests may use one jar from several threads.
class CHttpCookieJar
{
public:
    CHttpCookieJar();
    ~CHttpCookieJar();
    CHttpCookieJar(const CHttpCookieJar &) = delete;
    CHttpCookieJar &operator=(const CHttpCookieJar &) = delete;
    void *Handle() const; // what the client library shares

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

// Bytes moved so far; a total is 0 while unknown. Reported on the requesting thread.
struct CHttpProgress
{
    qint64 m_nReceived = 0;
    qint64 m_nReceiveTotal = 0;
    qint64 m_nSent = 0;
    qint64 m_nSendTotal = 0;
};

struct CHttpRequest
{
    HttpMethod m_method = HttpMethod::Get;
    QString m_strUrl;
    // Header lines "Name: value" sent in the order given (a trailing CR LF is allowed).
    // A later line with a name already given is dropped; an empty value is sent as an
    // empty header; a Content-Length keeps its place with the body's true length.
    QList<QByteArray> m_arrHeaders;
    CHttpBody m_body; // sent with Post
    bool m_bHttp10 = false;
    bool m_bNoCache = false;        // asks caches on the way not to answer from a stored copy
    bool m_bFollowRedirects = true; // between http and https as well
    bool m_bDirect = false;         // no proxy, whatever the environment says
    int m_nConnectTimeoutMs = kHttpConnectTimeoutMs;
    int m_nIdleTimeoutMs = kHttpIdleTimeoutMs; // rounded up to whole seconds
    int m_nTotalTimeoutMs = 0;                 // 0: none
    qint64 m_nMaxResponseBytes = kHttpMaxResponseBytes;
    // With a body past the limit: keep its first m_nMaxResponseBytes and end as a success
    // (a page read only for its head), instead of failing with TooLarge.
    bool m_bTruncateAtLimit = false;
    QString
        m_strOutputFile; // body written here (created or truncated) instead of memory; kept as far as it got on failure
    QString m_strTrustedSha1;   // hex, colons allowed: only this leaf is trusted, its chain and names unchecked
    QString m_strTrustedSha256; // the same by the SHA-256 of the leaf's DER; never with m_strTrustedSha1
    CHttpCancel *m_pCancel = nullptr;
    std::shared_ptr<CHttpCookieJar> m_pCookies; // none: no cookie is kept or sent
    // For addresses someone else picked (a link in a received message): every address actually
    // connected, the first and each redirect's, must not be loopback, private (10/8, 172.16/12,
    // 192.168/16, 100.64/10, fc00::/7), link-local, multicast or unspecified, also when written as
    // IPv4 inside IPv6; redirects are followed here, one checked hop at a time; an address carrying
    // credentials is refused, no cookie is sent and no proxy is used (it would hide the address).
    bool m_bRefuseLocalAddresses = false;
    bool m_bAllowLoopback = false; // with the above: loopback still allowed (a server on this machine)
    std::function<void(const CHttpProgress &)> m_fnProgress;
};

struct CHttpResponse
{
    HttpError m_error = HttpError::Transfer;
    QString m_strError; // readable reason when m_error is not None
    int m_nStatus = 0;  // of the last response; 0 when none arrived
    QByteArray m_body;  // kept for every status; empty when written to a file
    qint64 m_nBodyBytes = 0;
    QList<QPair<QByteArray, QByteArray>> m_arrHeaders; // of the last response, in order

    BOOL IsSuccess() const { return m_error == HttpError::None ? TRUE : FALSE; }
    // First header of that name (no case); empty when missing.
    QByteArray Header(const QByteArray &name) const;
};

// TRUE for a numeric address (IPv4 or IPv6; one carrying an IPv4 address, mapped, NAT64 or
// 6to4, judged as that IPv4 address) that a request with m_bRefuseLocalAddresses never connects
// to: loopback unless allowed, private, link-local, special-purpose and multicast blocks, and
// this machine's own addresses; anything that is no numeric address counts as refused.
BOOL IsRefusedRemoteAddress(const QString &address, bool allowLoopback);

// The system's trust store as the program reads it, from OpenSSL's defaults
// and the environment: the folders (':' between them) where certificates lie
// under their subject hashes, read a certificate at a time as a chain asks for
// its issuer, and the bundle file, read whole. The bundle is left empty where a
// folder holds such names, unless the environment names one.
struct CTrustStore
{
    QByteArray folders;
    QByteArray bundle;
};
CTrustStore SystemTrustStore();

// Whether one of the folders (':' between them) holds certificates under their
// subject hashes, as c_rehash and update-ca-certificates name them ("1a2b3c4d.0").
bool HasHashedNames(const QByteArray &folders);

class CHttpClient
{
public:
    // Sets libcurl up once for the process; the first request does it too, but
    // start-up calls it before any worker thread exists.
    static void GlobalInit();
    // Runs the request to its end on the calling thread.
    static CHttpResponse Perform(const CHttpRequest &request);

    static CHttpResponse Get(const QString &url, const QList<QByteArray> &headers = {});
    static CHttpResponse PostForm(const QString &url, const QList<QPair<QString, QString>> &fields);
    static CHttpResponse PostMultipart(const QString &url, const CHttpMultipart &form);
    // A body as it stands, with the caller's headers (Content-Type among them).
    static CHttpResponse PostRaw(const QString &url, const QByteArray &body, const QList<QByteArray> &headers,
                                 bool http10 = false);
};

} // namespace platform
