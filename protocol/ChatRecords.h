// The CHAT section's received elements as typed records, each field named by
// its attribute, and the receiver they are handed to. The parser only reads;
// what a record does to windows and the application data is the receiver's.
#pragma once

#include "core/ChatMessage.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

// A received message NUMBER: none when empty, else its leading decimal digits
// (0 for a text that starts with none, the nearest int for one out of range),
// as every reader of it has taken it.
ChatNumber ReadChatNumber(QStringView text);
// A received time in milliseconds, by the same rule on 64 bits.
ChatTime ReadChatTime(QStringView text);

// MSG: a chat message, or the server's echo of an own one.
struct CChatMsg
{
    QString roomKey;
    QString userKey;   // the sender
    QString readers;   // READ: the members who have read it, comma separated
    ChatNumber number; // the room's message number; none when NUMBER is empty or missing
    qint64 time = 0;   // milliseconds since 1970; a TIME that is no number reads as its leading digits, or 0
    QString font;      // "face|size|RGB(r,g,b)"
    QString format;
    QString fontSize;
    QString clientKey; // "WINDOW_<n>" of the sending window, empty from elsewhere
    QString text;
};

// ROOMCREATE: the answer to a room the user asked for.
struct CChatRoomCreate
{
    QString roomKey;
    int result = 0; // 1: made
    QString type;
};

// ROOMINVITE: members were invited into a room.
struct CChatRoomInvite
{
    QString roomKey;
    int result = 0;
    QString whos; // the invited keys, comma separated
};

// One member of a ROOMONE answer, as the server lists it.
struct CChatRoomMember
{
    QString userKey;  // WHO
    QString name;     // NAME, may be empty
    QString userType; // USERTYPE: "GUEST" and "LIVE" are visitors
};

// ROOMONE: a room's members.
struct CChatRoomOne
{
    QString roomKey;
    QString type;
    bool guestChat = false;               // GUESTCHAT="1"
    bool liveChat = false;                // LIVECHAT="1"
    std::vector<CChatRoomMember> members; // the first kMaxShownRoomMembers listed
    qsizetype unlisted = 0;               // members listed beyond those, not read
};

// MSGREAD: a member read one message.
struct CChatMsgRead
{
    QString roomKey;
    QString userKey;
    ChatNumber number; // MESSAGE_NUMBER, read as ReadChatNumber reads it
};

// ALLREAD: a member read the whole room.
struct CChatAllRead
{
    QString roomKey;
    QString userKey;
    qint64 timeStamp = 0; // TIMESTAMP, milliseconds since 1970; leading digits, or 0
};

// TYPING: a member started or stopped typing.
struct CChatTyping
{
    QString roomKey;
    QString userKey;
    QString status;
    QString userName;
};

// ROOMOUT: a member (perhaps the user) left a room.
struct CChatRoomOut
{
    QString roomKey;
    QString userKey;
    qint64 time = 0;
};

// REMOTE: a member offers remote control; the address is kept as data only.
struct CChatRemote
{
    QString roomKey;
    QString myKey;
    QString otherKey;
    QString ip; // empty: the messenger server's
    QString port;
};

// REMOTERESULT: the answer to a remote-control offer.
struct CChatRemoteResult
{
    QString roomKey;
    QString ip;
    QString port;
    QString myKey;
    QString otherKey;
    QString result;
};

// REMOTESTART: the viewer of an accepted offer starts.
struct CChatRemoteStart
{
    QString roomKey;
    QString myKey;
    QString otherKey;
};

// ROOMNAME: a room was renamed (handed over only when the rename took).
struct CChatRoomName
{
    QString roomKey;
    QString name;
};

