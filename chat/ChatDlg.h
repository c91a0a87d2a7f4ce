// The window of one chat room: member strip, splitter, transcript, button bar
// and message editor, laid out top to bottom. It writes live and history
// messages with date separators, sound, flashing and the talk list's line,
// asks for history pages when first shown and at the top of the transcript,
// and hides on a close request. The application data makes it through
// CChatDlgFactory; the protocol's replies drive it through IChatReplyWindow.
#pragma once

#include "chat/ChatBuMenu.h"
#include "chat/ChatFlash.h"
#include "chat/ChatLock.h"
#include "chat/ChatReadMarks.h"
#include "chat/ChatTyping.h"
#include "chat/ChatVncBlock.h"
#include "chat/HistoryPager.h"
#include "chat/ListUserBox.h"
#include "chat/PopChatUserList.h"
#include "chat/PopMessageView.h"
#include "chat/QChatView.h"
#include "controls/PopUpCloudDisk.h"
#include "controls/QHtmlEdit.h"
#include "controls/QevDialog.h"
#include "controls/SimpleTreeDropT.h"
#include "controls/SpitterControlChat.h"
#include "core/ChatWindowHost.h"
#include "core/RoomRegistry.h"
#include "core/UserPhotos.h"
#include "protocol/ReplyWindows.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ICaptureWindow;

class QKeyEvent;
class IGuestWindow;

// The guest program's window while its visitor's chat runs (null otherwise):
// that window sets it; closing or losing the chat window ends it.
extern IGuestWindow *g_pGuestDlg;

namespace DLG_UI {

class CDlgRemote;

// The chat window's dialog template.
inline constexpr UINT IDD_CHAT_DLG = 131;

// Timers of the chat window (ids as the system numbers them, and the wait
// for a history answer, which the system does not have).
inline constexpr UINT_PTR TIMER_CHAT_FLASH = 2;
inline constexpr UINT_PTR TIMER_CHAT_ACTIVE = 5;
inline constexpr UINT_PTR TIMER_EDITOR_ENABLE = 6;
inline constexpr UINT_PTR TIMER_HISTORY_WAIT = 8;
inline constexpr UINT_PTR TIMER_HISTORY_NEXT = 9;  // the next request the rows held still miss
inline constexpr UINT_PTR TIMER_REMOTE_STATUS = 4; // the stop prompt, after the program reported itself
inline constexpr UINT CHAT_ACTIVE_MS = 2000;
inline constexpr UINT EDITOR_ENABLE_MS = 500;
// People dropped on the window are invited; dropped files are offered.
using COM_CONTROL::UWM_DROP_FILES;
using COM_CONTROL::UWM_DROP_USERS;
// A transfer notice the window takes and does nothing with (beside 2801, 2802 and 2804).
inline constexpr UINT UWM_TRANSFER_2803 = 2803;
// A server silent this long after a history request (or its last answer)
// no longer blocks paging; the request still waits for its answer.
inline constexpr UINT HISTORY_WAIT_MS = 15000;

class CChatDlg : public CQevDialog, public IChatWindow, public IChatReplyWindow, public IUserPhotoListener
{
    Q_OBJECT
public:
    using CHATITEM = COM_CONTROL::CHATITEM;

    // Layout constants of the frame.
    static constexpr int kSplitterHeight = 8;
    static constexpr int kEditorMargin = 5;
    static constexpr int kInitialEditorHeight = 100;
    static constexpr int kMinWidth = 370;
    static constexpr int kMinHeight = 550;
    static constexpr int kSplitterMin = 30;
    static constexpr int kSplitterMax = 300;
    // The strip's height from the template: 16 dialog units of the 9-point
    // dialog face, one member row.
    static constexpr int kInitialStripHeight = 30;

    CChatDlg();
    ~CChatDlg() override;

