// Group counts against counting each group's own set of keys: random
// organisations with users in several departments, presence passes that
// reuse what the last full count learnt, rows added after it, and children
// that run in a circle (bad data) ending the walk.
#include "TreeTestUtil.h"
#include "contacts/SimpleTreeCtrl.h"

#include <QSet>

#include <functional>
#include <random>
#include <vector>

using COM_CONTROL::CSimpleTreeCtrl;

namespace {

// What a group's caption must say: its own distinct keys.
void Reference(const TreeCtrlItem *group, QSet<QString> &total, QSet<QString> &online)
{
    for (const TreeCtrlItem *child : group->m_arrChildren) {
        if (child->m_UserInfo.m_nKind != 1) {
            Reference(child, total, online);
            continue;
        }
        total.insert(child->m_UserInfo.m_strKey);
        const int status = child->m_UserInfo.m_nStatus;
        if (status != 0 && status != 8)
            online.insert(child->m_UserInfo.m_strKey);
    }
}

QString Expected(const TreeCtrlItem *group)
{
    QSet<QString> total;
    QSet<QString> online;
    Reference(group, total, online);
    return group->m_UserInfo.m_strName + QStringLiteral(" (%1/%2)").arg(online.size()).arg(total.size());
}

class GroupCountTest : public kctest::CTreeDataTest
{
protected:
    // Departments in three levels and users, a fifth of them also in a
    // second department unless each user stands in one place only.
    void FillOrganisation(unsigned seed, int departments, int users, bool bOnePlaceEach = false)
    {
        std::mt19937 random(seed);
        for (int d = 0; d < departments; ++d) {
            const QString parent = d == 0 ? QStringLiteral("0") : QStringLiteral("D%1").arg(random() % d);
            Group(QStringLiteral("D%1").arg(d), parent, QStringLiteral("Dept %1").arg(d));
        }
        for (int u = 0; u < users; ++u) {
            const QString key = QStringLiteral("U%1").arg(u);
            User(key, QStringLiteral("D%1").arg(random() % departments), key, int(random() % 9));
            if (random() % 5 == 0 && !bOnePlaceEach)
                User(key, QStringLiteral("D%1").arg(random() % departments), key, int(random() % 9));
        }
    }
    static void ExpectEveryCaption(const CSimpleTreeCtrl &tree, const char *when)
    {
        for (const TreeCtrlItem *group : g_MainData.m_arrGroups)
            EXPECT_EQ(tree.GetItemText(group->m_hItem), Expected(group)) << when;
    }
};

TEST_F(GroupCountTest, CountsMatchEachGroupsOwnKeysThroughPresencePasses)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SetUp();
        FillOrganisation(seed, 40, 300);
        {
            // The tree goes before the nodes it shows.
            CSimpleTreeCtrl tree;
            InsertAll(tree);
            tree.UpdateGroupCount(nullptr);
            ExpectEveryCaption(tree, "first count");
            std::mt19937 random(seed + 100);
            for (int pass = 0; pass < 3; ++pass) {
                for (TreeCtrlItem *user : g_MainData.m_arrUsers)
                    tree.UpdateUserStatus(user, int(random() % 9));
                tree.UpdateGroupCount(nullptr);
                ExpectEveryCaption(tree, "presence pass");
            }
            // Copies of one user may differ (a hidden copy keeps its status).
            for (TreeCtrlItem *user : g_MainData.m_arrUsers)
                user->m_UserInfo.m_nStatus = int(random() % 9);
            tree.UpdateGroupCount(nullptr);
            ExpectEveryCaption(tree, "copies that differ");
        }
        TearDown();
    }
    SetUp();
}

