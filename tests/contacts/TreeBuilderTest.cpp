#include "contacts/TreeBuilder.h"
#include "TreeTestUtil.h"
#include "contacts/SimpleTreeCtrl.h"

using COM_CONTROL::CSimpleTreeCtrl;
using COM_CONTROL::CTreeBuild;
using COM_CONTROL::CTreeBuilder;

namespace {

// A company with two departments, an empty one, a placeholder user, and the
// favourites root with one folder holding a copy of Ann.
class TreeBuilderTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        Group("A", "0", "Company");
        Group("B", "A", "Sales");
        Group("C", "A", "Labs");
        Group("E", "A", "Empty");
        Group("-1", "00000000", "Favourites", USERINFO::NODE_FAVROOT);
        Group("F", "-1", "Friends", USERINFO::NODE_FAV, 1);
        User("u1", "B", "Ann");
        User("u2", "C", "Bob")->m_UserInfo.m_strEmail = "Bob@Example.com";
        User("u3", "C", "Cy")->m_UserInfo.m_strLocalPhone = "4711";
        User("xx99999999A", "B", "Placeholder");
        TreeCtrlItem *fav = User("u1", "F", "Ann");
        fav->m_UserInfo.m_nFavourite = 1;
    }
    static bool In(const CSimpleTreeCtrl &tree, const char *key, int kind = 1)
    {
        const auto nodes = kind ? g_MainData.m_mapUsers.FindAll(key) : g_MainData.m_mapGroups.FindAll(key);
        for (const TreeCtrlItem *node : nodes)
            if (node->m_hItem && node->m_pTree == &tree)
                return true;
        return false;
    }
};

// The rows of a tree, each as its depth, its text and whether it is open.
void DumpRows(const CSimpleTreeCtrl &tree, const COM_CONTROL::CTreeRow &under, int depth, QStringList &out)
{
    for (const auto &row : under.children) {
        out << QStringLiteral("%1%2 %3").arg(QString(depth, u' '), COM_CONTROL::CTreeModel::Text(row.get()),
                                             tree.IsNodeExpanded(row->node) ? "open" : "shut");
        DumpRows(tree, *row, depth + 1, out);
    }
}

QStringList Rows(const CSimpleTreeCtrl &tree)
{
    QStringList out;
    DumpRows(tree, tree.Model()->Root(), 0, out);
    return out;
}

// What a group's own walk of its children finds: a user child with the key,
// and the first group child.
bool ScanForUser(const TreeCtrlItem *group, const QString &key)
{
    for (const TreeCtrlItem *child : group->m_arrChildren)
        if (child->m_UserInfo.m_nKind != 0 && child->m_UserInfo.m_strKey == key)
            return true;
    return false;
}

const TreeCtrlItem *ScanForGroup(const TreeCtrlItem *group)
{
    for (const TreeCtrlItem *child : group->m_arrChildren)
        if (child->m_UserInfo.m_nKind == 0)
            return child;
    return nullptr;
}

// Every group answers for its user children as a walk of them does, after
// each build, a reload of the trees with and without a filter, rows deleted
// and a user added while the trees stand; and no build files a user twice.
TEST_F(TreeBuilderTest, GroupsKnowTheirUserChildrenThroughBuildsAndChanges)
{
    CSimpleTreeCtrl org;
    CSimpleTreeCtrl fav;
    int checked = 0;
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        for (const TreeCtrlItem *group : g_MainData.m_arrGroups) {
            for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
                EXPECT_EQ(group->HasUserChild(user) != FALSE, ScanForUser(group, user->m_UserInfo.m_strKey))
                    << group->m_UserInfo.m_strKey.toStdString() << " " << user->m_UserInfo.m_strKey.toStdString();
                checked += ScanForUser(group, user->m_UserInfo.m_strKey) ? 1 : 0;
            }
            EXPECT_EQ(group->m_arrChildren.FirstGroup(), ScanForGroup(group));
            QStringList users;
            for (const TreeCtrlItem *child : group->m_arrChildren)
                if (child->m_UserInfo.m_nKind != 0)
                    users << child->m_UserInfo.m_strKey;
            EXPECT_EQ(users.removeDuplicates(), 0) << group->m_UserInfo.m_strKey.toStdString();
        }
    };
    const struct
    {
        const char *filter;
        int favTab;
    } builds[] = {{"", 1}, {"", 1}, {"labs", 1}, {"u2", 0}, {"", 0}, {"", 1}};
    for (const auto &build : builds) {
        CTreeBuilder::BuildTrees(&org, &fav, QString::fromLatin1(build.filter), build.favTab);
        check(build.filter);
    }
    TreeCtrlItem *bob = g_MainData.FindUserItem("u2");
    EXPECT_TRUE(org.DeleteTreeItem(bob, FALSE));
    check("a row deleted");
    EXPECT_FALSE(g_MainData.FindGroupItem("C")->HasUserChild(bob));
    TreeCtrlItem *dee = User("u4", "C", "Dee");
    org.InsertTreeItem(dee, g_MainData.FindParentGroup(dee));
    check("a user added");
    EXPECT_TRUE(g_MainData.FindGroupItem("C")->HasUserChild(dee));
    EXPECT_EQ(g_MainData.FindParentGroup(dee), nullptr); // its department holds it already
    CTreeBuilder::BuildTrees(&org, &fav, QString(), 1);
    check("reloaded");
    EXPECT_TRUE(g_MainData.FindGroupItem("C")->HasUserChild(bob));
    EXPECT_GT(checked, 0);
}

