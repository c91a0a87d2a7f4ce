// The main panel: layout after a resize, tabs by favtab and TABMENU, bar and
// menu items, trees built with the search box's text, the heartbeat with its
// reply time-out, double clicks and drops, the nickname area.
#include "contacts/DlgMain.h"

#include "contacts/SimpleTreeCtrl.h"
#include "controls/CustomBitmapButton.h"
#include "controls/SearchEdit.h"
#include "controls/TabMainMenu.h"
#include "controls/TabMenu.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "protocol/PresenceApplier.h"
#include "protocol/XmlWork.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/DropTestUtil.h"
#include "tests/contacts/TreeTestUtil.h"
#include "tests/core/FakeWindows.h"
#include "tests/platform/LoopbackUtil.h"
#include "tests/transport/ConnTestUtil.h"
#include "tests/transport/TlsTestUtil.h"
#include "tests/transport/TlsTrickleServer.h"
#include "transport/SocketConnection.h"
#include "transport/TcpSocketEx.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <memory>

// Declared by the shared fakes; readable strings in failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using DLG_UI::CDlgMain;

class CReloginOwner : public kctest::FakeOwnerWindow
{
public:
    int LoginProc(int relogin) override
    {
        m_arrLogins.append(relogin);
        return 1;
    }
    QList<int> m_arrLogins;
};

// The server switches these tests change, restored after each.
int ServerInfo::*const kTouchedSwitches[] = {
    &ServerInfo::m_bFavTab,      &ServerInfo::m_bMail,     &ServerInfo::m_bMemo,    &ServerInfo::m_bDocument,
    &ServerInfo::m_bCircular,    &ServerInfo::m_bBoard,    &ServerInfo::m_bTodo,    &ServerInfo::m_bReport,
    &ServerInfo::m_bInCheck,     &ServerInfo::m_bOutCheck, &ServerInfo::m_bWebDisk, &ServerInfo::m_bSms,
    &ServerInfo::m_bPostit,      &ServerInfo::m_bGuest,    &ServerInfo::m_bFax,     &ServerInfo::m_nLiveTime,
    &ServerInfo::m_nLiveTimeout,
};

class DlgMainTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        for (int ServerInfo::*field : kTouchedSwitches)
            m_savedSwitches.append(g_ServerInfo.*field);
        m_savedTabMenu = g_MainData.m_Setting.m_arrTabMenu;
        m_savedGroupwareView = g_MainData.m_Setting.m_strGroupwareView;
        g_MainData.m_pRequestSink = &m_sink;
        SetMessengerConnection(&m_sink);
        g_MainData.m_pChatDlgFactory = &m_factory;
    }
    void TearDown() override
    {
        m_pPanel.reset();
        g_MainData.DeleteAllChatDlgs();
        kctest::RunDeferredDeletes();
        g_MainData.m_pRequestSink = nullptr;
        SetMessengerConnection(nullptr);
        g_MainData.m_pChatDlgFactory = nullptr;
        for (int i = 0; i < m_savedSwitches.size(); ++i)
            g_ServerInfo.*kTouchedSwitches[i] = m_savedSwitches[i];
        g_MainData.m_Setting.m_arrTabMenu = m_savedTabMenu;
        g_MainData.m_Setting.m_strGroupwareView = m_savedGroupwareView;
        CTreeDataTest::TearDown();
    }

    CDlgMain *MakePanel(bool connected = true)
    {
        m_pPanel = std::make_unique<CDlgMain>(&m_owner);
        m_pPanel->SetConnectionCheck([connected] { return connected; });
        m_sink.m_sent.clear();
        return m_pPanel.get();
    }
    static QStringList PageNames(CDlgMain *panel)
    {
        QStringList names;
        for (int i = 0; i < panel->GetTabWindows()->GetTabCount(); ++i)
            names.append(panel->GetTabWindows()->GetTab(i)->page->objectName());
        return names;
    }
    static bool InTree(const TreeCtrlItem *node, const COM_CONTROL::CSimpleTreeCtrl *tree)
    {
        return node->m_hItem && node->m_pTree == tree;
    }

    kctest::FakeRequestSink m_sink;
    kctest::FakeChatFactory m_factory;
    CReloginOwner m_owner;
    std::unique_ptr<CDlgMain> m_pPanel;
    QList<int> m_savedSwitches;
    QStringList m_savedTabMenu;
    QString m_savedGroupwareView;
};

TEST_F(DlgMainTest, LayoutAfterResizeFollowsTheWindowSize)
{
    const QSize sizes[] = {{300, 700}, {420, 560}, {250, 400}};
    CDlgMain *panel = MakePanel();
    panel->show();
    for (const QSize &size : sizes) {
        panel->resize(size);
        QCoreApplication::processEvents();
        const int w = size.width();
        const int h = size.height();
        EXPECT_EQ(panel->GetTabMenu()->geometry(), QRect(0, 65, w, 32)) << w;
        EXPECT_EQ(panel->GetSearchEdit()->geometry(), QRect(5, 102, w - 10, 22)) << w;
        EXPECT_EQ(panel->GetTabWindows()->geometry(), QRect(0, 129, w, h - 184)) << w;
        EXPECT_EQ(panel->GetTabMainMenu()->geometry(), QRect(0, h - 55, w, 55)) << w;
        EXPECT_EQ(panel->GetStatusButton()->geometry(), QRect(8, 8, 54, 52)) << w;
        // The editor is widened but never moved.
        EXPECT_EQ(panel->GetNickEdit()->geometry(), QRect(75, 40, w - 101, 20)) << w;
    }
}

