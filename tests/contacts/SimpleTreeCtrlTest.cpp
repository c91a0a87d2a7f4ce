/*
 * Checks how the contact tree turns registered groups and users into rows, counts them, filters
 * them, selects them and remembers which groups are open. Most tests fill the global registries
 * with Group and User, build rows with InsertAll, then act on the tree and compare texts,
 * selections or states. The nodes are records in g_MainData that exist apart from the rows;
 * m_hItem ties a node to its row and is null while it has none. The expand file's byte format is
 * tested without a tree, through Parse and Compose.
 */
#include "contacts/SimpleTreeCtrl.h"
#include "TreeTestUtil.h"
#include "contacts/TreeExpandFile.h"

#include <QFile>
#include <QTest>

using COM_CONTROL::CSimpleTreeCtrl;
using COM_CONTROL::CTreeExpandFile;
using COM_CONTROL::CTreeRow;

namespace {

class SimpleTreeCtrlTest : public kctest::CTreeDataTest
{
protected:
    // The texts of the rows under the node's row (top level for null).
    static QStringList RowTexts(CSimpleTreeCtrl &tree, const TreeCtrlItem *node)
    {
        // A node passed here must have a row, as its handle is followed without a check. Only
        // direct children are listed, from top to bottom.
        const CTreeRow *row = node ? static_cast<const CTreeRow *>(node->m_hItem) : &tree.Model()->Root();
        QStringList texts;
        for (const auto &child : row->children)
            texts << COM_CONTROL::CTreeModel::Text(child.get());
        return texts;
    }
    // The registries in a shown tree of that size, the company "A" open.
    static void ShowOpen(CSimpleTreeCtrl &tree, QSize size)
    {
        // The rows have to exist before the group can be opened, and the tree is shown so that
        // NodeRect and mouse events work on a visible layout.
        tree.resize(size);
        InsertAll(tree);
        tree.ExpandNode(g_MainData.FindGroupItem("A"));
        tree.show();
    }
};

// The sub-groups are registered before the users, yet the users' rows come first; within each kind
// the order of registration stays.
TEST_F(SimpleTreeCtrlTest, UsersStandAboveSubGroupsInArrivalOrder)
{
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    Group("C", "A", "Labs");
    User("u1", "A", "Ann");
    User("u2", "A", "Bob");
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    EXPECT_EQ(RowTexts(tree, g_MainData.FindGroupItem("A")), (QStringList{"Ann", "Bob", "Sales", "Labs"}));
    EXPECT_EQ(g_MainData.FindGroupItem("A")->m_arrChildren.size(), 4);
}

// Online here are u1 and u4, out of four different users. Adding up the departments would give the
// company 3/5, because Ann is in both; counting distinct keys gives 2/4.
TEST_F(SimpleTreeCtrlTest, CountsAreDistinctAndPcOffIsNotOnline)
{
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    Group("C", "A", "Labs");
    User("u1", "B", "Ann", 1);
    User("u1", "C", "Ann", 1); // in two departments: once in the company's total
    User("u2", "C", "Bob", 8); // PC off: total only
    User("u3", "C", "Cy", 0);  // logged out: total only
    User("u4", "C", "Di", 5);  // at a meal: online
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    tree.UpdateGroupCount(nullptr);
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (2/4)");
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("C")->m_hItem), "Labs (2/4)");
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("B")->m_hItem), "Sales (1/1)");

    // A presence change on every copy, then a recount climbing from one group.
    TreeCtrlItem *ann = g_MainData.FindUserItem("u1");
    // The nickname is set on one copy only. The loop below shows that UpdateUserStatus carries it,
    // along with the status, to Ann's node in the other department.
    ann->m_UserInfo.m_strNickname = "annie";
    tree.UpdateUserStatus(ann, 0);
    for (TreeCtrlItem *copy : g_MainData.m_mapUsers.FindAll("u1")) {
        EXPECT_EQ(copy->m_UserInfo.m_nStatus, 0);
        EXPECT_EQ(copy->m_UserInfo.m_strNickname, "annie");
    }
    // The recount starts at Sales and climbs to the company, where only Di is still online: 1/4.
    tree.UpdateGroupCount(g_MainData.FindGroupItem("B"));
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("B")->m_hItem), "Sales (0/1)");
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (1/4)");
}

