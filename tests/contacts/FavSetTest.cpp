// The favourites editor and the folder-name dialog: the editor's own copies
// of both trees, adding and removing with the request each case sends, the
// folder button, the server's folder answers and closing.
#include "contacts/DlgFavSet.h"
#include "contacts/DlgFolderCreate.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/ControlNotify.h"
#include "protocol/XmlWork.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/DropTestUtil.h"
#include "tests/contacts/FavouritesData.h"

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using COM_CONTROL::CSimpleTreeCtrl;
using DLG_UI::CDlgFavSet;
using DLG_UI::CDlgFolderCreate;

// Drives the favourites editor and the folder-name dialog through their methods, window messages,
// mouse clicks and drops, then compares the requests sent and the state of the trees with what
// each case expects. The fixture owns one editor at a time. A test opens it with MakeEditor, finds
// nodes by key with Org and Fav, selects them, acts, and reads Sent(). Application data has to be
// prepared before MakeEditor, because the editor works on its own copies of it. Loops over cases
// call Fresh() before each new editor, so no case sees the changes of the one before.
class FavSetTest : public kctest::CFavouritesData
{
public:
    void DropWindows() override { m_pEditor.reset(); }

    // The fixture keeps ownership, so the returned pointer is valid only until the next MakeEditor
    // or DropWindows. The sink is emptied after show(), so whatever opening the editor sends is
    // not counted by the tests.
    CDlgFavSet *MakeEditor(bool connected = true)
    {
        m_pEditor = std::make_unique<CDlgFavSet>();
        m_pEditor->SetConnectionCheck([connected] { return connected; });
        m_pEditor->show();
        m_sink.m_sent.clear();
        return m_pEditor.get();
    }
    // The editor's copy with the key in the tree, the first one found.
    static TreeCtrlItem *CopyIn(const CSimpleTreeCtrl *tree, const QString &key,
                                const COM_CONTROL::CTreeRow *row = nullptr)
    {
        if (!row)
            row = &tree->Model()->Root();
        for (const auto &child : row->children) {
            if (child->node->m_UserInfo.m_strKey == key)
                return child->node;
            if (TreeCtrlItem *found = CopyIn(tree, key, child.get()))
                return found;
        }
        return nullptr;
    }
    TreeCtrlItem *Org(const char *key) const { return CopyIn(m_pEditor->GetOrgTree(), QString::fromLatin1(key)); }
    TreeCtrlItem *Fav(const char *key) const { return CopyIn(m_pEditor->GetFavTree(), QString::fromLatin1(key)); }

    std::unique_ptr<CDlgFavSet> m_pEditor;
};

TEST_F(FavSetTest, OpeningCopiesBothTreesWithoutTouchingTheApplicationData)
{
    CDlgFavSet *editor = MakeEditor();
    EXPECT_EQ(editor->GroupCopyCount(), g_MainData.m_arrGroups.GetCount());
    EXPECT_EQ(editor->UserCopyCount(), g_MainData.m_arrUsers.GetCount());
    TreeCtrlItem *root = Fav("-1");
    ASSERT_NE(root, nullptr);
    // The same key has to lead to a different node: the editor shows a copy of the root, not the
    // application's own.
    EXPECT_NE(root, m_root);
    EXPECT_EQ(editor->GetFavTree()->m_pFavRoot, root);
    for (const char *key : {"A", "B", "L", "u1", "u2", "u3", "u4"})
        EXPECT_NE(Org(key), nullptr) << key;
    for (const char *key : {"F", "u4", "u1"})
        EXPECT_NE(Fav(key), nullptr) << key;
    EXPECT_EQ(Fav("A"), nullptr);
    // The label counts nested departments too: Labs (2/2) below Sales supplies two of the four,
    // Ann and Bob the other two.
    EXPECT_EQ(editor->GetOrgTree()->GetItemText(Org("B")->m_hItem), "Sales (3/4)");
    // Users go under the first group copy with their parent key: Cy's
    // favourites copy joins the organisation's Labs, not the folder's.
    EXPECT_EQ(editor->GetFavTree()->GetItemText(root->m_hItem), "Favourites (2/2)");
    // The application data's nodes are not the editor's.
    EXPECT_EQ(m_sales->m_pTree, nullptr);
    EXPECT_EQ(m_sales->m_hItem, nullptr);
}

