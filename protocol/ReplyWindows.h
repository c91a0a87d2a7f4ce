// What the CHAT, ALARM, FILE and GUEST replies ask of the windows above the
// protocol beyond the core's window interfaces: the chat window's transcript,
// member and transfer operations, and the main panel's talk list, organisation
// tree, memo windows and message box. The windows implement these; the owner
// window makes itself the host while it lives. Without a host those window
// updates are left out.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class CListTalkBoxItem;
class TreeCtrlItem;
struct CHATMESSAGE;
struct CChatTalkPage;
struct FILETRANSINFO;

// Insert position of a transcript write that appends in number order.
inline constexpr int kAppendByNumber = -1;

// One row of a history answer to write: its index in the answer, and where.
struct CTalkSlot
{
    size_t row = 0;
    int position = kAppendByNumber;
};

// The chat window as the replies drive it. A chat window that implements
// IChatWindow implements this too; the replies reach it by dynamic_cast.
class IChatReplyWindow
{
public:
    virtual ~IChatReplyWindow() = default;

    // --- members and room
    virtual void SetTypingStatus(const QString &roomKey, const QString &userKey, const QString &status,
                                 const QString &userName) = 0;
    virtual void RemoveMember(const QString &userKey) = 0;
    // Binds the window to its room and shows what the room's record says
    // (title, alert button).
    virtual void AttachRoom() = 0;
    // Asks the server for the messages missed since the last one shown: the
    // count the room list gave, and the room's last message number (0 when
    // not known), up to which the catch-up reads on.
    virtual void RequestNewTalk(int messageCount, int lastNumber) = 0;
    // Closes the window later, on the user-interface thread (WM_DESTROY).
    virtual void PostDestroy() = 0;

    // --- transcript
    // 1 once the first history page has been shown.
    virtual int GetReady() const = 0;
    virtual void SetReady(int ready) = 0;
    virtual void WriteSystemMessage(const QString &text, qint64 time, int position) = 0;
    // A history answer for the window: false when it answers no request the
    // window has out (nothing is written then); else the window has ended
    // its loading picture, is ready, and names the rows to write, in order,
    // each with its insert position (a history page, or kAppendByNumber).
    virtual bool BeginTalkPage(const CChatTalkPage &page, std::vector<CTalkSlot> &order) = 0;
    // The rows named are written.
    virtual void EndTalkPage() = 0;
    // Time of a file offer that arrived before the window was ready; 0 when none did.
    virtual qint64 GetKeptTime() const = 0;

    // --- files: the window takes the record over
    // noSend 0: the file goes out when this window offered it; 1: the box is only shown.
    virtual void WriteFileItem(std::unique_ptr<FILETRANSINFO> info, int position, int noSend) = 0;
    virtual void WriteRevFile(std::unique_ptr<FILETRANSINFO> info, int position) = 0;
    virtual void UpdateFileProgress(std::unique_ptr<FILETRANSINFO> info) = 0;
    // A relayed transfer of the transcript item with the number ended well:
    // progress 100, the cloud-disk flag, the saved file opened when the user
    // asked for it, the item time from a timeStamp that came; then a repaint.
    virtual void OnFileFinish(const QString &number, int cloudDisk, std::optional<qint64> timeStamp) = 0;
    // The answer to a resume request of the item with the number.
    virtual void OnFileWant(const QString &number, const QString &fileKey, const QString &result) = 0;

    // --- remote control: the values are handed over as data only
    virtual void WriteRemoteSystem(const QString &myKey, const QString &otherKey, const QString &ip,
                                   const QString &port) = 0;
    virtual void OnRemoteResult(const QString &ip, const QString &port, const QString &myKey, const QString &otherKey,
                                const QString &remoteResult) = 0;
    virtual void StartRemoteViewer(const QString &roomKey, const QString &myKey, const QString &otherKey) = 0;

    // --- what the owner's dispatch asks of the window (until a window
    // overrides them: nothing pending, nothing joined)
    // Whether the own message with the client counter still waits for the
    // server's echo (matched by the counter when text is empty).
    virtual BOOL IsPendingMessage(const QString &clientCounter, const QString &text) const
    {
        (void)clientCounter;
        (void)text;
        return FALSE;
    }
    // Completes that pending message with the server's number, time and readers.
    virtual void ConfirmSentMessage(CHATMESSAGE *message, const QString &readers)
    {
        (void)message;
        (void)readers;
    }
    // The room-joined flag: 1 once ROOMONE went out for the window.
    virtual void SetRoomJoined(int joined) { (void)joined; }
    // The user made the room: the window counts as opened by the user.
    virtual void MarkOpenedByUser() {}
    // A live or guest chat: the window takes the alternate skin.
    virtual void SetLiveChat(int live) { (void)live; }
};

// One memo as the memo read window shows it.
struct MEMOINFO
{
    int m_bNew = 0;         // 1 for a memo of the new-memo list
    QString m_strSenderKey; // USERKEY
    QString m_strSendTime;  // SENDTIME
    QString m_strMemo;      // body, HTML
    QString m_strIndex;     // INDEX
    int m_nCheck = 0;       // CHECK
    int m_nTodo = 0;        // TODO
    QStringList m_arrFileKeys;
    QStringList m_arrFileNames;
    QStringList m_arrFileSizes;
    int m_nMoreFiles = 0; // attachments past the ones listed above, only counted
    QStringList m_arrCcKeys;
};

// The main panel's talk list, tree, memo windows and message box.
class IReplyHost
{
public:
    virtual ~IReplyHost() = default;

    // --- talk list
    // Appends a record of the room registry without a list-box line; it
    // stays the registry's, which lets it go when no list shows it.
    virtual void AppendTalkItem(CListTalkBoxItem *item) = 0;
    virtual void RebuildTalkList(int keepOrder) = 0;
    virtual void InvalidateTalkList() = 0;
    // The highest room STATUSTIME seen, sent back with the next room list request.
    virtual QString GetRoomListStamp() const = 0;
    virtual void SetRoomListStamp(const QString &stamp) = 0;
    // Loads the member's photo; answers its path.
    virtual QString LoadUserPhoto(const QString &userKey, TreeCtrlItem *node) = 0;

    // --- organisation tree
    virtual void InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent) = 0;
    virtual void DeleteTreeItem(TreeCtrlItem *node) = 0;
    virtual void InvalidateTree() = 0;
    // Ends the keep-alive answer time-out of the main window (its timer 2).
    virtual void KillLiveTimer() = 0;

    // --- memo windows and message box
    // Creates the memo read window, shown or (show 0) hidden; it lists itself
    // in the application data's memo read windows.
    virtual void OpenMemoRead(const MEMOINFO &memo, int show) = 0;
    virtual void ShowMessageBox(const QString &text) = 0;
};

// The host in force, null when none is wired in.
IReplyHost *GetReplyHost();
void SetReplyHost(IReplyHost *host);
// The room's chat window as the replies drive it; null when the window has
// none of the reply operations.
IChatReplyWindow *AsReplyWindow(class IChatWindow *window);
