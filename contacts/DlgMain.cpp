#include "contacts/DlgMain.h"

#include "contacts/DlgFavSet.h"
#include "contacts/DlgUserInfo.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/StatusButton.h"
#include "contacts/TreeBuilder.h"
#include "controls/ControlNotify.h"
#include "controls/GroupwareView.h"
#include "controls/OutsideText.h"
#include "controls/SearchEdit.h"
#include "controls/TabMainMenu.h"
#include "controls/TabMenu.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace DLG_UI {

namespace {

using COM_CONTROL::CSimpleTreeCtrl;

// Layout after a resize: tops and heights of the bands.
constexpr int kTabMenuTop = 65;
constexpr int kTabMenuHeight = 32;
constexpr int kSearchLeft = 5;
constexpr int kSearchTop = 102;
constexpr int kSearchHeight = 22;
constexpr int kTabTop = 129;
constexpr int kTabBottomSpace = 184; // tab strip height is H minus this
constexpr int kMainMenuHeight = 55;
constexpr QRect kStatusButtonRect(8, 8, 54, 52);
// Nickname editor: created at (75,40)-(W-16,60), later widened to W-101.
constexpr int kNickLeft = 75;
constexpr int kNickTop = 40;
constexpr int kNickRightSpace = 16;
constexpr int kNickHeight = 20;
constexpr int kNickWidthSpace = 101;
// Own name 22 px above the editor, nickname text 2 px below its top.
constexpr int kNameAbove = 22;
constexpr int kNickTextBelow = 2;
constexpr int kNamePoints = 10;
constexpr int kNickPoints = 8;
constexpr QRgb kBackground = 0xFFDAEBF8; // COLORREF 0xF8EBDA
constexpr QRgb kNickFrame = 0xFF828282;
// Heartbeat: the reply time-out is never below this, and the interval never
// below one second (a zero interval would flood the server).
constexpr int kMinLiveTimeoutSec = 5;
constexpr int kMinLiveTimeSec = 1;
constexpr int kMsPerSec = 1000;
// While received frames wait their turn, how often the wait looks again
// whether they are worked off: soon after the last, the connection is judged
// by what came with them.
constexpr UINT kLiveBacklogRecheckMs = 500;
// WEBAUTOLOGIN kind of the groupware home in the web view.
constexpr int kWebAutoLoginGroupwareView = 24;
// One slice of a filling in slices inserts rows for this long (and no more
// than the most rows), so that input and painting go on while a large company
// fills the trees, however busy the core it shares.
constexpr int kBuildSliceMs = 4;
constexpr int kBuildSliceRows = 20000;

struct CBarItem
{
    const char *text;
    int key;
    bool (*shown)();
};

// Groupware bar items, in the bar's order.
const CBarItem kBarItems[] = {
    {"GROUPWARE_MAIL", 0, [] { return g_ServerInfo.m_bMail == 1; }},
    {"GROUPWARE_WHISPER", 3, [] { return g_ServerInfo.m_bMemo != 0; }},
    {"GROUPWARE_APPROVAL", 1, [] { return g_ServerInfo.m_bDocument == 1; }},
    {"GROUPWARE_CIRCLE", 5, [] { return g_ServerInfo.m_bCircular == 1; }},
    {"GROUPWARE_BOARD", 6, [] { return g_ServerInfo.m_bBoard == 1; }},
    {"GROUPWARE_TODO", 4, [] { return g_ServerInfo.m_bTodo == 1; }},
    {"GROUPWARE_REPORT", 2, [] { return g_ServerInfo.m_bReport == 1; }},
};

// Main-menu strip items, in the strip's order.
const CBarItem kMainMenuItems[] = {
    {"MAIN_TAB_GROUPWARE", 1280, [] { return true; }},
    {"MAIN_TAB_IN", 1290, [] { return g_ServerInfo.m_bInCheck == 1; }},
    {"MAIN_TAB_OUT", 1291, [] { return g_ServerInfo.m_bOutCheck == 1; }},
    {"MAIN_TAB_TALK", 1288, [] { return true; }},
    {"MAIN_TAB_WEBDISK", 1281, [] { return g_ServerInfo.m_bWebDisk == 1; }},
    {"MAIN_TAB_SMS", 1287, [] { return g_ServerInfo.m_bSms == 1; }},
    {"MAIN_TAB_POSTIT", 1282, [] { return g_ServerInfo.m_bPostit == 1; }},
    {"MAIN_TAB_GUEST", 1285, [] { return g_ServerInfo.m_bGuest == 1; }},
    {"MAIN_TAB_FAX", 1289, [] { return g_ServerInfo.m_bFax == 1; }},
};

QString Lang(const char *key)
{
    return g_MainData.GetLangText(QString::fromLatin1(key));
}

bool GroupwareViewOn()
{
    return g_MainData.m_Setting.m_strGroupwareView == QLatin1String("1");
}

QFont PanelFont(int points, bool bold)
{
    QFont font(g_MainData.m_strFontFace.isEmpty() ? QStringLiteral("Sans Serif") : g_MainData.m_strFontFace);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

CDlgMain::CDlgMain(IOwnerWindow *owner, QWidget *parent)
    : QWidget(parent), platform::MessageTarget(this), m_pOwner(owner)
{
    setAutoFillBackground(false);
    setMouseTracking(true);
    m_fnHasConnection = [] { return GetMessengerConnection()->IsConnected() != FALSE; };
    m_nBuildSliceRows = kBuildSliceRows;
    m_buildTimer.setInterval(0);
    connect(&m_buildTimer, &QTimer::timeout, this, &CDlgMain::OnBuildSlice);
    CreateControls();
    BuildTrees(QString());
    CreateTabs();
    m_pTabWindows->SelectTab(0);
    SetTimer(TIMER_LIVE, UINT(qMax(g_ServerInfo.m_nLiveTime, kMinLiveTimeSec) * kMsPerSec));
    CreateMainMenuItems();
    // The USER replies put their folders and users into this panel's trees.
    SetUserReplyHost(this);
}

CDlgMain::~CDlgMain()
{
    if (GetUserReplyHost() == this)
        SetUserReplyHost(nullptr);
    m_pFavSet.reset();
    delete m_pUserInfo;
    KillTimer(TIMER_LIVE);
    KillTimer(TIMER_LIVE_TIMEOUT);
    if (CMainData::Exists() && g_MainData.m_pMainDlg == this)
        g_MainData.m_pMainDlg = nullptr;
}

void CDlgMain::CreateControls()
{
    const int w = width();
    m_pStatusButton = COM_CONTROL::CBmpMenuButton::CreateForPanel(this);
    m_pStatusButton->setGeometry(kStatusButtonRect);

    m_pNickEdit = new QLineEdit(this);
    m_pNickEdit->setFrame(false);
    m_pNickEdit->setGeometry(
        QRect(QPoint(kNickLeft, kNickTop), QPoint(w - kNickRightSpace - 1, kNickTop + kNickHeight - 1)));
    m_pNickEdit->hide();
    m_pNickEdit->setFont(g_MainData.m_fontDefault);
    m_pNickEdit->setText(COM_CONTROL::OutsideFieldText(g_MainData.m_MyInfo.m_strNickname));
    m_pNickEdit->setCursor(Qt::PointingHandCursor);
    m_pNickEdit->installEventFilter(this);

    m_pTabMenu = new COM_CONTROL::CTabMenu(this);
    CreateTabMenuItems();
    m_pSearchEdit = new COM_CONTROL::CSearchEdit(this);

    m_pTreeOrg = CreateTree(IDC_TREE_ORG);
    m_pTreeFav = CreateTree(IDC_TREE_FAV);
    if (g_ServerInfo.m_bFavTab == 0)
        m_pTreeFav->hide();

    m_pTalkList = new QWidget(this);
    m_pTalkList->setObjectName(QStringLiteral("talkListPlace"));
    m_pTabWindows = new COM_CONTROL::CTabWindows(this);
    m_pTabMainMenu = new COM_CONTROL::CTabMainMenu(this);
    m_pTabMainMenu->SetTipText([this](int command) { return MainMenuTipText(command); });
    m_pTabMenu->installEventFilter(this);
    m_pTabMainMenu->installEventFilter(this);
}

CSimpleTreeCtrl *CDlgMain::CreateTree(int id)
{
    auto *tree = new CSimpleTreeCtrl(this);
    tree->setObjectName(id == IDC_TREE_ORG ? QStringLiteral("orgTree") : QStringLiteral("favTree"));
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both trees drag and take people under the panel's own format.
    tree->SetDragFormat(QLatin1String(COM_CONTROL::kMainTreeFormat));
    tree->DropTarget().Register(tree);
    return tree;
}

void CDlgMain::CreateTabMenuItems()
{
    for (const CBarItem &item : kBarItems) {
        if (item.shown())
            m_pTabMenu->AddItem(Lang(item.text), 0, item.key);
    }
}

void CDlgMain::CreateMainMenuItems()
{
    for (const CBarItem &item : kMainMenuItems) {
        if (item.shown())
            m_pTabMainMenu->AddItem(Lang(item.text), item.key);
    }
}

void CDlgMain::CreateTabs()
{
    if (g_ServerInfo.m_bFavTab != 1) {
        m_pTabWindows->AddTab(m_pTreeOrg, Lang("MAIN_TAB_ORI"), 0);
        AddTalkTab();
        return;
    }
    const QStringList &names = g_MainData.m_Setting.m_arrTabMenu;
    if (names.isEmpty()) {
        for (const char *name : {"GROUPWARE", "ORG", "FAV", "TLIST"})
            AddTabByName(QString::fromLatin1(name));
        return;
    }
    for (const QString &name : names)
        AddTabByName(name);
}

void CDlgMain::AddTabByName(const QString &name)
{
    if (name == QLatin1String("ORG"))
        m_pTabWindows->AddTab(m_pTreeOrg, Lang("MAIN_TAB_ORI"), 0);
    else if (name == QLatin1String("FAV"))
        m_pTabWindows->AddTab(m_pTreeFav, Lang("FAVORITES"), 0);
    else if (name == QLatin1String("TLIST"))
        AddTalkTab();
    else if (name == QLatin1String("GROUPWARE") && GroupwareViewOn())
        AddGroupwareTab();
}

void CDlgMain::AddTalkTab()
{
    m_pTalkTab = m_pTabWindows->AddTab(m_pTalkList, Lang("MAIN_TAB_TALKLIST"), 1);
}

void CDlgMain::AddGroupwareTab()
{
    if (m_pGroupwareView)
        return;
    m_pGroupwareView = new CGroupwareView(m_pTabWindows);
    m_pGroupwareView->setObjectName(QStringLiteral("groupwareView"));
    m_pTabWindows->AddTab(m_pGroupwareView, Lang("CONFIG_GROUPWARE"), 0);
    CXmlWork xml;
    Send(xml.BuildUserWebAutoLogin(kWebAutoLoginGroupwareView, QString(), QString()));
}

void CDlgMain::SetTalkList(QWidget *list, FindRoomFn findOneToOneRoom)
{
    m_fnFindOneToOneRoom = std::move(findOneToOneRoom);
    if (!list || list == m_pTalkList)
        return;
    QWidget *old = m_pTalkList;
    m_pTalkList = list;
    if (m_pTalkTab) {
        // The tab keeps its place and caption; only its page changes.
        list->setParent(m_pTabWindows);
        m_pTalkTab->page = list;
        m_pTabWindows->SelectTab(0);
    }
    delete old;
}

void CDlgMain::BuildTrees(const QString &filter)
{
    const bool wasSliced = m_pBuild != nullptr;
    m_buildTimer.stop();
    m_pBuild.reset();
    // Blanks alone search for nothing: every user shows.
    const QString effective = filter.isEmpty() ? m_pSearchEdit->GetSearchText().trimmed() : filter;
    const int favTab = g_ServerInfo.m_bFavTab;
    COM_CONTROL::CTreeBuilder::BuildTrees(m_pTreeOrg, favTab == 1 ? m_pTreeFav : nullptr, effective, favTab);
    if (wasSliced)
        emit TreesBuilt();
}

void CDlgMain::BuildTreesInSlices()
{
    StartBuild();
    m_buildTimer.start();
}

void CDlgMain::StartBuild()
{
    const QString filter = m_pSearchEdit->GetSearchText().trimmed();
    const int favTab = g_ServerInfo.m_bFavTab;
    m_pBuild =
        std::make_unique<COM_CONTROL::CTreeBuild>(m_pTreeOrg, favTab == 1 ? m_pTreeFav : nullptr, filter, favTab);
    m_nBuildMapChanges = g_MainData.GetUserMapChanges();
}

void CDlgMain::OnBuildSlice()
{
    if (!m_pBuild) {
        m_buildTimer.stop();
        return;
    }
    // Users came or went between two slices (a list read again, a
    // favourite added): what was filled may name nodes that are gone, or
    // miss new ones; the filling starts over from the registries as they are.
    if (g_MainData.GetUserMapChanges() != m_nBuildMapChanges)
        StartBuild();
    if (!m_pBuild->Step(m_nBuildSliceRows, QDeadlineTimer(kBuildSliceMs)))
        return;
    m_buildTimer.stop();
    m_pBuild.reset();
    emit TreesBuilt();
}

// --- layout and painting

void CDlgMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_pTabMenu)
        return;
    const int w = width();
    const int h = height();
    m_pTabMenu->setGeometry(0, kTabMenuTop, w, kTabMenuHeight);
    m_pSearchEdit->setGeometry(kSearchLeft, kSearchTop, w - 2 * kSearchLeft, kSearchHeight);
    m_pTabWindows->setGeometry(0, kTabTop, w, h - kTabBottomSpace);
    m_pTabMainMenu->setGeometry(0, h - kMainMenuHeight, w, kMainMenuHeight);
    m_pNickEdit->resize(w - kNickWidthSpace, kNickHeight);
    m_pStatusButton->setGeometry(kStatusButtonRect);
}