// Resting the cursor on an icon of either strip brings the desktop's tip with
// the language text of what it opens.
TEST_F(DlgMainTest, RestingOnAToolbarIconShowsItsTip)
{
    g_ServerInfo.m_bMail = 1;
    for (const int language : {2, 1}) { // English, Korean
        g_MainData.m_Setting.m_nLanguage = language;
        g_MainData.LoadLanguage();
        m_pPanel.reset();
        CDlgMain *panel = MakePanel();
        panel->show();
        struct Strip
        {
            QWidget *widget;
            const char *tipKey;
        };
        const Strip strips[] = {{panel->GetTabMainMenu(), "TOOLTIP_GROUPWARE"},
                                {panel->GetTabMenu(), "GROUPWARE_MAIL"}};
        for (const Strip &strip : strips) {
            const QString expected = g_MainData.GetLangText(QLatin1String(strip.tipKey));
            ASSERT_FALSE(expected.isEmpty()) << strip.tipKey;
            QPoint at(20, 15); // the first icon
            if (strip.widget == panel->GetTabMenu())
                at.setX(at.x() + panel->GetTabMenu()->GetScrollButton(COM_CONTROL::CTabMenu::IDC_SCROLL_LEFT)->width());
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(strip.widget->mapToGlobal(at)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(strip.widget, &move);
            QHelpEvent help(QEvent::ToolTip, at, strip.widget->mapToGlobal(at));
            QCoreApplication::sendEvent(strip.widget, &help);
            EXPECT_TRUE(QToolTip::isVisible()) << strip.tipKey << " language " << language;
            EXPECT_EQ(QToolTip::text(), expected) << strip.tipKey << " language " << language;
            QToolTip::hideText();
        }
    }
    g_MainData.m_Setting.m_nLanguage = 2;
    g_MainData.LoadLanguage();
}

// The panel's icon rows draw no words: every icon and arrow names what it does
// in a tip, in both languages.
TEST_F(DlgMainTest, EveryIconOfTheToolbarsHasATip)
{
    g_ServerInfo.m_bMail = g_ServerInfo.m_bMemo = g_ServerInfo.m_bDocument = 1;
    g_ServerInfo.m_bCircular = g_ServerInfo.m_bBoard = g_ServerInfo.m_bTodo = g_ServerInfo.m_bReport = 1;
    g_ServerInfo.m_bInCheck = g_ServerInfo.m_bOutCheck = g_ServerInfo.m_bWebDisk = 1;
    g_ServerInfo.m_bSms = g_ServerInfo.m_bPostit = g_ServerInfo.m_bGuest = g_ServerInfo.m_bFax = 1;
    for (const int language : {2, 1}) { // English, Korean
        g_MainData.m_Setting.m_nLanguage = language;
        g_MainData.LoadLanguage();
        m_pPanel.reset();
        CDlgMain *panel = MakePanel();
        const COM_CONTROL::CTabMenu *groupware = panel->GetTabMenu();
        ASSERT_GT(groupware->GetItemCount(), 0);
        for (int i = 0; i < groupware->GetItemCount(); ++i) {
            const auto *art = COM_CONTROL::CTabMenu::FindKindArt(groupware->GetItem(i).key);
            ASSERT_NE(art, nullptr) << groupware->GetItem(i).key;
            EXPECT_FALSE(g_MainData.GetLangText(QLatin1String(art->tipKey)).isEmpty()) << art->tipKey;
        }
        for (const int id : {COM_CONTROL::CTabMenu::IDC_SCROLL_LEFT, COM_CONTROL::CTabMenu::IDC_SCROLL_RIGHT})
            EXPECT_FALSE(groupware->GetScrollButton(id)->toolTip().isEmpty()) << id << " language " << language;
        const COM_CONTROL::CTabMainMenu *commands = panel->GetTabMainMenu();
        ASSERT_GT(commands->GetItemCount(), 0);
        for (int i = 0; i < commands->GetItemCount(); ++i) {
            const auto *art = COM_CONTROL::CTabMainMenu::FindCommandArt(commands->GetItem(i).command);
            ASSERT_NE(art, nullptr) << commands->GetItem(i).command;
            EXPECT_FALSE(g_MainData.GetLangText(QLatin1String(art->tipKey)).isEmpty()) << art->tipKey;
        }
    }
    g_MainData.m_Setting.m_nLanguage = 2;
    g_MainData.LoadLanguage();
}

TEST_F(DlgMainTest, TabsFollowFavtabTabMenuAndGroupwareView)
{
    struct Case
    {
        int favTab;
        QStringList tabMenu;
        QString groupwareView;
        QStringList pages;
        int talkTab; // index of the talk tab, -1 for none
    };
    const QString org = QStringLiteral("orgTree");
    const QString fav = QStringLiteral("favTree");
    const QString talk = QStringLiteral("talkListPlace");
    const QString web = QStringLiteral("groupwareView");
    const Case cases[] = {
        {0, {}, QStringLiteral("1"), {org, talk}, 1},
        {0, {"FAV", "ORG"}, QStringLiteral("0"), {org, talk}, 1},
        {1, {}, QStringLiteral("0"), {org, fav, talk}, 2},
        {1, {}, QStringLiteral("1"), {web, org, fav, talk}, 3},
        {1, {"TLIST", "ORG", "FAV"}, QStringLiteral("0"), {talk, org, fav}, 0},
        {1, {"ORG", "BOGUS", "FAV"}, QStringLiteral("1"), {org, fav}, -1},
        {1, {"ORG", "TLIST", "GROUPWARE"}, QStringLiteral("0"), {org, talk}, 1},
        {1, {"ORG", "TLIST", "GROUPWARE"}, QStringLiteral("1"), {org, talk, web}, 1},
    };
    for (const Case &c : cases) {
        g_ServerInfo.m_bFavTab = c.favTab;
        g_MainData.m_Setting.m_arrTabMenu = c.tabMenu;
        g_MainData.m_Setting.m_strGroupwareView = c.groupwareView;
        m_sink.m_sent.clear();
        m_pPanel = std::make_unique<CDlgMain>(&m_owner);
        const QString label = c.tabMenu.join(',') + QStringLiteral(" favtab ") + QString::number(c.favTab);
        EXPECT_EQ(PageNames(m_pPanel.get()), c.pages) << label.toStdString();
        auto *tabs = m_pPanel->GetTabWindows();
        EXPECT_EQ(m_pPanel->GetTalkTab(), c.talkTab < 0 ? nullptr : tabs->GetTab(c.talkTab)) << label.toStdString();
        // The groupware tab asks for its one-time key: kind 24, two empty parameters.
        const bool hasWeb = c.pages.contains(web);
        EXPECT_EQ(m_sink.m_sent.contains(CXmlWork().BuildUserWebAutoLogin(24, QString(), QString())), hasWeb)
            << label.toStdString();
        if (c.favTab == 0) {
            EXPECT_TRUE(m_pPanel->GetFavTree()->isHidden());
        }
    }
}

TEST_F(DlgMainTest, BarAndMainMenuItemsFollowTheServerSwitches)
{
    struct Case
    {
        bool allOn;
        QList<int> barKeys;
        QList<int> menuCommands;
    };
    const Case cases[] = {
        {true, {0, 3, 1, 5, 6, 4, 2}, {1280, 1290, 1291, 1288, 1281, 1287, 1282, 1285, 1289}},
        {false, {}, {1280, 1288}},
    };
    for (const Case &c : cases) {
        const int on = c.allOn ? 1 : 0;
        g_ServerInfo.m_bMail = g_ServerInfo.m_bMemo = g_ServerInfo.m_bDocument = on;
        g_ServerInfo.m_bCircular = g_ServerInfo.m_bBoard = g_ServerInfo.m_bTodo = g_ServerInfo.m_bReport = on;
        g_ServerInfo.m_bInCheck = g_ServerInfo.m_bOutCheck = g_ServerInfo.m_bWebDisk = on;
        g_ServerInfo.m_bSms = g_ServerInfo.m_bPostit = g_ServerInfo.m_bGuest = g_ServerInfo.m_bFax = on;
        CDlgMain *panel = MakePanel();
        QList<int> keys;
        for (int i = 0; i < panel->GetTabMenu()->GetItemCount(); ++i)
            keys.append(panel->GetTabMenu()->GetItem(i).key);
        QList<int> commands;
        for (int i = 0; i < panel->GetTabMainMenu()->GetItemCount(); ++i)
            commands.append(panel->GetTabMainMenu()->GetItem(i).command);
        EXPECT_EQ(keys, c.barKeys) << c.allOn;
        EXPECT_EQ(commands, c.menuCommands) << c.allOn;
    }
    // The whisper item shows for any memo value but 0; the mail item only for 1.
    g_ServerInfo.m_bMail = 2;
    g_ServerInfo.m_bMemo = 2;
    CDlgMain *panel = MakePanel();
    ASSERT_EQ(panel->GetTabMenu()->GetItemCount(), 1);
    EXPECT_EQ(panel->GetTabMenu()->GetItem(0).key, 3);
}

TEST_F(DlgMainTest, BuildTreesTakesTheSearchTextForAnEmptyFilter)
{
    g_ServerInfo.m_bFavTab = 1;
    TreeCtrlItem *sales = Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
    TreeCtrlItem *dev = Group(QStringLiteral("D2"), QStringLiteral("0"), QStringLiteral("Dev"));
    TreeCtrlItem *favRoot = Group(QStringLiteral("-1"), QStringLiteral("00000000"), QStringLiteral("Favourites"), 7, 1);
    TreeCtrlItem *alice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
    TreeCtrlItem *bob = User(QStringLiteral("U2"), QStringLiteral("D2"), QStringLiteral("Bob"));
    CDlgMain *panel = MakePanel();
    EXPECT_TRUE(InTree(alice, panel->GetOrgTree()));
    EXPECT_TRUE(InTree(bob, panel->GetOrgTree()));
    EXPECT_TRUE(InTree(favRoot, panel->GetFavTree()));

    panel->GetSearchEdit()->SetSearchText(QStringLiteral("ALI"));
    panel->BuildTrees(QString());
    EXPECT_TRUE(InTree(alice, panel->GetOrgTree()));
    EXPECT_FALSE(InTree(bob, panel->GetOrgTree()));
    EXPECT_TRUE(InTree(sales, panel->GetOrgTree()));
    EXPECT_FALSE(InTree(dev, panel->GetOrgTree())); // no user below: removed
    EXPECT_TRUE(InTree(favRoot, panel->GetFavTree()));
    EXPECT_EQ(panel->GetFavTree()->m_pFavRoot, favRoot);

    // An explicit filter wins over the box's text.
    panel->BuildTrees(QStringLiteral("bob"));
    EXPECT_FALSE(InTree(alice, panel->GetOrgTree()));
    EXPECT_TRUE(InTree(bob, panel->GetOrgTree()));
}

// A company that fills the trees over several turns of the event loop: the
// end is told once, a filling at once (a search typed meanwhile) takes its
// place, a registry read again meanwhile starts it over, and a presence list
// read meanwhile waits for the whole trees.
TEST_F(DlgMainTest, FillingInSlicesTellsItsEndOnceAndGivesWayToChanges)
{
    constexpr int kSliceUsers = 5000;
    constexpr int kSliceRows = 2000; // a slice never fills them all, however fast
    constexpr int kSliceGroups = 50;
    constexpr int kAwayStatus = 3;
    const auto fill = [] {
        for (int g = 0; g < kSliceGroups; ++g)
            Group(QStringLiteral("D%1").arg(g), QStringLiteral("0"), QStringLiteral("Dept %1").arg(g));
        for (int u = 0; u < kSliceUsers; ++u)
            User(QStringLiteral("U%1").arg(u), QStringLiteral("D%1").arg(u % kSliceGroups),
                 QStringLiteral("User %1").arg(u), 0);
    };
    const auto usersInTree = [](const COM_CONTROL::CSimpleTreeCtrl *tree) {
        int rows = 0;
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers)
            rows += InTree(user, tree) ? 1 : 0;
        return rows;
    };
    fill();
    CDlgMain *panel = MakePanel();
    panel->SetBuildSliceRows(kSliceRows);
    g_MainData.m_pMainDlg = panel;
    int ends = 0;
    QObject::connect(panel, &CDlgMain::TreesBuilt, panel, [&ends] { ++ends; });
    COM_CONTROL::CSimpleTreeCtrl *org = panel->GetOrgTree();

    // A search typed after the first slice: its filling at once ends it.
    panel->BuildTreesInSlices();
    EXPECT_TRUE(panel->IsBuildingTrees());
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->IsBuildingTrees());
    EXPECT_LT(usersInTree(org), kSliceUsers);
    panel->BuildTrees(QStringLiteral("User %1").arg(kSliceUsers - 1));
    EXPECT_FALSE(panel->IsBuildingTrees());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(usersInTree(org), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);

    // The list read again after the first slice, and a presence list read
    // meanwhile: the filling starts over and ends whole, then the list applies.
    panel->BuildTreesInSlices();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->IsBuildingTrees());
    g_MainData.RemoveUserData();
    fill();
    CPresenceApplier::Instance().Start(QStringLiteral("U%1:%2:1|").arg(kSliceUsers - 1).arg(kAwayStatus),
                                       QStringLiteral("1"));
    ASSERT_TRUE(kctest::WaitFor([&] { return CPresenceApplier::Instance().GetPending() == 0; }));
    EXPECT_FALSE(panel->IsBuildingTrees());
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(usersInTree(org), kSliceUsers);
    const TreeCtrlItem *last = g_MainData.FindUserItem(QStringLiteral("U%1").arg(kSliceUsers - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_UserInfo.m_nStatus, kAwayStatus);
    EXPECT_TRUE(InTree(last, org));
}

