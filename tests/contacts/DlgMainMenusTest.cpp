// The main panel's right-click menus: which menu a click opens, their
// entries in order with captions, greying and ticks by node, server switches
// and settings, and the command a chosen entry carries out.
#include "tests/TestDirs.h"
#include "tests/contacts/PanelFixture.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QSet>

namespace {

using DLG_UI::CDlgMain;

// Builds a small company with one department, a favourites root with a folder, and five user
// nodes, then asks the panel for its menus in two ways. BuildTreeMenu and BuildTalkListMenu hand
// back a menu that the helpers turn into text lines or id lists, while OnContextMenu goes the
// whole way from a screen point to an opened menu, which lands in m_arrMenus. The tests change
// g_ServerInfo and the settings after the panel exists, so they also rely on the switches being
// read anew for each menu.
class DlgMainMenusTest : public kctest::CPanelTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first and MakePanel last: the switches and nodes set in between are
        // then in place when the panel is made.
        CPanelTest::SetUp();
        g_ServerInfo.m_bFavTab = 1;
        g_ServerInfo.m_arrMainPopupMenu.clear();
        g_ServerInfo.m_arrMainPopupMenuGroup.clear();
        AllSwitches(1);
        // This switch works the other way round, as 1 takes the mail entry away, so it stays out
        // of AllSwitches and has to be reset by hand.
        g_ServerInfo.m_bNotMailUserMenu = 0;
        g_ServerInfo.m_bMemoLoginEnable = 0;
        g_ServerInfo.m_bKanaName = 0;
        m_pSales = Group(QStringLiteral("D1"), QStringLiteral("0"), QStringLiteral("Sales"));
        m_pFavRoot = Group(QStringLiteral("-1"), QStringLiteral("00000000"), QStringLiteral("Favourites"), 7, 0);
        m_pFolder = Group(QStringLiteral("F1"), QStringLiteral("-1"), QStringLiteral("Mine"), 7, 1);
        m_pAlice = User(QStringLiteral("U1"), QStringLiteral("D1"), QStringLiteral("Alice"));
        m_pAlice->m_UserInfo.m_strSip = QStringLiteral("100");
        // The trailing 0 is the status that makes Bob signed out. Carol differs in another way:
        // she gets no m_strSip, which greys the two call entries for her.
        m_pBob = User(QStringLiteral("U2"), QStringLiteral("D1"), QStringLiteral("Bob"), 0);
        m_pBob->m_UserInfo.m_strSip = QStringLiteral("101");
        m_pCarol = User(QStringLiteral("U3"), QStringLiteral("D1"), QStringLiteral("Carol"));
        m_pMe = User(QStringLiteral("ME"), QStringLiteral("D1"), QStringLiteral("Me"));
        m_pMe->m_UserInfo.m_strSip = QStringLiteral("102");
        // Same key as m_pAlice but under the favourites root and marked NODE_DIRFAV. The two nodes
        // stand for one person, yet their menus differ in which favourites entry is greyed.
        m_pFavAlice = User(QStringLiteral("U1"), QStringLiteral("-1"), QStringLiteral("Alice"));
        m_pFavAlice->m_UserInfo.m_nNodeKind = USERINFO::NODE_DIRFAV;
        m_pFavAlice->m_UserInfo.m_strSip = QStringLiteral("100");
        MakePanel();
    }
    // Walks a list of pointers to int members, so a new on/off switch needs just one more entry
    // here. Switches outside the list, such as m_bNotMailUserMenu, m_bMemoLoginEnable and
    // m_bKanaName, keep their value.
    static void AllSwitches(int on)
    {
        for (int ServerInfo::*field :
             {&ServerInfo::m_bMemo, &ServerInfo::m_bMail, &ServerInfo::m_bGroupware, &ServerInfo::m_bSms,
              &ServerInfo::m_bRemoteControl, &ServerInfo::m_bSip, &ServerInfo::m_bSipVideo, &ServerInfo::m_bNickname,
              &ServerInfo::m_bUserSearch, &ServerInfo::m_nUserSearchMenu, &ServerInfo::m_bSupportRoomName})
            g_ServerInfo.*field = on;
    }
    // A null menu becomes the single line "none", so tests can compare "no menu" like any other
    // result. Otherwise an entry reads id|caption|enabled|ticked, a separator is "-", and lines of
    // a sub-menu start with "> ".
    QStringList MenuOf(TreeCtrlItem *node, bool ctrl = false)
    {
        std::unique_ptr<QMenu> menu = m_pPanel->BuildTreeMenu(node, ctrl);
        return menu ? Dump(*menu) : QStringList{QStringLiteral("none")};
    }
    // The ids of the top-level entries, separators and sub-menus left out.
    QList<int> TopIds(TreeCtrlItem *node)
    {
        QList<int> ids;
        std::unique_ptr<QMenu> menu = m_pPanel->BuildTreeMenu(node, false);
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && !action->menu())
                ids.append(action->data().toInt());
        }
        return ids;
    }
    // The greyed entries among those the greying rules decide.
    QSet<int> Greyed(TreeCtrlItem *node)
    {
        static const QSet<int> ruled = {41122, 41125, 41126, 41128, 41129, 32903, 32906, 41116, 41117};
        QSet<int> greyed;
        std::unique_ptr<QMenu> menu = m_pPanel->BuildTreeMenu(node, false);
        for (QAction *action : AllActions(*menu)) {
            if (!action->isEnabled() && ruled.contains(action->data().toInt()))
                greyed.insert(action->data().toInt());
        }
        return greyed;
    }
    // Takes the tree from the node itself, so a favourites node yields a point in the favourites
    // tree. The node must already be in a tree and have a row there, which means its parents are
    // expanded.
    QPoint GlobalPointOf(TreeCtrlItem *node)
    {
        auto *tree = static_cast<COM_CONTROL::CSimpleTreeCtrl *>(node->m_pTree);
        return tree->viewport()->mapToGlobal(tree->NodeRect(node).center());
    }

    TreeCtrlItem *m_pSales = nullptr;
    TreeCtrlItem *m_pFavRoot = nullptr;
    TreeCtrlItem *m_pFolder = nullptr;
    TreeCtrlItem *m_pAlice = nullptr;
    TreeCtrlItem *m_pBob = nullptr;
    TreeCtrlItem *m_pCarol = nullptr;
    TreeCtrlItem *m_pMe = nullptr;
    TreeCtrlItem *m_pFavAlice = nullptr;
};

