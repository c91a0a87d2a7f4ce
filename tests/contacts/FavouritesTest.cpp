// The main panel's favourites commands: copies into the favourites, adding
// and deleting with the request each case sends, drops on user folders, the
// folder and talk-log commands and the USER-reply host.
#include "contacts/DlgFavSet.h"
#include "contacts/DlgFolderCreate.h"
#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/ControlNotify.h"
#include "controls/TabWindows.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/DropTestUtil.h"
#include "tests/contacts/FavouritesData.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

namespace {

using COM_CONTROL::CSimpleTreeCtrl;
using DLG_UI::CDlgMain;

class CHistoryOwner : public kctest::FakeOwnerWindow
{
public:
    void OpenChatHistory(const QString &names, const QString &keys) override { m_arrOpened.append({names, keys}); }
    QList<QStringList> m_arrOpened;
};

class FavouritesTest : public kctest::CFavouritesData
{
protected:
    void DropWindows() override { m_pPanel.reset(); }

    CDlgMain *MakePanel()
    {
        m_pPanel = std::make_unique<CDlgMain>(&m_owner);
        m_pPanel->SetConnectionCheck([] { return true; });
        m_pPanel->resize(300, 700);
        m_pPanel->show();
        m_sink.m_sent.clear();
        return m_pPanel.get();
    }
    // Shows the favourites tab, so that the favourites tree is the visible one.
    void ShowFavourites() { m_pPanel->GetTabWindows()->SelectTab(1); }
    void Command(WORD id) { platform::SendMessage(m_pPanel.get(), COM_CONTROL::WM_COMMAND, id, 0); }

    // A company of 20,000 staff and the favourites folder "Projects" (G, with
    // "Archive" H in it), on a panel that fills its trees in many slices;
    // m_nTreesBuilt counts the fillings that end. With halfOnline every other
    // user is signed out.
    CDlgMain *FillingInSlicesWithAFolder(bool halfOnline, TreeCtrlItem *&folder)
    {
        constexpr int kSliceUsers = 20000;
        constexpr int kSliceRows = 2000; // many slices, however fast the machine
        for (int u = 0; u < kSliceUsers; ++u)
            User(QStringLiteral("S%1").arg(u), QStringLiteral("B"), QStringLiteral("Staff %1").arg(u),
                 halfOnline ? u % 2 : 1);
        folder = Group("G", "-1", "Projects", USERINFO::NODE_FAVROOT, 1);
        Group("H", "G", "Archive", USERINFO::NODE_FAVROOT, 1);
        CDlgMain *panel = MakePanel();
        panel->SetBuildSliceRows(kSliceRows);
        ShowFavourites();
        QObject::connect(panel, &CDlgMain::TreesBuilt, panel, [this] { ++m_nTreesBuilt; });
        return panel;
    }

    CHistoryOwner m_owner;
    std::unique_ptr<CDlgMain> m_pPanel;
    int m_nTreesBuilt = 0;
};

TEST_F(FavouritesTest, DroppingTheUserDataEmptiesBothTrees)
{
    CDlgMain *panel = MakePanel();
    panel->CopyToFavourites(m_sales, m_root);
    ASSERT_GT(panel->GetFavTree()->model()->rowCount(), 0);
    g_MainData.m_pMainDlg = panel; // as the owner window sets it
    g_MainData.RemoveUserData();
    // No row may outlive the nodes it shows.
    EXPECT_EQ(panel->GetFavTree()->model()->rowCount(), 0);
    EXPECT_EQ(panel->GetOrgTree()->model()->rowCount(), 0);
}

TEST_F(FavouritesTest, CopyToFavouritesCopiesTheWholeDepartmentWithOwnRows)
{
    CDlgMain *panel = MakePanel();
    const int groups = g_MainData.m_arrGroups.GetCount();
    const int users = g_MainData.m_arrUsers.GetCount();
    HTREEITEM salesRow = m_sales->m_hItem;
    panel->CopyToFavourites(m_sales, m_root);

    TreeCtrlItem *copy = ChildNamed(m_root, "Sales");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m_sales);
    EXPECT_EQ(copy->m_UserInfo.m_nNodeKind, USERINFO::NODE_DIRFAV);
    EXPECT_EQ(copy->m_UserInfo.m_strParentKey, "-1");
    EXPECT_TRUE(InTree(copy, panel->GetFavTree()));
    EXPECT_NE(copy->m_hItem, salesRow);
    EXPECT_EQ(m_sales->m_hItem, salesRow);                    // the source keeps its own row
    EXPECT_EQ(g_MainData.m_arrGroups.GetCount(), groups + 2); // Sales and Labs
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users + 4);   // Ann, Bob, Cy, Dee

    // Users before the sub-department, each a registered favourites member;
    // every caption is counted at once (Bob is PC off).
    EXPECT_EQ(RowTexts(copy), (QStringList{"Ann", "Bob", "Labs (2/2)"}));
    TreeCtrlItem *annCopy = ChildNamed(copy, "Ann");
    EXPECT_EQ(annCopy->m_UserInfo.m_nFavourite, 1);
    EXPECT_EQ(annCopy->m_UserInfo.m_nNodeKind, USERINFO::NODE_DIRFAV);
    EXPECT_EQ(g_MainData.FindUserItem("u1"), annCopy);
    EXPECT_EQ(g_MainData.FindGroupItem("B"), copy);
    TreeCtrlItem *labsCopy = ChildNamed(copy, "Labs");
    ASSERT_NE(labsCopy, nullptr);
    EXPECT_EQ(labsCopy->m_UserInfo.m_strParentKey, "B");
    EXPECT_NE(ChildNamed(labsCopy, "Cy"), nullptr);
    EXPECT_EQ(Caption(copy), "Sales (3/4)");
    EXPECT_EQ(Caption(m_root), "Favourites (3/4)");
}