// The last slices of a filling walk the groups for their counts: capped, the
// walk takes more than one turn of the event loop, the groups show their
// names alone until it ends, and a presence change meanwhile, one user's
// counted at once or a presence answer, ends in the counts of the users'
// presence as it stands.
TEST_F(DlgMainTest, FillingInSlicesCountsTheGroupsOverTurnsAndEndsWithTheirPresence)
{
    constexpr int kUsers = 5000;
    constexpr int kGroups = 50;
    constexpr int kSliceRows = 1000; // a slice walks no more, so the walk takes several
    constexpr int kAwayStatus = 3;
    constexpr qint64 kLimitMs = 60000;
    Group(QStringLiteral("C"), QStringLiteral("0"), QStringLiteral("Company"));
    for (int g = 0; g < kGroups; ++g)
        Group(QStringLiteral("D%1").arg(g), QStringLiteral("C"), QStringLiteral("Dept %1").arg(g));
    for (int u = 0; u < kUsers; ++u)
        User(QStringLiteral("U%1").arg(u), QStringLiteral("D%1").arg(u % kGroups), QStringLiteral("User %1").arg(u),
             u % 3 == 0 ? kStatusLoggedOut : kStatusOnline);
    CDlgMain *panel = MakePanel();
    panel->SetBuildSliceRows(kSliceRows);
    g_MainData.m_pMainDlg = panel;
    COM_CONTROL::CSimpleTreeCtrl *org = panel->GetOrgTree();
    // One pass of the event loop at a time, so that a state of a few turns is seen.
    const auto turnUntil = [](const std::function<bool()> &pred) {
        QElapsedTimer clock;
        clock.start();
        while (!pred()) {
            if (clock.elapsed() > kLimitMs)
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    };
    // Every group's caption against the users' presence as it stands.
    const auto expectCounts = [&] {
        int companyOnline = 0;
        for (int g = 0; g < kGroups; ++g) {
            int online = 0;
            int total = 0;
            for (int u = g; u < kUsers; u += kGroups) {
                const TreeCtrlItem *user = g_MainData.FindUserItem(QStringLiteral("U%1").arg(u));
                ++total;
                online += TreeCtrlItem::IsOnlineStatus(user->m_UserInfo.m_nStatus) ? 1 : 0;
            }
            companyOnline += online;
            const TreeCtrlItem *group = g_MainData.FindGroupItem(QStringLiteral("D%1").arg(g));
            EXPECT_EQ(org->GetItemText(group->m_hItem),
                      QStringLiteral("Dept %1 (%2/%3)").arg(g).arg(online).arg(total));
        }
        const TreeCtrlItem *company = g_MainData.FindGroupItem(QStringLiteral("C"));
        EXPECT_EQ(org->GetItemText(company->m_hItem), QStringLiteral("Company (%1/%2)").arg(companyOnline).arg(kUsers));
    };
    TreeCtrlItem *first = g_MainData.FindUserItem(QStringLiteral("U0"));
    const TreeCtrlItem *firstGroup = g_MainData.FindGroupItem(QStringLiteral("D0"));
    ASSERT_NE(first, nullptr);

    // A user signs in while the groups are walked, its own group counted at
    // once: the walk had read it signed out.
    panel->BuildTreesInSlices();
    ASSERT_TRUE(turnUntil([&] { return org->IsRecounting(); }));
    ASSERT_TRUE(panel->IsBuildingTrees());
    EXPECT_EQ(org->GetItemText(firstGroup->m_hItem), QStringLiteral("Dept 0"));
    // The walk has more nodes left than the next slice takes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(org->IsRecounting());
    EXPECT_TRUE(panel->IsBuildingTrees());
    EXPECT_EQ(org->GetItemText(firstGroup->m_hItem), QStringLiteral("Dept 0"));
    org->UpdateUserStatus(first, kStatusOnline);
    org->UpdateGroupCount(first->m_pParent);
    ASSERT_TRUE(turnUntil([&] { return !panel->IsBuildingTrees(); }));
    EXPECT_FALSE(org->IsRecounting());
    expectCounts();

    // A presence answer comes while the groups are walked: it waits for the
    // whole trees, and its recount follows up what it moved.
    panel->BuildTreesInSlices();
    ASSERT_TRUE(turnUntil([&] { return org->IsRecounting(); }));
    CPresenceApplier::Instance().Start(QStringLiteral("U0:0:1|U3:%1:1|U4:1:1|").arg(kAwayStatus), QStringLiteral("3"));
    ASSERT_TRUE(kctest::WaitFor([&] { return CPresenceApplier::Instance().GetPending() == 0; }, int(kLimitMs)));
    EXPECT_FALSE(panel->IsBuildingTrees());
    EXPECT_FALSE(org->IsRecounting());
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("U3"))->m_UserInfo.m_nStatus, kAwayStatus);
    EXPECT_EQ(first->m_UserInfo.m_nStatus, kStatusLoggedOut);
    expectCounts();
}