TEST_F(TreeBuilderTest, FiltersAndPlacementAsATable)
{
    struct Case
    {
        const char *filter;
        int favTab;
        std::vector<const char *> orgUsers, favUsers, absentUsers;
        std::vector<const char *> orgGroups, absentGroups;
    };
    const Case cases[] = {
        {"", 1, {"u2", "u3"}, {"u1"}, {"xx99999999A"}, {"A", "B", "C", "E"}, {}},
        {"", 0, {"u1", "u2", "u3"}, {}, {"xx99999999A"}, {"A", "B", "C", "E", "-1", "F"}, {}},
        {"BOB@", 1, {"u2"}, {}, {"u3", "xx99999999A"}, {"A", "C"}, {"B", "E"}},
        {"labs", 1, {"u2", "u3"}, {}, {}, {"A", "C"}, {"B", "E"}},
        {"471", 1, {"u3"}, {}, {"u2"}, {"C"}, {"B"}},
        {"u2", 1, {"u2"}, {}, {"u3"}, {"C"}, {}},
        {"U2", 1, {}, {}, {"u2", "u3"}, {}, {"A", "B", "C", "E"}},
        {"99999999A", 1, {}, {}, {"xx99999999A"}, {}, {"B"}},
    };
    CSimpleTreeCtrl org;
    CSimpleTreeCtrl fav;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        SCOPED_TRACE(c.favTab);
        CTreeBuilder::BuildTrees(&org, &fav, c.filter, c.favTab);
        for (const char *key : c.orgUsers)
            EXPECT_TRUE(In(org, key)) << key;
        for (const char *key : c.favUsers)
            EXPECT_TRUE(In(fav, key)) << key;
        for (const char *key : c.absentUsers)
            EXPECT_FALSE(In(org, key) || In(fav, key)) << key;
        for (const char *key : c.orgGroups)
            EXPECT_TRUE(In(org, key, 0)) << key;
        for (const char *key : c.absentGroups)
            EXPECT_FALSE(In(org, key, 0)) << key;
        if (c.favTab == 1) { // favourites groups stay whatever the filter
            EXPECT_TRUE(In(fav, "-1", 0) && In(fav, "F", 0));
        }
    }
}

// A filling a row at a time (each step its own update of the views) ends
// with the rows, texts, counts and open groups of a filling at once.
TEST_F(TreeBuilderTest, FillingInStepsEndsAsAFillingAtOnce)
{
    const struct
    {
        const char *filter;
        int favTab;
    } builds[] = {{"", 1}, {"", 0}, {"labs", 1}, {"cy", 1}, {"u2", 0}, {"nobody", 1}};
    for (const auto &build : builds) {
        SCOPED_TRACE(testing::Message() << "filter " << build.filter << ", favtab " << build.favTab);
        // One pair of trees at a time: the nodes know one tree each.
        QStringList orgAtOnce;
        QStringList favAtOnce;
        {
            CSimpleTreeCtrl org;
            CSimpleTreeCtrl fav;
            CTreeBuilder::BuildTrees(&org, &fav, build.filter, build.favTab);
            orgAtOnce = Rows(org);
            favAtOnce = Rows(fav);
        }
        ASSERT_FALSE(orgAtOnce.isEmpty() && favAtOnce.isEmpty());
        CSimpleTreeCtrl org;
        CSimpleTreeCtrl fav;
        CTreeBuild filling(&org, &fav, build.filter, build.favTab);
        int steps = 1;
        while (!filling.Step(1))
            ++steps;
        EXPECT_TRUE(filling.IsDone());
        EXPECT_GT(steps, g_MainData.m_arrUsers.GetCount());
        EXPECT_EQ(Rows(org), orgAtOnce);
        EXPECT_EQ(Rows(fav), favAtOnce);
        EXPECT_EQ(fav.m_pFavRoot, build.favTab ? g_MainData.FindGroupItem("-1") : nullptr);
    }
}

