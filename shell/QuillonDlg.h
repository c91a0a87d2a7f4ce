// The owner window: holds the login window and the main panel, the one messenger
// connection (g_pMessengerSocket) and its life cycle, and turns every received
// document into its action.
#pragma once

#include "controls/QevDialog.h"
#include "core/MessengerConnection.h"
#include "core/PanelHost.h"
#include "core/TurnBatch.h"
#include "core/WindowPosition.h"
#include "platform/DeviceInventory.h"
#include "platform/Message.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlRequestSink.h"
#include "shell/AlarmArrivals.h"
#include "shell/GuestArrivals.h"
#include "shell/MessengerIdBlock.h"
#include "shell/TaskbarNotifier.h"
#include "shell/UserArrivals.h"
#include "transport/TcpSocketEx.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The reconnection's waits: doubling from the first to the limit, each less a
// random part. A session that ends sooner than the healthy time after its
// sign-in counts as a failed attempt; one that lasted is taken up at once.
struct CReconnectTimes
{
    static constexpr UINT kFirstRetryMs = 1000;        // first connect retry after a failure
    static constexpr UINT kRetryLimitMs = 30000;       // longest wait between connect retries
    static constexpr qint64 kHealthySessionMs = 30000; // a shorter session counts as a failure

    UINT m_nFirstRetryMs = kFirstRetryMs;
    UINT m_nRetryLimitMs = kRetryLimitMs;
    qint64 m_nHealthySessionMs = kHealthySessionMs;
};

class CXmlWork;
class IChatWindow;

namespace DLG_UI {
class CDlgChatHistory;
class CDlgConfig;
class CDlgGusetList;
class CDlgLogin;
class CDlgMain;
class CLockMessDlg;
} // namespace DLG_UI
class CAlarmCheck;
struct NOTICEINFO;
namespace COM_CONTROL {
class CTaskbarNotifier;
class CListTalkBox;
class CBmpMenuButton;
class CTrayIcon;
} // namespace COM_CONTROL

constexpr UINT UWM_SHOW_MAINWINDOW = 1124;
constexpr UINT UWM_TRAY_NOTIFY = 1029;

