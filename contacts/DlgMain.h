// The signed-in main panel inside the owner window: own name and nickname,
// groupware bar, search box, the tab strip with the trees and the talk list,
// the main-menu strip, the keep-alive heartbeat and the chats opened from the
// organisation tree.
#pragma once

#include "controls/TabWindows.h"
#include "core/PanelHost.h"
#include "platform/Message.h"
#include "protocol/UserReplyHost.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class CListTalkBoxItem;
class TreeCtrlItem;

namespace COM_CONTROL {
class CTreeBuild;
class CListTalkBox;
class CSimpleTreeCtrl;
class CTabMenu;
class CTabMainMenu;
class CSearchEdit;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgFavSet;
class CDlgFolderCreate;
class CDlgUserInfo;

class CDlgMain : public QWidget, public platform::MessageTarget, public IMainPanel, public IUserReplyHost
{
    Q_OBJECT
public:
    // Timer ids, as the system numbers them.
    static constexpr UINT_PTR TIMER_LIVE = 1;         // sends ALARM LIVE
    static constexpr UINT_PTR TIMER_LIVE_TIMEOUT = 2; // no LIVE answer in time
    // Keep-alive requests left unanswered after which bytes that keep coming no
    // longer hold off signing in again, unless they are of a frame still
    // arriving: a connection whose server stopped answering but still passes a
    // colleague's messages is noticed within a round and a reply time-out of
    // the first request that went unanswered.
    static constexpr int kLiveRoundsUnansweredMax = 2;

    // Control ids, as the system numbers them.
    enum {
        IDC_TALK_LIST = 1001,
        IDC_TREE_ORG = 1002,
        IDC_TREE_FAV = 1003,
        IDC_STATUS_BUTTON = 1017,
        IDC_TAB_WINDOWS = 223,
        IDC_TAB_MAINMENU = 224,
        IDC_SEARCH_EDIT = 623,
        IDC_TAB_MENU = 724,
        IDC_NICK_EDIT = 987,
        IDC_GROUPWARE_VIEW = 7777,
    };

    // Menu commands the panel carries, as the system numbers them.
    enum {
        ID_FAVORITE_ADD = 41116,
        ID_FAVORITE_DELETE = 41117,
        ID_FAVORITES_EDITOR = 32904,
        ID_FOLDER_CREATE = 41119,
        ID_FOLDER_RENAME = 41120,
        ID_TALK_LOG = 41147,
        ID_MENU_USERINFO = 32896,
    };

    // Menu commands of the context menus (DlgMainMenus.cpp, DlgMainCommands.cpp),
    // as the system numbers them.
    enum {
        ID_GROUP_TALK = 41111,
        ID_GROUP_MEMO = 41112,
        ID_GROUP_MAIL = 41113,
        ID_GROUP_SMS = 41115,
        ID_USER_SEARCH = 41118,
        ID_TALK = 41122,
        ID_MEMO = 41125,
        ID_MAIL = 41126,
        ID_SMS = 41128,
        ID_REMOTE = 41129,
        ID_VIEW_NAME_NICK = 41130,
        ID_VIEW_NAME_TITLE = 41131,
        ID_VIEW_NAME_TITLE_NICK = 41132,
        ID_VIEW_NAME_EXE_TITLE = 41134,
        ID_VIEW_NAME_EXE = 41135,
        ID_VIEW_NAME = 41136,
        ID_VIEW_NAME_POS = 41137,
        ID_VIEW_POS_TITLE = 41138,
        ID_SORT_POSITION = 41139,
        ID_SORT_NAME = 41140,
        ID_SORT_READING = 41141,
        ID_LOGIN_STAFF = 41142,
        ID_MEMO_LOG = 41148,
        ID_TODO_LOG = 41149,
        ID_TODO_SEND = 32809,
        ID_ROOM_ALLREAD = 32899,
        ID_ROOM_OUT = 32900,
        ID_VOICE_TALK = 32903,
        ID_VIDEO_TALK = 32906,
        ID_ROOM_NAME = 32908,
    };
    // The main-menu strip's commands, as the system numbers them.
    enum {
        ID_STRIP_GROUPWARE = 1280,
        ID_STRIP_WEBDISK = 1281,
        ID_STRIP_POSTIT = 1282,
        ID_STRIP_GUEST = 1285,
        ID_STRIP_SMS = 1287,
        ID_STRIP_TALK_HISTORY = 1288,
        ID_STRIP_FAX = 1289,
        ID_STRIP_TIMECARD_IN = 1290,
        ID_STRIP_TIMECARD_OUT = 1291,
    };

