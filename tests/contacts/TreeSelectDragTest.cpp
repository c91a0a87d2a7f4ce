// The trees' multi-selection by presses and keys, the data a drag out of a
// tree carries and what a tree does with what is dropped on it.
#include "contacts/SimpleTreeCtrl.h"
#include "tests/contacts/DropTestUtil.h"
#include "tests/contacts/TreeTestUtil.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QTest>

using COM_CONTROL::CSimpleTreeCtrl;

namespace {

using Selection = QSet<TreeCtrlItem *>;

// Stands for the window that owns a tree: keeps each drop notice and the
// drop data the tree holds while the notice is handled.
class CDropOwner : public QObject, public platform::MessageTarget
{
public:
    explicit CDropOwner(CSimpleTreeCtrl *tree) : platform::MessageTarget(this), m_pTree(tree) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == COM_CONTROL::UWM_TREE_DROP_USERS)
            m_arrDrops.append({reinterpret_cast<TreeCtrlItem *>(wParam), reinterpret_cast<CSimpleTreeCtrl *>(lParam),
                               m_pTree->GetLastDropData()});
        return 1;
    }
    struct CDrop
    {
        TreeCtrlItem *node;
        CSimpleTreeCtrl *tree;
        const QMimeData *data;
    };
    CSimpleTreeCtrl *m_pTree;
    QList<CDrop> m_arrDrops;
};

// Company (Ann, Bob) with Sales (Cy) inside and Labs (Dee) inside Sales. The
// groups arrive first, so each group's children list starts with its
// sub-group while the rows show users first.
class TreeSelectDragTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        m_company = Group("A", "0", "Company");
        m_sales = Group("B", "A", "Sales");
        m_labs = Group("C", "B", "Labs");
        m_ann = User("u1", "A", "Ann");
        m_bob = User("u2", "A", "Bob");
        m_cy = User("u3", "B", "Cy");
        m_dee = User("u4", "C", "Dee");
        m_pTree = std::make_unique<CSimpleTreeCtrl>();
        m_pTree->resize(300, 400);
        InsertAll(*m_pTree);
        for (TreeCtrlItem *group : {m_company, m_sales, m_labs})
            m_pTree->ExpandNode(group);
        m_pTree->show();
    }
    void TearDown() override
    {
        m_pTree.reset();
        CTreeDataTest::TearDown();
    }
    QPoint At(const TreeCtrlItem *node) const { return m_pTree->NodeRect(node).center(); }
    void Press(const TreeCtrlItem *node, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(m_pTree->viewport(), button, modifiers, At(node));
        QTest::mouseRelease(m_pTree->viewport(), button, modifiers, At(node));
    }
    // A press and a move with the button held, far enough to drag.
    void PressAndPull(const TreeCtrlItem *node, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(m_pTree->viewport(), Qt::LeftButton, modifiers, At(node));
        const QPoint to = At(node) + QPoint(0, QApplication::startDragDistance() + 5);
        QMouseEvent move(QEvent::MouseMove, to, m_pTree->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QCoreApplication::sendEvent(m_pTree->viewport(), &move);
        QTest::mouseRelease(m_pTree->viewport(), Qt::LeftButton, modifiers, to);
    }
    Selection Selected() const { return m_pTree->GetMultiSelection(); }

public: // the tables name these through member pointers
    std::unique_ptr<CSimpleTreeCtrl> m_pTree;
    TreeCtrlItem *m_company = nullptr, *m_sales = nullptr, *m_labs = nullptr;
    TreeCtrlItem *m_ann = nullptr, *m_bob = nullptr, *m_cy = nullptr, *m_dee = nullptr;
};

TEST_F(TreeSelectDragTest, CtrlOnAGroupAddsItsUsersOnlyBesideASelection)
{
    Press(m_sales, Qt::ControlModifier);
    EXPECT_TRUE(Selected().isEmpty());
    Press(m_ann);
    Press(m_sales, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_sales, m_cy, m_dee}));
    // Again: the group leaves, its users stay.
    Press(m_sales, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_cy, m_dee}));
    // A Ctrl press on a user toggles it without the view's own press handling.
    Press(m_bob, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_bob, m_cy, m_dee}));
    EXPECT_EQ(m_pTree->GetAnchor(), m_bob);
    Press(m_bob, Qt::ControlModifier);
    EXPECT_FALSE(m_pTree->currentIndex().isValid()) << "a node that leaves takes the caret with it";
}

TEST_F(TreeSelectDragTest, ShiftSelectsTheShownRowsBetween)
{
    Press(m_ann);
    Press(m_cy, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_bob, m_sales, m_cy}));
    Press(m_cy);
    Press(m_ann, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_bob, m_sales, m_cy}));
    // A collapsed group's rows are not shown and stay out.
    m_pTree->ExpandNode(m_labs, false);
    Press(m_ann);
    Press(m_labs, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_bob, m_sales, m_cy, m_labs}));
    m_pTree->ExpandNode(m_labs);
    Press(m_ann);
    Press(m_dee, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Selection{m_ann, m_bob, m_sales, m_cy, m_labs, m_dee}));
    // Without a selection Shift only moves the caret, which joins.
    m_pTree->ClearSelection();
    Press(m_ann, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), Selection{m_ann});
}