TEST_F(DlgMainMenusTest, EveryCaptionHasItsText)
{
    // These keys bring in entries that the fixed layout lacks, such as the to-do and history ones.
    // The list is cleared further down so that Alice's fixed menu is checked as well.
    g_ServerInfo.m_arrMainPopupMenu = {"talk",           "memo",        "todo",        "changeviewform",
                                       "changesortform", "talkhistory", "memohistory", "todohistory"};
    QList<QStringList> menus = {MenuOf(m_pSales), MenuOf(m_pFolder), MenuOf(m_pAlice),
                                Dump(*m_pPanel->BuildTalkListMenu())};
    g_ServerInfo.m_arrMainPopupMenu.clear();
    menus.append(MenuOf(m_pAlice));
    for (const QStringList &menu : menus) {
        for (const QString &line : menu) {
            const QStringList parts = line.split(QLatin1Char('|'));
            // A separator has no bars and splits into one part, so it is skipped. For an entry, a
            // caption starting with "(" means the text was missing and just the shortcut was left,
            // as in "(&C)".
            if (parts.size() == 4) {
                EXPECT_FALSE(parts[1].isEmpty() || parts[1].startsWith(QLatin1Char('('))) << line.toStdString();
            }
        }
    }
}

TEST_F(DlgMainMenusTest, UserMenuFixedLayout)
{
    // Each setting should tick one entry: view 3 ticks 41132, sort 2 ticks 41140 and online view 1
    // ticks 41142. The numbers in the expected lines follow from these three values.
    g_MainData.m_Setting.m_nTreeItemView = 3;
    g_MainData.m_Setting.m_nTreeItemSort = 2;
    g_MainData.m_Setting.m_nOnlineView = 1;
    const QStringList expected = Expect(QStringList{
        "41122|MAINMENU_TALK(&C)|1|0",
        "41125|MAINMENU_WHISPER(&W)|1|0",
        "41126|MAINMENU_MAIL(&M)|1|0",
        "41128|MAINMENU_SMS(&S)|1|0",
        "41129|MAINMENU_REMOTE|1|0",
        "32903|VOICETALK|1|0",
        "32906|FACETALK|1|0",
        "-",
        "0|MAINMENU_TREEVIEW|1|0",
        "> 41130|TREEVIEW_NAME_NICK|1|0",
        "> 41131|TREEVIEW_NAME_TITLE|1|0",
        "> 41132|TREEVIEW_NAME_TITLE_NICK|1|1",
        "> 41134|TREEVIEW_NAME_EXE_TITLE|1|0",
        "> 41135|TREEVIEW_NAME_EXE|1|0",
        "> 41136|TREEVIEW_NAME|1|0",
        "> 41137|TREEVIEW_NAME_POS|1|0",
        "> 41138|TREEVIEW_POS_TITLE|1|0",
        "> -",
        "> 41142|MAINMENU_LOGINSTAFF|1|1",
        "0|MAINMENU_TREESORT|1|0",
        "> 41139|TREEVIEW_POS|1|0",
        "> 41140|TREEVIEW_NAME|1|1",
        "-",
        "41116|MAINMENU_FAVORITESADD|1|0",
        "41117|MAINMENU_FAVORITESDELETE|0|0",
        "32904|MAINMENU_FAVORITES_EDIT|1|0",
        "-",
        "41118|MAINMENU_USERSEARCH|0|0",
        "-",
        "41147|MAINEMNU_CHATLOG|1|0",
        "-",
        "32896|MAINMENU_USERINFO|1|0",
    });
    EXPECT_EQ(MenuOf(m_pAlice), expected);
}

