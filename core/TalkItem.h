// A chat room of the talk list: the server's room data (ROOMINFO) and the
// room record the room registry owns (CListTalkBox::ITEM names it above the core),
// with the few operations of the list that the core and the protocol readers
// need. The list control lives above the core and implements ITalkList.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class IChatWindow;
class CListTalkBoxItem;

// Member photos a room keeps for its picture in the talk list and chat window.
inline constexpr int kMaxRoomPhotos = 4;

// Appends the text and answers TRUE when the array does not hold it yet
// (exact comparison); otherwise FALSE and no change.
BOOL AddUniqueString(QStringList &array, const QString &text);

// The ROOM element of the server as it came, member keys and twelve texts.
struct ROOMINFO
{
    QStringList m_arrUsers;         // member keys, each once, in server order
    QString m_strRoomKey;           // ROOMKEY
    QString m_strLastMessageNumber; // LAST_MESSAGE_NUMBER
    QString m_strLastTime;          // LASTTIME, milliseconds as decimal text
    QString m_strMsg;               // MSG
    QString m_strIRead;             // IREAD
    QString m_strLiveChat;          // LIVECHAT
    QString m_strGuestChat;         // GUESTCHAT
    QString m_strStatusTime;        // STATUSTIME
    QString m_strName;              // NAME (visitor)
    QString m_strUserKey;           // USERKEY (visitor)
    QString m_strAlias;             // ALIAS
    QString m_strType;              // TYPE, "G" for a group room

    BOOL HasMember(const QString &userKey) const { return m_arrUsers.contains(userKey) ? TRUE : FALSE; }
};

// The talk list as the room records and the core see it.
class ITalkList
{
public:
    virtual ~ITalkList() = default;

    // Whether the list control has its window.
    virtual BOOL IsWindow() const = 0;
    virtual CListTalkBoxItem *FindItem(const QString &roomKey) const = 0;
    // The records are the room registry's: a list shows them in rows. 1 when
    // shown (no record with the room key was listed), 0 when refused.
    virtual int AddItem(CListTalkBoxItem *item) = 0;
    // Takes the first record with the key out of the rows and clears its chat
    // window; always 1. The registry keeps the record while a window refers
    // to the room, and until the end of the turn in any case.
    virtual int RemoveItem(const QString &roomKey) = 0;
    virtual void InsertItem(CListTalkBoxItem *item, int index) = 0;
    virtual int FindReadPosition(CListTalkBoxItem *item) = 0;
    // 1 when any record is unread.
    virtual int HasUnread() const = 0;
};

// One room record: read flag 1, alert flag 1 and no chat window when new.
class CListTalkBoxItem
{
public:
    // Stores the read flag (1 read, 0 unread) and, unless the list keeps
    // arrival order (FIRSTTALKLISTSORT 1), moves the room to its place: an
    // unread room to the top, a read one to its read position; a record its
    // list no longer holds only keeps the flag. Nothing at all while the
    // record was never in a list.
    void SetRead(int read);

    int m_bRead = 1;
    QString m_strRoomKey;
    QString m_strTitle;     // member names joined by ","
    QString m_strMsg;       // last message
    QString m_strLastMsgNo; // number of the last message (decimal text)
    QString m_strTime;      // "%m-%d %H:%M" of the last message
    QString m_strLastTime;  // milliseconds as decimal text
    QString m_strAlias;
    int m_bLiveChat = 0;
    QString m_strVisitorName;
    int m_bAlert = 1;                  // 0: alerts off
    QStringList m_arrPhoto;            // at most four member photo paths
    ITalkList *m_pList = nullptr;      // set when a list shows the record, never cleared
    IChatWindow *m_pChatDlg = nullptr; // the room's open window, not owned
    int m_nUnread = 0;
    ROOMINFO m_RoomInfo;
};