TEST_F(DlgMainTest, SearchEnterRebuildsWithTheBoxText)
{
    Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
    TreeCtrlItem *alice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
    CDlgMain *panel = MakePanel();
    panel->GetSearchEdit()->SetSearchText(QStringLiteral("nobody"));
    platform::SendMessage(panel, COM_CONTROL::UWM_SEARCHEDIT_ENTER, 0, 0);
    EXPECT_FALSE(InTree(alice, panel->GetOrgTree()));
}

TEST_F(DlgMainTest, HeartbeatSendsLiveArmsTheTimeOutAndRelogsInWithoutAnswer)
{
    struct Case
    {
        bool connected;
        int liveTimeout;
        int storedTimeout;
    };
    const Case cases[] = {{true, 3, 5}, {true, 9, 9}, {false, 0, 5}};
    for (const Case &c : cases) {
        g_ServerInfo.m_nLiveTimeout = c.liveTimeout;
        m_owner.m_arrLogins.clear();
        CDlgMain *panel = MakePanel(c.connected);
        panel->OnTimer(CDlgMain::TIMER_LIVE);
        const bool sentLive = m_sink.m_sent.size() == 1 && m_sink.m_sent[0].contains(QStringLiteral("LIVE"));
        EXPECT_EQ(sentLive, c.connected);
        EXPECT_EQ(m_sink.m_sent.size(), c.connected ? 1 : 0);
        EXPECT_EQ(g_ServerInfo.m_nLiveTimeout, c.storedTimeout);
        EXPECT_TRUE(panel->IsLiveTimeoutArmed());

        kctest::TraceCapture trace;
        QLoggingCategory::setFilterRules(QStringLiteral("kestrun.trace.debug=true"));
        panel->OnTimer(CDlgMain::TIMER_LIVE_TIMEOUT);
        EXPECT_EQ(m_owner.m_arrLogins, QList<int>{1});
        EXPECT_FALSE(panel->IsLiveTimeoutArmed());
        EXPECT_TRUE(kctest::TraceCapture::Lines().contains(QStringLiteral("Time Out......................")));
    }
}