void CDlgMain::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    const QRect edit = m_pNickEdit->geometry();
    dc.setPen(Qt::black);
    const QFont nameFont = PanelFont(kNamePoints, true);
    const QRect nameBox(edit.left(), edit.top() - kNameAbove, width() - edit.left(), kNameAbove);
    dc.setFont(nameFont);
    dc.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop,
                COM_CONTROL::ShowableText(g_MainData.m_MyInfo.m_strName, nameFont, nameBox.size()));
    dc.setFont(PanelFont(kNickPoints, false));
    dc.drawText(QRect(edit.left(), edit.top() + kNickTextBelow, edit.width(), edit.height()),
                Qt::AlignLeft | Qt::AlignTop, m_pNickEdit->text());
    if (m_nNickState != 0 || m_pNickEdit->isVisible()) {
        dc.setPen(QColor::fromRgba(kNickFrame));
        dc.drawRect(edit.adjusted(-1, -1, 0, 0));
    }
}

// --- nickname area

bool CDlgMain::InNickRect(const QPoint &point) const
{
    const QRect r = m_pNickEdit->geometry();
    const int right = r.left() + r.width();
    const int bottom = r.top() + r.height();
    return r.left() < point.x() && point.x() < right && r.top() < point.y() && point.y() < bottom;
}

