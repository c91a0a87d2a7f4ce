// The favourites editor of a signed-in owner window against the peer: a user
// added in the editor shows in the main panel's Favourites at once, with the
// root's counts, and is still there once the editor closes and the server's
// list comes back.
#include "shell/ShellTestUtil.h"

#include "contacts/DlgFavSet.h"
#include "contacts/SimpleTreeCtrl.h"

using COM_CONTROL::CSimpleTreeCtrl;

namespace {

constexpr int kFavEditorLimitMs = 10000;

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
{};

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
