/*
 * Answers four web addresses of the groupware and keeps the keys, sessions and work times behind
 * them. A page key or login key opens the sign-in page, which sets a session cookie; that session
 * then signs in to the time card, and only after that can it punch a start or an end. The
 * work-time query needs no session: it goes by user ID and a prefix of the user key. The messenger
 * side fills the key and ID tables that the web handlers read. The tables are shared under m_lock,
 * which is not recursive, so a method that takes it must not be called with it held.
 */
#include "peer/PeerGroupware.h"

#include "peer/PeerLog.h"

#include <httplib.h>

#include <QRandomGenerator>
#include <QTime>

namespace {

constexpr int kKeyBytes = 16;
constexpr char kSessionCookie[] = "GWSESSION";
constexpr int kCompanyPrefix = 3; // msgtime.php's cn: the first characters of the user key
// Punch answers: the client drops the first 8 characters ({"code":).
constexpr int kPunchDone = 1;
constexpr int kPunchAlready = -2;
constexpr int kPunchOther = -3; // start: already out; end: never in

QString RandomKey()
{
    QByteArray bytes(kKeyBytes, '\0');
    // fillRange counts 32-bit words, so kKeyBytes has to stay a multiple of 4: 16 bytes are 4
    // words and become 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kKeyBytes / 4);
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// A missing parameter comes back as an empty string, so callers can't tell it from one sent empty.
QString Param(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_param_value(name));
}

void Answer(httplib::Response &response, int status, const QString &body, const char *type)
{
    response.status = status;
    response.set_content(body.toStdString(), type);
}

// The reason goes to the log only; the client sees a bare 403. It does not touch m_lock, so it may
// be called with the lock held.
void Refuse(httplib::Response &response, const QString &why)
{
    PeerLog::Reject(QStringLiteral("web"), why);
    Answer(response, 403, QStringLiteral("Forbidden"), "text/plain");
}

} // namespace

QString CPeerGroupware::IssuePageKey(const QString &userKey)
{
    const QString key = RandomKey();
    std::lock_guard<std::mutex> lock(m_lock);
    m_pageKeys.insert(key, userKey);
    return key;
}

// Looks without taking, so the key can still open its page afterwards.
bool CPeerGroupware::IsIssuedKey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pageKeys.contains(key);
}

void CPeerGroupware::SetLoginKey(const QString &userKey, const QString &userId, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Drops the user's earlier web key, so each user has at most one. The table is keyed by web
    // key, hence the search by value; erase returns the next valid position, which keeps the loop
    // going.
    for (auto it = m_loginKeys.begin(); it != m_loginKeys.end();)
        it = it.value() == userKey ? m_loginKeys.erase(it) : std::next(it);
    m_loginKeys.insert(key, userKey);
    // The only place where user IDs become known: before a user's first call here, SetWorkTime
    // returns false and msgtime.php answers 404 for that ID.
    m_ids.insert(userId, userKey);
}

bool CPeerGroupware::SetWorkTime(const QString &userId, const QString &start, const QString &end)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const QString user = m_ids.value(userId);
    if (user.isEmpty())
        return false;
    // Replaces both times, including any that were punched.
    m_work.insert(user, {start, end});
    return true;
}

void CPeerGroupware::SetPagePadding(int bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_nPagePadding = qMax(0, bytes);
}

// Takes m_lock itself, so call it after the handler's own locked block has ended. The size counts
// characters, and the comment marks add 7 on top: with a padding of 100, "OK" gets 98 x's and ends
// up 107 long.
QString CPeerGroupware::Padded(QString body) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Searching from position 1 skips the first tag's own bracket, so "<html><body>" gets the
    // comment at position 6. Text without a further '<', such as "OK", gets it at the end.
    if (body.size() < m_nPagePadding)
        body.insert(body.indexOf(u'<', 1) < 0 ? body.size() : body.indexOf(u'<', 1),
                    QStringLiteral("<!--%1-->").arg(QString(m_nPagePadding - body.size(), u'x')));
    return body;
}

// The handlers capture this object by pointer, so it must outlive the server's use of them. The
// server matches whole paths, so "/groupware/" does not swallow the longer addresses.
void CPeerGroupware::Install(httplib::Server &server)
{
    server.Get(R"(/cgi-bin/NEW/summary_arg\.do)",
               [this](const httplib::Request &q, httplib::Response &r) { ServePage(q, r); });
    server.Get("/groupware/login.php",
               [this](const httplib::Request &q, httplib::Response &r) { ServeTimeLogin(q, r); });
    server.Get("/groupware/", [this](const httplib::Request &q, httplib::Response &r) { ServeTimeCheck(q, r); });
    server.Get("/groupware/msgtime.php",
               [this](const httplib::Request &q, httplib::Response &r) { ServeWorkTime(q, r); });
}

QString CPeerGroupware::SessionOf(const httplib::Request &request)
{
    const QString cookies = QString::fromStdString(request.get_header_value("Cookie"));
    for (const QString &cookie : cookies.split(u';', Qt::SkipEmptyParts)) {
        // Browsers separate cookies with "; ", so the blank has to go before the name is compared.
        // The value is everything after the first '=', even if it holds more of them.
        const QString pair = cookie.trimmed();
        if (pair.section(u'=', 0, 0) == QLatin1String(kSessionCookie))
            return pair.section(u'=', 1);
    }
    return {};
}