    // Makes the children, sends ROOMONE, places the window; once only (the
    // creator calls it, the first show would otherwise).
    BOOL OnInitDialog() override;
    void DoLayout();
    void OnSplitterMoved(int delta);
    // The close request: hides, leaves the room or does nothing (see the .cpp);
    // a visitor's chat also ends the guest program.
    void OnClose();

    // --- writing (live and history)
    void WriteDateLine(qint64 time, const CHATMESSAGE *msg, int position);
    CHATITEM *FindItem(const QString &number) const;

    // --- sending and acknowledgement
    // A key of the editor or the transcript (no auto-repeat); TRUE when consumed.
    BOOL PreTranslateKey(QKeyEvent *event, bool keyDown);
    // Sends the text, or the editor's when it is empty; nothing before the
    // first history page.
    void SendChatText(const QString &text);
    // The server's echo of an own message with a client key.
    void ConfirmSentMessage(const QString &roomKey, int unused, CHATMESSAGE *msg, const QString &senderKey);
    // The same reached through the owner's dispatch: the readers come from the
    // member list, not from the echo.
    BOOL IsPendingMessage(const QString &clientCounter, const QString &text) const override;
    void ConfirmSentMessage(CHATMESSAGE *message, const QString &readers) override;
    void SetRoomJoined(int joined) override { mRoomOneSent = joined; }
    void MarkOpenedByUser() override;
    void SetLiveChat(int live) override;
    // The editor's body as plain text.
    QString EditorText() const;

    // --- read marks, activation, flashing
    void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized) override;
    void StopFlash();
    const CChatVisibleItems &VisibleItems() const { return mVisibleItems; }

    // --- members, title, invitations
    // The keys of the rows' nodes joined by the separator (the first row's
    // key without one, so a first row without node leaves a leading separator).
    QString GetMemberKeys(const QString &separator) const;
    void RebindMembers() override;
    // The window's caption: the members' names (or the room's name) and the
    // chat suffix.
    QString MakeRoomTitle() const;
    // The talk list's title of the room: the names alone.
    QString MakeListTitle() const;
    void UpdateRoomPhotos();
    // A member's photo arrived: the lines the member wrote and the room's
    // photos show it.
    void OnUserPhotoChanged(const QString &userKey) override;
    void UpdateAlarmButton();
    LRESULT OnUserListClick(int x, int y);
    // Invites the people the drop carries.
    LRESULT OnDropUsers(const QMimeData *data);
    // Invites the users: a new group room from a one-to-one room, else into
    // this room within the room-size limit.
    void InviteUsers(const QStringList &userKeys);

    // --- bar commands, context menu, chat font
    LRESULT OnTabClick(WPARAM id, LPARAM value);
    LRESULT OnChatViewMenu(WPARAM which);
    LRESULT OnEditorReady();
    LRESULT OnChatItemClick(const COM_CONTROL::LINK *link);
    // Offers one file to the room.
    virtual void SendFile(const QString &path);
    // The captions of a file box (codes 100 to 600); 0 when a dialog was cancelled.
    LRESULT OnFileClick(int code, CHATITEM *item);
    LRESULT OnChatItemDblClk(const COM_CONTROL::FILEINFOBOX *box);
    // Offers the dropped files in drop order; 0 when none of them is a file.
    LRESULT OnDropFiles(const QList<QUrl> &urls);
    // Writes a received offer's box.
    void RevFileProc(std::unique_ptr<FILETRANSINFO> info, int position);

    // --- history paging
    void RequestHistory(const QString &time);
    LRESULT OnChatViewTop(WPARAM wParam);
    // The user reached the end of a transcript whose newest rows left
    // memory: they are read again from the last one held.
    LRESULT OnChatViewEnd();
    // The first-show requests (ROOMONE once, then a first page).
    void OnFirstShow();
    // No history request is out, and none is about to go: what the window
    // holds stays as it is until something comes or the user scrolls.
    bool HistoryQuiet() const { return mHistoryLoading == 0 && !m_bNextDue; }