TEST_F(DlgMainTest, LiveAnswerStopsTheTimeOut)
{
    g_ServerInfo.m_nLiveTime = 30;
    g_ServerInfo.m_nLiveTimeout = 5;
    CDlgMain *panel = MakePanel();
    panel->OnTimer(CDlgMain::TIMER_LIVE);
    ASSERT_TRUE(panel->IsLiveTimeoutArmed());
    g_MainData.m_pMainDlg = panel;
    g_MainData.m_pMainDlg->StopLiveTimeout();
    EXPECT_FALSE(panel->IsLiveTimeoutArmed());
    EXPECT_TRUE(m_owner.m_arrLogins.isEmpty());
}

// What the connection received while a keep-alive answer is awaited: frames
// still waiting to be handled keep the connection however many requests go
// unanswered, and so do bytes of a frame still arriving; other bytes that came
// in keep it only until the second request goes unanswered; an answer starts
// the count again. The timers are fired as the platform fires them.
TEST_F(DlgMainTest, KeepAliveWaitsBehindFramesButNotForATrickleBeyondTwoRounds)
{
    enum Step { Heartbeat, Trickle, Frames, FramesDone, Arriving, Answer, TimeOut };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        int logins; // sign-ins again after the last time-out
    };
    const Case cases[] = {
        {"a trickle holds off the first round only", {Heartbeat, Trickle, TimeOut}, 0},
        {"a trickle over two rounds", {Heartbeat, Trickle, TimeOut, Heartbeat, Trickle, TimeOut}, 1},
        {"frames waiting over two rounds", {Heartbeat, Heartbeat, Frames, Trickle, TimeOut}, 0},
        {"frames worked off, nothing since", {Heartbeat, Heartbeat, Frames, TimeOut, FramesDone, TimeOut}, 1},
        {"an answer starts the count again", {Heartbeat, Trickle, TimeOut, Answer, Heartbeat, Trickle, TimeOut}, 0},
        {"a frame arriving over three rounds",
         {Heartbeat, Arriving, Trickle, TimeOut, Heartbeat, Trickle, TimeOut, Heartbeat, Trickle, TimeOut},
         0},
        {"a frame stalled half-way", {Heartbeat, Arriving, Trickle, TimeOut, Heartbeat, TimeOut}, 1},
        {"silence", {Heartbeat, TimeOut}, 1},
    };
    g_ServerInfo.m_nLiveTime = 30;
    g_ServerInfo.m_nLiveTimeout = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.m_arrLogins.clear();
        m_sink.m_nUnhandled = 0;
        m_sink.m_bFrameArriving = false;
        CDlgMain *panel = MakePanel();
        for (const Step step : c.steps) {
            if (step == Heartbeat)
                panel->OnTimer(CDlgMain::TIMER_LIVE);
            else if (step == Trickle)
                m_sink.m_nReceivedBytes += 100;
            else if (step == Frames)
                m_sink.m_nUnhandled = 3;
            else if (step == FramesDone)
                m_sink.m_nUnhandled = 0;
            else if (step == Arriving)
                m_sink.m_bFrameArriving = true;
            else if (step == Answer)
                panel->StopLiveTimeout();
            else
                panel->OnTimer(CDlgMain::TIMER_LIVE_TIMEOUT);
        }
        EXPECT_EQ(m_owner.m_arrLogins.size(), c.logins);
        EXPECT_EQ(panel->IsLiveTimeoutArmed(), c.logins == 0);
    }
    m_sink.m_nUnhandled = 0;
    m_sink.m_bFrameArriving = false;
}