// Each case starts from everything on and then applies its own change. The mail entry 41126 needs
// either mail or groupware and yields to m_bNotMailUserMenu, and the search entry 41118 goes when
// m_nUserSearchMenu is 0, even with m_bUserSearch on.
TEST_F(DlgMainMenusTest, UserMenuEntriesFollowTheSwitches)
{
    struct Case
    {
        const char *what;
        std::function<void()> set;
        QList<int> ids;
    };
    const Case cases[] = {
        {"all on", [] {}, {41122, 41125, 41126, 41128, 41129, 32903, 32906, 41116, 41117, 32904, 41118, 41147, 32896}},
        {"all off", [] { AllSwitches(0); }, {41122, 41116, 41117, 32904, 41147, 32896}},
        {"groupware without mail",
         [] {
             AllSwitches(0);
             g_ServerInfo.m_bGroupware = 1;
         },
         {41122, 41126, 41116, 41117, 32904, 41147, 32896}},
        {"no mail entry for users",
         [] { g_ServerInfo.m_bNotMailUserMenu = 1; },
         {41122, 41125, 41128, 41129, 32903, 32906, 41116, 41117, 32904, 41118, 41147, 32896}},
        {"voice only",
         [] {
             g_ServerInfo.m_bSipVideo = 0;
             g_ServerInfo.m_nUserSearchMenu = 0;
         },
         {41122, 41125, 41126, 41128, 41129, 32903, 41116, 41117, 32904, 41147, 32896}},
    };
    for (const Case &c : cases) {
        // The reset comes before set(), because a case would otherwise inherit what the previous
        // one switched off.
        AllSwitches(1);
        g_ServerInfo.m_bNotMailUserMenu = 0;
        c.set();
        EXPECT_EQ(TopIds(m_pAlice), c.ids) << c.what;
    }
    // Without nickname support the display sub-menu loses modes 1 and 3.
    g_ServerInfo.m_bNickname = 0;
    // Needs the full dump, since TopIds leaves sub-menus out. The bar after each number below ties
    // the match to the id field.
    const QStringList menu = MenuOf(m_pAlice);
    EXPECT_FALSE(menu.join(';').contains(QStringLiteral("41130|")));
    EXPECT_FALSE(menu.join(';').contains(QStringLiteral("41132|")));
    EXPECT_TRUE(menu.join(';').contains(QStringLiteral("41131|")));
}