// A step ends on its deadline, looked at every few rows, whatever rows it may
// still take: with its time already up each step still takes some rows, and
// the filling ends as a filling at once.
TEST_F(TreeBuilderTest, FillingInStepsOfNoTimeTakesSomeRowsEachAndEndsAsAFillingAtOnce)
{
    for (int i = 0; i < 200; ++i)
        User(QStringLiteral("many%1").arg(i), "B", QStringLiteral("Many %1").arg(i));
    QStringList orgAtOnce;
    {
        CSimpleTreeCtrl org;
        CSimpleTreeCtrl fav;
        CTreeBuilder::BuildTrees(&org, &fav, "", 1);
        orgAtOnce = Rows(org);
    }
    CSimpleTreeCtrl org;
    CSimpleTreeCtrl fav;
    CTreeBuild filling(&org, &fav, "", 1);
    int steps = 1;
    while (!filling.Step(std::numeric_limits<int>::max(), QDeadlineTimer(0)))
        ASSERT_LT(++steps, 1000);
    EXPECT_GT(steps, 3);
    EXPECT_LT(steps, g_MainData.m_arrUsers.GetCount());
    EXPECT_EQ(Rows(org), orgAtOnce);
}

TEST_F(TreeBuilderTest, ExpansionAndCountsAfterABuild)
{
    CSimpleTreeCtrl org;
    CSimpleTreeCtrl fav;
    CTreeBuilder::BuildTrees(&org, &fav, "", 1);
    EXPECT_TRUE(org.IsNodeExpanded(g_MainData.FindGroupItem("A"))); // topmost ancestor of a user
    EXPECT_FALSE(org.IsNodeExpanded(g_MainData.FindGroupItem("C")));
    EXPECT_TRUE(fav.IsNodeExpanded(g_MainData.FindGroupItem("F")));
    EXPECT_EQ(fav.m_pFavRoot, g_MainData.FindGroupItem("-1"));
    EXPECT_EQ(org.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (3/3)");
    EXPECT_EQ(fav.GetItemText(g_MainData.FindGroupItem("F")->m_hItem), "Friends (1/1)");

    // With a filter every ancestor but the topmost opens.
    CTreeBuilder::BuildTrees(&org, &fav, "cy", 1);
    EXPECT_TRUE(org.IsNodeExpanded(g_MainData.FindGroupItem("C")));
    EXPECT_EQ(org.GetItemText(g_MainData.FindGroupItem("A")->m_hItem), "Company (1/1)");
    EXPECT_EQ(g_MainData.FindGroupItem("B")->m_hItem, nullptr);
}

// In every tree mode the search looks at the names: a word of the position,
// the duty or the "[" that the modes add to a row never finds the user.
TEST_F(TreeBuilderTest, FilterMatchesNamesInEveryTreeMode)
{
    TreeCtrlItem *dan = User("u4", "B", "Dan");
    dan->m_UserInfo.m_strPosition = "Manager";
    dan->m_UserInfo.m_strDutyName = "Treasurer";
    dan->m_UserInfo.m_strLocalPhone = "1234";
    g_MainData.m_Setting.m_bNickView = 1;
    dan->m_UserInfo.m_strNickname = "Danny";
    struct Case
    {
        const char *filter;
        bool found;
    };
    const Case cases[] = {
        {"dan", true},      // the name
        {"SALES", true},    // the parent group's name
        {"danny", true},    // the talk name
        {"1234", true},     // the extension
        {"manager", false}, // the position
        {"treasurer", false}, {"[", false}, {"]", false},
    };
    CSimpleTreeCtrl org;
    CSimpleTreeCtrl fav;
    for (int mode = 2; mode <= 8; ++mode) {
        g_MainData.m_Setting.m_nTreeItemView = mode;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", filter " << c.filter);
            CTreeBuilder::BuildTrees(&org, &fav, c.filter, 1);
            EXPECT_EQ(In(org, "u4"), c.found);
        }
    }
}

} // namespace