    // --- IChatWindow
    QObject *GetObject() override { return this; }
    QString GetRoomKey() const override { return mRoomKey; }
    CListTalkBoxItem *GetRoomItem() const override { return m_room.Get(); }
    void BindRoom() override { m_room.Bind(mRoomKey); }
    void UnbindRoom() override { m_room.Unbind(); }
    void SetMaxNumber(int number) override { mMaxNumber = number; }
    void SetMinNumber(int number) override { mMinNumber = number; }
    void RefreshTitle() override;
    void SetAlarmState(BOOL on) override;
    void ShowWindow(int nCmdShow) override;
    void SetForegroundWindow() override;
    BOOL IsWindowVisible() const override { return isVisible() ? TRUE : FALSE; }
    int GetKeepHidden() const override { return mHiddenByClose; }
    void ResetFlash() override
    {
        mFlashCount = 0;
        mFlashStopped = 0;
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) override { return platform::MessageTarget::SetTimer(id, elapseMs); }
    QStringList GetMemberKeys() const override;
    BOOL IsMember(const QString &userKey) const override;
    void AddMember(const QString &userKey, const QString &name, const QString &userType) override;
    qsizetype AddMembers(const QVector<CHATMEMBER> &members, qsizetype unlisted) override;
    void RepaintMemberList() override { m_listUser->viewport()->update(); }
    void WriteMessage(TreeCtrlItem *sender, CHATMESSAGE *message, int position, const CHATALERT &alert) override;
    void MarkAllRead(int send) override;
    void SetReadMark(const ChatNumber &messageNumber, const QString &readerKey, qint64 time) override;
    QString GetLastMessageTime() const override;
    void OnCaptureView(const QByteArray &data, int size, int number, const QString &senderKey) override;
    void OnCaptureDraw(const QByteArray &data, const QString &senderKey, int value1, int value2) override;
    BOOL HasActiveTransfer() const override;
    BOOL HasPendingOffer() const override;
    void OnConnectionLost() override;
    void OnSignedIn() override;
    // Client keys of own messages typed while no connection was up (not sent
    // yet), and of those whose connection closed before their echo.
    const QList<int> &QueuedKeys() const { return mQueuedKeys; }
    const QList<int> &LostKeys() const { return mLostKeys; }

    // --- IChatReplyWindow
    void SetTypingStatus(const QString &roomKey, const QString &userKey, const QString &status,
                         const QString &userName) override;
    void RemoveMember(const QString &userKey) override;
    void AttachRoom() override;
    void RequestNewTalk(int messageCount, int lastNumber) override;
    void PostDestroy() override;
    int GetReady() const override { return mReady; }
    void SetReady(int ready) override { mReady = ready; }
    void WriteSystemMessage(const QString &text, qint64 time, int position) override;
    // A system line this window writes itself (a file not sent, a remote
    // control's word): it leaves memory with the rows around it and comes
    // back with them, and a reload keeps it.
    void WriteLocalLine(const QString &text, qint64 time);
    // Ends the loading picture; the number of history pages (the index of
    // the page an older answer fills).
    int StopLoading();
    bool BeginTalkPage(const CChatTalkPage &page, std::vector<CTalkSlot> &order) override;
    void EndTalkPage() override;
    // After an older page: the view stays on what it showed, and the
    // history's end gets its date line.
    void EndHistoryLoad(int position);
    // The date line above the room's first row, once it is held.
    void HeadTheHistory();
    // Also runs the offers that waited for the first history page.
    void SignalHistoryEvent();
    qint64 GetKeptTime() const override { return mRevFileTime; }
    void WriteFileItem(std::unique_ptr<FILETRANSINFO> info, int position, int noSend) override;
    void WriteRevFile(std::unique_ptr<FILETRANSINFO> info, int position) override;
    void UpdateFileProgress(std::unique_ptr<FILETRANSINFO> info) override;
    void OnFileFinish(const QString &number, int cloudDisk, std::optional<qint64> timeStamp) override;
    void OnFileWant(const QString &number, const QString &fileKey, const QString &result) override;
    void WriteRemoteSystem(const QString &myKey, const QString &otherKey, const QString &ip,
                           const QString &port) override;
    void OnRemoteResult(const QString &ip, const QString &port, const QString &myKey, const QString &otherKey,
                        const QString &remoteResult) override;
    void StartRemoteViewer(const QString &roomKey, const QString &myKey, const QString &otherKey) override;