TEST_F(FavouritesTest, CopyGoesIntoTheOrganisationTreeWithoutAFavouritesTab)
{
    g_ServerInfo.m_bFavTab = 0;
    CDlgMain *panel = MakePanel();
    panel->CopyToFavourites(m_bob, m_root);
    TreeCtrlItem *copy = ChildNamed(m_root, "Bob");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(InTree(copy, panel->GetOrgTree()));
    EXPECT_EQ(copy->m_UserInfo.m_nFavourite, 1);
}

TEST_F(FavouritesTest, AddSendsOneRequestPerNewOrganisationNode)
{
    struct Case
    {
        const char *what;
        std::vector<TreeCtrlItem * FavouritesTest::*> selection;
        bool fromFavourites;
        QStringList sent;
        QStringList newUnderRoot;
    };
    CXmlWork xml;
    const Case cases[] = {
        {"user", {&FavouritesTest::m_bob}, false, {xml.BuildAlarmFavorite("U", "u2", "ADD")}, {"Bob"}},
        {"department", {&FavouritesTest::m_labs}, false, {xml.BuildAlarmFavorite("G", "L", "ADD")}, {"Labs"}},
        // Dee is a direct child of the root already: nothing.
        {"already a favourite", {&FavouritesTest::m_deeOrg}, false, {}, {}},
        // Only organisation nodes are added.
        {"from the favourites", {&FavouritesTest::m_annCopy, &FavouritesTest::m_friends}, true, {}, {}},
    };
    for (const Case &c : cases) {
        Fresh();
        CDlgMain *panel = MakePanel();
        if (c.fromFavourites)
            ShowFavourites();
        CSimpleTreeCtrl *tree = c.fromFavourites ? panel->GetFavTree() : panel->GetOrgTree();
        ASSERT_EQ(panel->GetVisibleTree(), tree) << c.what;
        tree->ClearSelection();
        for (TreeCtrlItem *FavouritesTest::*member : c.selection)
            tree->SelectNode(this->*member, TRUE);
        const int before = int(m_root->m_arrChildren.size());
        Command(CDlgMain::ID_FAVORITE_ADD);
        EXPECT_EQ(Sent(), c.sent) << c.what;
        QStringList added;
        for (int i = before; i < m_root->m_arrChildren.size(); ++i)
            added << m_root->m_arrChildren[i]->m_UserInfo.m_strName;
        EXPECT_EQ(added, c.newUnderRoot) << c.what;
        EXPECT_EQ(panel->GetOrgTree()->m_pFavRoot, m_root) << c.what;
    }
}