TEST_F(SimpleTreeCtrlTest, SignedInOnlyFilterHidesAndBringsBackUsers)
{
    // Set before InsertAll, so that the logged-out user gets no row from the start.
    g_MainData.m_Setting.m_nOnlineView = 1;
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    TreeCtrlItem *ann = User("u1", "A", "Ann", 0);
    User("u2", "A", "Bob", 1);
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    TreeCtrlItem *company = g_MainData.FindGroupItem("A");
    // A hidden user loses only the row. The node stays among the group's children, which is why
    // the total below is still 2.
    EXPECT_EQ(ann->m_hItem, nullptr);
    EXPECT_TRUE(company->m_arrChildren.contains(ann));
    tree.UpdateGroupCount(nullptr);
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (1/2)");

    tree.ApplyLoginFilter(ann, 1, "1");
    // The returning user is appended at the end, below the sub-group, not put back in the first
    // place. The count in the company's text follows without a call to UpdateGroupCount.
    EXPECT_EQ(RowTexts(tree, company), (QStringList{"Bob", "Sales (0/0)", "Ann"}));
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (2/2)");
    EXPECT_TRUE(tree.IsNodeExpanded(company));

    tree.ApplyLoginFilter(ann, 0, "");
    EXPECT_EQ(ann->m_hItem, nullptr);
    EXPECT_EQ(RowTexts(tree, company), (QStringList{"Bob", "Sales (0/0)"}));
    // Signing in again after a sign-out still counts the user.
    tree.ApplyLoginFilter(ann, 1, "1");
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (2/2)");

    g_MainData.m_Setting.m_nOnlineView = 0; // the filter acts only while it is on
    tree.ApplyLoginFilter(ann, 0, "");
    EXPECT_NE(ann->m_hItem, nullptr);
}

// Deleting the row of a group takes the rows below it along, so their handles must be cleared as
// well. The records live on and are still read here. Unlike a filtered user, the deleted group
// also leaves its parent's list of children.
TEST_F(SimpleTreeCtrlTest, DeletingAGroupClearsEveryHandleBelowIt)
{
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    TreeCtrlItem *ann = User("u1", "B", "Ann");
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    TreeCtrlItem *sales = g_MainData.FindGroupItem("B");
    EXPECT_TRUE(tree.DeleteTreeItem(sales, FALSE));
    EXPECT_EQ(sales->m_hItem, nullptr);
    EXPECT_EQ(ann->m_hItem, nullptr);
    EXPECT_FALSE(g_MainData.FindGroupItem("A")->m_arrChildren.contains(sales));
    // Without a row there is nothing left to delete, so a second call returns false.
    EXPECT_FALSE(tree.DeleteTreeItem(sales, FALSE));
    tree.UpdateUserStatus(ann, 3); // no row: only the record changes
    EXPECT_EQ(ann->m_UserInfo.m_nStatus, 3);
}