    // Finds the user's one-to-one room in the talk list; null when none.
    using FindRoomFn = std::function<CListTalkBoxItem *(const QString &userKey)>;
    // Whether the messenger connection exists.
    using HasConnectionFn = std::function<bool()>;
    // Runs the folder-name dialog modally and answers how it ended.
    using RunFolderDialogFn = std::function<int(CDlgFolderCreate &dialog)>;

    // Builds the whole panel from the settings and the server description
    // (the dialog's initialisation); the heartbeat starts at once.
    CDlgMain(IOwnerWindow *owner, QWidget *parent = nullptr);
    ~CDlgMain() override;

    // Rebuilds both trees; an empty filter takes the search box's text. A
    // filling in slices still running gives way to this one.
    void BuildTrees(const QString &filter);
    // Rebuilds both trees with the search box's text a slice at a time, one
    // slice per turn of the event loop; TreesBuilt follows once they are
    // whole. The registries changing meanwhile (nodes added or taken out)
    // starts the filling again.
    void BuildTreesInSlices();
    BOOL IsBuildingTrees() const override { return m_pBuild ? TRUE : FALSE; }
    // The most rows one slice inserts, whatever time it has left.
    void SetBuildSliceRows(int rows) { m_nBuildSliceRows = rows; }

    // Puts the talk list in the talk tab's place (it replaces the placeholder)
    // and names the lookup double clicks use to find a one-to-one room.
    void SetTalkList(QWidget *list, FindRoomFn findOneToOneRoom);
    void SetConnectionCheck(HasConnectionFn hasConnection) { m_fnHasConnection = std::move(hasConnection); }
    void SetFolderDialogRunner(RunFolderDialogFn run) { m_fnRunFolderDialog = std::move(run); }

    // --- favourites and folders (DlgMainFavourites.cpp)
    // Copies the node (a group with everything below it) under the favourites
    // parent, into the favourites tree with favtab 1, else the organisation
    // tree, and registers the copies.
    void CopyToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent) override;
    // Adds the visible tree's selected organisation nodes to the favourites.
    void OnAddFavorite();
    // Takes the visible tree's selected nodes out of the favourites.
    void OnDeleteFavorite();
    // Opens a new favourites editor in place of the one opened before.
    void OnFavouritesEditor();
    // A node the editor added (its key and kind, 0 a group) shows under the
    // group with parentKey at once; the server's list confirms it later.
    void ShowAddedFavourite(const QString &key, int kind, const QString &parentKey);
    // A node the editor removed (its key and kind) leaves the group with
    // parentKey below the favourites root at once, with all below it.
    void ShowRemovedFavourite(const QString &key, int kind, const QString &parentKey);
    void OnFolderCreate();
    void OnFolderRename();
    // Opens the archive browser filtered by the selected users.
    void OnTalkLog();
    // Voice (32903) and video (32906) calls to the picked user, and an ALARM SIP
    // invitation from a known user: each opens a call window.
    BOOL OnCallCommand(WORD id);
    void ShowIncomingCall(const QString &callKey, const QString &callerKey, const QString &video);
    // The organisation tree while it is visible, else the favourites tree.
    COM_CONTROL::CSimpleTreeCtrl *GetVisibleTree() const;
    CDlgFavSet *GetFavEditor() const { return m_pFavSet.get(); }

    // --- user card (DlgMainUserInfo.cpp)
    // Shows the card of the visible tree's selected (else caret) user; made
    // on first use, beside the owner window.
    void OnUserInfo();
    // One node selected in the visible tree switches an open card to it.
    void OnTreeClick();
    // The owner moved to ownerFrame: an existing card follows.
    void MoveUserCard(const QRect &ownerFrame);
    CDlgUserInfo *GetUserCard() const;
    // --- context menus (DlgMainMenus.cpp)
    // Runs a built menu at the point and answers the chosen entry (null for
    // none); tests choose at once.
    using RunMenuFn = std::function<QAction *(QMenu &menu, const QPoint &screenPoint)>;
    // Whether the remote-control program's window exists.
    using RemoteRunningFn = std::function<bool()>;
    // The menu of what lies under the point; ctrl tells whether Ctrl is down.
    void OnContextMenu(const QPoint &screenPoint, bool ctrl);
    void ShowTalkListMenu(const QPoint &screenPoint);
    // The menus as they are built for a node (null: none for it).
    std::unique_ptr<QMenu> BuildTreeMenu(TreeCtrlItem *node, bool ctrl);
    std::unique_ptr<QMenu> BuildTalkListMenu();
    void SetMenuRunner(RunMenuFn run) { m_fnRunMenu = std::move(run); }
    void SetRemoteRunningCheck(RemoteRunningFn running) { m_fnRemoteRunning = std::move(running); }