// One row of a ROOMLIST answer: a room of the user's (ROOM), or one the user
// left (LEAVED, of which only the room key counts).
struct CChatRoomRow
{
    bool leaved = false;
    QString roomKey;
    QString alias;
    ChatNumber lastMessageNumber; // LAST_MESSAGE_NUMBER, read as ReadChatNumber reads it
    ChatTime lastTime;            // LASTTIME, milliseconds since 1970, read as ReadChatTime reads it
    QString msg;                  // the last message's text
    int iRead = 0;                // IREAD: 1 when the user has read the room; leading digits, or 0
    QString liveChat;             // LIVECHAT="1": a visitor's live chat
    QString guestChat;            // GUESTCHAT="1": a guest's chat
    ChatTime statusTime;          // STATUSTIME, as LASTTIME
    QString name;                 // the visitor's name in a visitor's room
    QString userKey;              // the visitor's key in a visitor's room
    QString type;
    int alertRoom = 1; // ALERTROOM: 0 alerts off; empty or missing counts as on (1)
    QString users;     // the member keys, comma separated
    int unread = 0;    // UNREAD: the count not read; leading digits, or 0
    int msgCount = 0;  // MSGCOUNT: messages since the time asked for (the update form)
};

// ROOMLIST: the user's rooms, whole (the talk list is rebuilt from it) or as
// an update since a time (only open windows catch up or close).
struct CChatRoomList
{
    bool update = false; // MODE="UPDATE"
    std::vector<CChatRoomRow> rooms;
};

// What one row of a GETTALK page is, by its tag.
enum class ChatTalkRowKind {
    RoomIn,       // ROOMIN: a member came into the room
    RoomOut,      // ROOMOUT: a member left
    Talk,         // TALK: a message
    FileSent,     // FILESEND: a file the user sent
    FileReceived, // FILEREV: a file offered to the user
    Other         // a tag this client does not show; it still counts as a row
};

// One row of a GETTALK page; a field its tag does not carry stays empty.
struct CChatTalkRow
{
    ChatTalkRowKind kind = ChatTalkRowKind::Other;
    QString userKey;     // USERKEY of ROOMIN, ROOMOUT and TALK
    ChatNumber number;   // NUMBER, read as ReadChatNumber reads it
    qint64 time = 0;     // TIME, milliseconds since 1970; leading digits, or 0
    QString font;        // TALK's FONT, "face|size|RGB(r,g,b)"
    QString unread;      // TALK's UNREADED, "|a|b|": the members who have not read it
    QString text;        // TALK's text
    QString fileName;    // FILENAME as sent, a path reduced only where it is used
    QString fileSize;    // FILESIZE
    QString fileKey;     // FILEKEY
    QString revUserKey;  // FILESEND's REVUSERKEY
    QString sendUserKey; // FILEREV's SENDUSERKEY
    QString ip;          // FILEREV's IP
    int port = 0;        // FILEREV's PORT; leading digits, or 0
    int cloudDisk = 0;   // CLOUDDISK: 1 when the file lies on the cloud disk
    QString thumbnail;   // the last THUMBNAIL inside the row
};

// GETTALK: one page of a room's stored history, older rows asked for at the
// top (DESC) or the rows since a number (ASC, a catch-up).
struct CChatTalkPage
{
    QString roomKey;
    QString sort;            // SORT: "ASC", "DESC" or empty when the answer leaves it out
    QString talkCount;       // TALKCOUNT as sent
    bool noTalkData = false; // the answer held no rows ("NO TALK DATA")
    std::vector<CChatTalkRow> rows;
};

// Where the CHAT section's records go: the program implements it once.
class IChatArrivals
{
public:
    virtual ~IChatArrivals() = default;

    virtual void OnChatMsg(const CChatMsg &msg) = 0;
    virtual void OnChatRoomCreate(const CChatRoomCreate &room) = 0;
    virtual void OnChatRoomInvite(const CChatRoomInvite &invite) = 0;
    virtual void OnChatRoomOne(const CChatRoomOne &room) = 0;
    virtual void OnChatMsgRead(const CChatMsgRead &read) = 0;
    virtual void OnChatAllRead(const CChatAllRead &read) = 0;
    virtual void OnChatTyping(const CChatTyping &typing) = 0;
    virtual void OnChatRoomOut(const CChatRoomOut &out) = 0;
    virtual void OnChatRemote(const CChatRemote &remote) = 0;
    virtual void OnChatRemoteResult(const CChatRemoteResult &result) = 0;
    virtual void OnChatRemoteStart(const CChatRemoteStart &start) = 0;
    virtual void OnChatRoomName(const CChatRoomName &name) = 0;
    virtual void OnChatRoomList(const CChatRoomList &list) = 0;
    virtual void OnChatTalkPage(const CChatTalkPage &page) = 0;
};
