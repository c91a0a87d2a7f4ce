#include "core/AcceptedCerts.h"

#include "platform/Registry.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

namespace {

// Hex digits in a SHA-1 fingerprint.
constexpr int kSha1HexDigits = 40;
// Between the fingerprints of one server in the stored value.
constexpr QChar kListSeparator = u',';

QString ServerValueName(const QString &server)
{
    return server.trimmed().toLower();
}

} // namespace

QString CAcceptedCerts::Normalise(const QString &sha1)
{
    QString hex = sha1.trimmed().toUpper();
    hex.remove(QLatin1Char(':'));
    if (hex.size() != kSha1HexDigits)
        return {};
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return {};
    }
    return hex;
}

QStringList CAcceptedCerts::Get(const QString &server)
{
    platform::CRegKey key;
    QString stored;
    if (server.trimmed().isEmpty() || !key.Open(platform::RegRoot::CurrentUser, QLatin1String(kRegistryKey))
        || !key.QueryString(ServerValueName(server), stored))
        return {};
    QStringList list;
    for (const QString &item : stored.split(kListSeparator, Qt::SkipEmptyParts)) {
        const QString sha1 = Normalise(item);
        if (!sha1.isEmpty() && !list.contains(sha1))
            list << sha1;
    }
    return list;
}

BOOL CAcceptedCerts::IsAccepted(const QString &server, const QString &sha1)
{
    const QString wanted = Normalise(sha1);
    return !wanted.isEmpty() && Get(server).contains(wanted) ? TRUE : FALSE;
}

BOOL CAcceptedCerts::Accept(const QString &server, const QString &sha1)
{
    const QString fingerprint = Normalise(sha1);
    if (fingerprint.isEmpty() || server.trimmed().isEmpty())
        return FALSE;
    QStringList list = Get(server);
    list.removeAll(fingerprint);
    list.prepend(fingerprint);
    while (list.size() > kMaxPerServer)
        list.removeLast();
    platform::CRegKey key;
    if (!key.Create(platform::RegRoot::CurrentUser, QLatin1String(kRegistryKey)))
        return FALSE;
    return key.SetString(ServerValueName(server), list.join(kListSeparator));
}

QString CAcceptedCerts::ServerOf(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString host = parsed.host().toLower();
    return parsed.port() == -1 ? host : host + QLatin1Char(':') + QString::number(parsed.port());
}

platform::CHttpResponse CAcceptedCerts::Perform(platform::CHttpRequest request)
{
    using Clock = std::chrono::steady_clock;
    const bool https = request.m_strUrl.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QStringList prints = https ? Get(ServerOf(request.m_strUrl)) : QStringList();
    prints.append(QString()); // last: no pin, the chain and the name decide
    const bool bounded = request.m_nTotalTimeoutMs > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(request.m_nTotalTimeoutMs);
    platform::CHttpResponse response;
    for (const QString &print : prints) {
        request.m_strTrustedSha1 = print;
        response = platform::CHttpClient::Perform(request);
        if (response.m_error != platform::HttpError::Certificate)
            break;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            request.m_nTotalTimeoutMs = int(left);
        }
    }
    return response;
}