    // --- commands on people and rooms, search and view (DlgMainCommands.cpp)
    // Message boxes of the commands (text, caption); tests answer at once.
    using MessageBoxFn = std::function<void(const QString &text, const QString &caption)>;
    void SetMessageBoxRunner(MessageBoxFn show) { m_fnMessageBox = std::move(show); }
    // The strip icon's tip, marked when the program behind it is not installed.
    QString MainMenuTipText(int command) const;
    void OnTalk();
    void OnRoomRename();
    void OnRoomAllRead();
    void OnRoomOut();
    void OnMemo();
    void OnMail();
    void OnSms();
    void OnRemoteRequest();
    void OnSearch();
    void OnTabSelected(COM_CONTROL::CTabWindows::TabItem *tab);
    LRESULT OnGroupwareMenuItem(WPARAM key);
    LRESULT OnMainMenuItem(WPARAM command);

    // IUserReplyHost
    void SetFavEditorFolder(const QString &name, const QString &folderKey) override;
    void RepaintTalkList() override;

    // The ALARM reader calls this when the LIVE answer arrives.
    void StopLiveTimeout() override;

    COM_CONTROL::CSimpleTreeCtrl *GetOrgTree() const { return m_pTreeOrg; }
    COM_CONTROL::CSimpleTreeCtrl *GetFavTree() const { return m_pTreeFav; }
    COM_CONTROL::CTabMenu *GetTabMenu() const { return m_pTabMenu; }
    COM_CONTROL::CSearchEdit *GetSearchEdit() const { return m_pSearchEdit; }
    COM_CONTROL::CTabWindows *GetTabWindows() const { return m_pTabWindows; }
    COM_CONTROL::CTabMainMenu *GetTabMainMenu() const { return m_pTabMainMenu; }
    COM_CONTROL::CTabWindows::TabItem *GetTalkTab() const { return m_pTalkTab; }
    QWidget *GetTalkList() const { return m_pTalkList; }
    QWidget *GetStatusButton() const { return m_pStatusButton; }
    QWidget *GetGroupwareView() const { return m_pGroupwareView; }
    QLineEdit *GetNickEdit() const { return m_pNickEdit; }
    int GetNickState() const { return m_nNickState; }
    int GetStatus() const { return m_nStatus; }
    // Timer 2 runs: a LIVE went out and its answer is awaited.
    bool IsLiveTimeoutArmed() const { return m_bLiveTimeoutArmed; }

    // IMainPanel
    BOOL IsWindow() const override { return TRUE; }
    ITreeView *GetTree() const override;
    ITreeView *GetFavTreeView() const override;
    IOwnerWindow *GetOwnerWindow() const override { return m_pOwner; }
    void SetStatusButton(int status) override;
    void SetNicknameText(const QString &nickname) override;
    void InvalidateTop(int height) override;
    void UpdateTalkTabMark() override;
    QString LoadTreeCache(const QString &stamp) override;

    // --- caches (DlgMainCaches.cpp)
    // The talk list's rooms into QRlist.dat, at logout and exit.
    void SaveRoomList();
    // The rooms of QRlist.dat into the talk list and its stamp into the room
    // list requests, once per sign-in before the room list is asked for.
    void LoadRoomList();
    // The organisation list (a whole USERLIST document) under its stamp.
    void SaveTreeCache(const QString &stamp, const QString &payload);
    // The cached organisation list goes: the favourites editor changed it.
    static void DropTreeCache();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

signals:
    // A filling in slices has ended with both trees whole (also when a
    // filling at once took its place).
    void TreesBuilt();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The language text of what the hovered icon of a strip opens; empty
    // off the icons.
    QString StripTipText(const QObject *strip) const;
    // Tells the user that the program behind the strip icon is not installed.
    void SayNotInstalled(int command);
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CreateControls();
    void CreateTabMenuItems();
    void CreateMainMenuItems();
    void CreateTabs();
    void AddTabByName(const QString &name);
    void AddGroupwareTab();
    void AddTalkTab();
    COM_CONTROL::CSimpleTreeCtrl *CreateTree(int id);
    COM_CONTROL::CListTalkBox *GetTalkListBox() const;

