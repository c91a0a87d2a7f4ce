// The chat window of one room as the application data sees it, and the maker
// of new ones. The chat window lives above the core and implements these; the
// application data lists, shows, routes to and deletes them through here.
#pragma once

#include "core/ChatMessage.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The lowest message number a chat window holds when its newest is `newest`:
// the window spans the newest twenty, or starts at the beginning while the room
// has no more than twenty.
inline constexpr int kChatWindowSpan = 19;
inline constexpr int kChatWindowMinNewest = 20;
inline constexpr int ChatWindowMinNumber(int newest)
{
    return newest > kChatWindowMinNewest ? newest - kChatWindowSpan : 0;
}

// The arguments of CMainData::GetChatDlg.
// Show mode: how a window is shown (mode 0 leaves an existing one as it is).
enum ChatShowMode : int {
    kChatShowAsSetting = 0, // a new window shown or minimised as the TALKPOPUP setting says
    kChatShowInFront = 1,   // shown, restored and brought to the foreground
    kChatShowHidden = 2,    // a new window stays hidden
};
// Whether a missing window is made.
enum ChatCreate : BOOL { kChatFindOnly = FALSE, kChatCreateIfMissing = TRUE };
// The alternate-skin flag of a new window.
enum ChatSkin : int { kChatDefaultSkin = 0, kChatAlternateSkin = 1 };
// Where a new window opens.
enum ChatPlacement : int { kChatPlaceDefault = 0, kChatPlaceBesideMain = 1 };

class QObject;
class CListTalkBoxItem;
class TreeCtrlItem;
struct CHATMESSAGE;
struct CHATALERT;

// Show commands of the windows the application data shows and hides, with the
// platform's numbers.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// The server answers rows and rooms changed strictly after the time asked: the
// catch-up asks from this much before the newest message held, or one stored
// in the same millisecond, lost while the connection was down, is missed.
inline constexpr qint64 kSameTimeMarginMs = 1;

// The most members a room's window lists, and the most a member answer is
// read for. Rooms hold tens (the server's room-size limit is 50 unless it
// says otherwise) and a live chat a few visitors; every member is a row of
// the member strip, a name the title looks at and a key each message of the
// room carries for its read marks, so a list of tens of thousands made every
// message cost as much as the list. Those beyond are counted, not listed.
inline constexpr qsizetype kMaxShownRoomMembers = 1000;

// One member a room's member list adds to its window, as the server names it.
struct CHATMEMBER
{
    QString userKey;
    QString name;     // the name the list gives, else the organisation's
    QString userType; // "GUEST" and "LIVE" are visitors
};

// Timer of a chat window that flashes it, and its period.
inline constexpr UINT_PTR CHAT_FLASH_TIMER = 2;
inline constexpr UINT CHAT_FLASH_INTERVAL_MS = 1300;

class IChatWindow
{
public:
    virtual ~IChatWindow() = default;

    // The window object; the application data deletes it with deleteLater
    // and unlists it when it is destroyed by any other way.
    virtual QObject *GetObject() = 0;

    virtual QString GetRoomKey() const = 0;
    // The room's record, looked up in the room registry by the window's key
    // while the window is bound to its room; null while unbound.
    virtual CListTalkBoxItem *GetRoomItem() const = 0;
    // Binds the window to its room: while bound, the registry keeps the
    // room's record for it. Unbinding lets the record go.
    virtual void BindRoom() = 0;
    virtual void UnbindRoom() = 0;
    // Highest message number known, lowest loaded.
    virtual void SetMaxNumber(int number) = 0;
    virtual void SetMinNumber(int number) = 0;
    virtual void RefreshTitle() = 0;
    // The room-alert button of the button bar, on or off.
    virtual void SetAlarmState(BOOL on) = 0;

    // --- showing
    virtual void ShowWindow(int nCmdShow) = 0;
    virtual void SetForegroundWindow() = 0;
    virtual BOOL IsWindowVisible() const = 0;
    // 1 while the user's close request keeps the window hidden; the window
    // then stays hidden when all windows are shown again.
    virtual int GetKeepHidden() const = 0;
    // Flash counter and flash state back to 0.
    virtual void ResetFlash() = 0;
    virtual UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) = 0;

    // --- members
    // User keys of the member list, in list order.
    virtual QStringList GetMemberKeys() const = 0;
    virtual BOOL IsMember(const QString &userKey) const = 0;
    virtual void AddMember(const QString &userKey, const QString &name, const QString &userType) = 0;
    // A member answer's new members in one pass (the caller leaves out those
    // the window lists): rows up to kMaxShownRoomMembers in all, one title and
    // list refresh. Those that find no room, and `unlisted` more the answer
    // named beyond what was read, are what the list says it does not show.
    // Answers how many of `members`, from the first, were taken.
    virtual qsizetype AddMembers(const QVector<CHATMEMBER> &members, qsizetype unlisted)
    {
        (void)unlisted;
        for (const CHATMEMBER &member : members)
            AddMember(member.userKey, member.name, member.userType);
        return members.size();
    }
    virtual void RepaintMemberList() = 0;
    // Points the member rows at the nodes the user registry holds now (none
    // for a key it no longer has); the registry deletes its nodes on every
    // new user list.
    virtual void RebindMembers() {}

    // --- transcript
    virtual void WriteMessage(TreeCtrlItem *sender, CHATMESSAGE *message, int position, const CHATALERT &alert) = 0;
    virtual void MarkAllRead(int send) = 0;
    // messageNumber "-1": every message up to time.
    virtual void SetReadMark(const ChatNumber &messageNumber, const QString &readerKey, qint64 time) = 0;
    // Milliseconds of the last item as decimal text; empty for an empty transcript.
    virtual QString GetLastMessageTime() const = 0;
    virtual void OnCaptureView(const QByteArray &data, int size, int number, const QString &senderKey) = 0;
    virtual void OnCaptureDraw(const QByteArray &data, const QString &senderKey, int value1, int value2) = 0;

    // --- what must not be cut short when surplus hidden windows are closed
    virtual BOOL HasActiveTransfer() const = 0;
    // A file, capture or remote-control offer, or a worker waiting for the
    // first history page.
    virtual BOOL HasPendingOffer() const = 0;

    // --- the messenger connection
    // The connection closed: own messages still waiting for their echo wait
    // for the reconnection's catch-up, which alone knows whether they were stored.
    virtual void OnConnectionLost() {}
    // Signed in again: the catch-up is asked for and messages typed meanwhile go out.
    virtual void OnSignedIn() {}
};

class IChatWindowFactory
{
public:
    virtual ~IChatWindowFactory() = default;
    // A new chat window of the room with its window created (dialog template
    // 131, the desktop as parent) and not yet shown; skin is the alternate-skin
    // flag, placement 1 places it beside the main panel when it opens.
    virtual IChatWindow *CreateChatDlg(const QString &roomKey, int skin, int placement) = 0;
};