    // --- window messages and timers
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // --- children (null before OnInitDialog)
    COM_CONTROL::CListUserBox *MemberList() const { return m_listUser; }
    COM_CONTROL::CQChatView *ChatView() const { return m_pChatView; }
    COM_CONTROL::CChatBuMenu *BuMenu() const { return m_pBuMenu; }
    COM_CONTROL::CSpitterControl_Chat *Splitter() const { return m_pSplitter; }
    COM_CONTROL::CQHtmlEdit *Editor() const { return m_pEditor; }
    // The member and long-message popups; null until first shown.
    COM_CONTROL::CPopChatUserList *MemberPopup() const { return m_pPopUserList; }
    COM_CONTROL::CPopMessageView *MessagePopup() const { return m_pPopMessageView; }
    COM_CONTROL::CPopUpCloudDisk *CloudDiskPopup() const { return m_pCloudDisk; }
    const std::vector<std::unique_ptr<CHATITEM>> &PendingItems() const { return mPendingItems; }
    const Lock &HistoryLock() const { return mLock; }
    CChatVncBlock &VncBlock() { return mVncBlock; }

    // --- members, with the system's names
    QString mRoomKey;
    CRoomRef m_room; // the room by key; its record is the room registry's
    qint64 mRevFileTime = 0;
    int mReady = 0;
    int mRoomOneSent = 0;
    // What the window holds of the room's history and what it asked for;
    // the paging state under the window's own names lives there.
    CHistoryPager m_pager;
    int &mHistoryLoading = m_pager.mHistoryLoading;
    int &mHistoryEnd = m_pager.mHistoryEnd;
    int &mMinNumber = m_pager.mMinNumber;
    int mHiddenByClose = 0;
    int mPlaceBesideMain = 0; // the opened-by-user flag: such a window opens beside the main panel
    CChatFlash m_flash;
    int &mFlashCount = m_flash.mFlashCount;
    int &mFlashStopped = m_flash.mFlashStopped;
    int mSentCount = 0;
    QList<int> mQueuedKeys;
    QList<int> mLostKeys;
    int mCatchUp = 0; // 1 while the catch-up asked for after a sign-in is out
    // The answer being written: what it answers, and the page its older rows fill.
    CTalkPlan m_answer;
    int m_nAnswerPage = 0;
    bool m_bNextDue = false; // the next request the rows held miss waits for its timer
    // The window's own lines that left memory, with the message numbers
    // they stood between (0: none), oldest first; bounded.
    struct CLeftLine
    {
        std::unique_ptr<CHATITEM> item;
        int before = 0;
        int after = 0;
    };
    std::vector<CLeftLine> m_arrLeftLines;
    static constexpr size_t kMostLeftLines = 200;
    // Own lines that left memory go back between their rows once both are held again.
    void KeepLeftLines(std::vector<std::unique_ptr<CHATITEM>> &items);
    void BringBackLines();
    // A history answer's rows are being written: the message sound waits
    // for the page's end and sounds once for it.
    bool mPageOpen = false;
    bool mPageSoundDue = false;
    int mSeenActive = 0;
    int mMaxNumber = 0;
    CChatTyping m_typing;
    int &mTyping = m_typing.mTyping;
    int &mJustSent = m_typing.mJustSent;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void OnPaint(QPainter &dc) override;

public slots:
    void reject() override;

private:
    void CloseRequest();
    // The capture window goes and comes back with its chat window.
    void HideCaptureWithChat();
    void ShowCaptureWithChat();
    void CreateChildren();
    void AddBarButtons();
    void PlaceBesideMain();
    // Stands the new window offset from the last open chat window, shown or
    // minimised (wrapped into the screen's available area); false when none is.
    bool CascadeFromLastOpen();
    // ROOMONE, with the room-joined flag set.
    void SendRoomOne();
    // ROOMONE alone, awaited as asked when it went out.
    void AskRoomOne();
    // ROOMONE when the members are missing, with its trace line.
    void AskForMembers();
    // False when nothing went out (no connection).
    bool SendXml(const QString &xml);
    BOOL IsConnected() const;
    BOOL HasItems() const;
    void StartFlash(const char *logLine);
    // A file box of the kind from the record, with its transfer (none
    // without a transfer factory).
    std::unique_ptr<CHATITEM> MakeFileBox(const FILETRANSINFO &info, int kind, const QString &host, int port);
    // Hands the box's file data to its transfer before a start.
    static void SyncTransferBox(CHATITEM *item);
    // Takes a changed name and path of a received file back from its transfer.
    static void TakeTransferBox(CHATITEM *item);
    void AcceptFile(CHATITEM *item);
    // Writes the offers that waited for the first history page.
    void WriteWaitingFileOffers();
    // Whether a live MFILERES answers an offer of this window (which it then
    // no longer waits for); its box alone may start a sending side.
    bool TakeOfferedFile(const FILETRANSINFO &info);
    // Offers the server has not answered and now never will (the connection
    // went, or the window goes): the transcript, else the talk list's line or
    // a notice, says they were not sent.
    void ReportUnsentOffers(bool closing);
    // Asks for a path to save a received box's file under; false when
    // cancelled or for an own box.
    bool ChooseSavePath(CHATITEM *item);
    // Opens the box's file when it is one the user chose or this client
    // wrote; a received box without one is fetched again into a chosen path.
    LRESULT OpenFileBox(CHATITEM *item);
    void SendFileStamped(CHATITEM *item, bool save);
    void RepaintTranscript();
    void StartLoadingPicture();
    // The not-ready path: only the talk list's line and flashing.
    void WriteNotReady(const CHATMESSAGE *msg, bool flash);
    // A numbered message the transcript holds already (written again, or
    // the stored row of an own item still unconfirmed, which it completes):
    // true when it was taken so and nothing is to be written.
    bool TakenAsHeld(const TreeCtrlItem *sender, CHATMESSAGE *msg, int position, bool bOwn);
    std::unique_ptr<CHATITEM> MakeMessageItem(const TreeCtrlItem *sender, const CHATMESSAGE *msg) const;
    // inside: the index of the live region the item goes to before the items
    // there, or -1 for the position's own place.
    void PlaceOwnItem(std::unique_ptr<CHATITEM> item, const CHATMESSAGE *msg, int position, int inside);
    // The item as the transcript holds it; null while there is no transcript
    // (the window keeps it until there is) or when the transcript refused it.
    CHATITEM *PlaceItem(std::unique_ptr<CHATITEM> item, int position, int inside);
    void UpdateTalkLine(const CHATMESSAGE *msg, const QString &listTime, int position);
    static std::unique_ptr<CHATITEM> MakeDateLine(qint64 time);
    void AddSeparator(qint64 time, int position);
    // Whether an item written at the position scrolls to the end.
    int ScrollOf(int position) const;
    // Whether a file box written now scrolls to the end.
    int BoxScroll() const;
    // Order of the live region (ChatDlgOrder.cpp). Where a row of that
    // number (0 for a member's line) and time goes: before own messages still
    // waiting, and, when stored (a row of the server), before the rows the
    // server's order puts after it.
    // Anywhere: among the history pages too, for a row of a history answer.
    int LivePlace(int number, qint64 time, bool stored, bool anywhere = false) const;
    // The same when it lies before an item shown; -1 for the end.
    int InnerLivePlace(int number, qint64 time, bool stored, bool anywhere = false) const;
    // Puts the item in the live region at index, with the date lines where
    // the day changes above and below it.
    CHATITEM *PlaceInside(std::unique_ptr<CHATITEM> item, int index);
    // A system line placed at the position (by its time in the live region).
    void PlaceLine(const QString &text, qint64 time, int position, bool local);
    // Moves an own message the server just numbered among the stored rows.
    void PlaceConfirmed(CHATITEM *item);
    bool HoldsSystemLine(const QString &text, qint64 time) const;
    QString OwnKey() const;
    // The user's cached photo, or empty for the default picture.
    static QString UserPhotoPath(const QString &userKey);
    static QString MemberPhotoPath(const COM_CONTROL::CListUserBox::USERITEM *entry);
    void RenewListTitle();
    // Sending
    bool IsWatchedInput(const QObject *watched) const;
    bool IsInWindow(const QObject *watched) const;
    void InsertQuickText(int digit);
    void UpdateTyping();
    void SendTyping(const QString &status);
    void FillSendMessage(CHATMESSAGE &msg, const QString &text) const;
    void RemoveFailedItem(CHATITEM *item);
    // Reconnection: the own item a row of the server settles, the end of the
    // catch-up, and the waiting own item of a client key.
    CHATITEM *FindUnconfirmedOwnItem(const CHATMESSAGE *msg) const;
    void ConfirmItem(CHATITEM *item, CHATMESSAGE *msg, bool liveEcho);
    void SettleLostItems();
    // The catch-up after a sign-in has read all there is: what it did not
    // bring was not stored.
    void SettleIfCaughtUp();
    CHATITEM *WaitingItemOf(int clientKey) const;
    void SendQueuedItems();
    // History paging (ChatDlgHistory.cpp). The message rows the transcript
    // holds, by number, as the pager takes them.
    CHistoryPager::HeldRows Held() const;
    // Sends the request and has the window wait for it; false when it could
    // not go out.
    bool SendPageAsk(const CTalkAsk &ask);
    // The next request the rows held still miss, now or when the pager lets it.
    void AskNext();
    // The wait for answers follows the requests out.
    void FollowHistoryWait();
    // Shows the server's rows anew: the numbers it gives are no longer those
    // the window holds.
    void ReloadFromServer();
    // The end of a history answer's rows: the sound they held back plays.
    void EndPage();
    // Rows far from the view leave memory once the transcript holds more
    // than its bound (see CChatViewModel::TrimToBound).
    void TrimTranscript();
    void PlayMessageSound();
    // The newest message held with no row missing before it.
    const CHATITEM *LastSettledItem() const;
    // Read marks and activation
    void OnFlashTimer();
    void OnActiveTimer();
    void OnEditorEnableTimer();
    void ReportActive(const char *active);
    BOOL MayReport() const;
    BOOL IsMinimisedView() const;
    void MarkRoomRead();
    void OnItemVisible(COM_CONTROL::ChatItemId id);
    // Members and commands
    // A row of the member, where it has one to be shown by (a visitor's node
    // is made here); a visitor's row goes into `visitors` too.
    void AddMemberRow(const CHATMEMBER &member, QVector<CHATMEMBER> &visitors);
    // The keys and the names' title of the rows as they are now.
    void RenewMemberKeys();
    // The rows changed: the keys, the names' title, the talk list's line and
    // the strip's count of members left out, once for all.
    void MembersChanged();
    // The names of the rows joined, cut to a window title's length.
    QString JoinMemberNames() const;
    // The room record becomes a visitors' room (amber line, the last visitor's
    // name and picture).
    void MarkVisitorRoom(const QVector<CHATMEMBER> &visitors);
    void ChooseFiles();
    // The transcript menu's cloud disk: the popup with the user's cloud-disk
    // list, shown at the pointer.
    void ShowCloudDisk();
    void ChooseChatFont();
    void OfferRemoteControl();
    ICaptureWindow *CaptureWindow();
    void WriteCaptureSystem(const QString &senderName);
    LRESULT OnCaptureClick(int code);
    // Remote control: the offer's answer, the sharing side's start and the
    // remote-control program's messages (1224, 1225, 1227, 1228).
    LRESULT OnRemoteClick(int code, CHATITEM *item);
    void StartRemoteServer(const QString &ip, const QString &port);
    BOOL StartRemoteConnect();
    LRESULT OnRemoteMessage(UINT msg, WPARAM wParam);
    void OnRemoteReady();
    void OnRemoteConnect();
    void OnRemoteStop();
    void ShowRemotePrompt();
    void NotifyRemoteMissing();
    void LeaveRoom();
    void ApplyChatFont();