TEST_F(TreeSelectDragTest, RightPressKeepsASelectionOfSeveral)
{
    struct Case
    {
        const char *what;
        QList<TreeCtrlItem * TreeSelectDragTest::*> before;
        TreeCtrlItem *TreeSelectDragTest::*pressed; // null: beside the rows
        Qt::KeyboardModifiers modifiers;
        QList<TreeCtrlItem * TreeSelectDragTest::*> after;
    };
    using T = TreeSelectDragTest;
    const Case cases[] = {
        {"one of several", {&T::m_ann, &T::m_bob}, &T::m_bob, {}, {&T::m_ann, &T::m_bob}},
        {"one selected", {&T::m_ann}, &T::m_bob, {}, {&T::m_bob}},
        {"with Ctrl", {&T::m_ann}, &T::m_bob, Qt::ControlModifier, {&T::m_ann}},
        {"beside the rows", {&T::m_ann}, nullptr, {}, {&T::m_ann}},
    };
    for (const Case &c : cases) {
        m_pTree->ClearSelection();
        for (TreeCtrlItem *T::*node : c.before)
            Press(this->*node, Qt::ControlModifier);
        const QPoint at = c.pressed ? At(this->*c.pressed) : QPoint(50, m_pTree->viewport()->height() - 5);
        QTest::mousePress(m_pTree->viewport(), Qt::RightButton, c.modifiers, at);
        QTest::mouseRelease(m_pTree->viewport(), Qt::RightButton, c.modifiers, at);
        Selection expected;
        for (TreeCtrlItem *T::*node : c.after)
            expected.insert(this->*node);
        EXPECT_EQ(Selected(), expected) << c.what;
    }
}

TEST_F(TreeSelectDragTest, ArrowsStartAFreshSelectionAtTheNewCaret)
{
    Press(m_ann);
    Press(m_cy, Qt::ControlModifier);
    QTest::keyClick(m_pTree.get(), Qt::Key_Down, Qt::ControlModifier); // scrolls only
    EXPECT_EQ(Selected(), (Selection{m_ann, m_cy}));
    Press(m_ann);
    QTest::keyClick(m_pTree.get(), Qt::Key_Down);
    EXPECT_EQ(Selected(), Selection{m_bob});
    EXPECT_EQ(m_pTree->GetAnchor(), m_bob);
}

TEST_F(TreeSelectDragTest, ADragCarriesItsFormatAndTheDraggedPeople)
{
    m_pTree->SetDragFormat(QLatin1String(COM_CONTROL::kMainTreeFormat));
    QList<QMimeData *> drags;
    QList<QStringList> carried;
    m_pTree->SetDragRunner([&](QDrag &drag) {
        drags.append(drag.mimeData());
        carried.append(COM_CONTROL::DraggedUserKeys(*drag.mimeData()));
        EXPECT_EQ(drag.mimeData()->data(QLatin1String(COM_CONTROL::kMainTreeFormat)), QByteArray("kestrun", 8));
    });
    PressAndPull(m_bob);
    // Ctrl presses never drag.
    PressAndPull(m_ann, Qt::ControlModifier);
    ASSERT_EQ(carried.size(), 1);
    // A group gives every user below it (in its children order), a range
    // every selected user, repeats kept as the windows that take them count.
    Press(m_ann);
    PressAndPull(m_cy, Qt::ShiftModifier);
    PressAndPull(m_sales);
    ASSERT_EQ(carried.size(), 3);
    EXPECT_EQ(carried[0], QStringList{"u2"});
    EXPECT_EQ(carried[1], (QStringList{"u1", "u2", "u4", "u3", "u3"}));
    EXPECT_EQ(carried[2], (QStringList{"u4", "u3"}));
    EXPECT_EQ(Selected(), Selection{m_sales});
}

TEST_F(TreeSelectDragTest, PeopleDroppedOnARowGoToTheOwnerFilesDoNot)
{
    CDropOwner owner(m_pTree.get());
    m_pTree->SetNotifyOwner(&owner);
    m_pTree->SetDragFormat(QLatin1String(COM_CONTROL::kMainTreeFormat));
    m_pTree->DropTarget().Register(m_pTree.get());
    const auto people = kctest::PeopleDrag(COM_CONTROL::kChatDropFormat, {"u9"});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});

    EXPECT_TRUE(kctest::DropOnNode(m_pTree.get(), m_bob, *people));
    ASSERT_EQ(owner.m_arrDrops.size(), 1);
    EXPECT_EQ(owner.m_arrDrops[0].node, m_bob);
    EXPECT_EQ(owner.m_arrDrops[0].tree, m_pTree.get());
    EXPECT_EQ(owner.m_arrDrops[0].data, people.get());

    EXPECT_TRUE(kctest::DropOnNode(m_pTree.get(), m_bob, files)); // taken, and ignored
    kctest::DropAt(m_pTree->viewport(), QPoint(50, m_pTree->viewport()->height() - 5), *people);
    EXPECT_EQ(owner.m_arrDrops.size(), 1);
}

} // namespace
