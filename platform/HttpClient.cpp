#include "platform/HttpClient.h"

#include "platform/NetProxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Redirects followed before the request fails.
constexpr long kMaxRedirects = 5;
// Slowest transfer, in bytes per second, that still counts as moving.
constexpr long kIdleSpeedLimit = 1;
constexpr int kMsPerSecond = 1000;
// Bytes in a SHA-1 and in a SHA-256 fingerprint.
constexpr int kSha1Bytes = 20;
constexpr int kSha256Bytes = 32;
// The only schemes a request or a redirect may use.
constexpr char kAllowedProtocols[] = "http,https";
// Loopback never goes through a proxy.
constexpr char kLoopbackHosts[] = "localhost,127.0.0.1,::1";
// IPv4 blocks a request that refuses local addresses never connects to (first octet, or prefix and mask).
constexpr quint32 kV4LoopbackOctet = 127;
constexpr quint32 kV4ThisNetworkOctet = 0;          // 0.0.0.0/8: the unspecified address and "this network"
constexpr quint32 kV4LinkLocalPrefix = 0xA9FE0000u; // 169.254.0.0/16
constexpr quint32 kV4LinkLocalMask = 0xFFFF0000u;
constexpr quint32 kV4MulticastPrefix = 0xE0000000u; // 224.0.0.0/4
constexpr quint32 kV4MulticastMask = 0xF0000000u;
// Private networks: a link in a message must not make the client ask machines of the user's own LAN.
struct CV4Block
{
    quint32 prefix;
    quint32 mask;
};
constexpr CV4Block kV4PrivateBlocks[] = {
    {0x0A000000u, 0xFF000000u}, // 10.0.0.0/8
    {0xAC100000u, 0xFFF00000u}, // 172.16.0.0/12
    {0xC0A80000u, 0xFFFF0000u}, // 192.168.0.0/16
    {0x64400000u, 0xFFC00000u}, // 100.64.0.0/10, the carrier's shared space
};
// Blocks set aside for special purposes, none a web server's: IETF protocol
// assignments, the three documentation blocks, benchmarking and the reserved
// 240.0.0.0/4 (with the broadcast address).
constexpr CV4Block kV4SpecialBlocks[] = {
    {0xC0000000u, 0xFFFFFF00u}, // 192.0.0.0/24
    {0xC0000200u, 0xFFFFFF00u}, // 192.0.2.0/24
    {0xC6120000u, 0xFFFE0000u}, // 198.18.0.0/15
    {0xC6336400u, 0xFFFFFF00u}, // 198.51.100.0/24
    {0xCB007100u, 0xFFFFFF00u}, // 203.0.113.0/24
    {0xF0000000u, 0xF0000000u}, // 240.0.0.0/4
};
// IPv6 unique local addresses, fc00::/7: the first byte with its last bit masked off.
constexpr quint8 kV6UniqueLocalByte = 0xFC;
constexpr quint8 kV6UniqueLocalMask = 0xFE;
// The old site-local addresses, fec0::/10: the first byte, then the top two bits of the second.
constexpr quint8 kV6SiteLocalByte = 0xFE;
constexpr quint8 kV6SiteLocalSecond = 0xC0;
constexpr quint8 kV6SiteLocalSecondMask = 0xC0;
// Addresses that carry an IPv4 address inside: the NAT64 prefix 64:ff9b::/96
// (the IPv4 address in the last four bytes) and 6to4's 2002::/16 (in bytes 2 to 5).
constexpr quint8 kV6Nat64Prefix[] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int kV6Nat64V4Offset = 12;
constexpr quint8 kV6SixToFourPrefix[] = {0x20, 0x02};
constexpr int kV6SixToFourV4Offset = 2;
// Where the IPv4 address of a mapped or compatible IPv6 address starts.
constexpr int kV6EmbeddedV4Offset = 12;
// HTTP statuses that send the client elsewhere.
constexpr int kRedirectStatuses[] = {301, 302, 303, 307, 308};

std::once_flag g_curlInit;

// The system's trust store, looked up once: the environment and the folders do
// not change while the program runs.
const CTrustStore &TrustStore()
{
    static const CTrustStore store = SystemTrustStore();
    return store;
}