TEST_F(FavouritesTest, AddWithoutAFavouritesRootSendsNothing)
{
    std::unique_ptr<TreeCtrlItem> keep;
    for (auto &taken : g_MainData.RemoveGroupItem(m_root))
        if (taken.get() == m_root)
            keep = std::move(taken);
    CDlgMain *panel = MakePanel();
    Select(panel->GetOrgTree(), {m_bob});
    panel->OnAddFavorite();
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(FavouritesTest, DeleteSendsByFolderFlagsAndTakesTheNodesOut)
{
    struct Case
    {
        const char *what;
        TreeCtrlItem *FavouritesTest::*node;
        QString sent;
    };
    CXmlWork xml;
    const Case cases[] = {
        {"user under the root", &FavouritesTest::m_dee, xml.BuildAlarmFavorite("U", "u4", "DEL")},
        {"user in a user folder", &FavouritesTest::m_annCopy, xml.BuildUserFolderUserDel("F", "u1", "")},
        {"user folder", &FavouritesTest::m_friends, xml.BuildUserFolderFolderDel("F")},
        // A department copy inside a folder is a group: FOLDERDEL, not USERDEL.
        {"department in a folder", &FavouritesTest::m_labsCopy, xml.BuildUserFolderFolderDel("L")},
    };
    for (const Case &c : cases) {
        Fresh();
        CDlgMain *panel = MakePanel();
        ShowFavourites();
        TreeCtrlItem *node = this->*c.node;
        Select(panel->GetFavTree(), {node});
        Command(CDlgMain::ID_FAVORITE_DELETE);
        EXPECT_EQ(Sent(), QStringList{c.sent}) << c.what;
        EXPECT_EQ(g_MainData.m_arrUsers.IndexOf(node), -1) << c.what;
        EXPECT_EQ(g_MainData.m_arrGroups.IndexOf(node), -1) << c.what;
        EXPECT_TRUE(panel->GetFavTree()->GetMultiSelection().isEmpty()) << c.what;
    }
}

TEST_F(FavouritesTest, DeleteOfThreeNodesSendsThreeRequestsAndRecounts)
{
    CDlgMain *panel = MakePanel();
    ShowFavourites();
    EXPECT_EQ(Caption(m_root), "Favourites (3/3)");
    Select(panel->GetFavTree(), {m_dee, m_annCopy, m_cyCopy});
    panel->GetOrgTree()->SelectNode(m_bob, TRUE);
    panel->OnDeleteFavorite();
    EXPECT_EQ(Sent().size(), 3);
    for (const TreeCtrlItem *org : {m_ann, m_cy})
        EXPECT_EQ(g_MainData.m_arrUsers.IndexOf(org) >= 0, true); // the organisation nodes stay
    EXPECT_EQ(g_MainData.FindUserItem("u1"), m_ann);
    EXPECT_TRUE(panel->GetOrgTree()->GetMultiSelection().isEmpty());
    EXPECT_EQ(Caption(m_root), "Favourites (0/0)");
    EXPECT_EQ(Caption(m_friends), "Friends (0/0)");
}

// A folder that holds an empty sub-folder, deleted while a large company
// fills the trees a slice at a time: no user comes or goes, only groups, and
// the filling, which kept the groups its rows opened, starts over instead of
// reading the freed folders when it ends (the address sanitizer's build
// reports that read). It ends whole, without them.
TEST_F(FavouritesTest, DeletingAFolderWhileTheTreesFillInSlicesLeavesNothingFreedBehind)
{
    TreeCtrlItem *folder = nullptr;
    CDlgMain *panel = FillingInSlicesWithAFolder(false, folder);
    panel->BuildTreesInSlices();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->IsBuildingTrees());
    ASSERT_TRUE(InTree(folder, panel->GetFavTree()));
    Select(panel->GetFavTree(), {folder});
    panel->OnDeleteFavorite();
    EXPECT_EQ(Sent(), QStringList{CXmlWork().BuildUserFolderFolderDel("G")});
    EXPECT_EQ(g_MainData.FindGroupItem("G"), nullptr);
    EXPECT_EQ(g_MainData.FindGroupItem("H"), nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_nTreesBuilt == 1; }));
    EXPECT_FALSE(panel->IsBuildingTrees());
    int shown = 0;
    for (const TreeCtrlItem *user : g_MainData.m_arrUsers)
        shown += InTree(user, panel->GetOrgTree()) || InTree(user, panel->GetFavTree()) ? 1 : 0;
    EXPECT_EQ(shown, g_MainData.m_arrUsers.GetCount());
    EXPECT_EQ(RowTexts(m_root).filter(QStringLiteral("Projects")), QStringList());
    EXPECT_TRUE(InTree(m_friends, panel->GetFavTree()));
}