    void OnLiveTimer();
    void OnLiveTimeout();
    // Starts the wait for the keep-alive answer from what was received so far.
    void ArmLiveTimeout(UINT waitMs);
    void OnBuildSlice();
    void StartBuild();
    void OnTreeDblClk(TreeCtrlItem *node, LPARAM lParam);
    LRESULT OnTreeDropUsers(TreeCtrlItem *target, const COM_CONTROL::CSimpleTreeCtrl *tree);
    void OnNickKillFocus();
    bool HasConnection() const;
    int Send(const QString &xml) const;
    BOOL OnCommand(WORD id);
    TreeCtrlItem *CopyNodeToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent, QList<TreeCtrlItem *> &groups);
    // Takes the nodes out of their trees and the registries and recounts the
    // groups they stood in; with tellServer each removal is sent first and
    // the tree's selection goes, else the selection keeps its other nodes.
    void RemoveFavourites(const QList<TreeCtrlItem *> &nodes, COM_CONTROL::CSimpleTreeCtrl *tree, bool tellServer);
    QString RunFolderDialog(const QString &name);
    // Commands of the context menus and the view; FALSE when not the panel's.
    BOOL OnPanelCommand(WORD id);
    void SetTreeView(int mode);
    void SetTreeSort(int mode);
    void OnLoginStaff();
    void SendWebLoginWithKeys(int kind);
    void ApplyMenuGreying(QMenu &menu, const TreeCtrlItem *node, bool fixedLayout) const;
    void RunMenu(std::unique_ptr<QMenu> menu, const QPoint &screenPoint);
    CListTalkBoxItem *SelectedRoom() const;
    // Shows the room's chat window (made when missing) and asks for the room.
    void OpenRoom(const QString &roomKey, int placement);
    TreeCtrlItem *CaretNode() const;

    bool InNickRect(const QPoint &point) const;
    void SetNickState(int state, int growRight);

    IOwnerWindow *m_pOwner = nullptr;
    COM_CONTROL::CTabMenu *m_pTabMenu = nullptr;         // owned by the widget tree
    COM_CONTROL::CSearchEdit *m_pSearchEdit = nullptr;   // owned by the widget tree
    COM_CONTROL::CTabWindows *m_pTabWindows = nullptr;   // owned by the widget tree
    COM_CONTROL::CTabMainMenu *m_pTabMainMenu = nullptr; // owned by the widget tree
    COM_CONTROL::CSimpleTreeCtrl *m_pTreeOrg = nullptr;
    COM_CONTROL::CSimpleTreeCtrl *m_pTreeFav = nullptr;
    QWidget *m_pTalkList = nullptr;      // placeholder until the talk list is set
    QWidget *m_pStatusButton = nullptr;  // the presence button's place
    QWidget *m_pGroupwareView = nullptr; // only with GROUPWAREVIEW "1"
    QLineEdit *m_pNickEdit = nullptr;
    COM_CONTROL::CTabWindows::TabItem *m_pTalkTab = nullptr; // not owned
    FindRoomFn m_fnFindOneToOneRoom;
    HasConnectionFn m_fnHasConnection;
    RunFolderDialogFn m_fnRunFolderDialog;
    RunMenuFn m_fnRunMenu;
    RemoteRunningFn m_fnRemoteRunning;
    MessageBoxFn m_fnMessageBox;
    // The editor last opened here; it goes with the panel, so it never
    // outlives the trees and the connection it works with.
    std::unique_ptr<CDlgFavSet> m_pFavSet;
    // Goes with the panel: it shows the panel's nodes, which a new sign-in
    // replaces.
    QPointer<CDlgUserInfo> m_pUserInfo;
    // The filling in slices under way, with the user map's change count it
    // started from, and the timer that runs one slice per turn of the loop.
    std::unique_ptr<COM_CONTROL::CTreeBuild> m_pBuild;
    quint64 m_nBuildMapChanges = 0;
    QTimer m_buildTimer;
    int m_nBuildSliceRows = 0;
    int m_nNickState = 0; // 0 idle, 1 pointer over the nickname, 2 editing
    int m_nStatus = 0;
    bool m_bLiveTimeoutArmed = false;
    qint64 m_nLiveReceivedMark = 0; // the connection's received bytes when the wait began
    int m_nLiveUnanswered = 0;      // keep-alive requests sent since the last answer
};

} // namespace DLG_UI
