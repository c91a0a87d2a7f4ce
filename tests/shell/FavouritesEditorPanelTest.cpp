// The favourites editor of a signed-in owner window against the peer: users
// added in the editor, and users and folders removed there, show so in the
// main panel's Favourites at once, with the captions' counts, and stay so
// once the editor closes and the server's list comes back; folders made or
// renamed there show as soon as the server answers, each user once.
#include "shell/ShellTestUtil.h"

#include "contacts/DlgFavSet.h"
#include "contacts/DlgFolderCreate.h"
#include "contacts/SimpleTreeCtrl.h"
#include "peer/WireClient.h"

#include <QScopeGuard>

#include <algorithm>

using COM_CONTROL::CSimpleTreeCtrl;

namespace {

constexpr int kFavEditorLimitMs = kctest::kHangMs;

// The node with the key among the tree's rows, the first one found.
TreeCtrlItem *RowWithKey(const CSimpleTreeCtrl *tree, const QString &key, const COM_CONTROL::CTreeRow *row = nullptr)
{
    if (!row)
        row = &tree->Model()->Root();
    for (const auto &child : row->children) {
        if (child->node->m_UserInfo.m_strKey == key)
            return child->node;
        if (TreeCtrlItem *found = RowWithKey(tree, key, child.get()))
            return found;
    }
    return nullptr;
}

class FavouritesEditorPanelTest : public kcshell::CShellFixture
{
protected:
    // Signs alice in and opens the panel's favourites editor; folder names
    // asked for are answered with m_strFolderName.
    DLG_UI::CDlgFavSet *SignInAndOpenEditor()
    {
        if (!StartPeer())
            return nullptr;
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        if (!WaitSignedIn() || !kctest::WaitFor([&] { return Favourite(QStringLiteral("-1")) != nullptr; }))
            return nullptr;
        DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
        panel->SetFolderDialogRunner([this](DLG_UI::CDlgFolderCreate &dialog) {
            dialog.m_strName = m_strFolderName;
            return 1;
        });
        panel->OnFavouritesEditor();
        return panel->GetFavEditor();
    }
    // The favourites stand in their own tab or under the organisation, as the server says.
    CSimpleTreeCtrl *FavouritesTree() const
    {
        DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
        return g_ServerInfo.m_bFavTab == 1 ? panel->GetFavTree() : panel->GetOrgTree();
    }
    // The panel's favourites root ("-1"), or the first row with the key below it.
    TreeCtrlItem *Favourite(const QString &key) const
    {
        TreeCtrlItem *root = RowWithKey(FavouritesTree(), QStringLiteral("-1"));
        if (!root || key == QLatin1String("-1"))
            return root;
        return RowWithKey(FavouritesTree(), key, static_cast<const COM_CONTROL::CTreeRow *>(root->m_hItem));
    }
    QString Caption(const TreeCtrlItem *node) const { return FavouritesTree()->GetItemText(node->m_hItem); }
    // The editor's organisation rows with the keys, picked alone, go under the target.
    static void AddInEditor(DLG_UI::CDlgFavSet *editor, const QStringList &keys, TreeCtrlItem *target)
    {
        ASSERT_NE(target, nullptr);
        editor->GetOrgTree()->ClearSelection();
        for (const QString &key : keys) {
            TreeCtrlItem *row = RowWithKey(editor->GetOrgTree(), key);
            ASSERT_NE(row, nullptr) << key.toStdString();
            editor->GetOrgTree()->SelectNode(row, TRUE);
        }
        editor->AddSelected(target);
    }
    // The editor's favourites row with the key, picked alone, is removed.
    static void RemoveInEditor(DLG_UI::CDlgFavSet *editor, const QString &key)
    {
        TreeCtrlItem *row = RowWithKey(editor->GetFavTree(), key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        editor->GetFavTree()->ClearSelection();
        editor->GetFavTree()->SelectNode(row, TRUE);
        editor->RemoveSelected();
    }
    // What the peer keeps of alice's favourites: "U:key" entries and "F:key name users" folders.
    QStringList Stored() { return m_peer.Control(QStringLiteral("favourites u101")); }
    bool StoredHas(const QString &needle)
    {
        const QStringList lines = Stored();
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(needle); });
    }

    QString m_strFolderName;
};

} // namespace