// The same while the groups are walked for their counts: the walk starts
// over with the filling, and the groups end with the captions a filling at
// once gives them.
TEST_F(FavouritesTest, DeletingAFolderWhileTheGroupsAreCountedEndsWithTheCountsOfAFillingAtOnce)
{
    constexpr qint64 kLimitMs = 60000;
    TreeCtrlItem *folder = nullptr;
    CDlgMain *panel = FillingInSlicesWithAFolder(true, folder);
    const auto captions = [] {
        QStringList texts;
        for (const TreeCtrlItem *group : g_MainData.m_arrGroups)
            if (group->m_hItem && group->m_pTree)
                texts.append(group->m_pTree->GetItemText(group->m_hItem));
        return texts;
    };
    panel->BuildTreesInSlices();
    // One pass of the event loop at a time, so that the walk is seen.
    QElapsedTimer clock;
    clock.start();
    while (panel->IsBuildingTrees() && !panel->GetOrgTree()->IsRecounting() && !panel->GetFavTree()->IsRecounting()
           && clock.elapsed() < kLimitMs)
        QCoreApplication::processEvents();
    ASSERT_TRUE(panel->IsBuildingTrees());
    ASSERT_TRUE(panel->GetOrgTree()->IsRecounting() || panel->GetFavTree()->IsRecounting());
    Select(panel->GetFavTree(), {folder});
    panel->OnDeleteFavorite();
    EXPECT_EQ(g_MainData.FindGroupItem("G"), nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_nTreesBuilt == 1; }, int(kLimitMs)));
    EXPECT_FALSE(panel->GetOrgTree()->IsRecounting());
    EXPECT_FALSE(panel->GetFavTree()->IsRecounting());
    const QStringList sliced = captions();
    EXPECT_EQ(RowTexts(m_root).filter(QStringLiteral("Projects")), QStringList());
    panel->BuildTrees(QString());
    EXPECT_EQ(sliced, captions());
    EXPECT_TRUE(sliced.contains(Caption(m_root)));
}

TEST_F(FavouritesTest, DeletingAFolderWithItsSelectedMemberIsSafe)
{
    CDlgMain *panel = MakePanel();
    ShowFavourites();
    Select(panel->GetFavTree(), {m_friends, m_annCopy, m_labsCopy});
    panel->OnDeleteFavorite();
    // The folder went first or its members did; never a request for a node
    // that a removed folder took with it after it was gone.
    EXPECT_GE(Sent().size(), 1);
    EXPECT_LE(Sent().size(), 3);
    EXPECT_EQ(g_MainData.m_arrGroups.IndexOf(m_friends), -1);
    EXPECT_EQ(g_MainData.FindUserItem("u3"), m_cy);
    EXPECT_EQ(Caption(m_root), "Favourites (1/1)");
}

TEST_F(FavouritesTest, DeletedNodesLeaveNoRowOrSelectionBehind)
{
    CDlgMain *panel = MakePanel(); // the organisation tree is the visible one
    Select(panel->GetFavTree(), {m_dee});
    Select(panel->GetOrgTree(), {m_dee});
    panel->OnDeleteFavorite();
    EXPECT_EQ(g_MainData.m_arrUsers.IndexOf(m_dee), -1);
    EXPECT_TRUE(panel->GetFavTree()->GetMultiSelection().isEmpty());
    EXPECT_EQ(RowTexts(m_root), (QStringList{"Friends (2/2)"}));
    panel->GetFavTree()->grab(); // paints every row: none points at a freed node
}

TEST_F(FavouritesTest, DropOnAUserFolderWithoutFolderFlagAddsToTheFavourites)
{
    g_ServerInfo.m_bFavTab = 0;
    CDlgMain *panel = MakePanel();
    Select(panel->GetOrgTree(), {m_bob});
    CXmlWork xml;
    struct Case
    {
        TreeCtrlItem *FavouritesTest::*target;
        QStringList sent;
    };
    const Case cases[] = {
        {&FavouritesTest::m_friends, {xml.BuildUserFolderUserAdd("F", "u2,", "")}},
        {&FavouritesTest::m_root, {xml.BuildAlarmFavorite("U", "u2", "ADD")}}, // kind 7, no folder flag
        {&FavouritesTest::m_sales, {}},                                        // an organisation group
    };
    // Bob dragged within the organisation tree (the only tree without a favourites tab).
    const auto drag = kctest::PeopleDrag(COM_CONTROL::kMainTreeFormat, {"u2"});
    panel->GetOrgTree()->ExpandNode(m_company);
    for (const Case &c : cases) {
        m_sink.m_sent.clear();
        ASSERT_TRUE(panel->GetOrgTree()->NodeRect(this->*c.target).isValid());
        EXPECT_TRUE(kctest::DropOnNode(panel->GetOrgTree(), this->*c.target, *drag));
        EXPECT_EQ(Sent(), c.sent) << (this->*c.target)->m_UserInfo.m_strName.toStdString();
    }
}