    COM_CONTROL::CListUserBox *m_listUser = nullptr; // owned by the client area
    // What the rows make, kept as they change: each message of the room
    // looks at them, and must not pay for the size of the list.
    QSet<QString> m_setMemberKeys; // the keys of the rows' nodes
    QString m_strMemberTitle;      // the names, as a title keeps them
    // Members the room has that the strip does not list (kMaxShownRoomMembers).
    qsizetype m_nMoreMembers = 0;
    COM_CONTROL::CQChatView *m_pChatView = nullptr; // owned by the client area
    COM_CONTROL::CChatBuMenu *m_pBuMenu = nullptr;  // owned by the client area
    COM_CONTROL::CSpitterControl_Chat *m_pSplitter = nullptr;
    COM_CONTROL::CQHtmlEdit *m_pEditor = nullptr;
    // Child windows: they go with this one.
    COM_CONTROL::CPopChatUserList *m_pPopUserList = nullptr;
    COM_CONTROL::CPopMessageView *m_pPopMessageView = nullptr;
    COM_CONTROL::CPopUpCloudDisk *m_pCloudDisk = nullptr; // made on first use
    std::vector<std::unique_ptr<CHATITEM>> mPendingItems; // until the transcript takes them
    CChatVisibleItems mVisibleItems;                      // reported by painting, each once
    Lock mLock;
    CChatVncBlock mVncBlock; // for the remote-control programs
    COM_CONTROL::CSimpleTreeDropT m_dropTarget{this};
    // Shared captures: the room's capture window (a child, made on first
    // need) and the senders whose capture offers wait for the first page.
    ICaptureWindow *m_pCaptureView = nullptr;
    bool m_bCaptureHiddenWithChat = false; // a close of this window hid it
    QStringList m_arrWaitingCaptureOffers;
    // Remote control: the last exchange's address and other side, the
    // connect runs since the last answer, the stop prompt, the offers that
    // wait for the first page (they go with the window) and whether this
    // window asked for an exchange that has had no answer yet.
    struct CRemoteOffer
    {
        QString myKey, otherKey, ip, port;
    };
    QString mRemoteIP;
    QString mRemotePort;
    QString mPeerKey;
    int mRemoteConnectCount = 0;
    QPointer<CDlgRemote> m_pRemoteDlg;
    QList<CRemoteOffer> m_arrWaitingRemoteOffers;
    bool m_bRemoteRequested = false;
    // This window accepted an offer to view mPeerKey's screen and waits for
    // the sharing side's start; only that start runs the viewer, once.
    bool m_bViewerAccepted = false;
    // Files this window offered in this run that have no box yet, as its
    // MFILEREQ named them: only the boxes written from them ever read a local
    // file and send it.
    struct COfferedFile
    {
        QString path, name, size;
    };
    QList<COfferedFile> m_arrOfferedFiles;
    // Offers that came before the first history page, written once it is
    // in unless the page brought their boxes itself.
    std::vector<std::unique_ptr<FILETRANSINFO>> m_arrWaitingFileOffers;
    bool m_bInited = false;
    int m_nStripHeight = kInitialStripHeight;
    int m_nEditorHeight = kInitialEditorHeight;
};

} // namespace DLG_UI