TEST_F(FavouritesEditorPanelTest, UserAddedInTheEditorShowsInThePanelsFavouritesAtOnce)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    // The favourites stand in their own tab or under the organisation, as the server says.
    const auto favouritesTree = [this] {
        DLG_UI::CDlgMain *now = m_pOwner->GetMainPanel();
        return g_ServerInfo.m_bFavTab == 1 ? now->GetFavTree() : now->GetOrgTree();
    };
    CSimpleTreeCtrl *favourites = favouritesTree();
    ASSERT_TRUE(kctest::WaitFor([&] { return RowWithKey(favourites, QStringLiteral("-1")) != nullptr; }));
    const auto favourite = [&](const QString &key) -> TreeCtrlItem * {
        TreeCtrlItem *root = RowWithKey(favouritesTree(), QStringLiteral("-1"));
        return root ? RowWithKey(favouritesTree(), key, static_cast<const COM_CONTROL::CTreeRow *>(root->m_hItem))
                    : nullptr;
    };
    ASSERT_EQ(favourite(QStringLiteral("u102")), nullptr);

    panel->OnFavouritesEditor();
    DLG_UI::CDlgFavSet *editor = panel->GetFavEditor();
    ASSERT_NE(editor, nullptr);
    TreeCtrlItem *minjun = RowWithKey(editor->GetOrgTree(), QStringLiteral("u102"));
    ASSERT_NE(minjun, nullptr);
    editor->GetOrgTree()->SelectNode(minjun, TRUE);
    editor->AddSelected(editor->GetFavTree()->m_pFavRoot);

    TreeCtrlItem *shown = favourite(QStringLiteral("u102"));
    ASSERT_NE(shown, nullptr) << "the panel's favourites do not show the added user";
    TreeCtrlItem *root = RowWithKey(favourites, QStringLiteral("-1"));
    EXPECT_EQ(shown->m_pParent, root);
    EXPECT_TRUE(favourites->GetItemText(root->m_hItem).endsWith(QStringLiteral("/1)")))
        << favourites->GetItemText(root->m_hItem).toStdString();
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            return CountReceived(QStringLiteral("u101"), QStringLiteral("<FAVORITE TARGET=\"U\" KEY=\"u102\"")) == 1;
        },
        kFavEditorLimitMs));

    // Closed: the server's list comes again and still holds the user.
    editor->OnClose();
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<USERLIST")) >= 2; },
                                kFavEditorLimitMs));
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_NE(favourite(QStringLiteral("u102")), nullptr);
}

TEST_F(FavouritesEditorPanelTest, UserRemovedInTheEditorLeavesThePanelsFavouritesAtOnce)
{
    DLG_UI::CDlgFavSet *editor = SignInAndOpenEditor();
    ASSERT_NE(editor, nullptr) << m_boxes.join(u'\n').toStdString();
    const QStringList added = {QStringLiteral("u102"), QStringLiteral("u103")};
    ASSERT_NO_FATAL_FAILURE(AddInEditor(editor, added, editor->GetFavTree()->m_pFavRoot));
    TreeCtrlItem *root = Favourite(QStringLiteral("-1"));
    ASSERT_NE(Favourite(QStringLiteral("u102")), nullptr);
    ASSERT_NE(Favourite(QStringLiteral("u103")), nullptr);
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/2)"))) << Caption(root).toStdString();
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return StoredHas(QStringLiteral("U:u102")) && StoredHas(QStringLiteral("U:u103")); }, kFavEditorLimitMs))
        << Stored().join(u'\n').toStdString();

    // Before the editor closes, with no turn of the event loop.
    ASSERT_NO_FATAL_FAILURE(RemoveInEditor(editor, QStringLiteral("u102")));
    EXPECT_EQ(Favourite(QStringLiteral("u102")), nullptr) << "the panel's favourites still show the removed user";
    EXPECT_NE(Favourite(QStringLiteral("u103")), nullptr);
    EXPECT_EQ(root->m_arrChildren.size(), 1);
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/1)"))) << Caption(root).toStdString();
    ASSERT_TRUE(kctest::WaitFor([&] { return !StoredHas(QStringLiteral("U:u102")); }, kFavEditorLimitMs))
        << Stored().join(u'\n').toStdString();
    EXPECT_TRUE(StoredHas(QStringLiteral("U:u103")));
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("<FAVORITE TARGET=\"U\" KEY=\"u102\" MODE=\"DEL\"")),
              1);

    // Closed: the server's list comes again and agrees.
    editor->OnClose();
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<USERLIST")) >= 2; },
                                kFavEditorLimitMs));
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(Favourite(QStringLiteral("u102")), nullptr);
    ASSERT_NE(Favourite(QStringLiteral("u103")), nullptr);
    EXPECT_TRUE(Caption(Favourite(QStringLiteral("-1"))).endsWith(QStringLiteral("(0/1)")));
}

