// A chat request handed over by a "kestrunchat:" link: server, user id, kind
// and the users to talk to. The text comes from outside and is bounded here.
#pragma once

#include <QString>
#include <QStringList>

struct CChatRequest
{
    QString m_strServer;
    QString m_strUserId;
    QString m_strKind;   // only "chat" is acted on
    QString m_strIdList; // the ids separated by "|"
    QStringList m_ids;   // the same ids one by one, up to the first empty one
};

// Longest request text taken from a command line or another instance.
inline constexpr int kMaxChatRequestLength = 4096;

// Whether one of the program's arguments is a link of the program's own
// scheme: the text up to its first ":" (after one opening double quote, as a
// browser may quote the link) names the scheme in any case. Such an argument
// is a link whatever follows the scheme.
bool IsChatLink(const QString &argument);

// The request text of a link argument: what follows the scheme and its "//";
// empty when the argument is no link or the text is too long.
QString ExtractChatRequestText(const QString &link);

// Splits a request text into its fields; false when it is empty or too long.
bool ParseChatRequest(const QString &text, CChatRequest &out);
