#include "core/ServerPage.h"

#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "platform/HttpClient.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

using platform::CHttpRequest;
using platform::CHttpResponse;
using platform::HttpError;

namespace {

// Safe scheme first; the plain one only when no trusted TLS connection can be had.
constexpr const char *kSchemes[] = {"https://", "http://"};
constexpr char kPagePathMiddle[] = "/winapp/";
constexpr char kPagePathEnd[] = "/messenger/server.xml";
// Written to the trace before every attempt.
constexpr char kAttemptTrace[] = "ServerInfo::GetServerInfo";
// Statuses that may carry a Location to follow.
constexpr int kFirstRedirectStatus = 300;
constexpr int kLastRedirectStatus = 399;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

bool IsHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Only http and https, and never from a TLS address down to a plain one.
bool MayRedirect(const QUrl &from, const QUrl &to)
{
    const bool toHttps = IsHttps(to);
    const bool toHttp = to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    return to.isValid() && !to.host().isEmpty() && (toHttps || (toHttp && !IsHttps(from)));
}

// One request without following redirects, trusting what the user accepted.
CHttpResponse RequestOnce(const QUrl &url, int limitMs, const CServerPageOptions &options)
{
    CHttpRequest request;
    request.m_strUrl = url.toString(QUrl::FullyEncoded);
    request.m_bNoCache = true;
    request.m_bFollowRedirects = false;
    request.m_nConnectTimeoutMs = std::min(options.m_nConnectTimeoutMs, limitMs);
    request.m_nIdleTimeoutMs = options.m_nReadTimeoutMs;
    request.m_nTotalTimeoutMs = limitMs;
    request.m_nMaxResponseBytes = kServerPageMaxBytes;
    return CAcceptedCerts::Perform(request);
}

// Keeps the final answer: its body when whole, otherwise why it cannot be used.
void TakeAnswer(const CHttpResponse &response, CServerPage &page)
{
    page.m_strError.clear();
    switch (response.m_error) {
    case HttpError::None:
        page.m_body = response.m_body;
        return;
    case HttpError::TooLarge:
        page.m_bTooLarge = TRUE;
        page.m_strError = QStringLiteral("page longer than %1 bytes").arg(kServerPageMaxBytes);
        return;
    case HttpError::Status:
        page.m_strError = response.m_strError;
        return;
    default:
        page.m_bReadFailed = TRUE;
        page.m_strError = response.m_strError;
        return;
    }
}

// Asks one address and follows its redirects. False when nothing answered at
// the first address, so that the next scheme may be tried.
bool Fetch(QUrl url, Clock::time_point deadline, const CServerPageOptions &options, CServerPage &page)
{
    for (int hop = 0; hop <= kServerPageMaxRedirects; ++hop) {
        const int left = MsLeft(deadline);
        if (left == 0) {
            page.m_strError = QStringLiteral("time limit reached");
            page.m_bUnreachable = hop == 0 ? TRUE : FALSE;
            return hop > 0;
        }
        page.m_arrTried << url.toString();
        const CHttpResponse response = RequestOnce(url, std::min(left, options.m_nRequestLimitMs), options);
        if (response.m_nStatus == 0) {
            page.m_strError = response.m_strError;
            page.m_bUnreachable =
                hop == 0 && (response.m_error == HttpError::Connect || response.m_error == HttpError::Timeout) ? TRUE
                                                                                                               : FALSE;
            return hop > 0; // a redirect that led nowhere still was an answer
        }
        page.m_bAnswered = TRUE;
        page.m_nStatus = response.m_nStatus;
        page.m_strUrl = url.toString();
        const QByteArray location = response.Header("Location");
        if (response.m_nStatus < kFirstRedirectStatus || response.m_nStatus > kLastRedirectStatus
            || location.isEmpty()) {
            TakeAnswer(response, page);
            return true;
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(location));
        if (!MayRedirect(url, target)) {
            page.m_strError = QStringLiteral("redirect to %1 refused").arg(target.toString());
            return true;
        }
        url = target;
    }
    page.m_strError = QStringLiteral("too many redirects");
    return true;
}

} // namespace

QString CServerPageLoader::PageUrl(const QString &scheme, const QString &server)
{
    return scheme + server + QLatin1String(kPagePathMiddle) + server + QLatin1String(kPagePathEnd);
}

CServerPage CServerPageLoader::Download(const QString &server, const CServerPageOptions &options)
{
    CServerPage page;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.m_nTotalLimitMs);
    for (const char *scheme : kSchemes) {
        DebugOutput(QLatin1String(kAttemptTrace));
        if (Fetch(QUrl(PageUrl(QLatin1String(scheme), server), QUrl::TolerantMode), deadline, options, page))
            return page;
    }
    return page;
}
