// Download of a server's description page (server.xml): HTTPS with a verified
// certificate first, plain HTTP only when no trusted HTTPS connection can be
// made, redirects followed by hand and never from https to http. Blocking and
// bounded; call it from a worker thread. Keeps no state between calls.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Time allowed to set up a connection, TLS included.
inline constexpr int kServerPageConnectTimeoutMs = 5000;
// A transfer that moves no byte for this long is abandoned.
inline constexpr int kServerPageReadTimeoutMs = 5000;
// One request from start to end, so that a server trickling bytes cannot hold
// it longer than the other time-outs allow.
inline constexpr int kServerPageRequestLimitMs = 5000;
// Every attempt and redirect of one download together: two requests at most.
inline constexpr int kServerPageTotalLimitMs = 2 * kServerPageRequestLimitMs;
// Largest page read; a longer page is refused.
inline constexpr qint64 kServerPageMaxBytes = 20480;
// Redirects followed before the answer counts as broken.
inline constexpr int kServerPageMaxRedirects = 5;

struct CServerPageOptions
{
    int m_nConnectTimeoutMs = kServerPageConnectTimeoutMs;
    int m_nReadTimeoutMs = kServerPageReadTimeoutMs;
    int m_nRequestLimitMs = kServerPageRequestLimitMs;
    int m_nTotalLimitMs = kServerPageTotalLimitMs;
};

// What one download brought back.
struct CServerPage
{
    BOOL m_bAnswered = FALSE;    // a server answered; no further scheme was tried
    BOOL m_bReadFailed = FALSE;  // the answer broke off or stalled after its status line
    BOOL m_bTooLarge = FALSE;    // the page passed kServerPageMaxBytes
    BOOL m_bUnreachable = FALSE; // nothing answered: refused or timed out, the name itself resolved
    int m_nStatus = 0;           // HTTP status of the last answer, 0 when none came
    QByteArray m_body;           // the whole page when IsUsable()
    QString m_strUrl;            // the address of the last answer
    QStringList m_arrTried;      // every address asked, in order (redirects included)
    QString m_strError;          // why the page cannot be used; empty when it can

    BOOL IsUsable() const { return m_bAnswered && m_strError.isEmpty() ? TRUE : FALSE; }
};

class CServerPageLoader
{
public:
    // scheme + server + "/winapp/" + server + "/messenger/server.xml".
    static QString PageUrl(const QString &scheme, const QString &server);

    // The page of the server (a normalised server name, host or host:port).
    // Certificates the user accepted for a host (CAcceptedCerts) pass as well.
    static CServerPage Download(const QString &server, const CServerPageOptions &options = {});
};