// A messenger connection to a server on 127.0.0.1 that the test speaks for,
// in plain text or over TLS: the server holds one frame and lets it out a few
// bytes at a time (over TLS the bytes of its records), each time waiting until
// the connection read them as the application reads them.
class CTrickleLink
{
public:
    virtual ~CTrickleLink() = default;

    // A document's frame as the server sends it on this link.
    virtual QByteArray FrameOf(const QString &doc) const = 0;
    // Connects and holds the frame.
    virtual bool Open(const QByteArray &frame) = 0;
    // Lets the next n bytes held out (all that are left with -1).
    virtual bool Send(qsizetype n) = 0;
    // The bytes a round lets out.
    virtual qsizetype RoundBytes() const = 0;

    kctest::COwnerWindow owner;
    std::unique_ptr<COM_SOCKET::CTcpSocketEx> conn;
};

class CPlainTrickleLink : public CTrickleLink
{
public:
    static constexpr qsizetype kRoundBytes = 7; // a header and a byte in the first round

    ~CPlainTrickleLink() override
    {
        conn.reset();
        if (m_peer >= 0)
            ::close(m_peer);
    }

    QByteArray FrameOf(const QString &doc) const override
    {
        return kctest::SixCharFrame(kctest::CipherHex(doc.toUtf8()));
    }

    bool Open(const QByteArray &frame) override
    {
        m_held = frame;
        conn = std::make_unique<COM_SOCKET::CTcpSocketEx>(&owner, nullptr, 0);
        conn->m_nFraming = COM_SOCKET::FRAMING_SIXCHAR;
        if (!conn->Create())
            return false;
        if (!conn->Connect(QStringLiteral("127.0.0.1"), m_listener.Port(), 0)
            && platform::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        m_peer = m_listener.Accept();
        return m_peer >= 0 && kctest::WaitFor([this] { return owner.Count(UWM_SOCKET_CONNECT) == 1; });
    }

    bool Send(qsizetype n) override
    {
        const QByteArray bytes = n < 0 ? m_held : m_held.left(n);
        if (!kctest::SendAll(m_peer, bytes))
            return false;
        m_held.remove(0, bytes.size());
        m_nSent += bytes.size();
        return kctest::WaitFor([this] { return conn->GetReceivedBytes() == m_nSent && conn->GetUnreadBytes() == 0; });
    }

    qsizetype RoundBytes() const override { return kRoundBytes; }

private:
    kctest::CLoopbackListener m_listener;
    int m_peer = -1;
    QByteArray m_held;
    qint64 m_nSent = 0;
};

// The frame goes in records larger than a round's bytes, as a TLS server
// sends a large frame: most rounds complete no record.
class CTlsTrickleLink : public CTrickleLink
{
public:
    static constexpr int kRecordBytes = 1000;
    static constexpr qsizetype kRoundBytes = 300;

    ~CTlsTrickleLink() override { conn.reset(); }

    // The four-byte framing, whose documents go as plain text over TLS.
    QByteArray FrameOf(const QString &doc) const override { return kctest::LengthFrame(doc.toUtf8()); }