TEST_F(DlgMainMenusTest, UserMenuGreyingRules)
{
    struct Case
    {
        const char *what;
        // Index into the nodes array below, whose order must match this list.
        int node; // 0 Alice, 1 Bob (signed out), 2 Carol (no number), 3 own user, 4 Alice's favourites copy
        int memoLoginEnable;
        bool remoteRunning;
        QSet<int> greyed;
    };
    // A user in the department has "delete from favourites" (41117) greyed, and the favourites
    // copy has "add" (41116) greyed instead. A signed-out user loses remote control and both
    // calls, but the memo entry 41125 is greyed just when m_bMemoLoginEnable is 1 as well.
    const Case cases[] = {
        {"online user", 0, 0, false, {41117}},
        {"remote program running", 0, 0, true, {41129, 41117}},
        {"own user", 3, 0, false, {41122, 41126, 41128, 41129, 32903, 32906, 41117}},
        {"signed out, memo needs sign-in", 1, 1, false, {41125, 41129, 32903, 32906, 41117}},
        {"signed out", 1, 0, false, {41129, 32903, 32906, 41117}},
        {"no softphone number", 2, 0, false, {32903, 32906, 41117}},
        {"favourites copy", 4, 0, false, {41116}},
    };
    TreeCtrlItem *nodes[] = {m_pAlice, m_pBob, m_pCarol, m_pMe, m_pFavAlice};
    for (const Case &c : cases) {
        g_ServerInfo.m_bMemoLoginEnable = c.memoLoginEnable;
        // The panel keeps the check after this pass of the loop has ended, so the lambda holds a
        // copy of the flag and no reference to a local.
        const bool running = c.remoteRunning;
        m_pPanel->SetRemoteRunningCheck([running] { return running; });
        EXPECT_EQ(Greyed(nodes[c.node]), c.greyed) << c.what;
    }
}