void CDlgMain::SetNickState(int state, int growRight)
{
    if (state == m_nNickState)
        return;
    m_nNickState = state;
    update(m_pNickEdit->geometry().adjusted(-1, -1, growRight, growRight));
}

void CDlgMain::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    int state = 0;
    if (InNickRect(point))
        state = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier ? 2 : 1;
    const int old = m_nNickState;
    SetNickState(state, 2);
    if (old != state && state == 2)
        m_pNickEdit->show();
    setCursor(InNickRect(point) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void CDlgMain::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int state = InNickRect(event->position().toPoint()) ? 2 : 0;
        if (state != m_nNickState) {
            m_pNickEdit->setVisible(state == 2);
            if (state == 2)
                m_pNickEdit->setFocus();
        }
        SetNickState(state, 1);
    }
    QWidget::mousePressEvent(event);
}

void CDlgMain::leaveEvent(QEvent *event)
{
    SetNickState(0, 2);
    QWidget::leaveEvent(event);
}

QString CDlgMain::StripTipText(const QObject *strip) const
{
    // The icon under the cursor is the one the strip last saw a move over.
    if (strip == m_pTabMainMenu) {
        const int hover = m_pTabMainMenu->GetHoverIndex();
        if (hover < 0 || hover >= m_pTabMainMenu->GetItemCount())
            return {};
        return MainMenuTipText(m_pTabMainMenu->GetItem(hover).command);
    }
    if (strip == m_pTabMenu) {
        const int hover = m_pTabMenu->GetHoverIndex();
        if (hover < 0 || hover >= m_pTabMenu->GetItemCount())
            return {};
        const auto *art = COM_CONTROL::CTabMenu::FindKindArt(m_pTabMenu->GetItem(hover).key);
        return art ? g_MainData.GetLangText(QLatin1String(art->tipKey)) : QString();
    }
    return {};
}