void InitCurl()
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;

// What the callbacks of one transfer share.
struct CTransfer
{
    CTransfer(const CHttpRequest &req, CHttpResponse &resp) : request(req), response(resp), reader(req.m_body) {}

    const CHttpRequest &request;
    CHttpResponse &response;
    CHttpBody::CReader reader;
    std::unique_ptr<QFile> output;
    QByteArray pinned; // raw SHA-1 or SHA-256 bytes (told apart by size); empty when nothing is pinned
    bool tooLarge = false;
    bool truncated = false; // cut at the limit as the request asked
    bool ioFailed = false;
    bool refusedAddress = false; // a connection to a local address was not made
};

bool InBlocks(quint32 host, const CV4Block *first, const CV4Block *last)
{
    return std::any_of(first, last, [host](const CV4Block &block) { return (host & block.mask) == block.prefix; });
}

bool IsRefusedV4(quint32 host, bool allowLoopback)
{
    const quint32 octet = host >> 24;
    if (octet == kV4LoopbackOctet)
        return !allowLoopback;
    return InBlocks(host, std::begin(kV4PrivateBlocks), std::end(kV4PrivateBlocks))
           || InBlocks(host, std::begin(kV4SpecialBlocks), std::end(kV4SpecialBlocks)) || octet == kV4ThisNetworkOctet
           || (host & kV4LinkLocalMask) == kV4LinkLocalPrefix || (host & kV4MulticastMask) == kV4MulticastPrefix;
}

// The IPv4 address (host order) written at offset of an IPv6 address.
quint32 EmbeddedV4(const in6_addr &address, int offset)
{
    quint32 host = 0;
    std::memcpy(&host, address.s6_addr + offset, sizeof host);
    return ntohl(host);
}

template <size_t N>
bool HasPrefix(const in6_addr &address, const quint8 (&prefix)[N])
{
    return std::memcmp(address.s6_addr, prefix, N) == 0;
}

// An address that stands for an IPv4 one: mapped, the old compatible form
// (but not :: and ::1 themselves), NAT64 or 6to4. Its IPv4 address in v4.
bool CarriesV4(const in6_addr &address, quint32 &v4)
{
    if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address)) {
        v4 = EmbeddedV4(address, kV6EmbeddedV4Offset);
        return true;
    }
    if (HasPrefix(address, kV6Nat64Prefix)) {
        v4 = EmbeddedV4(address, kV6Nat64V4Offset);
        return true;
    }
    if (HasPrefix(address, kV6SixToFourPrefix)) {
        v4 = EmbeddedV4(address, kV6SixToFourV4Offset);
        return true;
    }
    return false;
}

bool IsRefusedV6(const in6_addr &address, bool allowLoopback)
{
    // An IPv4 address written as IPv6 is judged as IPv4.
    if (quint32 v4 = 0; CarriesV4(address, v4))
        return IsRefusedV4(v4, allowLoopback);
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return !allowLoopback;
    const bool siteLocal =
        address.s6_addr[0] == kV6SiteLocalByte && (address.s6_addr[1] & kV6SiteLocalSecondMask) == kV6SiteLocalSecond;
    return IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_MULTICAST(&address)
           || (address.s6_addr[0] & kV6UniqueLocalMask) == kV6UniqueLocalByte || siteLocal;
}

// An address reduced to what tells machines apart: IPv4 (also when written
// as IPv6) or IPv6.
struct CHostAddress
{
    bool v4 = false;
    quint32 host = 0; // IPv4, host order
    in6_addr v6{};
};

bool ToHostAddress(const sockaddr *address, CHostAddress &out)
{
    if (address->sa_family == AF_INET) {
        out.v4 = true;
        out.host = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
        return true;
    }
    if (address->sa_family != AF_INET6)
        return false;
    out.v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    out.v4 = CarriesV4(out.v6, out.host);
    return true;
}

bool SameHost(const CHostAddress &a, const CHostAddress &b)
{
    if (a.v4 || b.v4)
        return a.v4 && b.v4 && a.host == b.host;
    return std::memcmp(&a.v6, &b.v6, sizeof a.v6) == 0;
}

