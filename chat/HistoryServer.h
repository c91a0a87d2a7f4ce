// The groupware server's message history: the search and detail pages (HTTPS
// GET, XML "row" answers), the records of a search answer and the detail's
// text as the archive browser shows it. The requests run on worker threads;
// the parsing is pure.
#pragma once

#include "platform/HttpClient.h"
#include "platform/WinTypes.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace DLG_UI {

// Rows a search lists at most, from the server or the archive: more than
// anyone reads through in one list (a shorter period or a keyword finds the
// rest), and few enough to list at once on the user-interface thread.
inline constexpr qsizetype kMaxHistoryRows = 10000;

// One row of a search answer; owned by its list row.
struct HISTORYROW
{
    QString text;
    QString timestamp; // seconds since 1970, decimal
    QString roomkey;
    QString userkey; // the sender
    QString uuid;    // the message, for the detail request
    QString name;
    QString participants; // from roomone, shown in list column 0
    QString roomone;      // the room's member keys, "|" between them
};

class CHistoryServer
{
public:
    // The marker of a row from the server.
    static constexpr char kMarker[] = "S";
    // Display name of a user key; empty for an unknown user.
    using FnNameOf = std::function<QString(const QString &userKey)>;

    // host is "name" or "name:port"; userKeys each followed by ",".
    static QString SearchUrl(const QString &host, const QString &ownKey, const QDate &from, const QDate &to,
                             const QString &keyword, const QString &loginKey, const QString &userKeys);
    static QString DetailUrl(const QString &host, const QString &uuid, const QString &loginKey);
    // The URL as the trace may show it: the login key masked.
    static QString TraceUrl(const QString &url);

    // The rows of a search answer, in order, at most kMaxHistoryRows (*more,
    // when given, tells whether the answer held more), each field cut to a
    // field's length. FALSE when the body is not XML.
    static BOOL ParseSearch(const QString &body, const QString &ownKey, const FnNameOf &nameOf, QList<HISTORYROW> &rows,
                            bool *more = nullptr);
    // The text of a detail answer as the message view shows it: each sender's
    // name before the rows they wrote, each row with its time. FALSE when the
    // body is not XML.
    static BOOL DetailText(const QString &body, QString &text);

    // The names of the room's members other than the own user, "," between them.
    static QString Participants(const QString &roomone, const QString &ownKey, const FnNameOf &nameOf);
    // A roomone token as a user key: three letters and the number after them
    // without leading zeros ("abc0012" -> "abc12", "abcxyz" -> "abc0").
    static QString KeyOfToken(const QString &token);
    // The search answer's text decoded once more.
    static QString DecodeRowText(const QString &text);
    // Seconds since 1970 (64-bit) in local time.
    static QString TimeText(const QString &seconds, const QString &format);

    // The body of an HTTPS GET, verified as every exchange of the client is
    // (or trusting the print the user accepted for the host). FALSE with a
    // reason on any failure, a status other than 2xx included. A body past
    // the size limit is cut to its whole rows (see WholeRows) and *cut is set.
    static BOOL HttpGetText(const QString &url, QString &body, QString &error, platform::CHttpCancel *cancel = nullptr,
                            bool *cut = nullptr);
    // A document cut off somewhere: everything up to its last complete "row"
    // element, closed with the first element's end tag. Empty when no row is whole.
    static QByteArray WholeRows(const QByteArray &part);
};

} // namespace DLG_UI