bool CDlgMain::eventFilter(QObject *watched, QEvent *event)
{
    // The strips' own tip pops down after a second and only on a move; the
    // desktop's hover help names the icon for as long as the cursor rests.
    if (event->type() == QEvent::ToolTip && (watched == m_pTabMainMenu || watched == m_pTabMenu)) {
        const QString tip = StripTipText(watched);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, static_cast<QWidget *>(watched));
        return true;
    }
    if (watched == m_pNickEdit && event->type() == QEvent::FocusOut)
        OnNickKillFocus();
    return QWidget::eventFilter(watched, event);
}

void CDlgMain::OnNickKillFocus()
{
    // Hiding the focused editor takes its focus once more: one edit, one request.
    if (!HasConnection() || m_pNickEdit->isHidden())
        return;
    CXmlWork xml;
    Send(xml.BuildUserNickname(m_pNickEdit->text(), g_MainData.m_MyInfo.m_strKey));
    SetNickState(0, 2);
    update(m_pNickEdit->geometry().adjusted(-1, -1, 2, 2));
    m_pNickEdit->hide();
}

// --- heartbeat

void CDlgMain::OnTimer(UINT_PTR id)
{
    if (id == TIMER_LIVE)
        OnLiveTimer();
    else if (id == TIMER_LIVE_TIMEOUT)
        OnLiveTimeout();
}

