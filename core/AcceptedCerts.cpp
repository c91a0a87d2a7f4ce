/*
 * Remembers, per user, the certificate fingerprints accepted for a server and retries HTTPS
 * requests with them. There are two registry lists: SHA-1 prints under the server name with any
 * port, SHA-256 prints under the bare host. Accept writes them, and Perform reads both and offers
 * the prints one at a time. Prints are normalised on the way in and again on reading, so
 * comparisons are plain string matches.
 */
#include "core/AcceptedCerts.h"

#include "platform/Registry.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

namespace {

// Hex digits in a SHA-1 and in a SHA-256 fingerprint.
constexpr int kSha1HexDigits = 40;
constexpr int kSha256HexDigits = 64;
// Between the fingerprints of one server in the stored value.
constexpr QChar kListSeparator = u',';

// Reading and writing both go through this, so case and outer blanks never split one server into
// two entries.
QString ServerValueName(const QString &server)
{
    return server.trimmed().toLower();
}

// Empty means malformed. A SHA-1 print with colons has 59 characters: 19 colons go, 40 digits
// stay. Blanks inside are not removed and make it fail.
QString NormaliseHex(const QString &print, int digits)
{
    QString hex = print.trimmed().toUpper();
    hex.remove(QLatin1Char(':'));
    if (hex.size() != digits)
        return {};
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return {};
    }
    return hex;
}

// A missing key or value reads as an empty list; malformed or repeated items in a stored value are
// skipped.
QStringList ReadList(const char *keyName, const QString &name, int digits)
{
    platform::CRegKey key;
    QString stored;
    if (name.isEmpty() || !key.Open(platform::RegRoot::CurrentUser, QLatin1String(keyName))
        || !key.QueryString(ServerValueName(name), stored))
        return {};
    QStringList list;
    for (const QString &item : stored.split(kListSeparator, Qt::SkipEmptyParts)) {
        const QString print = NormaliseHex(item, digits);
        if (!print.isEmpty() && !list.contains(print))
            list << print;
    }
    return list;
}

// The print goes first; beyond the limit the oldest are dropped.
BOOL AddToList(const char *keyName, const QString &name, const QString &print, int digits)
{
    QStringList list = ReadList(keyName, name, digits);
    // Accepting a known print again moves it to the front instead of storing it twice.
    list.removeAll(print);
    list.prepend(print);
    while (list.size() > CAcceptedCerts::kMaxPerServer)
        list.removeLast();
    platform::CRegKey key;
    if (!key.Create(platform::RegRoot::CurrentUser, QLatin1String(keyName)))
        return FALSE;
    return key.SetString(ServerValueName(name), list.join(kListSeparator));
}

} // namespace

QString CAcceptedCerts::Normalise(const QString &sha1)
{
    return NormaliseHex(sha1, kSha1HexDigits);
}

QString CAcceptedCerts::Normalise256(const QString &sha256)
{
    return NormaliseHex(sha256, kSha256HexDigits);
}

QStringList CAcceptedCerts::Get(const QString &server)
{
    return ReadList(kRegistryKey, server.trimmed(), kSha1HexDigits);
}

QStringList CAcceptedCerts::GetForHost(const QString &host)
{
    return ReadList(kHostRegistryKey, HostOf(host), kSha256HexDigits);
}

BOOL CAcceptedCerts::IsAccepted(const QString &server, const QString &sha1)
{
    const QString wanted = Normalise(sha1);
    return !wanted.isEmpty() && Get(server).contains(wanted) ? TRUE : FALSE;
}

// `sha256` may be empty, and then only the SHA-1 print is kept; a malformed one refuses the call
// before anything is written. FALSE from the second write leaves the first print stored.
BOOL CAcceptedCerts::Accept(const QString &server, const QString &sha1, const QString &sha256)
{
    const QString fingerprint = Normalise(sha1);
    const QString whole = Normalise256(sha256);
    if (fingerprint.isEmpty() || server.trimmed().isEmpty() || (!sha256.isEmpty() && whole.isEmpty()))
        return FALSE;
    if (!AddToList(kRegistryKey, server.trimmed(), fingerprint, kSha1HexDigits))
        return FALSE;
    return whole.isEmpty() || HostOf(server).isEmpty()
               ? TRUE
               : AddToList(kHostRegistryKey, HostOf(server), whole, kSha256HexDigits);
}

QString CAcceptedCerts::ServerOf(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString host = parsed.host().toLower();
    return parsed.port() == -1 ? host : host + QLatin1Char(':') + QString::number(parsed.port());
}

// "host:8443" gives "host" and "[a::b]:443" gives "a::b"; an opening bracket that is never closed
// gives an empty name.
QString CAcceptedCerts::HostOf(const QString &server)
{
    const QString name = server.trimmed().toLower();
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        return close > 0 ? name.mid(1, close - 1) : QString();
    }
    // More than one colon and no brackets: a bare IPv6 address, which has no port.
    return name.count(u':') == 1 ? name.left(name.indexOf(u':')) : name;
}

// Two SHA-1 prints and one SHA-256 print mean up to four attempts, the last without a pin. The
// request is a copy, so the caller's own is untouched.
platform::CHttpResponse CAcceptedCerts::Perform(platform::CHttpRequest request)
{
    using Clock = std::chrono::steady_clock;
    // At most one of the two is set, so each attempt tests a single print.
    struct CPin
    {
        QString sha1;
        QString sha256;
    };
    QList<CPin> pins;
    if (request.m_strUrl.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        for (const QString &print : Get(ServerOf(request.m_strUrl)))
            pins.append({print, QString()});
        const QString host = QUrl(request.m_strUrl.trimmed(), QUrl::TolerantMode).host();
        for (const QString &print : GetForHost(host))
            pins.append({QString(), print});
    }
    pins.append(CPin{}); // last: no pin, the chain and the name decide
    const bool bounded = request.m_nTotalTimeoutMs > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(request.m_nTotalTimeoutMs);
    platform::CHttpResponse response;
    for (const CPin &pin : pins) {
        // Both fields are set every time, which clears the previous attempt's pin and replaces any
        // the caller had set.
        request.m_strTrustedSha1 = pin.sha1;
        request.m_strTrustedSha256 = pin.sha256;
        response = platform::CHttpClient::Perform(request);
        // Only a certificate error is worth another pin; success or any other failure is the final
        // answer.
        if (response.m_error != platform::HttpError::Certificate)
            break;
        // The attempts share one time limit: if the first uses 3000 of 10000 ms, the next gets
        // about 7000. Once nothing is left the loop ends with the last certificate error, since
        // passing on 0 would count as no limit here.
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            request.m_nTotalTimeoutMs = int(left);
        }
    }
    return response;
}