TEST_F(FavouritesEditorPanelTest, FolderMadeFilledRenamedAndRemovedInTheEditorFollowsInThePanel)
{
    DLG_UI::CDlgFavSet *editor = SignInAndOpenEditor();
    ASSERT_NE(editor, nullptr) << m_boxes.join(u'\n').toStdString();
    TreeCtrlItem *root = Favourite(QStringLiteral("-1"));

    // Made: in the panel and the editor once the server answers with its key.
    m_strFolderName = QStringLiteral("Team");
    editor->GetFavTree()->ClearSelection();
    editor->OnFolderButton();
    const auto folderIn = [](TreeCtrlItem *parent) -> TreeCtrlItem * {
        for (TreeCtrlItem *child : parent->m_arrChildren)
            if (child->m_UserInfo.m_nFolder == 1)
                return child;
        return nullptr;
    };
    ASSERT_TRUE(kctest::WaitFor([&] { return folderIn(root) && folderIn(editor->GetFavTree()->m_pFavRoot); },
                                kFavEditorLimitMs));
    TreeCtrlItem *folder = folderIn(root);
    const QString folderKey = folder->m_UserInfo.m_strKey;
    EXPECT_TRUE(Caption(folder).startsWith(QStringLiteral("Team"))) << Caption(folder).toStdString();

    // Filled: the user shows in the panel's folder at once, and once only
    // after the server's answer to the addition.
    ASSERT_NO_FATAL_FAILURE(
        AddInEditor(editor, QStringList(QStringLiteral("u104")), folderIn(editor->GetFavTree()->m_pFavRoot)));
    ASSERT_EQ(folder->m_arrChildren.size(), 1);
    EXPECT_EQ(folder->m_arrChildren[0]->m_UserInfo.m_strKey, QStringLiteral("u104"));
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            return !m_peer.Documents(QStringLiteral("sent"), QStringLiteral("u101"))
                        .filter(QStringLiteral("<USERADD "))
                        .isEmpty();
        },
        kFavEditorLimitMs));
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(folder->m_arrChildren.size(), 1);
    EXPECT_TRUE(Caption(folder).endsWith(QStringLiteral("(0/1)"))) << Caption(folder).toStdString();
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/1)"))) << Caption(root).toStdString();
    EXPECT_TRUE(StoredHas(QStringLiteral("F:%1 Team U:u104").arg(folderKey))) << Stored().join(u'\n').toStdString();

    // Renamed: the panel's folder takes the name the server answers with.
    m_strFolderName = QStringLiteral("Crew");
    editor->GetFavTree()->ClearSelection();
    editor->GetFavTree()->SelectNode(folderIn(editor->GetFavTree()->m_pFavRoot), TRUE);
    editor->OnFolderButton();
    ASSERT_TRUE(kctest::WaitFor([&] { return Caption(folder).startsWith(QStringLiteral("Crew")); }, kFavEditorLimitMs))
        << Caption(folder).toStdString();

    // The user taken out of the folder, then the folder itself: each at once.
    ASSERT_NO_FATAL_FAILURE(RemoveInEditor(editor, QStringLiteral("u104")));
    EXPECT_TRUE(folder->m_arrChildren.isEmpty());
    EXPECT_TRUE(Caption(folder).endsWith(QStringLiteral("(0/0)"))) << Caption(folder).toStdString();
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/0)"))) << Caption(root).toStdString();
    ASSERT_NO_FATAL_FAILURE(RemoveInEditor(editor, folderKey));
    EXPECT_EQ(folderIn(root), nullptr) << "the panel still shows the removed folder";
    EXPECT_EQ(Favourite(folderKey), nullptr);
    EXPECT_EQ(g_MainData.FindGroupItem(folderKey), nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return !StoredHas(QStringLiteral("F:")); }, kFavEditorLimitMs))
        << Stored().join(u'\n').toStdString();

    editor->OnClose();
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<USERLIST")) >= 2; },
                                kFavEditorLimitMs));
    QTest::qWait(kcpeer::kQuietMs);
    EXPECT_EQ(Favourite(folderKey), nullptr);
    EXPECT_EQ(Favourite(QStringLiteral("u104")), nullptr);
}

// Only signed-in people shown, switched on while the editor is open: an
// offline favourite has no row in the panel's rebuilt trees but still one in
// the editor; removed there, it leaves its group too, and the count follows.
TEST_F(FavouritesEditorPanelTest, OfflineFavouriteRemovedAfterTheViewHidItLeavesItsGroup)
{
    DLG_UI::CDlgFavSet *editor = SignInAndOpenEditor();
    ASSERT_NE(editor, nullptr) << m_boxes.join(u'\n').toStdString();
    const QStringList added = {QStringLiteral("u103"), QStringLiteral("u104")};
    ASSERT_NO_FATAL_FAILURE(AddInEditor(editor, added, editor->GetFavTree()->m_pFavRoot));
    const auto restoreView = qScopeGuard(
        [onlineView = g_MainData.m_Setting.m_nOnlineView] { g_MainData.m_Setting.m_nOnlineView = onlineView; });
    g_MainData.m_Setting.m_nOnlineView = 1;
    m_pOwner->GetMainPanel()->BuildTrees(QString());
    TreeCtrlItem *root = Favourite(QStringLiteral("-1"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Favourite(QStringLiteral("u104")), nullptr); // offline: no row
    ASSERT_EQ(root->m_arrChildren.size(), 2);
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/2)"))) << Caption(root).toStdString();

    ASSERT_NO_FATAL_FAILURE(RemoveInEditor(editor, QStringLiteral("u104")));
    ASSERT_EQ(root->m_arrChildren.size(), 1);
    EXPECT_EQ(root->m_arrChildren[0]->m_UserInfo.m_strKey, QStringLiteral("u103"));
    EXPECT_TRUE(Caption(root).endsWith(QStringLiteral("(0/1)"))) << Caption(root).toStdString();
    editor->OnClose();
}