class CQuillonDlg : public DLG_UI::CQevDialog,
                    public IOwnerWindow,
                    public IReplyHost,
                    public IPlacedWindow,
                    public IUserArrivalsOwner,
                    public IAlarmArrivalsOwner,
                    public IGuestArrivalsOwner
{
    Q_OBJECT
public:
    // Owner timers.
    static constexpr UINT_PTR kTimerTick = 3;        // 1 s tick
    static constexpr UINT_PTR kTimerSilentLogin = 4; // silent re-login time-out
    static constexpr UINT_PTR kTimerReAlarm = 100;   // repeat reminder of unread items
    static constexpr UINT_PTR kTimerTimeCard = 1200; // time-card request
    static constexpr UINT_PTR kTimerConnectRetry = 2000;
    static constexpr UINT kSilentLoginLimitMs = 300000; // silent re-login must answer within this

    // Asks the user; the answer of the skinned message box (IDYES/IDOK ...). Tests
    // replace it so that nothing modal waits for a hand.
    using MessageBoxFn = std::function<int(const QString &text, const QString &caption, UINT type)>;
    static void SetMessageBoxFunction(MessageBoxFn fn);
    static int MessageBox(const QString &text, const QString &caption, UINT type = 0);
    static bool HasMessageBoxFunction();

    CQuillonDlg();
    ~CQuillonDlg() override;

    // Set-up before the window is first shown (also when called earlier;
    // it runs once): caption buttons, login window, shared block; runs the
    // login window's own set-up (which may log in at once).
    BOOL OnInitDialog() override;
    // Closing, Escape and the caption's close button only hide the window.
    void reject() override;

    int LoginProc(int relogin) override;
    void Logout(int sendLogout);
    void OnClose_proc();
    void RelayoutChildren();
    // Also tells the user when the server description asked for a plain
    // connection to a server that was reached with TLS before (TLS is kept).
    void SetSsl(bool ssl);

    // Drains the received queue and acts on every record, a bounded time per
    // turn of the event loop; nothing while the trees of a new user list are
    // being filled (the records wait in order until they are whole).
    LRESULT OnSockRev();
    // Parses one received text as the dispatch does (also for tests), this
    // window the owner the receivers act through on its records; utf8, when
    // given, the bytes it was read from, for the file log.
    void HandleReceivedText(const QString &text, QByteArrayView utf8 = {});
    // A capture ("<JPG") or drawing ("<GRA") frame to its room's window; others dropped.
    static void HandleRawFrame(const COM_SOCKET::SData &data);
    void OnUserListReady(const QString &listText) override;
    // The trees of the user list are whole: the rest of the list's handling
    // (the sign-in requests, the cache, the panel shown), then what was received meanwhile.
    void OnTreesBuilt();
    void SendSignInRequests(const QString &listText);

    // A chat request handed over by a later instance; acted on only while
    // signed in to the same server as the same user. Always FALSE.
    BOOL OnCopyData(const QString &text);
    // Opens a chat with the users ("|" between ids in idList, one by one in ids).
    void OpenChatWithUsers(const QString &idList, const QStringList &ids);
    // Hand-overs acted on so far.
    int GetHandOverCount() const { return m_nHandOvers; }

    // Where the device inventory looks for disks (tests give a fake tree).
    static void SetDeviceRoots(const platform::CDeviceRoots &roots);

    DLG_UI::CDlgLogin *GetLoginDlg() const { return m_pDlgLogin; }
    DLG_UI::CDlgMain *GetMainPanel() const { return m_pMainPanel; }
    // The talk list in the main panel's talk tab; null without a panel.
    COM_CONTROL::CListTalkBox *GetTalkList() const { return m_pTalkList; }
    // Connection attempts made so far (each makes a new connection).
    int GetConnectAttempts() const { return m_nConnectAttempts; }
    // 1 from a completed sign-in (LOGIN or RELOGIN answer) until its connection closes.
    int IsSessionUp() const { return m_bSessionUp; }
    // The wait before connect retry number step (0 for the first): doubling
    // from the first wait up to the limit (one second and thirty), less a
    // random part of up to a quarter (random in [0, 1)), so that many clients
    // do not retry in step.
    static UINT RetryDelayMs(int step, double random);
    // The waits of every owner window from now on (tests shorten them).
    static void SetReconnectTimes(const CReconnectTimes &times);
    int IsLoginSent() const { return m_bLoginSent; }
    int GetRoomListFlag() const { return m_bRoomList; }
    CMessengerIdBlock &IdBlock() { return m_idBlock; }
    // Own presence status: the one signal of the signed-in state.
    static int GetStatus();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    // IReplyHost: the protocol's room, tree and memo replies reach the main
    // panel and its talk list through here; without a panel they change nothing.
    void AppendTalkItem(CListTalkBoxItem *item) override;
    void RebuildTalkList(int keepOrder) override;
    void InvalidateTalkList() override;
    QString GetRoomListStamp() const override { return m_strRoomListStamp; }
    void SetRoomListStamp(const QString &stamp) override { m_strRoomListStamp = stamp; }
    QString LoadUserPhoto(const QString &userKey, TreeCtrlItem *node) override;
    void InsertTreeItem(TreeCtrlItem *node, TreeCtrlItem *parent) override;
    void DeleteTreeItem(TreeCtrlItem *node) override;
    void InvalidateTree() override;
    void KillLiveTimer() override;
    void OpenMemoRead(const MEMOINFO &memo, int show) override;
    void ShowMessageBox(const QString &text) override;

    // IPlacedWindow: the window's place on the screen, kept between runs.
    QRect GetWindowRect() const override { return geometry(); }
    void MoveWindow(const QRect &rect, BOOL repaint) override;
    // Idle check, lock and unlock (QuillonDlgTimer.cpp).
    void CheckIdle();
    void LockScreen();
    void UnlockAndShow();
    // Without a tray (closing, the lock; QuillonDlgSight.cpp): minimised where
    // the desktop minimises, else hidden (told once when tellHidden).
    void TakeOutOfSight(bool tellHidden);
    // Shown on screen, not minimised away: exposed.
    bool IsInSight() const;
    // How long after asking to minimise the owner looks whether the desktop
    // did (0: the usual wait); for every owner from now on.
    static void SetMinimiseCheckMs(int ms);
    // Those looks made so far.
    int GetMinimiseChecks() const { return m_nMinimiseChecks; }
    // A restore of the owner while locked (from the taskbar, or the desktop
    // taking a minimise back): the unlock window, never a request loop.
    void OnRestoredWhileLocked();
    // The server's answer to the unlock password (RESULT).
    void OnPasswordAnswer(int result);
    DLG_UI::CLockMessDlg *GetLockDlg() const { return m_pLockDlg; }
    // The main panel's status button; null without a panel.
    COM_CONTROL::CBmpMenuButton *GetStatusButton() const;
    // Ticks of timer 3 that went to the queued groupware notices.
    int GetPendingAlarmRuns() const { return m_nPendingAlarmRuns; }

    // Slide-in notices, unread counts and the unread reminder (QuillonDlgNotice.cpp).
    // The owner's own notifier (log-on and log-off notices, reminders).
    COM_CONTROL::CTaskbarNotifier *GetNotifier() const { return m_pNotifier.get(); }
    // The newest item notice; null once it has closed.
    COM_CONTROL::CTaskbarNotifier *GetLatestNoticeWnd() const { return m_pLatestNotice; }
    void ShowPendingAlarms();
    void StoreUnreadCounts(int kind, const QString &count);
    void ShowNoticePopup(const NOTICEINFO &notice);
    LRESULT OnNotifierClick(WPARAM wParam, LPARAM lParam);
    // One run of the unread reminder; timer 100 starts the next.
    void RunAlarmCheck();
    CAlarmCheck *GetAlarmCheck() const { return m_pAlarmCheck; }
    // Groupware pages and the time card (QuillonDlgWeb.cpp).
    void OpenGroupwarePage(const QString &key, int kind, const QString &param, const QString &param2);
    // "&pkey=" and the chosen users' keys: appended to the next mail-writing or SMS page.
    void SetWebLoginParameter(const QString &param) override { m_strWebLoginParam = param; }
    QString GetWebLoginParameter() const override { return m_strWebLoginParam; }
    // Work start and end of the day as the time card reports them ("08:30"), or empty.
    QString GetWorkStart() const { return m_strWorkStart; }
    QString GetWorkEnd() const { return m_strWorkEnd; }
    // Time-card exchanges still running on their worker.
    int GetPunchesRunning() const { return m_nPunchesRunning; }
    // The language key of the box a punch answer shows (checkType 0 punch-in
    // with a report, or a punch-out); empty for none.
    static QString PunchAnswerKey(bool punchIn, const QString &answer);
    // "0830" as "08:30"; three digits read as a leading zero dropped.
    static QString WorkTimeText(const QString &hhmm);
    // The interval timer 100 was last started with; 0 while it is stopped.
    UINT GetReAlarmMs() const { return m_nReAlarmMs; }

    // Tray icon, menus and their commands (QuillonDlgMenu.cpp).
    void CreateTrayIcon();
    COM_CONTROL::CTrayIcon *GetTrayIcon() const { return m_pTrayIcon; }
    // Whether the icon is in a notification area (else the taskbar keeps the window).
    bool IsTrayShown() const;
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnMenuButton() override;
    // A menu command; FALSE when the owner has no handler for it.
    BOOL OnCommand(UINT id);
    void OnMenuLogOut();
    // Mode kPostitPlain starts the post-it program without arguments, any other with "/new".
    static constexpr int kPostitPlain = -1;
    void RunPostit(int mode);
    void RunWebDrive();
    // Update checks finished since the window was made, and the newer version
    // the last one found (empty when none).
    int GetUpdateChecks() const { return m_nUpdateChecks; }
    QString GetOfferedVersion() const { return m_strOfferedVersion; }
    // The result the owner dialog ended with; -1 while it runs.
    int GetEndResult() const { return m_nEndResult; }

    // The settings window (QuillonDlgMenu.cpp): a new one in place of any
    // earlier one; kept until the next opening or the owner's shutdown.
    void OpenConfig();
    DLG_UI::CDlgConfig *GetConfigDlg() const { return m_pConfigDlg.get(); }
    // Runs the repeat reminder (timer 100) on this interval from now.
    void ArmReAlarm(UINT ms);
    // Windows always on top follow the setting at every activation.
    void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized) override;
    // Stands the window on top or not as the settings say; a shown window is
    // shown again whole, since a change of flags hides it.
    void ApplyKeepOnTop();

    // The waiting visitors beside the window (QuillonDlgGuest.cpp): made on the
    // first list, refilled and shown on every one; null before.
    void ShowGuestList(const QStringList &guests);
    DLG_UI::CDlgGusetList *GetGuestList() const { return m_pGuestList; }

    // The archive browser (QuillonDlgHistory.cpp): at most one; opening
    // another deletes the previous one. Names and keys each end in ",".
    void OpenChatHistory(const QString &names, const QString &keys) override;
    void OnMenuChatLog();
    DLG_UI::CDlgChatHistory *GetChatHistory() const { return m_pChatHistory.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Windows that stick to the owner follow it.
    void moveEvent(QMoveEvent *event) override;
    void OnPaint(QPainter &dc) override;

private:
    LRESULT OnSockConnect();
    LRESULT OnSockEstableish();
    LRESULT OnSockNotConnect();
    LRESULT OnSockClose();
    LRESULT OnCertVerify(COM_SOCKET::SSLCERTINFO *pInfo);
    int SendXml(const QString &xml);
    QString BuildLogin(const QString &mode);
    void DeleteConnection();
    void SetSessionUp(bool up);
    // The session is up and has lasted the healthy time since its sign-in.
    bool SessionLasted() const;
    // The status button and the tray tell whether a connection is up.
    void ShowConnectionState();
    void ScheduleRetry();
    void LoadTrustedCertificates();

    // The receivers' owner: what the window does once a record is applied
    // (QuillonDlgRev.cpp, but where another file is named).
    void OnLoginAnswer(const CLoginAnswer &answer) override;
    // The device and security-card inquiry (QuillonDlgDevice.cpp).
    void OnLoginReq(const CLoginReq &inquiry) override;
    void OnReLoginAnswer(const CReLogin &answer) override;
    void OnUserListPage(const CUserListPage &page) override;
    void OnUserStatus(const CUserStatus &status) override;
    void OnLogOnOff(const CUserLogOnOff &change) override;
    void OnPassword(const CUserPassword &answer) override;
    void OnWebAutoLogin(const CUserWebAutoLogin &key) override;
    void OnClose(const CUserClose &close) override;
    void OnNotices(const CAlarmNotices &notices) override;
    void OnSipCall(const CSipCall &call) override;
    void OnSipAnswer(const CSipAnswer &answer) override;
    void OnRunResource(const CRunResource &run) override;
    // The waiting visitors (QuillonDlgGuest.cpp).
    void OnGuestList(const CGuestList &list) override;

    // The sign-in's steps after the user's settings were read.
    void ContinueLoginAnswer(bool silent);
    // Dump upload and update check after a sign-in (QuillonDlgUpdate.cpp).
    void RunSignInChecks();
    void OnUpdateInfo();
    // Asks for the user list when none arrived since the last LOGIN answer.
    void RequestUserListIfMissing();
    // After a re-login: the open windows and the talk list ask what they missed.
    void CatchUpRooms();
    void OnRoomListDone();
    // Sends ROOMONE for the window's room and marks the window as joined.
    int SendRoomOne(IChatWindow *window, const QString &roomKey);
    void SetTabMenuCounts();
    void RebindChatWindows();
    void PublishIdBlock();
    void CreateMainPanel();
    void DeleteMainPanel();
    void CreateNotifiers();
    void ShowLogOnOffNotice(const QString &userKey, bool on);
    void OnAlarmCheckDone();
    void PunchTimeCard(int kind, const QString &move, const QString &mode, int checkType);
    void OnPunchDone(int kind, bool reached, const QString &answer, const QString &workTimeXml);
    void OnTick();
    void WatchLockedRestore();
    void HideOutOfReach(bool tellHidden);
    // Drops a minimise still being checked: the owner is to be seen.
    void KeepInSight();
    void ShowOwner();
    QList<QWidget *> SessionWindowsInSight() const;
    void HideSessionWindows(const QList<QWidget *> &windows);
    void ShowSessionWindows();
    // At log-out: every window of the session that outlives the main panel and
    // the chat and memo read windows closes.
    void CloseSessionWindows();
    void HideNotices();
    void RunSibling(const QString &program, const QStringList &arguments);
    void SendWebAutoLogin(int kind);
    void EndDialog(int result);

    DLG_UI::CDlgLogin *m_pDlgLogin = nullptr;
    DLG_UI::CDlgMain *m_pMainPanel = nullptr;         // child widget; also g_MainData.m_pMainDlg
    COM_CONTROL::CListTalkBox *m_pTalkList = nullptr; // in the panel's talk tab; also g_MainData.m_pTalkList
    QString m_strRoomListStamp;                       // highest room STATUSTIME of this sign-in
    COM_SOCKET::CTrustedCertList m_trusted;
    CXmlRequestSink m_requestSink;
    CMessengerIdBlock m_idBlock;
    int m_bSsl = 0;
    int m_bLoginSent = 0;
    // A full sign-in waits for the user's settings: a silent login answered
    // meanwhile goes on as that full sign-in, whose panel is yet to be made.
    bool m_bFullSignInWaiting = false;
    int m_bRoomList = 0;
    int m_bUserListReceived = 0; // a user list arrived since the last LOGIN answer
    // A user list's trees are being filled; its text, for the cache, waits with them.
    bool m_bTreesPending = false;
    QString m_strPendingListText;
    // The connection closed while records it had received still waited.
    bool m_bCloseWaiting = false;
    // The turn of the event loop that handles received records, since its
    // first record, and whether it has spent its time on them.
    QElapsedTimer m_drainTurn;
    bool m_bDrainTurnOpen = false;
    // Open while a turn's records are handled: the windows they write to
    // catch up with them once, at the turn's end (the socket hands the
    // records of one read over one by one).
    std::unique_ptr<CTurnBatch> m_pDrainBatch;
    bool m_bDrainDeferred = false;
    int m_nRetryRelogin = 0;
    int m_nRetryStep = 0; // failed attempts and short sessions since a session lasted (or a logout)
    int m_bSessionUp = 0;
    QElapsedTimer m_sessionClock;                        // since the session's sign-in
    std::unique_ptr<IMessengerConnection> m_pConnection; // the connection as the windows see it
    int m_nHandOvers = 0;
    int m_nConnectAttempts = 0;                 // relogin value of the connection that failed
    DLG_UI::CLockMessDlg *m_pLockDlg = nullptr; // the unlock window while it runs
    QList<QPointer<QWidget>> m_arrLockHidden;   // windows the lock hid, shown by the unlock
    int m_nMinimiseRequest = 0;                 // the latest minimise asked, for its check
    bool m_bMinimiseAsked = false;              // a minimise asked and not checked yet
    bool m_bMinimiseSeen = false;               // the window left the screen since the minimise was asked
    int m_nMinimiseChecks = 0;
    QObject *m_pMinimiseSeenFilter = nullptr;      // a child object: notes the window leaving the screen
    bool m_bNoMinimising = false;                  // the desktop was seen to leave a minimised window up
    bool m_bRestorePending = false;                // a restore while locked waits for its turn
    COM_CONTROL::CTrayIcon *m_pTrayIcon = nullptr; // a child object: goes with the window
    int m_nPendingAlarmRuns = 0;
    std::unique_ptr<COM_CONTROL::CTaskbarNotifier> m_pNotifier;
    QPointer<COM_CONTROL::CTaskbarNotifier> m_pLatestNotice;
    QList<QPointer<COM_CONTROL::CTaskbarNotifier>> m_arrNoticeWnds; // item notices still on screen
    CAlarmCheck *m_pAlarmCheck = nullptr;                           // a child object: goes with the window
    UINT m_nReAlarmMs = 0;
    QString m_strWebLoginParam;
    QString m_strWorkStart;
    QString m_strWorkEnd;
    int m_nPunchesRunning = 0;
    int m_nEndResult = -1;
    int m_nUpdateChecks = 0;
    QString m_strOfferedVersion;
    DLG_UI::CDlgGusetList *m_pGuestList = nullptr;           // a child window: goes with the owner
    std::unique_ptr<DLG_UI::CDlgChatHistory> m_pChatHistory; // a window of its own on the desktop
    std::unique_ptr<DLG_UI::CDlgConfig> m_pConfigDlg;        // a window of its own
};