TEST_F(FavSetTest, AddSendsByDestinationAndCopiesUnderIt)
{
    // One row is one add: what is selected on the left, where it goes on the right, the single
    // request expected and where the copy must land.
    struct Case
    {
        const char *what;
        const char *selected; // key in the organisation tree
        const char *target;   // key in the favourites tree
        bool rootIsFolder;
        QString sent;            // empty: nothing
        const char *copiedUnder; // key of the copy's parent; null: no copy
    };
    CXmlWork xml;
    const Case cases[] = {
        {"user into a folder", "u2", "F", false, xml.BuildUserFolderUserAdd("F", "u2", ""), "F"},
        {"user, root target", "u2", "-1", false, xml.BuildAlarmFavorite("U", "u2", "ADD"), "-1"},
        {"user, root is a folder", "u2", "-1", true, xml.BuildUserFolderUserAdd("-1", "u2", ""), "-1"},
        // A department always goes under the root, even with a folder as the target.
        {"department", "B", "F", false, xml.BuildAlarmFavorite("G", "B", "ADD"), "-1"},
        // Friends holds a Labs department already.
        {"department already there", "L", "F", false, QString(), nullptr},
        // Ann is in Friends already.
        {"already there", "u1", "F", false, QString(), nullptr},
    };
    for (const Case &c : cases) {
        Fresh();
        // Set on the application's root before the editor opens, since the copy takes the flag
        // from there; setting it afterwards would not reach the editor's root.
        m_root->m_UserInfo.m_nFolder = c.rootIsFolder ? 1 : 0;
        CDlgFavSet *editor = MakeEditor();
        TreeCtrlItem *target = Fav(c.target);
        ASSERT_NE(target, nullptr) << c.what;
        TreeCtrlItem *node = Org(c.selected);
        Select(editor->GetOrgTree(), {node});
        // Taken after opening and before the add, as the baseline for the cases that must copy
        // nothing. For the refused department it also shows that none of its members were copied.
        const int users = editor->UserCopyCount();
        editor->AddSelected(target);
        // An empty expectation becomes an empty list; a list holding one empty string would not
        // equal it.
        EXPECT_EQ(Sent(), c.sent.isEmpty() ? QStringList() : QStringList{c.sent}) << c.what;
        if (!c.copiedUnder) {
            EXPECT_EQ(editor->UserCopyCount(), users) << c.what;
            continue;
        }
        TreeCtrlItem *under = Fav(c.copiedUnder);
        // A new copy is appended, so it is the last child of its parent. The empty check comes
        // first because last() needs at least one element.
        TreeCtrlItem *copy = under->m_arrChildren.isEmpty() ? nullptr : under->m_arrChildren.last();
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(copy->m_UserInfo.m_strKey, c.selected) << c.what;
        // Being in the child list is not enough: the copy must also have a row and belong to the
        // favourites tree.
        EXPECT_TRUE(copy->m_hItem && copy->m_pTree == editor->GetFavTree()) << c.what;
    }
}

TEST_F(FavSetTest, AddedDepartmentBringsItsWholeSubtree)
{
    CDlgFavSet *editor = MakeEditor();
    Select(editor->GetOrgTree(), {Org("B")});
    editor->AddSelected(Fav("-1"));
    TreeCtrlItem *copy = Fav("-1")->m_arrChildren.last();
    EXPECT_EQ(copy->m_UserInfo.m_strKey, "B");
    EXPECT_EQ(RowTexts(copy), (QStringList{"Ann", "Bob", "Labs (2/2)"}));
    // The same numbers as in the organisation tree, so the users nested in Labs came along as
    // well.
    EXPECT_EQ(editor->GetFavTree()->GetItemText(copy->m_hItem), "Sales (3/4)");
}

TEST_F(FavSetTest, AddButtonNeedsAGroupAsTheTarget)
{
    CDlgFavSet *editor = MakeEditor();
    Select(editor->GetOrgTree(), {Org("u2")});
    editor->GetFavTree()->SelectNode(Fav("u4"), TRUE); // a user is no target
    QTest::mouseClick(editor->GetFavTree()->viewport(), Qt::LeftButton, {},
                      editor->GetFavTree()->NodeRect(Fav("u4")).center());
    // Makes sure the click really anchored the user row; otherwise the empty result below would
    // not prove that a user is refused as the target.
    ASSERT_EQ(editor->GetFavTree()->GetAnchor(), Fav("u4"));
    editor->OnAddButton();
    EXPECT_TRUE(Sent().isEmpty());
    // Without an anchor the root is the target.
    QTest::mouseClick(editor->GetFavTree()->viewport(), Qt::LeftButton, {},
                      editor->GetFavTree()->NodeRect(Fav("F")).center());
    // Bob is still selected on the left, and the click has moved the anchor to the folder, so the
    // command adds him to F.
    platform::SendMessage(editor, COM_CONTROL::WM_COMMAND, CDlgFavSet::IDC_ADD, 0);
    CXmlWork xml;
    EXPECT_EQ(Sent(), QStringList{xml.BuildUserFolderUserAdd("F", "u2", "")});
}