TEST_F(DlgMainMenusTest, UserMenuFromTheServersKeyList)
{
    // A non-empty list replaces the fixed layout: "sp" gives a separator and the unknown "bogus"
    // gives nothing. The own user's talk entry is enabled here, though the fixed layout greys it.
    g_ServerInfo.m_arrMainPopupMenu = {"talk", "sp", "addfavorite", "bogus"};
    EXPECT_EQ(MenuOf(m_pMe),
              Expect(QStringList{"41122|MAINMENU_TALK(&C)|1|0", "-", "41116|MAINMENU_FAVORITESADD|1|0"}));

    // "Talk" with a capital must bring no entry, as keys are matched by case. Bob is signed out
    // and memos need a sign-in, so the memo and to-do entries and their histories are greyed while
    // the talk history stays enabled.
    g_ServerInfo.m_arrMainPopupMenu = {"memo",           "todo",         "changeviewform", "changesortform",
                                       "deletefavorite", "editfavorite", "talkhistory",    "memohistory",
                                       "todohistory",    "Talk"};
    g_ServerInfo.m_bMemoLoginEnable = 1;
    // With name readings on, the second sort entry is 41141, ticked by sort 3. With them off it is
    // 41140, ticked by sort 2, as the last part of this test shows.
    g_ServerInfo.m_bKanaName = 1;
    g_MainData.m_Setting.m_nTreeItemView = 2;
    g_MainData.m_Setting.m_nTreeItemSort = 3;
    const QStringList expected = Expect(QStringList{
        "41125|MAINMENU_WHISPER(&W)|0|0",
        "32809|MAINMENU_TODOSEND(&T)|0|0",
        "0|MAINMENU_TREEVIEW|1|0",
        "> 41130|TREEVIEW_NAME_NICK|1|0",
        "> 41131|TREEVIEW_NAME_POS|1|1",
        "> 41132|TREEVIEW_NAME_TITLE_NICK|1|0",
        "> 41134|TREEVIEW_NAME_EXE_TITLE|1|0",
        "> 41135|TREEVIEW_NAME_EXE|1|0",
        "> 41136|TREEVIEW_NAME|1|0",
        "> -",
        "> 41142|MAINMENU_LOGINSTAFF|1|0",
        "0|MAINMENU_TREESORT|1|0",
        "> 41139|TREEVIEW_POS|1|0",
        "> 41141|TREESORT_NAME|0|1",
        "41117|MAINMENU_FAVORITESDELETE|0|0",
        "32904|MAINMENU_FAVORITES_EDIT|1|0",
        "41147|MAINMENU_TALKLOG|1|0",
        "41148|MAINMENU_WHISPERLOG|0|0",
        "41149|MAINMENU_TODOLOG|0|0",
    });
    EXPECT_EQ(MenuOf(m_pBob), expected);

    // Without name readings the sort entry sorts by name.
    g_ServerInfo.m_bKanaName = 0;
    g_MainData.m_Setting.m_nTreeItemSort = 2;
    g_ServerInfo.m_arrMainPopupMenu = {"changesortform"};
    EXPECT_EQ(MenuOf(m_pAlice),
              Expect(QStringList{"0|MAINMENU_TREESORT|1|0", "> 41139|TREEVIEW_POS|1|0", "> 41140|TREESORT_NAME|1|1"}));
}

TEST_F(DlgMainMenusTest, GroupMenuByNodeAndSwitches)
{
    const QStringList department = Expect(QStringList{
        "41111|MAINMENU_GROUPTALK(&C)|1|0",
        "41112|MAINMENU_GROUPWHISPER(&W)|1|0",
        "41113|MAINMENU_GROUPMAIL(&M)|1|0",
        "41115|MAINMENU_GROUPSMS(&S)|0|0",
        "-",
        "41116|MAINMENU_FAVORITESADD|1|0",
        "41117|MAINMENU_FAVORITESDELETE|0|0",
        "32904|MAINMENU_FAVORITES_EDIT|1|0",
        "-",
        "41118|MAINMENU_USERSEARCH|0|0",
    });
    EXPECT_EQ(MenuOf(m_pSales), department);

    // Leaves just SMS on, and the favourites root still gets no SMS entry. With search off too,
    // its separator is gone, so one remains.
    AllSwitches(0);
    g_ServerInfo.m_bSms = 1;
    g_ServerInfo.m_bNotMailUserMenu = 1;
    const QStringList root = Expect(QStringList{
        "41111|MAINMENU_GROUPTALK(&C)|1|0",
        "-",
        "41116|MAINMENU_FAVORITESADD|0|0",
        "41117|MAINMENU_FAVORITESDELETE|0|0",
        "32904|MAINMENU_FAVORITES_EDIT|1|0",
        "41119|MAINMENU_ADDFOLDER|1|0",
    });
    EXPECT_EQ(MenuOf(m_pFavRoot), root);
    // A folder gets the root's entries plus the rename entry at the end, so its expectation is
    // built from the root's.
    QStringList folder = root;
    folder.append(Expect(QStringLiteral("41120|MAINMENU_FOLDERNAMECHANGE|1|0")));
    EXPECT_EQ(MenuOf(m_pFolder), folder);

    // Ctrl held, or a server list for groups: no menu.
    EXPECT_EQ(MenuOf(m_pSales, true), QStringList{"none"});
    // The users' menu reads a different list, so Alice still has hers.
    g_ServerInfo.m_arrMainPopupMenuGroup = {"talk"};
    EXPECT_EQ(MenuOf(m_pSales), QStringList{"none"});
    EXPECT_NE(MenuOf(m_pAlice), QStringList{"none"});
}

