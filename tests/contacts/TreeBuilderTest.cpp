#include "contacts/TreeBuilder.h"
#include "TreeTestUtil.h"
#include "contacts/SimpleTreeCtrl.h"

using COM_CONTROL::CSimpleTreeCtrl;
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