void CDlgMain::OnLiveTimer()
{
    KillTimer(TIMER_LIVE);
    if (HasConnection()) {
        CXmlWork xml;
        Send(xml.BuildAlarmLive());
        ++m_nLiveUnanswered;
    }
    if (g_ServerInfo.m_nLiveTimeout < kMinLiveTimeoutSec)
        g_ServerInfo.m_nLiveTimeout = kMinLiveTimeoutSec;
    SetTimer(TIMER_LIVE, UINT(qMax(g_ServerInfo.m_nLiveTime, kMinLiveTimeSec) * kMsPerSec));
    // A wait already running keeps its end: a heartbeat more often than the
    // reply time-out would otherwise push it back for ever.
    if (!m_bLiveTimeoutArmed)
        ArmLiveTimeout(UINT(g_ServerInfo.m_nLiveTimeout * kMsPerSec));
}

void CDlgMain::ArmLiveTimeout(UINT waitMs)
{
    m_nLiveReceivedMark = GetMessengerConnection()->GetReceivedBytes();
    SetTimer(TIMER_LIVE_TIMEOUT, waitMs);
    m_bLiveTimeoutArmed = true;
}

void CDlgMain::OnLiveTimeout()
{
    KillTimer(TIMER_LIVE_TIMEOUT);
    m_bLiveTimeoutArmed = false;
    // The connection is judged by what it received, not by what the windows
    // handled yet. Received frames that still wait their turn may hold the
    // answer: the connection lives while they are worked off, however many
    // rounds that takes. Bytes that came in since the wait began may be the
    // answer on its way, but a server that stopped answering may still pass
    // other traffic: they hold off signing in again only until a second
    // request went unanswered. Bytes of a frame still arriving hold it off
    // however many rounds that takes: a large frame on a slow link takes many,
    // and the answers come behind it. A wait in which no byte came ends it
    // all the same, a frame stalled half-way too. The wait starts again from
    // here.
    const IMessengerConnection *connection = GetMessengerConnection();
    if (HasConnection() && connection->GetUnhandledCount() > 0) {
        ArmLiveTimeout(kLiveBacklogRecheckMs);
        return;
    }
    if (HasConnection() && connection->GetReceivedBytes() != m_nLiveReceivedMark
        && (m_nLiveUnanswered < kLiveRoundsUnansweredMax || connection->IsFrameArriving())) {
        ArmLiveTimeout(UINT(g_ServerInfo.m_nLiveTimeout * kMsPerSec));
        return;
    }
    m_nLiveUnanswered = 0; // the new connection's requests are counted afresh
    DebugOutput(QStringLiteral("Time Out......................"));
    if (m_pOwner)
        m_pOwner->LoginProc(1);
}

void CDlgMain::StopLiveTimeout()
{
    KillTimer(TIMER_LIVE_TIMEOUT);
    m_bLiveTimeoutArmed = false;
    m_nLiveUnanswered = 0;
}

bool CDlgMain::HasConnection() const
{
    return m_fnHasConnection && m_fnHasConnection();
}