TEST_F(DlgMainMenusTest, TalkListMenuFollowsRoomNameSupport)
{
    // These two entries are there with or without room names; the rename entry comes in front of
    // them when m_bSupportRoomName is set.
    const QStringList tail = Expect(QStringList{"32899|MAINMENU_ALLREAD(&A)|1|0", "32900|MAINMENU_ROOMOUT(&O)|1|0"});
    EXPECT_EQ(Dump(*m_pPanel->BuildTalkListMenu()), Expect(QStringList{"32908|MAINMENU_NAMECHANGE(&N)|1|0"}) + tail);
    g_ServerInfo.m_bSupportRoomName = 0;
    EXPECT_EQ(Dump(*m_pPanel->BuildTalkListMenu()), tail);
}

TEST_F(DlgMainMenusTest, RightClickChoosesTheMenuByWhatLiesUnderThePointer)
{
    COM_CONTROL::CSimpleTreeCtrl *org = m_pPanel->GetOrgTree();
    // Alice has no row to click until her department is open, and the event loop must run once for
    // the tree to settle.
    org->ExpandNode(m_pSales);
    QCoreApplication::processEvents();
    const QStringList userMenu = MenuOf(m_pAlice);
    const QStringList groupMenu = MenuOf(m_pSales);

    m_pPanel->OnContextMenu(GlobalPointOf(m_pAlice), false);
    m_pPanel->OnContextMenu(GlobalPointOf(m_pSales), false);
    m_pPanel->OnContextMenu(GlobalPointOf(m_pSales), true);
    // Below the last row there is no item.
    m_pPanel->OnContextMenu(org->viewport()->mapToGlobal(QPoint(20, org->viewport()->height() - 2)), false);
    // Four clicks but two menus: the one with Ctrl and the one below the rows open none.
    ASSERT_EQ(m_arrMenus.size(), 2);
    EXPECT_EQ(m_arrMenus[0], userMenu);
    EXPECT_EQ(m_arrMenus[1], groupMenu);

    // A right click in the tree itself reaches the panel.
    m_arrMenus.clear();
    const QPoint local = org->NodeRect(m_pAlice).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, org->viewport()->mapToGlobal(local));
    QCoreApplication::sendEvent(org->viewport(), &event);
    ASSERT_EQ(m_arrMenus.size(), 1);
    EXPECT_EQ(m_arrMenus[0], userMenu);

    // The favourites tab: its own tree is hit.
    m_arrMenus.clear();
    COM_CONTROL::CTabWindows *tabs = m_pPanel->GetTabWindows();
    // Finds the tab by its page and not by a fixed index, since the tab order can be configured.
    for (int i = 0; i < tabs->GetTabCount(); ++i) {
        if (tabs->GetTab(i)->page == m_pPanel->GetFavTree())
            tabs->SelectTab(i);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_pPanel->GetFavTree()->isVisible());
    m_pPanel->OnContextMenu(GlobalPointOf(m_pFavAlice), false);
    ASSERT_EQ(m_arrMenus.size(), 1);
    EXPECT_EQ(m_arrMenus[0], MenuOf(m_pFavAlice));
}

