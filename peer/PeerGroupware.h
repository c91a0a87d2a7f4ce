// The groupware pages of the peer's web server that the messenger's one-time
// keys open: the keys the messenger server hands out (one-time page keys and
// each sign-in's long-lived web key), the web sessions they open (a cookie),
// and the time card behind them. Used from the messenger server's thread and
// the web server's threads: one lock guards it all.
#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <mutex>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class CPeerGroupware
{
public:
    // A key that opens one page once for the user.
    QString IssuePageKey(const QString &userKey);
    // Whether the key is a page key issued and not yet used (memo attachments).
    bool IsIssuedKey(const QString &key) const;
    // The web key of a sign-in (AUTOLOGINKEY): it opens pages until the user signs in again.
    void SetLoginKey(const QString &userKey, const QString &userId, const QString &key);
    // Sets the times msgtime.php answers for a user ID ("0830"); false for an unknown ID.
    bool SetWorkTime(const QString &userId, const QString &start, const QString &end);
    // Pads the sign-in page and the time-card sign-in to at least this many bytes (0: as small as they come).
    void SetPagePadding(int bytes);

    void Install(httplib::Server &server);
    // The user a sign-in's web key belongs to; empty for an unknown key.
    QString UserOfLoginKey(const QString &key) const;

private:
    QString Padded(QString body) const; // with the padding comment after its first tag
    void ServePage(const httplib::Request &request, httplib::Response &response);
    void ServeTimeLogin(const httplib::Request &request, httplib::Response &response);
    void ServeTimeCheck(const httplib::Request &request, httplib::Response &response);
    void ServeWorkTime(const httplib::Request &request, httplib::Response &response);
    // The request's session cookie; empty without one.
    static QString SessionOf(const httplib::Request &request);
    QString Punch(const QString &userKey, bool start);

    mutable std::mutex m_lock;
    QHash<QString, QString> m_pageKeys;  // one-time key -> user key
    QHash<QString, QString> m_loginKeys; // web key -> user key
    QHash<QString, QString> m_ids;       // user ID -> user key
    QHash<QString, QString> m_sessions;  // session cookie -> user key
    QSet<QString> m_timeSessions;        // sessions signed in to the time card
    int m_nPagePadding = 0;
    QHash<QString, QPair<QString, QString>> m_work; // user key -> start and end ("hhmm")
};
