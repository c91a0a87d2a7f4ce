// A chat request handed over by a "kestrunchat://" link: server, user id, kind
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

// The request text of a command line: what follows "kestrunchat://"; empty
// when the scheme is missing or the text is too long.
QString ExtractChatRequestText(const QString &commandLine);

// Splits a request text into its fields; false when it is empty or too long.
bool ParseChatRequest(const QString &text, CChatRequest &out);