// With every user in one place, a count after a presence change follows only
// the users whose online state moved: each way of changing presence, and of
// changing the rows between two counts, must leave the captions exact.
TEST_F(GroupCountTest, PresencePassesFollowOnlyTheUsersThatChanged)
{
    struct CStep
    {
        const char *name;
        std::function<void(CSimpleTreeCtrl &, std::mt19937 &)> change;
    };
    const auto everyUser = [](CSimpleTreeCtrl &tree, std::mt19937 &random) {
        for (TreeCtrlItem *user : g_MainData.m_arrUsers)
            tree.UpdateUserStatus(user, int(random() % 9));
    };
    const std::vector<CStep> steps = {
        {"every user through the tree", everyUser},
        {"a few users written directly",
         [](CSimpleTreeCtrl &, std::mt19937 &random) {
             for (int i = 0; i < 10; ++i)
                 g_MainData.m_arrUsers.GetAt(int(random() % 200))->m_UserInfo.m_nStatus = int(random() % 9);
         }},
        {"nobody changed", [](CSimpleTreeCtrl &, std::mt19937 &) {}},
        {"every user signed out", [](CSimpleTreeCtrl &, std::mt19937 &) { g_MainData.ResetAllUserStatus(); }},
        {"a presence list of half the users",
         [](CSimpleTreeCtrl &, std::mt19937 &random) {
             QList<CUserPresence> list;
             for (int i = 0; i < g_MainData.m_arrUsers.GetCount(); i += 2)
                 list.append({g_MainData.m_arrUsers.GetAt(i)->m_UserInfo.m_strKey, int(1 + random() % 8), QString()});
             g_MainData.ApplyUserPresence(list);
         }},
        {"a user added to a department",
         [](CSimpleTreeCtrl &tree, std::mt19937 &) {
             TreeCtrlItem *user = User(QStringLiteral("late"), QStringLiteral("D3"), QStringLiteral("late"), 1);
             tree.InsertTreeItem(user, g_MainData.FindGroupItem(QStringLiteral("D3")));
         }},
        {"every user again after the rows changed", everyUser},
        {"one group counted alone, then a change below it",
         [](CSimpleTreeCtrl &tree, std::mt19937 &random) {
             tree.UpdateGroupCounts({g_MainData.FindGroupItem(QStringLiteral("D5"))});
             for (TreeCtrlItem *user : g_MainData.m_arrUsers)
                 user->m_UserInfo.m_nStatus = int(random() % 9);
         }},
        {"a user taken out",
         [](CSimpleTreeCtrl &tree, std::mt19937 &) {
             tree.DeleteTreeItem(g_MainData.FindUserItem(QStringLiteral("late")), FALSE);
         }},
        {"every user once more", everyUser},
    };
    FillOrganisation(7, 30, 200, true);
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    tree.UpdateGroupCount(nullptr);
    ExpectEveryCaption(tree, "first count");
    std::mt19937 random(11);
    for (const CStep &step : steps) {
        step.change(tree, random);
        tree.UpdateGroupCount(nullptr);
        ExpectEveryCaption(tree, step.name);
    }
}

// A presence list's pass notes the users it moved, and the count after it
// reads only those: users changed some other way since the last count, users
// the list leaves out (signed out by it), a key listed twice, and copies of
// one user in two departments must all leave the captions exact.
TEST_F(GroupCountTest, APresenceListsCountFollowsTheUsersItMoved)
{
    struct CStep
    {
        const char *name;
        int every;    // each such user is listed
        bool bTwice;  // the first listed key comes again at the end, signed out
        int directly; // users whose status is written directly before the list
    };
    const std::vector<CStep> steps = {
        {"every user", 1, false, 0},
        {"every user again, some changed directly before", 1, false, 10},
        {"half the users, the others signed out by the list", 2, false, 0},
        {"every user, a key listed twice", 1, true, 5},
        {"a third of the users", 3, true, 0},
    };
    for (const bool bOnePlaceEach : {true, false}) {
        SetUp();
        FillOrganisation(5, 30, 200, bOnePlaceEach);
        {
            CSimpleTreeCtrl tree;
            InsertAll(tree);
            tree.UpdateGroupCount(nullptr);
            std::mt19937 random(13);
            for (const CStep &step : steps) {
                for (int i = 0; i < step.directly; ++i)
                    g_MainData.m_arrUsers.GetAt(int(random() % 200))->m_UserInfo.m_nStatus = int(random() % 9);
                QList<CUserPresence> list;
                for (int i = 0; i < g_MainData.m_arrUsers.GetCount(); i += step.every)
                    list.append({g_MainData.m_arrUsers.GetAt(i)->m_UserInfo.m_strKey, int(random() % 9), QString()});
                if (step.bTwice)
                    list.append({list.first().m_strKey, 0, QString()});
                g_MainData.ApplyUserPresence(list);
                tree.UpdateGroupCountAfterPresence(g_MainData.PresenceMoved());
                ExpectEveryCaption(tree, step.name);
            }
        }
        TearDown();
    }
    SetUp();
}