    bool Open(const QByteArray &frame) override
    {
        if (!m_certs.Make()
            || !m_server.Start(m_certs.Path(QStringLiteral("self.pem")), m_certs.Path(QStringLiteral("self.key")),
                               TLS1_3_VERSION))
            return false;
        m_trusted.push_back(m_server.Fingerprint());
        conn = std::make_unique<COM_SOCKET::CTcpSocketEx>(&owner, &m_trusted, 1);
        conn->m_nFraming = COM_SOCKET::FRAMING_LENGTH;
        if (!conn->AddLayer(conn->m_pSslLayer.get()) || !conn->Create() || !conn->m_pSslLayer->StartClientSession())
            return false;
        if (!conn->Connect(QStringLiteral("127.0.0.1"), m_server.Port(), 0)
            && platform::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        if (!m_server.Handshake([this] { return owner.Count(UWM_SOCKET_SSL_READY) == 1 && AllRead(); }))
            return false;
        m_server.Hold(frame, kRecordBytes);
        return true;
    }

    bool Send(qsizetype n) override
    {
        return m_server.Release(n) && kctest::WaitFor([this] { return AllRead(); });
    }

    qsizetype RoundBytes() const override { return kRoundBytes; }

private:
    // Every byte the server sent was taken off the socket by the connection.
    bool AllRead() const { return m_server.Acknowledged() && conn->GetUnreadBytes() == 0; }

    kctest::CTestCertificates m_certs;
    kctest::CTlsTrickleServer m_server;
    COM_SOCKET::CTrustedCertList m_trusted;
};

// A large frame on a slow link, a few of its bytes a round over a real
// connection, with the keep-alive's requests unanswered behind it: while its
// bytes keep coming the connection lives, however many rounds past those after
// which a trickle alone no longer holds off signing in again; a wait in which
// none came signs in again, though the frame stopped half-way. Over TLS the
// bytes come in records that take several rounds each, and only a whole
// record goes up as plaintext. The platform's own timers are set far off; the
// test fires them as the platform does, each once the bytes of its round were
// read.
TEST_F(DlgMainTest, KeepAliveWaitsWhileAFrameKeepsArriving)
{
    struct Case
    {
        const char *name;
        bool tls;
        bool completes; // else no byte comes during the wait after the last round
        int logins;     // sign-ins again at the end
    };
    const Case cases[] = {
        {"the frame arrives whole", false, true, 0},
        {"the frame stops half-way", false, false, 1},
        {"over TLS, the frame arrives whole", true, true, 0},
        {"over TLS, the frame stops half-way", true, false, 1},
    };
    constexpr int kTrickleRounds = CDlgMain::kLiveRoundsUnansweredMax + 3;
    constexpr int kFarOffSec = 3600; // the platform's timers never fire during the test
    // Over TLS a record takes more than a round, and the rounds go past the
    // end of the first record (its bytes on the wire a few dozen more than
    // its plaintext) into the second.
    static_assert(CTlsTrickleLink::kRoundBytes < CTlsTrickleLink::kRecordBytes);
    static_assert(kTrickleRounds * CTlsTrickleLink::kRoundBytes > CTlsTrickleLink::kRecordBytes * 5 / 4);
    g_ServerInfo.m_nLiveTime = kFarOffSec;
    g_ServerInfo.m_nLiveTimeout = kFarOffSec;
    const QString doc = QStringLiteral("<ROOT><VER>20150915</VER><CHAT>")
                        + QStringLiteral("<MSG TEXT=\"a page of the history\"/>").repeated(100)
                        + QStringLiteral("</CHAT></ROOT>");
    InstallMessengerConnection();
    const IMessengerConnection *connection = GetMessengerConnection();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.m_arrLogins.clear();
        std::unique_ptr<CTrickleLink> link;
        if (c.tls)
            link = std::make_unique<CTlsTrickleLink>();
        else
            link = std::make_unique<CPlainTrickleLink>();
        const QByteArray frame = link->FrameOf(doc);
        ASSERT_GT(frame.size(), kTrickleRounds * link->RoundBytes());
        ASSERT_TRUE(link->Open(frame));
        g_pMessengerSocket = link->conn.get();
        CDlgMain *panel = MakePanel();
        for (int round = 0; round < kTrickleRounds; ++round) {
            panel->OnTimer(CDlgMain::TIMER_LIVE); // its answer would come behind the frame
            ASSERT_TRUE(link->Send(link->RoundBytes()));
            EXPECT_TRUE(connection->IsFrameArriving());
            panel->OnTimer(CDlgMain::TIMER_LIVE_TIMEOUT);
            ASSERT_TRUE(m_owner.m_arrLogins.isEmpty()) << "round " << round;
            ASSERT_TRUE(panel->IsLiveTimeoutArmed());
        }
        if (c.completes) {
            ASSERT_TRUE(link->Send(-1));
            ASSERT_TRUE(kctest::WaitFor([&] { return link->conn->GetReceivedCount() == 1; }));
            EXPECT_FALSE(connection->IsFrameArriving());
            const std::vector<COM_SOCKET::SData> records = kctest::Drain(*link->conn);
            ASSERT_EQ(records.size(), 1U);
            EXPECT_EQ(records[0].strText, doc);
        } else {
            panel->OnTimer(CDlgMain::TIMER_LIVE_TIMEOUT);
        }
        EXPECT_EQ(m_owner.m_arrLogins.size(), c.logins);
        EXPECT_EQ(panel->IsLiveTimeoutArmed(), c.logins == 0);
    }
}

TEST_F(DlgMainTest, HeartbeatRunsOnItsOwnTimer)
{
    g_ServerInfo.m_nLiveTime = 1;
    MakePanel();
    EXPECT_TRUE(kctest::WaitFor([this] { return !m_sink.m_sent.isEmpty(); }));
    EXPECT_TRUE(m_sink.m_sent.value(0).contains(QStringLiteral("LIVE")));
    EXPECT_TRUE(m_pPanel->IsLiveTimeoutArmed());
}

TEST_F(DlgMainTest, DoubleClickOpensTheOneToOneRoomOrCreatesOne)
{
    Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
    TreeCtrlItem *alice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
    TreeCtrlItem *bob = User(QStringLiteral("U2"), QStringLiteral("D1"), QStringLiteral("Bob"));
    CListTalkBoxItem room;
    room.m_strRoomKey = QStringLiteral("R-ALICE");
    CDlgMain *panel = MakePanel();
    panel->SetTalkList(nullptr,
                       [&room](const QString &userKey) { return userKey == QLatin1String("U1") ? &room : nullptr; });
    CXmlWork xml;

    platform::SendMessage(panel, COM_CONTROL::UWM_TREE_DBLCLK, WPARAM(alice), 1);
    EXPECT_EQ(m_sink.m_sent, QStringList{xml.BuildChatRoomOne(QStringLiteral("R-ALICE"))});
    ASSERT_EQ(m_factory.m_arrMade.size(), 1);
    EXPECT_EQ(m_factory.m_arrMade[0]->GetRoomKey(), QStringLiteral("R-ALICE"));
    EXPECT_TRUE(m_factory.m_arrMade[0]->IsWindowVisible());
    EXPECT_EQ(m_factory.m_arrMade[0]->m_nPlacement, kChatPlaceBesideMain);

    m_sink.m_sent.clear();
    platform::SendMessage(panel, COM_CONTROL::UWM_TREE_DBLCLK, WPARAM(bob), 1);
    EXPECT_EQ(m_sink.m_sent, QStringList{xml.BuildChatRoomCreate(QStringLiteral("U2"), 1, QString())});

    // A group (lParam 0) does nothing.
    m_sink.m_sent.clear();
    platform::SendMessage(panel, COM_CONTROL::UWM_TREE_DBLCLK, WPARAM(alice->m_pParent), 0);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    EXPECT_EQ(m_factory.m_arrMade.size(), 1);
}

// The people the drag carries, not the tree's selection.
TEST_F(DlgMainTest, UsersDroppedOnAFolderAreAddedToIt)
{
    struct Case
    {
        int favTab;
        int folder;
        bool sends;
    };
    const Case cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}};
    for (const Case &c : cases) {
        g_ServerInfo.m_bFavTab = c.favTab;
        g_MainData.RemoveUserData();
        Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
        TreeCtrlItem *folder = Group(QStringLiteral("F1"), QStringLiteral("0"), QStringLiteral("Mine"), 7, c.folder);
        TreeCtrlItem *alice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
        TreeCtrlItem *bob = User(QStringLiteral("U2"), QStringLiteral("D1"), QStringLiteral("Bob"));
        CDlgMain *panel = MakePanel();
        panel->resize(300, 700);
        panel->show();
        panel->GetOrgTree()->SelectNode(alice, TRUE);
        const auto drag = kctest::PeopleDrag(COM_CONTROL::kMainTreeFormat, {bob->m_UserInfo.m_strKey, "U3"});
        kctest::DropOnNode(panel->GetOrgTree(), folder, *drag);
        const QStringList expected =
            c.sends ? QStringList{CXmlWork().BuildUserFolderUserAdd(QStringLiteral("F1"), "U2,U3,", QString())}
                    : QStringList{};
        EXPECT_EQ(m_sink.m_sent, expected) << c.favTab << c.folder;
    }
}