void CPeerGroupware::ServePage(const httplib::Request &request, httplib::Response &response)
{
    const QString key = Param(request, "key");
    const QString move = Param(request, "move");
    QString user;
    const QString session = RandomKey();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // take removes the page key in the same locked step that creates the session, so two
        // requests at once cannot both use it. A login key is only looked up and keeps working.
        user = m_pageKeys.take(key);
        if (user.isEmpty())
            user = m_loginKeys.value(key);
        if (!user.isEmpty())
            m_sessions.insert(session, user);
    }
    if (Param(request, "foo") != u"login" || user.isEmpty())
        return Refuse(response, QStringLiteral("groupware page with an unknown key"));
    PeerLog::Info(QStringLiteral("groupware page \"%1\" for %2").arg(move, user));
    response.set_header(
        "Set-Cookie",
        QStringLiteral("%1=%2; Path=/; HttpOnly").arg(QLatin1String(kSessionCookie), session).toStdString());
    // The parameter comes from the request, so it is escaped before it goes into the HTML.
    Answer(response, 200, Padded(QStringLiteral("<html><body>Groupware %1</body></html>").arg(move.toHtmlEscaped())),
           "text/html; charset=utf-8");
}

void CPeerGroupware::ServeTimeLogin(const httplib::Request &request, httplib::Response &response)
{
    const QString move = Param(request, "move");
    const QString session = SessionOf(request);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only a session created by ServePage can get into m_timeSessions, so ServeTimeCheck finds
        // a user for each entry there.
        if (!m_sessions.contains(session) || Param(request, "gw") != u"2" || (move != u"stime" && move != u"etime"))
            return Refuse(response, QStringLiteral("time-card sign-in without a session"));
        m_timeSessions.insert(session);
    }
    Answer(response, 200, Padded(QStringLiteral("OK")), "text/plain");
}

void CPeerGroupware::ServeTimeCheck(const httplib::Request &request, httplib::Response &response)
{
    const QString mode = Param(request, "mode");
    if (Param(request, "category") != u"time" || Param(request, "section") != u"getTimeOK"
        || (mode != u"startTime" && mode != u"endTime"))
        return Answer(response, 404, QStringLiteral("Not Found"), "text/plain");
    QString body;
    {
        const QString session = SessionOf(request);
        std::lock_guard<std::mutex> lock(m_lock);
        // Punch never returns an empty text, so an empty body afterwards means the session has not
        // signed in to the time card.
        if (m_timeSessions.contains(session))
            body = Punch(m_sessions.value(session), mode == u"startTime");
    }
    if (body.isEmpty())
        return Refuse(response, QStringLiteral("time card without its sign-in"));
    Answer(response, 200, body, "application/json; charset=utf-8");
}

// Expects the caller to hold m_lock. A day runs from no times to a start to both: a first start
// gives 1 with the time, a second start -2, and a start after the end -3. An end without a start
// gives -3, the first end 1, and a repeated end -2.
QString CPeerGroupware::Punch(const QString &userKey, bool start)
{
    QPair<QString, QString> &work = m_work[userKey];
    const QString now = QTime::currentTime().toString(QStringLiteral("HHmm"));
    if (start) {
        if (!work.first.isEmpty())
            return QStringLiteral("{\"code\":%1}").arg(work.second.isEmpty() ? kPunchAlready : kPunchOther);
        work.first = now;
        // At 08:30 the body is {"code":1,"time":"0830"}, of which the client keeps
        // 1,"time":"0830"} after dropping 8 characters.
        return QStringLiteral("{\"code\":%1,\"time\":\"%2\"}").arg(kPunchDone).arg(now);
    }
    if (work.first.isEmpty())
        return QStringLiteral("{\"code\":%1}").arg(kPunchOther);
    if (!work.second.isEmpty())
        return QStringLiteral("{\"code\":%1}").arg(kPunchAlready);
    work.second = now;
    return QStringLiteral("{\"code\":%1}").arg(kPunchDone);
}

void CPeerGroupware::ServeWorkTime(const httplib::Request &request, httplib::Response &response)
{
    QString user;
    QPair<QString, QString> work;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        user = m_ids.value(Param(request, "id"));
        // A user without recorded times gets an empty pair, which is answered as empty START and
        // END elements.
        work = m_work.value(user);
    }
    // An unknown ID and a wrong prefix get the same 404. For a user key "ABC123", cn has to be
    // "ABC".
    if (user.isEmpty() || Param(request, "cn") != user.left(kCompanyPrefix))
        return Answer(response, 404, QStringLiteral("Not Found"), "text/plain");
    Answer(response, 200,
           QStringLiteral("<XML><TIME><START>%1</START><END>%2</END></TIME></XML>").arg(work.first, work.second),
           "text/xml; charset=utf-8");
}

// Knows login keys only; a page key gives an empty result. The lookup leaves the key valid.
QString CPeerGroupware::UserOfLoginKey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loginKeys.value(key);
}