TEST_F(DlgMainMenusTest, TalkListRightClickSelectsTheNearestLine)
{
    COM_CONTROL::CListTalkBox *list = AddTalkList();
    Room(list, QStringLiteral("R1"), {"U1"}, 1, 3000);
    Room(list, QStringLiteral("R2"), {"U2"}, 1, 2000);
    list->Rebuild(0);
    COM_CONTROL::CTabWindows *tabs = m_pPanel->GetTabWindows();
    tabs->SelectTab(tabs->GetTabCount() - 1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->isVisible());
    ASSERT_FALSE(m_pPanel->GetOrgTree()->isVisible());

    const int row = COM_CONTROL::CListTalkBox::kRowHeight;
    struct Case
    {
        int y;
        int line;
    };
    const Case cases[] = {{row + 5, 1}, {5, 0}, {5 * row, 1}};
    for (const Case &c : cases) {
        m_arrMenus.clear();
        m_pPanel->OnContextMenu(list->viewport()->mapToGlobal(QPoint(10, c.y)), false);
        EXPECT_EQ(list->GetCurSel(), c.line) << c.y;
        ASSERT_EQ(m_arrMenus.size(), 1);
        EXPECT_EQ(m_arrMenus[0], Dump(*m_pPanel->BuildTalkListMenu()));
    }
}

TEST_F(DlgMainMenusTest, ChosenEntryRunsItsCommandAndGreyedOnesDoNot)
{
    m_pPanel->GetOrgTree()->ExpandNode(m_pSales);
    QCoreApplication::processEvents();
    // Starts at 0 so that the change to 1 proves the command ran. The entry sits in the display
    // sub-menu, so this also covers choosing from there.
    g_MainData.m_Setting.m_nOnlineView = 0;
    m_nChoose = CDlgMain::ID_LOGIN_STAFF;
    m_pPanel->OnContextMenu(GlobalPointOf(m_pAlice), false);
    EXPECT_EQ(g_MainData.m_Setting.m_nOnlineView, 1);

    // Remote control greyed for a signed-out user: choosing it sends nothing.
    m_pPanel->GetOrgTree()->SelectNode(m_pBob, TRUE);
    m_nChoose = CDlgMain::ID_REMOTE;
    m_pPanel->OnContextMenu(GlobalPointOf(m_pBob), false);
    // Nothing here clears the sink between the two choices, so the first one must not send either.
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
}

TEST_F(DlgMainMenusTest, MenusLookRight)
{
    const QString dir = kctest::BinaryPath("/screenshots");
    // Saving an image does not create missing directories.
    QDir().mkpath(dir);
    g_MainData.m_Setting.m_nTreeItemView = 3;
    struct Shot
    {
        const char *name;
        // Owned by the shot, so the user menu is still alive when its sub-menu is taken from it
        // after the loop.
        std::unique_ptr<QMenu> menu;
    };
    Shot shots[] = {{"user", m_pPanel->BuildTreeMenu(m_pAlice, false)},
                    {"group", m_pPanel->BuildTreeMenu(m_pFolder, false)},
                    {"talk", m_pPanel->BuildTalkListMenu()}};
    for (Shot &shot : shots) {
        // popup() returns at once, whereas exec() would wait in a loop of its own for a choice
        // nobody makes.
        shot.menu->popup(QPoint(10, 10));
        QCoreApplication::processEvents();
        const QImage image = shot.menu->grab().toImage();
        // A rough check that something was laid out; the saved pictures are meant for the eye.
        EXPECT_GT(image.height(), 20) << shot.name;
        image.save(dir + QStringLiteral("/menu-%1.png").arg(QLatin1String(shot.name)));
        shot.menu->hide();
    }
    // The display sub-menu with its ticks.
    QMenu *view = nullptr;
    for (QAction *action : shots[0].menu->actions()) {
        // Takes the first sub-menu, which in the fixed user layout is the display one, ahead of
        // the sort one.
        if (action->menu() && !view)
            view = action->menu();
    }
    ASSERT_NE(view, nullptr);
    view->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    view->grab().toImage().save(dir + QStringLiteral("/menu-view.png"));
    view->hide();
}

} // namespace