int CDlgMain::Send(const QString &xml) const
{
    return GetMessengerConnection()->SendXml(xml);
}

// --- tree notifications

LRESULT CDlgMain::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case COM_CONTROL::UWM_TREE_DBLCLK:
        OnTreeDblClk(reinterpret_cast<TreeCtrlItem *>(wParam), lParam);
        return 0;
    case COM_CONTROL::UWM_TREE_DROP_USERS:
        return OnTreeDropUsers(reinterpret_cast<TreeCtrlItem *>(wParam), reinterpret_cast<CSimpleTreeCtrl *>(lParam));
    case COM_CONTROL::UWM_TREE_CLICK:
        OnTreeClick();
        return 0;
    case COM_CONTROL::UWM_SEARCHEDIT_ENTER:
        OnSearch();
        return 1;
    case COM_CONTROL::UWM_TAB_SELECTED:
        OnTabSelected(reinterpret_cast<COM_CONTROL::CTabWindows::TabItem *>(wParam));
        return 1;
    case COM_CONTROL::UWM_TABMENU_CLICK:
        return OnGroupwareMenuItem(wParam);
    case COM_CONTROL::UWM_TABMAINMENU_CLICK:
        return OnMainMenuItem(wParam);
    case COM_CONTROL::WM_COMMAND:
        OnCommand(COM_CONTROL::LOWORD(wParam));
        return 0;
    default:
        return 0;
    }
}

void CDlgMain::OnTreeDblClk(TreeCtrlItem *node, LPARAM lParam)
{
    if (lParam != 1 || !node)
        return;
    const QString userKey = node->m_UserInfo.m_strKey;
    CListTalkBoxItem *room = m_fnFindOneToOneRoom ? m_fnFindOneToOneRoom(userKey) : nullptr;
    if (!room) {
        CXmlWork xml;
        Send(xml.BuildChatRoomCreate(userKey, 1, QString()));
        return;
    }
    OpenRoom(room->m_strRoomKey, kChatPlaceBesideMain); // only the tree's double click opens beside the panel
}

LRESULT CDlgMain::OnTreeDropUsers(TreeCtrlItem *target, const CSimpleTreeCtrl *tree)
{
    if (g_ServerInfo.m_bFavTab == 1 || !target)
        return 1;
    const USERINFO &info = target->m_UserInfo;
    if (info.m_nFolder == 1) {
        // The people the drag carries, each followed by ",".
        const QMimeData *data = tree ? tree->GetLastDropData() : nullptr;
        const QStringList keys = data ? COM_CONTROL::DraggedUserKeys(*data) : QStringList();
        if (keys.isEmpty())
            return 1;
        CXmlWork xml;
        Send(xml.BuildUserFolderUserAdd(info.m_strKey, keys.join(QLatin1Char(',')) + QLatin1Char(','), QString()));
    } else if (info.m_nNodeKind == USERINFO::NODE_FAVROOT || info.m_nNodeKind == USERINFO::NODE_DIRFAV) {
        OnAddFavorite();
    }
    return 1;
}

// --- IMainPanel

ITreeView *CDlgMain::GetTree() const
{
    return m_pTreeOrg;
}

ITreeView *CDlgMain::GetFavTreeView() const
{
    return m_pTreeFav;
}

void CDlgMain::SetStatusButton(int status)
{
    m_nStatus = status;
    static_cast<COM_CONTROL::CBmpMenuButton *>(m_pStatusButton)->ShowStatus(status);
}

void CDlgMain::SetNicknameText(const QString &nickname)
{
    m_pNickEdit->setText(COM_CONTROL::OutsideFieldText(nickname));
    update();
}

void CDlgMain::InvalidateTop(int height)
{
    update(0, 0, width(), height);
}

void CDlgMain::UpdateTalkTabMark()
{
    if (!m_pTalkTab || !g_MainData.m_pTalkList || !g_MainData.m_pTalkList->IsWindow())
        return;
    // Called for every message of a room: the tab control (with the tree
    // under it) paints again only when the mark comes or goes.
    const int hasNew = g_MainData.m_pTalkList->HasUnread() ? 1 : 0;
    if (m_pTalkTab->hasNew == hasNew)
        return;
    m_pTalkTab->hasNew = hasNew;
    m_pTabWindows->update();
}

} // namespace DLG_UI
