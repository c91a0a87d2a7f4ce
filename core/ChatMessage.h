// One chat message handed to a chat window: from the send path, from a
// received CHAT MSG or from a history row. Built on the caller's stack.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

// A chat message's number in its room, read once where the message is
// received; none while an own message is being sent, or when the server
// gave none.
using ChatNumber = std::optional<int>;

// A time the server gave, milliseconds since 1970, read once where it is
// received; none when the server gave none.
using ChatTime = std::optional<qint64>;

// The number as the server's documents and the transcript's lookups write it;
// empty for none.
inline QString ChatNumberText(const ChatNumber &number)
{
    return number ? QString::number(*number) : QString();
}

// The time as the server's documents write it; empty for none.
inline QString ChatTimeText(const ChatTime &time)
{
    return time ? QString::number(*time) : QString();
}

struct CHATMESSAGE
{
    QString mText;           // plain text
    ChatNumber mNumber;      // server's number; none while being sent
    QStringList mUnreadKeys; // members who have not read it yet
    int mRead = 0;           // 1 when the own user has read it
    QString mFontFace;
    int mFontSize = 0;          // points as given (leading digits; 0 when none)
    BYTE mColor[3] = {0, 0, 0}; // red, green, blue
    QString mFormat;            // FORMAT as received
    QString mFormatSize;        // FONTSIZE as received
    qint64 mTime = 0;           // milliseconds since 1970
    int mSendState = 0;         // 0 sending, 1 sent, 2 failed
    int mClientKey = 0;         // the sending window's counter
    QString mClientKeyText;     // "WINDOW_" and the counter; empty when none
};

// What writing a message does besides showing it. The chat receiver decides
// it for an arriving message, the history page for its rows; the window
// carries it out as told.
struct CHATALERT
{
    bool sound = false; // the message sound plays (once per page for history rows)
    bool flash = false; // a written message of someone else flashes the window

    bool operator==(const CHATALERT &) const = default;
};

// FONT "face|size|RGB(r,g,b)" of a received or stored message into the
// message; colour components are held to single bytes.
void ReadMessageFont(const QString &font, CHATMESSAGE &message);