TEST_F(FavSetTest, RemoveSendsByFolderFlagsAndSkipsDepartmentMembers)
{
    struct Case
    {
        const char *what;
        // A function rather than a node, because the copies exist only once the case's own editor
        // is open. It may also prepare the tree first, as the last case does.
        std::function<TreeCtrlItem *(FavSetTest &)> node;
        QStringList sent;
        bool removed;
    };
    CXmlWork xml;
    const Case cases[] = {
        {"user under the root",
         [](FavSetTest &t) { return t.Fav("u4"); },
         {xml.BuildAlarmFavorite("U", "u4", "DEL")},
         true},
        {"user in a folder",
         [](FavSetTest &t) { return t.Fav("u1"); },
         {xml.BuildUserFolderUserDel("F", "u1", "")},
         true},
        {"folder", [](FavSetTest &t) { return t.Fav("F"); }, {xml.BuildUserFolderFolderDel("F")}, true},
        {"member of a copied department",
         [](FavSetTest &t) {
             // Adds Sales to the favourites first, then drops that request from the sink so that
             // only the removal is judged. Ann's key is now in the tree twice, so she is looked up
             // by name below the new copy and not with Fav.
             Select(t.m_pEditor->GetOrgTree(), {t.Org("B")});
             t.m_pEditor->AddSelected(t.Fav("-1"));
             t.m_sink.m_sent.clear();
             return ChildNamed(t.Fav("-1")->m_arrChildren.last(), "Ann"); // in the copy of Sales
         },
         {},
         false},
    };
    for (const Case &c : cases) {
        Fresh();
        CDlgFavSet *editor = MakeEditor();
        TreeCtrlItem *node = c.node(*this);
        ASSERT_NE(node, nullptr) << c.what;
        Select(editor->GetFavTree(), {node});
        platform::SendMessage(editor, COM_CONTROL::WM_COMMAND, CDlgFavSet::IDC_REMOVE, 0);
        EXPECT_EQ(Sent(), c.sent) << c.what;
        // A removed node has lost its row handle. The node is read after the removal, so this
        // check relies on the copy outliving its row.
        EXPECT_EQ(node->m_hItem == nullptr, c.removed) << c.what;
    }
}

// Drags between the editor's trees: the tree the drag left decides, and only
// the editor's own two trees act on each other.
TEST_F(FavSetTest, DragsBetweenTheTreesAddAndRemove)
{
    CDlgFavSet *editor = MakeEditor();
    CSimpleTreeCtrl *org = editor->GetOrgTree();
    CSimpleTreeCtrl *fav = editor->GetFavTree();
    // A real click on the row, so the drag data made next is for the node just clicked.
    const auto click = [](CSimpleTreeCtrl *tree, TreeCtrlItem *node) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->NodeRect(node).center());
    };
    // Clicks and drops aim at the centre of a node's row, so the rows have to be laid out first.
    org->ExpandNode(Org("A"));
    CXmlWork xml;

    // Bob from the organisation chart onto Ann in the folder: joins the folder.
    click(org, Org("u2"));
    const std::unique_ptr<QMimeData> fromOrg = org->MakeDragData();
    EXPECT_EQ(COM_CONTROL::DraggedUserKeys(*fromOrg), QStringList{"u2"});
    // Ann is a user and not a folder, so the drop counts for the folder that holds her, F.
    EXPECT_TRUE(kctest::DropOnNode(fav, Fav("u1"), *fromOrg));
    EXPECT_EQ(Sent(), QStringList{xml.BuildUserFolderUserAdd("F", "u2", "")});
    EXPECT_NE(ChildNamed(Fav("F"), "Bob"), nullptr);

    // Back onto the organisation chart it came from: nothing (the drag
    // carries its source's format, not the formats of trees it passed).
    m_sink.m_sent.clear();
    kctest::DropOnNode(org, Org("B"), *fromOrg);
    EXPECT_TRUE(Sent().isEmpty());
    // The main panel's drags do not reach the editor's copies.
    kctest::DropOnNode(fav, Fav("u1"), *kctest::PeopleDrag(COM_CONTROL::kMainTreeFormat, {"u2"}));
    EXPECT_TRUE(Sent().isEmpty());

    // Dee from the favourites onto the organisation chart: leaves them.
    click(fav, Fav("u4"));
    const std::unique_ptr<QMimeData> fromFav = fav->MakeDragData();
    // The row it lands on does not matter for the request: it names only Dee, not Sales.
    EXPECT_TRUE(kctest::DropOnNode(org, Org("B"), *fromFav));
    EXPECT_EQ(Sent(), QStringList{xml.BuildAlarmFavorite("U", "u4", "DEL")});
    EXPECT_EQ(Fav("u4"), nullptr);
}