// Whether the address is one of this machine's own (any interface's, up or
// not): a LAN address outside the private blocks still reaches the services
// of this machine. Loopback is judged by the blocks alone. Read at each
// connection, as interfaces come and go; without the list nothing counts as
// own and the blocks still hold.
bool IsOwnAddress(const sockaddr *address)
{
    CHostAddress wanted;
    if (!ToHostAddress(address, wanted))
        return false;
    if ((wanted.v4 && wanted.host >> 24 == kV4LoopbackOctet) || (!wanted.v4 && IN6_IS_ADDR_LOOPBACK(&wanted.v6)))
        return false;
    ifaddrs *first = nullptr;
    if (::getifaddrs(&first) != 0)
        return false;
    bool own = false;
    for (const ifaddrs *entry = first; entry && !own; entry = entry->ifa_next) {
        CHostAddress mine;
        own = entry->ifa_addr && ToHostAddress(entry->ifa_addr, mine) && SameHost(mine, wanted);
    }
    ::freeifaddrs(first);
    return own;
}

bool IsRefusedSocketAddress(const sockaddr *address, bool allowLoopback)
{
    if (address->sa_family == AF_INET) {
        if (IsRefusedV4(ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr), allowLoopback))
            return true;
    } else if (address->sa_family == AF_INET6) {
        if (IsRefusedV6(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, allowLoopback))
            return true;
    } else {
        return true;
    }
    return IsOwnAddress(address);
}