TEST_F(DlgMainTest, NicknameEditorOpensOnClickAndSendsOnlyWithAConnection)
{
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("ME");
    for (const bool connected : {false, true}) {
        CDlgMain *panel = MakePanel(connected);
        panel->resize(300, 700);
        panel->show();
        QCoreApplication::processEvents();
        QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
        EXPECT_EQ(panel->GetNickState(), 2);
        ASSERT_TRUE(panel->GetNickEdit()->isVisible());
        panel->GetNickEdit()->setText(QStringLiteral("out to lunch"));
        QFocusEvent focusOut(QEvent::FocusOut);
        QCoreApplication::sendEvent(panel->GetNickEdit(), &focusOut);
        if (connected) {
            EXPECT_EQ(m_sink.m_sent,
                      QStringList{CXmlWork().BuildUserNickname(QStringLiteral("out to lunch"), QStringLiteral("ME"))});
            EXPECT_FALSE(panel->GetNickEdit()->isVisible());
            EXPECT_EQ(panel->GetNickState(), 0);
        } else {
            EXPECT_TRUE(m_sink.m_sent.isEmpty());
            EXPECT_TRUE(panel->GetNickEdit()->isVisible());
            // A click outside the area hides it.
            QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(200, 62));
            EXPECT_FALSE(panel->GetNickEdit()->isVisible());
        }
    }
}

TEST_F(DlgMainTest, BackgroundAndNicknameFrameArePainted)
{
    CDlgMain *panel = MakePanel();
    panel->resize(300, 700);
    panel->show();
    QCoreApplication::processEvents();
    QImage idle = panel->grab().toImage();
    EXPECT_EQ(idle.pixel(200, 62), 0xFFDAEBF8u);
    EXPECT_EQ(idle.pixel(74, 50), 0xFFDAEBF8u); // no frame while idle

    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QImage editing = panel->grab().toImage();
    EXPECT_EQ(editing.pixel(74, 50), 0xFF828282u);
    EXPECT_EQ(editing.pixel(100, 39), 0xFF828282u);
}

TEST_F(DlgMainTest, TalkListTakesThePlaceholdersTabAndMarksUnread)
{
    CDlgMain *panel = MakePanel();
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("realTalkList"));
    panel->SetTalkList(list, {});
    ASSERT_NE(panel->GetTalkTab(), nullptr);
    EXPECT_EQ(panel->GetTalkTab()->page, list);
    EXPECT_EQ(panel->GetTalkList(), list);

    kctest::FakeTalkList talk;
    talk.Add(QStringLiteral("R1"))->m_bRead = 0;
    g_MainData.m_pTalkList = &talk;
    panel->UpdateTalkTabMark();
    EXPECT_EQ(panel->GetTalkTab()->hasNew, 1);
    talk.m_arrItems[0]->m_bRead = 1;
    panel->UpdateTalkTabMark();
    EXPECT_EQ(panel->GetTalkTab()->hasNew, 0);
    g_MainData.m_pTalkList = nullptr;
}

} // namespace

namespace {

TEST_F(DlgMainTest, PointerOverTheNicknameAreaHighlightsItUntilItLeaves)
{
    CDlgMain *panel = MakePanel();
    panel->resize(300, 700);
    panel->show();
    QCoreApplication::processEvents();
    struct Step
    {
        QPoint point;
        int state;
    };
    // Strict bounds: the editor's own edges are outside.
    const Step steps[] = {{{100, 50}, 1}, {{75, 50}, 0}, {{100, 41}, 1}, {{100, 40}, 0}, {{270, 59}, 1}};
    for (const Step &step : steps) {
        QMouseEvent move(QEvent::MouseMove, QPointF(step.point), panel->mapToGlobal(QPointF(step.point)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        EXPECT_EQ(panel->GetNickState(), step.state) << step.point.x() << "," << step.point.y();
    }
    EXPECT_FALSE(panel->GetNickEdit()->isVisible());
    EXPECT_EQ(panel->grab().toImage().pixel(74, 50), 0xFF828282u);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel, &leave);
    EXPECT_EQ(panel->GetNickState(), 0);
}

} // namespace