TEST_F(GroupCountTest, AUserAddedAfterAFullCountCountsOnceInTheCommonParent)
{
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    Group("C", "A", "Labs");
    User("u1", "B", "Ann");
    User("u2", "C", "Bob");
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    tree.UpdateGroupCount(nullptr);
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (2/2)");
    // Ann joins Labs as well: the company still has two people.
    TreeCtrlItem *second = User("u1", "C", "Ann");
    tree.InsertTreeItem(second, g_MainData.FindGroupItem("C"));
    tree.UpdateGroupCount(nullptr);
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (2/2)");
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("C")->m_hItem), "Labs (2/2)");
    // A climb from one group counts the same.
    tree.UpdateUserStatus(second, 0);
    tree.UpdateGroupCount(g_MainData.FindGroupItem("C"));
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (1/2)");
    EXPECT_EQ(tree.GetItemText(g_MainData.FindGroupItem("C")->m_hItem), "Labs (1/2)");
}

TEST_F(GroupCountTest, ChildrenThatRunInACircleEndTheWalk)
{
    TreeCtrlItem *a = Group("A", "0", "Company");
    TreeCtrlItem *b = Group("B", "A", "Sales");
    User("u1", "B", "Ann");
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    // Bad data: the company also stands below its own department.
    b->m_arrChildren.append(a);
    a->m_pParent = b;
    tree.UpdateGroupCount(nullptr);
    tree.UpdateGroupCount(b); // returns: the climb and the walk stop at the circle
    EXPECT_EQ(tree.GetItemText(b->m_hItem), "Sales (1/1)");
    b->m_arrChildren.removeOne(a);
    a->m_pParent = nullptr;
}

} // namespace

// A presence answer leaves the captions of the groups it moved owed: each is
// written when first read, by whatever reads it, with the counts as they
// stand then; a text set in between stands.
TEST_F(GroupCountTest, AnOwedCaptionIsWrittenWhenReadAndATextSetMeanwhileStands)
{
    Group("A", "0", "Company");
    Group("B", "A", "Sales");
    Group("C", "A", "Labs");
    User("u1", "B", "Ann", 0);
    User("u2", "C", "Bob", 0);
    CSimpleTreeCtrl tree;
    InsertAll(tree);
    tree.UpdateGroupCount(nullptr);
    TreeCtrlItem *company = g_MainData.FindGroupItem("A");
    TreeCtrlItem *sales = g_MainData.FindGroupItem("B");
    TreeCtrlItem *labs = g_MainData.FindGroupItem("C");
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (0/2)");
    const auto answer = [&tree](int ann, int bob) {
        g_MainData.ApplyUserPresence({{QStringLiteral("u1"), ann, QString()}, {QStringLiteral("u2"), bob, QString()}});
        tree.UpdateGroupCountAfterPresence(g_MainData.PresenceMoved());
    };
    // Two answers before any caption is read: the later counts show.
    answer(1, 0);
    answer(1, 1);
    const QModelIndex salesIndex = tree.Model()->IndexOf(static_cast<const COM_CONTROL::CTreeRow *>(sales->m_hItem));
    EXPECT_EQ(tree.Model()->data(salesIndex, Qt::DisplayRole).toString(), "Sales (1/1)");
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (2/2)");
    // A text set while the caption is owed is not written over when read.
    answer(0, 0);
    tree.SetItemText(labs->m_hItem, QStringLiteral("Labs"));
    EXPECT_EQ(tree.GetItemText(labs->m_hItem), "Labs");
    EXPECT_EQ(tree.GetItemText(company->m_hItem), "Company (0/2)");
}