// Sees every address libcurl is about to connect to, whatever name or redirect led there.
curl_socket_t OnOpenSocket(void *user, curlsocktype purpose, curl_sockaddr *address)
{
    auto &transfer = *static_cast<CTransfer *>(user);
    if (purpose != CURLSOCKTYPE_IPCXN || IsRefusedSocketAddress(&address->addr, transfer.request.m_bAllowLoopback)) {
        transfer.refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Starts a fresh body for each response, so that only the last one (after
// redirects and interim answers) is kept.
void ResetBody(CTransfer &transfer)
{
    transfer.response.m_body.clear();
    transfer.response.m_nBodyBytes = 0;
    if (transfer.output) {
        transfer.output->resize(0);
        transfer.output->seek(0);
    }
}

size_t OnWrite(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<CTransfer *>(user);
    const auto length = static_cast<qint64>(size * count);
    if (transfer.response.m_nBodyBytes + length > transfer.request.m_nMaxResponseBytes) {
        if (transfer.request.m_bTruncateAtLimit && !transfer.output) {
            const qint64 room = transfer.request.m_nMaxResponseBytes - transfer.response.m_nBodyBytes;
            transfer.response.m_body.append(data, room);
            transfer.response.m_nBodyBytes += room;
            transfer.truncated = true;
        } else {
            transfer.tooLarge = true;
        }
        return 0;
    }
    if (transfer.output) {
        if (transfer.output->write(data, length) != length) {
            transfer.ioFailed = true;
            return 0;
        }
    } else {
        transfer.response.m_body.append(data, length);
    }
    transfer.response.m_nBodyBytes += length;
    return size * count;
}

size_t OnRead(char *out, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<CTransfer *>(user);
    const qint64 n = transfer.reader.Read(out, static_cast<qint64>(size * count));
    if (n < 0) {
        transfer.ioFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

int OnSeek(void *user, curl_off_t offset, int origin)
{
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    static_cast<CTransfer *>(user)->reader.Rewind();
    return CURL_SEEKFUNC_OK;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<CTransfer *>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer.response.m_arrHeaders.clear();
        ResetBody(transfer);
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer.response.m_arrHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

int OnProgress(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    const auto &transfer = *static_cast<CTransfer *>(user);
    if (transfer.request.m_fnProgress)
        transfer.request.m_fnProgress(CHttpProgress{dlNow, dlTotal, ulNow, ulTotal});
    const CHttpCancel *cancel = transfer.request.m_pCancel;
    return cancel && cancel->IsCancelled() ? 1 : 0;
}

// A pinned print is the server's identity: the leaf must carry exactly that
// SHA-1 (or SHA-256, by the print's size), and neither its chain nor its names
// are asked about (the caller turns the host name check off). Anything else is
// refused.
int VerifyPinned(X509_STORE_CTX *store, void *arg)
{
    const auto &pinned = *static_cast<const QByteArray *>(arg);
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    const EVP_MD *kind = pinned.size() == kSha256Bytes ? EVP_sha256() : EVP_sha1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (leaf && X509_digest(leaf, kind, digest, &length) == 1 && int(length) == pinned.size()
        && std::memcmp(digest, pinned.constData(), length) == 0)
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode OnSslContext(CURL *, void *sslContext, void *user)
{
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX *>(sslContext), VerifyPinned, user);
    return CURLE_OK;
}

bool ParseFingerprint(const QString &text, int bytes, QByteArray &raw)
{
    QByteArray hex = text.toLatin1();
    hex.replace(':', QByteArray());
    hex.replace(' ', QByteArray());
    raw = QByteArray::fromHex(hex);
    return raw.size() == bytes && raw.toHex() == hex.toLower();
}

bool AppendHeader(SlistPtr &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

// The caller's lines in order (first of a name wins), then the defaults the
// request needs. A Content-Length keeps its place but always carries the body's
// true length (libcurl then adds none of its own); without a body it is dropped.
// FALSE with a reason for a line that could break the request.
bool BuildHeaders(const CHttpRequest &request, SlistPtr &list, QString &error)
{
    QSet<QByteArray> seen;
    for (QByteArray line : request.m_arrHeaders) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed() : QByteArray();
        if (name.isEmpty() || name.contains(' ') || name.contains('\t') || line.contains('\r') || line.contains('\n')
            || line.contains('\0')) {
            error = QStringLiteral("bad header line");
            return false;
        }
        const QByteArray key = name.toLower();
        if (seen.contains(key) || (key == "content-length" && request.m_method != HttpMethod::Post))
            continue;
        seen.insert(key);
        QByteArray sent = line;
        if (key == "content-length")
            sent = name + ": " + QByteArray::number(request.m_body.Size());
        else if (line.mid(colon + 1).trimmed().isEmpty())
            sent = name + ';'; // libcurl drops "Name:" with nothing after it; "Name;" sends it empty
        if (!AppendHeader(list, sent)) {
            error = QStringLiteral("out of memory");
            return false;
        }
    }
    QList<QByteArray> defaults;
    if (request.m_bNoCache)
        defaults << "Pragma: no-cache"
                 << "Cache-Control: no-cache";
    if (request.m_method == HttpMethod::Post) {
        // No waiting for "100 Continue", and no form type made up for a raw body.
        defaults << "Expect:"
                 << "Content-Type:";
    }
    for (const QByteArray &line : defaults) {
        if (!seen.contains(line.left(line.indexOf(':')).toLower()) && !AppendHeader(list, line)) {
            error = QStringLiteral("out of memory");
            return false;
        }
    }
    return true;
}

QByteArray NoProxyList()
{
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (!list.isEmpty())
        list += ',';
    return list + kLoopbackHosts;
}

HttpError MapError(CURLcode code, const CTransfer &transfer)
{
    if (transfer.tooLarge)
        return HttpError::TooLarge;
    if (transfer.ioFailed)
        return HttpError::Io;
    // The address was checked before sending, so a protocol libcurl refuses now
    // came from the server (an HTTP/0.9 answer, a redirect to another scheme).
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return HttpError::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpError::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpError::Tls;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::Cancelled;
    default:
        return HttpError::Transfer;
    }
}

CHttpResponse Fail(HttpError error, const QString &reason)
{
    CHttpResponse response;
    response.m_error = error;
    response.m_strError = reason;
    return response;
}

bool IsHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

long IdleSeconds(int ms)
{
    return ms <= 0 ? 0 : (ms + kMsPerSecond - 1) / kMsPerSecond;
}

// The user's proxy as libcurl names it. SOCKS5 and HTTP leave names to the
// proxy (a host only the proxy can resolve is still reached); SOCKS4 cannot.
QByteArray UserProxyAddress(const CProxySettings &proxy)
{
    const char *scheme = proxy.m_kind == ProxyKind::Socks4   ? "socks4://"
                         : proxy.m_kind == ProxyKind::Socks5 ? "socks5h://"
                                                             : "http://";
    const QString host = proxy.m_strHost.contains(u':') ? u'[' + proxy.m_strHost + u']' : proxy.m_strHost;
    return QByteArray(scheme) + host.toUtf8() + ':' + QByteArray::number(proxy.m_nPort);
}

// Every option of the request; FALSE when libcurl refuses one (a TLS library
// without the hooks for pinning, for one).
bool SetOptions(CURL *curl, CTransfer &transfer, const QByteArray &url, curl_slist *headers, const QByteArray &noProxy,
                char *errorBuffer)
{
    const CHttpRequest &request = transfer.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    // Checked requests follow their redirects one hop at a time (PerformChecked).
    set(CURLOPT_FOLLOWLOCATION, request.m_bFollowRedirects && !request.m_bRefuseLocalAddresses ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_HTTP_VERSION, request.m_bHttp10 ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_CONNECTTIMEOUT_MS, long(request.m_nConnectTimeoutMs));
    set(CURLOPT_LOW_SPEED_LIMIT, kIdleSpeedLimit);
    set(CURLOPT_LOW_SPEED_TIME, IdleSeconds(request.m_nIdleTimeoutMs));
    set(CURLOPT_TIMEOUT_MS, long(request.m_nTotalTimeoutMs > 0 ? request.m_nTotalTimeoutMs : 0));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    // The trust store the messenger's own connections read; left to its
    // defaults, libcurl reads the whole bundle for every connection.
    const CTrustStore &trust = TrustStore();
    set(CURLOPT_CAINFO, trust.bundle.isEmpty() ? nullptr : trust.bundle.constData());
    set(CURLOPT_CAPATH, trust.folders.isEmpty() ? nullptr : trust.folders.constData());
    set(CURLOPT_SSL_VERIFYHOST, transfer.pinned.isEmpty() ? 2L : 0L);
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    set(CURLOPT_NOPROXY, noProxy.constData());
    if (request.m_bDirect || request.m_bRefuseLocalAddresses) {
        set(CURLOPT_PROXY, "");
    } else if (const CProxySettings proxy = GetProxySettings(); proxy.IsSet()) {
        // The user's proxy stands over the environment's; loopback still goes direct.
        const QByteArray address = UserProxyAddress(proxy);
        set(CURLOPT_PROXY, address.constData());
        if (!proxy.m_strUser.isEmpty() && proxy.m_kind != ProxyKind::Socks4) {
            const QByteArray user = proxy.m_strUser.toUtf8();
            const QByteArray pass = proxy.m_strPass.toUtf8();
            set(CURLOPT_PROXYUSERNAME, user.constData());
            set(CURLOPT_PROXYPASSWORD, pass.constData());
        }
    }
    set(CURLOPT_WRITEFUNCTION, OnWrite);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    if (request.m_method == HttpMethod::Head) {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (!request.m_bTruncateAtLimit)
            set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.m_nMaxResponseBytes));
    }
    if (request.m_method == HttpMethod::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.m_body.Size()));
        set(CURLOPT_READFUNCTION, OnRead);
        set(CURLOPT_READDATA, &transfer);
        set(CURLOPT_SEEKFUNCTION, OnSeek);
        set(CURLOPT_SEEKDATA, &transfer);
    }
    if (request.m_bRefuseLocalAddresses) {
        set(CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
        set(CURLOPT_OPENSOCKETDATA, &transfer);
    }
    if (request.m_pCookies && !request.m_bRefuseLocalAddresses) {
        set(CURLOPT_SHARE, static_cast<CURLSH *>(request.m_pCookies->Handle()));
        set(CURLOPT_COOKIEFILE, ""); // the cookie engine on, nothing read from a file
    }
    if (!transfer.pinned.isEmpty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
        set(CURLOPT_SSL_CTX_DATA, &transfer.pinned);
    }
    return ok;
}

} // namespace

struct CHttpCookieJar::CImpl
{
    CURLSH *share = nullptr;
    std::mutex lock;
};

namespace {

void LockShare(CURL *, curl_lock_data, curl_lock_access, void *user)
{
    static_cast<std::mutex *>(user)->lock();
}

void UnlockShare(CURL *, curl_lock_data, void *user)
{
    static_cast<std::mutex *>(user)->unlock();
}

} // namespace

CHttpCookieJar::CHttpCookieJar() : m_pImpl(std::make_unique<CImpl>())
{
    InitCurl();
    m_pImpl->share = curl_share_init();
    if (!m_pImpl->share)
        return;
    curl_share_setopt(m_pImpl->share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(m_pImpl->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(m_pImpl->share, CURLSHOPT_USERDATA, &m_pImpl->lock);
    curl_share_setopt(m_pImpl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CHttpCookieJar::~CHttpCookieJar()
{
    if (m_pImpl->share)
        curl_share_cleanup(m_pImpl->share);
}

void *CHttpCookieJar::Handle() const
{
    return m_pImpl->share;
}

QByteArray CHttpResponse::Header(const QByteArray &name) const
{
    for (const auto &header : m_arrHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool HasHashedNames(const QByteArray &folders)
{
    static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    for (const QByteArray &folder : folders.split(':')) {
        if (folder.isEmpty())
            continue;
        const QStringList names = QDir(QFile::decodeName(folder)).entryList(QDir::Files | QDir::System | QDir::Hidden);
        if (std::any_of(names.cbegin(), names.cend(),
                        [](const QString &name) { return hashed.match(name).hasMatch(); }))
            return true;
    }
    return false;
}

CTrustStore SystemTrustStore()
{
    const char *chosenFolders = std::getenv(X509_get_default_cert_dir_env());
    const char *chosenBundle = std::getenv(X509_get_default_cert_file_env());
    CTrustStore store;
    store.folders =
        chosenFolders && *chosenFolders ? QByteArray(chosenFolders) : QByteArray(X509_get_default_cert_dir());
    if (chosenBundle && *chosenBundle)
        store.bundle = chosenBundle;
    else if (!HasHashedNames(store.folders))
        store.bundle = X509_get_default_cert_file();
    return store;
}

void CHttpClient::GlobalInit()
{
    InitCurl();
}

namespace {

CHttpResponse PerformOnce(const CHttpRequest &request)
{
    const QUrl url(request.m_strUrl.trimmed(), QUrl::TolerantMode);
    if (!IsHttpUrl(url))
        return Fail(HttpError::InvalidRequest, QStringLiteral("not an http or https address"));

    CHttpResponse response;
    CTransfer transfer(request, response);
    if (!request.m_strTrustedSha1.isEmpty() && !ParseFingerprint(request.m_strTrustedSha1, kSha1Bytes, transfer.pinned))
        return Fail(HttpError::InvalidRequest, QStringLiteral("bad SHA-1 fingerprint"));
    if (!request.m_strTrustedSha256.isEmpty()
        && (!transfer.pinned.isEmpty() || !ParseFingerprint(request.m_strTrustedSha256, kSha256Bytes, transfer.pinned)))
        return Fail(HttpError::InvalidRequest, QStringLiteral("bad SHA-256 fingerprint"));
    SlistPtr headers;
    QString reason;
    if (!BuildHeaders(request, headers, reason))
        return Fail(HttpError::InvalidRequest, reason);
    if (request.m_pCancel && request.m_pCancel->IsCancelled())
        return Fail(HttpError::Cancelled, QStringLiteral("cancelled"));
    if (!request.m_strOutputFile.isEmpty()) {
        transfer.output = std::make_unique<QFile>(request.m_strOutputFile);
        if (!transfer.output->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(HttpError::Io, transfer.output->errorString());
    }

    CurlPtr curl(curl_easy_init());
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray noProxy = NoProxyList();
    if (!curl || !SetOptions(curl.get(), transfer, url.toEncoded(), headers.get(), noProxy, errorBuffer))
        return Fail(HttpError::InvalidRequest, QStringLiteral("request options refused"));

    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    response.m_nStatus = static_cast<int>(status);
    if (transfer.output && !transfer.output->flush() && code == CURLE_OK)
        transfer.ioFailed = true;
    if (transfer.truncated && code == CURLE_WRITE_ERROR && status >= 200 && status <= 299) {
        response.m_error = HttpError::None;
    } else if (transfer.refusedAddress && code != CURLE_OK) {
        response.m_error = HttpError::Connect;
        response.m_strError = QStringLiteral("the address is a local one and is not fetched");
    } else if (code != CURLE_OK || transfer.ioFailed) {
        response.m_error = MapError(code, transfer);
        response.m_strError = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    } else if (status < 200 || status > 299) {
        response.m_error = HttpError::Status;
        response.m_strError = QStringLiteral("HTTP status %1").arg(status);
    } else {
        response.m_error = HttpError::None;
    }
    return response;
}

bool IsRedirect(int status)
{
    return std::find(std::begin(kRedirectStatuses), std::end(kRedirectStatuses), status) != std::end(kRedirectStatuses);
}

// One hop after another, each checked like the first; the total time-out spans them all.
CHttpResponse PerformChecked(const CHttpRequest &request)
{
    CHttpRequest hop = request;
    hop.m_bFollowRedirects = false;
    hop.m_pCookies.reset();
    QElapsedTimer clock;
    clock.start();
    for (long redirects = 0;; ++redirects) {
        const QUrl url(hop.m_strUrl.trimmed(), QUrl::TolerantMode);
        if (!url.userInfo().isEmpty())
            return Fail(HttpError::InvalidRequest, QStringLiteral("an address with credentials is not fetched"));
        if (request.m_nTotalTimeoutMs > 0) {
            const qint64 left = request.m_nTotalTimeoutMs - clock.elapsed();
            if (left <= 0)
                return Fail(HttpError::Timeout, QStringLiteral("total time-out"));
            hop.m_nTotalTimeoutMs = static_cast<int>(left);
        }
        CHttpResponse response = PerformOnce(hop);
        const QByteArray location = response.Header("Location");
        if (!request.m_bFollowRedirects || hop.m_method == HttpMethod::Post || !IsRedirect(response.m_nStatus)
            || location.isEmpty())
            return response;
        if (redirects == kMaxRedirects)
            return Fail(HttpError::Transfer, QStringLiteral("too many redirects"));
        const QUrl next = url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
        if (!IsHttpUrl(next))
            return Fail(HttpError::InvalidRequest, QStringLiteral("redirected to an address that is not fetched"));
        hop.m_strUrl = next.toString(QUrl::FullyEncoded);
    }
}

} // namespace

BOOL IsRefusedRemoteAddress(const QString &address, bool allowLoopback)
{
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = v4;
        return IsRefusedSocketAddress(reinterpret_cast<const sockaddr *>(&address), allowLoopback) ? TRUE : FALSE;
    }
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = v6;
        return IsRefusedSocketAddress(reinterpret_cast<const sockaddr *>(&address), allowLoopback) ? TRUE : FALSE;
    }
    return TRUE;
}

CHttpResponse CHttpClient::Perform(const CHttpRequest &request)
{
    InitCurl();
    return request.m_bRefuseLocalAddresses ? PerformChecked(request) : PerformOnce(request);
}

CHttpResponse CHttpClient::Get(const QString &url, const QList<QByteArray> &headers)
{
    CHttpRequest request;
    request.m_strUrl = url;
    request.m_arrHeaders = headers;
    return Perform(request);
}

CHttpResponse CHttpClient::PostForm(const QString &url, const QList<QPair<QString, QString>> &fields)
{
    return PostRaw(url, EncodeFormFields(fields), {"Content-Type: application/x-www-form-urlencoded"});
}

CHttpResponse CHttpClient::PostMultipart(const QString &url, const CHttpMultipart &form)
{
    CHttpRequest request;
    request.m_method = HttpMethod::Post;
    request.m_strUrl = url;
    request.m_arrHeaders = {form.ContentTypeHeader()};
    request.m_body = form.Body();
    return Perform(request);
}

CHttpResponse CHttpClient::PostRaw(const QString &url, const QByteArray &body, const QList<QByteArray> &headers,
                                   bool http10)
{
    CHttpRequest request;
    request.m_method = HttpMethod::Post;
    request.m_strUrl = url;
    request.m_arrHeaders = headers;
    request.m_body.AddBytes(body);
    request.m_bHttp10 = http10;
    return Perform(request);
}

} // namespace platform