// Takes int so that values above 127, such as 0xFF, can be written in the list; each is then cut
// to one byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The layout is a four-byte count, low byte first, then records of 21 bytes: a key padded with
// zeros to 20 bytes and one state byte. A four-byte trailer may follow and reads as 0 when absent.
TEST(TreeExpandFileTest, ParsesRecordsTrailerAndBoundsTheCount)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QHash<QString, quint8> map;
        int trailer;
    };
    const QByteArray rec = QByteArray("AB").leftJustified(20, '\0') + char(1);
    // "count past the end" announces 0x7FFFFFFF records but holds one: the parser must stop at the
    // end of the data and keep what it read. In "later wins" the key comes twice, and the second
    // state, 0, replaces the first.
    const Case cases[] = {
        {"empty count", Bytes({0, 0, 0, 0}), {}, 0},
        {"no trailer", Bytes({1, 0, 0, 0}) + rec, {{"AB", 1}}, 0},
        {"trailer", Bytes({1, 0, 0, 0}) + rec + Bytes({7, 0, 0, 0}), {{"AB", 1}}, 7},
        {"count past the end", Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + rec, {{"AB", 1}}, 0},
        {"later wins", Bytes({2, 0, 0, 0}) + rec + QByteArray("AB").leftJustified(20, '\0') + char(0), {{"AB", 0}}, 0},
    };
    for (const Case &c : cases) {
        QHash<QString, quint8> map;
        // Starts at a value no case expects, so a trailer that Parse leaves unset shows up as a
        // failure.
        int trailer = -5;
        EXPECT_TRUE(CTreeExpandFile::Parse(c.bytes, map, trailer)) << c.what;
        EXPECT_EQ(map, c.map) << c.what;
        EXPECT_EQ(trailer, c.trailer) << c.what;
    }
    QHash<QString, quint8> map;
    int trailer = 0;
    // Two bytes can't hold the count; this is the input that makes Parse return false.
    EXPECT_FALSE(CTreeExpandFile::Parse(Bytes({1, 0}), map, trailer));
}

TEST(TreeExpandFileTest, ComposesExactBytesAndKeepsTwentyByteKeys)
{
    // Twenty characters fill the key field completely, leaving no zero to end it, so the reader
    // has to stop by length.
    const QString key20 = "12345678901234567890";
    const QByteArray bytes = CTreeExpandFile::Compose({{"K", 1}, {key20, 0}}, 9);
    const QByteArray expected = Bytes({2, 0, 0, 0}) + QByteArray("K").leftJustified(20, '\0') + char(1)
                                + key20.toLatin1() + char(0) + Bytes({9, 0, 0, 0});
    EXPECT_EQ(bytes, expected);
    QHash<QString, quint8> map;
    int trailer = 0;
    ASSERT_TRUE(CTreeExpandFile::Parse(bytes, map, trailer));
    // The fallback 9 differs from the stored 0, so a lost or shortened key can't pass for a closed
    // group.
    EXPECT_EQ(map.value(key20, 9), 0);
    EXPECT_EQ(trailer, 9);
}

TEST_F(SimpleTreeCtrlTest, ExpandedGroupsAreSavedOnlyWhileVisibleAndRestored)
{
    // A file left by an earlier run would open groups that this test expects closed.
    QFile::remove(CTreeExpandFile::FilePath());
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    User("u1", "B", "Ann");
    {
        CSimpleTreeCtrl tree;
        InsertAll(tree);
        EXPECT_FALSE(tree.IsNodeExpanded(g_MainData.FindGroupItem("A"))); // nothing remembered yet
        tree.ExpandNode(g_MainData.FindGroupItem("A"));
        EXPECT_EQ(g_MainData.FindGroupItem("A")->m_bExpanded, 1);
        tree.SaveExpand(); // hidden: nothing written
        EXPECT_FALSE(QFile::exists(CTreeExpandFile::FilePath()));
        tree.show();
        tree.SaveExpand();
        EXPECT_TRUE(QFile::exists(CTreeExpandFile::FilePath()));
    }
    CSimpleTreeCtrl again;
    // Asked before any rows are inserted into this tree, so the answer can't come from an open
    // row. Sales was never opened and reads 0.
    EXPECT_EQ(again.GetExpandState("A"), 1);
    EXPECT_EQ(again.GetExpandState("B"), 0);
    InsertAll(again);
    EXPECT_TRUE(again.IsNodeExpanded(g_MainData.FindGroupItem("A")));
    EXPECT_FALSE(again.IsNodeExpanded(g_MainData.FindGroupItem("B")));
    QFile::remove(CTreeExpandFile::FilePath());
}

} // namespace

