// A recorded steady stream of received documents, as a signed-in client gets
// them: chat echoes, read marks, typing notices, presence changes and room lists.
#pragma once

#include <QString>
#include <QStringList>

namespace benchstream {

// Chat echoes fill every turn the other kinds leave.
inline constexpr int kReadEvery = 10; // a read mark every tenth document
inline constexpr int kTypingEvery = 7;
inline constexpr int kStatusEvery = 13;
// No two of the four periods share a factor, so two kinds fall on one document only at multiples
// of their product, such as 70 for 7 and 10.
inline constexpr int kRoomListEvery = 97;
// Rooms in each recorded room list.
inline constexpr int kRoomsPerList = 20;

// Number 1007 gives room r7, user u107 and client key WINDOW_8. The sender is also the one name in
// READ.
inline QString ChatEcho(int i)
{
    // Each arg() fills the lowest place marker left, so the calls must keep this order. The three
    // padded digits keep TIME at 13 digits; they start over every 1,000 documents while NUMBER
    // goes on rising.
    return QStringLiteral("<XML><VER>20150915</VER><CHAT><MSG ROOMKEY=\"r%1\" USERKEY=\"u%2\" NUMBER=\"%3\" "
                          "TIME=\"1700000000%4\" FONT=\"Tahoma|10|RGB(0,0,0)\" FORMAT=\"\" FONTSIZE=\"\" "
                          "CLIENTKEY=\"WINDOW_%5\" READ=\"u%2\">Message number %3, a line of ordinary length "
                          "&amp; one escape</MSG></CHAT></XML>")
        .arg(i % 40)
        .arg(i % 300)
        .arg(i)
        .arg(i % 1000, 3, 10, QLatin1Char('0'))
        .arg(i % 9);
}

inline QString ReadMark(int i)
{
    return QStringLiteral("<XML><VER>20150915</VER><CHAT><MSGREAD ROOMKEY=\"r%1\" USERKEY=\"u%2\" "
                          "MESSAGE_NUMBER=\"%3\"/></CHAT></XML>")
        .arg(i % 40)
        .arg(i % 300)
        .arg(i);
}

inline QString Typing(int i)
{
    return QStringLiteral("<XML><VER>20150915</VER><CHAT><TYPING ROOMKEY=\"r%1\" USERKEY=\"u%2\" STATUS=\"1\" "
                          "USERNAME=\"User %2\"/></CHAT></XML>")
        .arg(i % 40)
        .arg(i % 300);
}

inline QString StatusChange(int i)
{
    return QStringLiteral("<XML><VER>20150915</VER><USER><STATUS USERKEY=\"u%1\" STATE=\"%2\" LOGINTYPE=\"1\"/>"
                          "</USER></XML>")
        .arg(i % 300)
        .arg(i % 9);
}

// The list names r0 to r19, half of the 40 rooms the echoes use, each with u0 and one other user,
// and gives i as the last message number of all of them.
inline QString RoomList(int i)
{
    QString rooms;
    for (int r = 0; r < kRoomsPerList; ++r)
        rooms += QStringLiteral(
                     "<ROOM ROOMKEY=\"r%1\" USERS=\"u0,u%2\" LAST_MESSAGE_NUMBER=\"%3\" LASTTIME=\"1700000000000\" "
                     "MSG=\"last\" IREAD=\"1\" LIVECHAT=\"0\" GUESTCHAT=\"0\" STATUSTIME=\"1700000000000\" NAME=\"\" "
                     "USERKEY=\"\" UNREAD=\"0\" ALIAS=\"\" TYPE=\"\" ALERTROOM=\"1\"/>")
                     .arg(r)
                     .arg(r + 1)
                     .arg(i);
    return QStringLiteral("<XML><VER>20150915</VER><CHAT><ROOMLIST MODE=\"\">") + rooms
           + QStringLiteral("</ROOMLIST></CHAT></XML>");
}

// Each document depends on its index alone, so runs get the same stream and a shorter stream is
// the start of a longer one.
inline QStringList MakeStream(int documents)
{
    QStringList stream;
    for (int i = 0; i < documents; ++i) {
        // The order of the tests settles shared multiples, the rarest kind first: document 0 is a
        // room list, 91 a presence change and not a typing notice, 70 a read mark.
        if (i % kRoomListEvery == 0)
            stream.append(RoomList(i));
        else if (i % kStatusEvery == 0)
            stream.append(StatusChange(i));
        else if (i % kReadEvery == 0)
            stream.append(ReadMark(i));
        else if (i % kTypingEvery == 0)
            stream.append(Typing(i));
        else
            stream.append(ChatEcho(i));
    }
    return stream;
}

} // namespace benchstream