TEST_F(FavouritesTest, FolderCreateSendsOnlyANonEmptyName)
{
    CDlgMain *panel = MakePanel();
    QString typed;
    panel->SetFolderDialogRunner([&typed](DLG_UI::CDlgFolderCreate &dialog) {
        EXPECT_TRUE(dialog.m_strName.isEmpty());
        dialog.m_strName = typed;
        return typed.isEmpty() ? DLG_UI::CDlgFolderCreate::ID_CLOSED : DLG_UI::IDOK;
    });
    Command(CDlgMain::ID_FOLDER_CREATE);
    EXPECT_TRUE(Sent().isEmpty());
    typed = "Team";
    Command(CDlgMain::ID_FOLDER_CREATE);
    CXmlWork xml;
    EXPECT_EQ(Sent(), QStringList{xml.BuildUserFolderFolderCreate("Team", "0", "")});
}

TEST_F(FavouritesTest, FolderRenameSendsTheDialogsNameWithTheNodesKey)
{
    CDlgMain *panel = MakePanel();
    ShowFavourites();
    QString preset;
    panel->SetFolderDialogRunner([&preset](DLG_UI::CDlgFolderCreate &dialog) {
        preset = dialog.m_strName;
        return DLG_UI::CDlgFolderCreate::ID_CLOSED; // closed: the preset name stays
    });
    Command(CDlgMain::ID_FOLDER_RENAME); // nothing selected: nothing sent
    EXPECT_TRUE(Sent().isEmpty());
    Select(panel->GetFavTree(), {m_friends});
    Command(CDlgMain::ID_FOLDER_RENAME);
    EXPECT_EQ(preset, "Friends");
    CXmlWork xml;
    EXPECT_EQ(Sent(), QStringList{xml.BuildUserFolderFolderCreate("Friends", "0", "F")});
}

TEST_F(FavouritesTest, TalkLogJoinsNamesAndKeysAndClearsTheSelection)
{
    CDlgMain *panel = MakePanel();
    Select(panel->GetOrgTree(), {m_bob});
    Command(CDlgMain::ID_TALK_LOG);
    ASSERT_EQ(m_owner.m_arrOpened.size(), 1);
    EXPECT_EQ(m_owner.m_arrOpened[0], (QStringList{"Bob,", "u2,"}));
    EXPECT_TRUE(panel->GetOrgTree()->GetMultiSelection().isEmpty());
    Command(CDlgMain::ID_TALK_LOG); // without a selection: empty filters
    EXPECT_EQ(m_owner.m_arrOpened.last(), (QStringList{"", ""}));
}

TEST_F(FavouritesTest, PanelServesTheUserRepliesWhileItLives)
{
    CDlgMain *panel = MakePanel();
    EXPECT_EQ(GetUserReplyHost(), panel);
    // What a USERADD answer asks of it: the user copied into the folder.
    GetUserReplyHost()->CopyToFavourites(g_MainData.FindUserItem(QStringLiteral("u2")),
                                         g_MainData.FindGroupItem(QStringLiteral("F")));
    TreeCtrlItem *bobCopy = ChildNamed(m_friends, "Bob");
    ASSERT_NE(bobCopy, nullptr);
    EXPECT_TRUE(InTree(bobCopy, panel->GetFavTree()));
    m_pPanel.reset();
    EXPECT_EQ(GetUserReplyHost(), nullptr);
}

TEST_F(FavouritesTest, EditorCommandReplacesTheEditorOpenedBefore)
{
    CDlgMain *panel = MakePanel();
    Command(CDlgMain::ID_FAVORITES_EDITOR);
    DLG_UI::CDlgFavSet *first = panel->GetFavEditor();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    QPointer<DLG_UI::CDlgFavSet> watch(first);
    Command(CDlgMain::ID_FAVORITES_EDITOR);
    EXPECT_TRUE(watch.isNull());
    EXPECT_NE(panel->GetFavEditor(), nullptr);
    EXPECT_TRUE(panel->GetFavEditor()->isVisible());
}

} // namespace