namespace {

TEST_F(SimpleTreeCtrlTest, ClicksPickNodesAndArrowsDropTheSelection)
{
    Group("A", "0", "Company");
    TreeCtrlItem *ann = User("u1", "A", "Ann");
    TreeCtrlItem *bob = User("u2", "A", "Bob");
    CSimpleTreeCtrl tree;
    ShowOpen(tree, QSize(300, 300));
    // The node's rectangle is asked for at each click, so the click lands on the row where it
    // stands at that moment.
    const auto click = [&tree](TreeCtrlItem *node, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, modifiers, tree.NodeRect(node).center());
    };
    click(ann, {});
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{ann});
    EXPECT_EQ(tree.GetAnchor(), ann);
    click(bob, Qt::ControlModifier);
    EXPECT_EQ(tree.GetMultiSelection(), (QSet<TreeCtrlItem *>{ann, bob}));
    // Ctrl toggles: the first such click added Bob, this one takes Ann out again and leaves Bob.
    click(ann, Qt::ControlModifier);
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{bob});
    click(ann, {});
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{ann});

    // With Ctrl held the arrow leaves the selection as it is, unlike the plain arrow below.
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{ann});
    // The arrow drops the selection; the caret it moves starts the next one.
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{bob});

    // The anchor goes with its row.
    ASSERT_EQ(tree.GetAnchor(), bob);
    // An anchor kept after this would refer to a node that no longer has a row.
    tree.DeleteTreeItem(bob, FALSE);
    EXPECT_EQ(tree.GetAnchor(), nullptr);
}

} // namespace

namespace {

TEST_F(SimpleTreeCtrlTest, SideEdgesShowTheSizingCursorAndTakeNoPicks)
{
    Group("A", "0", "Company");
    TreeCtrlItem *ann = User("u1", "A", "Ann");
    CSimpleTreeCtrl tree;
    ShowOpen(tree, QSize(300, 200));
    const int y = tree.NodeRect(ann).center().y();
    // Measured from the viewport, which can be narrower than the 300 given to the tree; the right
    // edge case lies 3 pixels inside it.
    const int right = tree.viewport()->width();
    struct Case
    {
        int x;
        Qt::CursorShape cursor;
    };
    for (const Case &c : {Case{2, Qt::SizeHorCursor}, Case{150, Qt::ArrowCursor}, Case{right - 3, Qt::SizeHorCursor}}) {
        QTest::mouseMove(tree.viewport(), QPoint(c.x, y));
        EXPECT_EQ(tree.viewport()->cursor().shape(), c.cursor) << c.x;
    }
    // A press at the edge resizes the window (here there is none) and picks nothing.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, QPoint(2, y));
    EXPECT_TRUE(tree.GetMultiSelection().isEmpty());
    // The same height as the press at the edge, but in the middle: Ann is picked, so the empty
    // selection before was due to the edge and not to a missed row.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(150, y));
    EXPECT_EQ(tree.GetMultiSelection(), QSet<TreeCtrlItem *>{ann});
}

} // namespace

TEST_F(SimpleTreeCtrlTest, RemovingTheUserDataEmptiesEveryTreeThatShowsIt)
{
    // Neither tree belongs to a registered panel; both must let go of the
    // nodes before they are deleted, or their rows point at freed nodes.
    Group("A", "0", "Company");
    User("u1", "A", "Ann");
    CSimpleTreeCtrl picker;
    CSimpleTreeCtrl other;
    InsertAll(picker);
    InsertAll(other);
    // Without rows at this point, the checks for emptiness below would pass without proving
    // anything.
    ASSERT_FALSE(picker.Model()->Root().children.empty());
    g_MainData.RemoveUserData();
    EXPECT_TRUE(picker.Model()->Root().children.empty());
    EXPECT_TRUE(other.Model()->Root().children.empty());
}