TEST_F(FavSetTest, FolderButtonRenamesTheSelectedFolderOrCreatesOne)
{
    CDlgFavSet *editor = MakeEditor();
    QString preset;
    // Stands in for showing the dialog, so the test does not wait for input, and records the name
    // the editor filled in.
    editor->SetFolderDialogRunner([&preset](CDlgFolderCreate &dialog) {
        preset = dialog.m_strName;
        return CDlgFolderCreate::ID_CLOSED; // closed: the name stays as preset
    });
    editor->OnFolderButton(); // create mode, closed: nothing
    EXPECT_TRUE(Sent().isEmpty());
    Select(editor->GetFavTree(), {Fav("F")});
    editor->OnFolderButton();
    EXPECT_EQ(preset, "Friends");
    CXmlWork xml;
    // With a folder selected, closing the dialog still sends the request, with the unchanged name
    // Friends and the folder's key F. With nothing selected, the same answer sent nothing.
    EXPECT_EQ(Sent(), QStringList{xml.BuildUserFolderFolderCreate("Friends", "0", "F")});
}

TEST_F(FavSetTest, FolderButtonTextFollowsTheFirstSelectedNode)
{
    // A language of our own that names both texts.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("messenger_en.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[messenger]\nNEWFOLDER=New folder\nMAINMENU_FOLDERNAMECHANGE=Rename folder\n");
    // Closed before Load() so that the buffered text is on disk when the table reads it.
    file.close();
    CLangTable &table = g_MainData.m_LangTable;
    const QString savedFolder = table.GetFolder();
    const QString savedLanguage = table.m_strLanguage;
    table.SetFolder(folder.path());
    table.m_strLanguage = QStringLiteral("en");
    table.Load();
    // The language table is global, so it is put back even when an assertion ends the test early.
    // The guard is declared after the temporary folder and therefore runs before that folder is
    // deleted.
    const auto restore = qScopeGuard([&] {
        table.SetFolder(savedFolder);
        table.m_strLanguage = savedLanguage;
        table.Load();
    });
    const QString create = QStringLiteral("New folder");
    const QString rename = QStringLiteral("Rename folder");
    // Opened only after the table is loaded, so the button's first text already comes from this
    // language.
    CDlgFavSet *editor = MakeEditor();
    EXPECT_EQ(editor->GetFolderButton()->text(), create);
    // Selects first and then sends the tree's click message, because the button text is checked as
    // the answer to that message.
    const auto click = [editor](TreeCtrlItem *node) {
        Select(editor->GetFavTree(), {node});
        platform::SendMessage(editor, COM_CONTROL::UWM_TREE_CLICK, reinterpret_cast<WPARAM>(editor->GetFavTree()), 0);
        return editor->GetFolderButton()->text();
    };
    EXPECT_EQ(click(Fav("F")), rename);
    EXPECT_EQ(click(Fav("u4")), create);
    EXPECT_EQ(click(Fav("F")), rename);
    editor->GetFavTree()->ClearSelection(); // no selection: the text stays
    platform::SendMessage(editor, COM_CONTROL::UWM_TREE_CLICK, reinterpret_cast<WPARAM>(editor->GetFavTree()), 0);
    EXPECT_EQ(editor->GetFolderButton()->text(), rename);
}

TEST_F(FavSetTest, ServerFolderAnswerRenamesOrCreatesUnderTheRoot)
{
    CDlgFavSet *editor = MakeEditor();
    // The key decides: F exists, so its node is renamed; T9 is unknown, so a folder is made for it
    // below.
    editor->SetFolder("Pals", "F");
    EXPECT_EQ(Fav("F")->m_UserInfo.m_strName, "Pals");
    EXPECT_EQ(editor->GetFavTree()->GetItemText(Fav("F")->m_hItem), "Pals");
    editor->SetFolder("Team", "T9");
    TreeCtrlItem *made = Fav("T9");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_pParent, Fav("-1"));
    EXPECT_EQ(made->m_UserInfo.m_nFolder, 1);
    // A folder made from the server's answer has the favourites root's node kind and is told apart
    // by its folder flag.
    EXPECT_EQ(made->m_UserInfo.m_nNodeKind, USERINFO::NODE_FAVROOT);
    EXPECT_EQ(made->m_UserInfo.m_strParentKey, "-1");
}

TEST_F(FavSetTest, WithoutAConnectionNothingIsSent)
{
    CDlgFavSet *editor = MakeEditor(false);
    // Both actions would send with a connection: adding Bob to the root and removing Dee from it
    // are sent in the cases above.
    Select(editor->GetOrgTree(), {Org("u2")});
    editor->AddSelected(Fav("-1"));
    Select(editor->GetFavTree(), {Fav("u4")});
    editor->RemoveSelected();
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(FavSetTest, ClosingFreesTheCopiesAndReloadsTheOrganisationList)
{
    CDlgFavSet *editor = MakeEditor();
    // Closing hides the editor but does not destroy it, so its counts and trees can still be read
    // afterwards.
    editor->reject();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->GroupCopyCount(), 0);
    EXPECT_EQ(editor->UserCopyCount(), 0);
    EXPECT_EQ(editor->GetOrgTree()->Model()->TopCount(), 0);
    // The tree's root pointer has to be cleared along with the copies, or it would point at a
    // freed node.
    EXPECT_EQ(editor->GetFavTree()->m_pFavRoot, nullptr);
    EXPECT_EQ(Sent(), QStringList{m_sink.BuildUserUserList(QString())});
    // The application data's nodes are untouched.
    EXPECT_EQ(g_MainData.FindGroupItem("-1"), m_root);
}

TEST_F(FavSetTest, EditorPaintsItsBackgroundAndTreeFrames)
{
    CDlgFavSet *editor = MakeEditor();
    const QImage image = editor->ClientArea()->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), QColor::fromRgba(0xFFF5FAFE));
    const QRect tree = editor->GetOrgTree()->geometry();
    // The frame is drawn by the client area, one pixel outside the tree, so the tree's own
    // geometry does not include it. Pixel positions match widget positions only at a device pixel
    // ratio of 1.
    EXPECT_EQ(image.pixelColor(tree.left() - 1, tree.center().y()), QColor(Qt::black));
}

TEST(FolderCreateTest, EndingTakesTheTrimmedNameOnlyWhenCreating)
{
    // Each row ends the dialog in another way with the same text typed. Only the two that create
    // store it, trimmed from "  Team \t" to "Team"; the other two leave "Old" in place.
    struct Case
    {
        const char *what;
        std::function<void(CDlgFolderCreate &)> end;
        int result;
        QString name;
    };
    const Case cases[] = {
        {"create button", [](CDlgFolderCreate &d) { d.GetCreateButton()->click(); }, DLG_UI::IDOK, "Team"},
        {"enter", [](CDlgFolderCreate &d) { QTest::keyClick(d.GetNameEdit(), Qt::Key_Return); }, DLG_UI::IDOK, "Team"},
        {"close button",
         [](CDlgFolderCreate &d) {
             platform::SendMessage(&d, COM_CONTROL::WM_COMMAND, CDlgFolderCreate::IDC_CLOSE, 0);
         },
         CDlgFolderCreate::ID_CLOSED, "Old"},
        {"cancel", [](CDlgFolderCreate &d) { d.reject(); }, DLG_UI::IDCANCEL, "Old"},
    };
    for (const Case &c : cases) {
        CDlgFolderCreate dialog;
        // Set before show(), and the check below confirms that the edit field starts with it.
        dialog.m_strName = "Old";
        dialog.show();
        EXPECT_EQ(dialog.GetNameEdit()->text(), "Old") << c.what;
        dialog.GetNameEdit()->setText("  Team \t");
        c.end(dialog);
        EXPECT_EQ(dialog.result(), c.result) << c.what;
        EXPECT_EQ(dialog.m_strName, c.name) << c.what;
    }
}

TEST(FolderCreateTest, HeadingAndPaint)
{
    CDlgFolderCreate dialog;
    // Like the name, the heading is given before show() and read back from the label afterwards.
    dialog.m_strHeading = "Room name";
    dialog.show();
    EXPECT_EQ(dialog.GetHeading()->text(), "Room name");
    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor::fromRgba(0xFFB7D2E6)); // frame
    // Well inside the left edge, past the frame, so this is the fill colour and not the border.
    EXPECT_EQ(image.pixelColor(5, 100), QColor::fromRgba(0xFFE5F2FC));
}

} // namespace
