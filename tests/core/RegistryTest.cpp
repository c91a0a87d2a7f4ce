// Registries of the application data: lookups, collection of department users,
// placement of new nodes, removal without dangling lookups, and presence, time
// cards and nicknames spread over every node of a user.
#include "AppDataFixture.h"

#include "core/DebugTrace.h"

#include <QThread>

namespace {

using kctest::AppDataTest;
using kctest::MakeNode;

// Builds d1 { d2 { u2, ABC999990 }, u1, ABC99999 } and a second copy of d1
// { u3 }, all put in the fake tree.
class GroupUsersTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        WirePanel();
        TreeCtrlItem *d1 = AddGroup(QStringLiteral("d1"));
        TreeCtrlItem *d2 = AddGroup(QStringLiteral("d2"), QStringLiteral("d1"));
        TreeCtrlItem *d1b = AddGroup(QStringLiteral("d1"));
        m_tree.Insert(d1, nullptr);
        m_tree.Insert(d2, d1);
        m_tree.Insert(d1b, nullptr);
        const struct
        {
            const char *key;
            TreeCtrlItem *parent;
        } users[] = {{"u1", d1}, {"ABC99999", d1}, {"u2", d2}, {"ABC999990", d2}, {"u3", d1b}, {"u1", d1b}};
        for (const auto &user : users)
            m_tree.Insert(AddUser(QString::fromLatin1(user.key)), user.parent);
    }

    static QStringList Keys(const QList<TreeCtrlItem *> &nodes)
    {
        QStringList keys;
        for (const TreeCtrlItem *node : nodes)
            keys.append(node->m_UserInfo.m_strKey);
        return keys;
    }
};

TEST_F(GroupUsersTest, FirstGroupOnlySubGroupsIncludedPlaceholdersLeftOut)
{
    QList<TreeCtrlItem *> out;
    g_MainData.GetGroupUsers(QStringLiteral("d1"), out);
    EXPECT_EQ(Keys(out), (QStringList{"u2", "ABC999990", "u1"}));
}

TEST_F(GroupUsersTest, EveryCopyOfTheGroupDuplicatesKept)
{
    QList<TreeCtrlItem *> out;
    g_MainData.GetAllGroupUsers(QStringLiteral("d1"), out);
    EXPECT_EQ(Keys(out), (QStringList{"u2", "ABC999990", "u1", "u3", "u1"}));
    out.clear();
    g_MainData.GetAllGroupUsers(QStringLiteral("none"), out);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(GroupUsersTest, AGroupThatLoopsBackIsCollectedOnce)
{
    // Bad data: d1 also stands below its own sub-group d2.
    TreeCtrlItem *d1 = g_MainData.FindGroupItem(QStringLiteral("d1"));
    QList<TreeCtrlItem *> groups;
    g_MainData.FindGroupItems(QStringLiteral("d2"), groups);
    groups.first()->m_arrChildren.append(groups.first()->m_pParent);
    QList<TreeCtrlItem *> out;
    g_MainData.GetGroupUsers(QStringLiteral("d1"), out);
    EXPECT_EQ(Keys(out), (QStringList{"u2", "ABC999990", "u1"}));
    EXPECT_TRUE(d1->HasUserBelow());
}

struct ParentCase
{
    const char *name;
    int itemKind;       // record kind of the new node
    int itemNodeKind;   // its node kind (groups)
    int itemFavourite;  // its favourite flag (users)
    QList<int> parents; // node kinds of the groups with the parent key, in array order
    bool bFirstHasUser; // the first candidate already holds the user
    int expected;       // index of the chosen candidate, -1 for none
};

class FindParentGroupTest : public AppDataTest, public ::testing::WithParamInterface<ParentCase>
{};

TEST_P(FindParentGroupTest, ChoosesTheFirstFittingGroup)
{
    const ParentCase &c = GetParam();
    AddGroup(QStringLiteral("p"), QString(), 0)->m_UserInfo.m_strKey = QStringLiteral("p"); // another key first
    g_MainData.AddGroupItem(MakeNode(0, QStringLiteral("other"), QString(), c.parents.value(0)));
    QList<TreeCtrlItem *> candidates;
    for (int nodeKind : c.parents)
        candidates.append(g_MainData.AddGroupItem(MakeNode(0, QStringLiteral("parent"), QString(), nodeKind)));
    auto item = MakeNode(c.itemKind, QStringLiteral("item"), QStringLiteral("parent"), c.itemNodeKind);
    item->m_UserInfo.m_nFavourite = c.itemFavourite;
    auto sameUser = MakeNode(1, QStringLiteral("item"));
    if (c.bFirstHasUser)
        candidates.first()->m_arrChildren.append(sameUser.get());

    TreeCtrlItem *found = g_MainData.FindParentGroup(item.get());
    EXPECT_EQ(found, c.expected < 0 ? nullptr : candidates.at(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindParentGroupTest,
    ::testing::Values(ParentCase{"department under department", 0, 0, 0, {0}, false, 0},
                      ParentCase{"department skips favourites folder", 0, 0, 0, {1, 7, 0}, false, 2},
                      ParentCase{"folder kind 1 needs 1 or 7", 0, 1, 0, {0, 2, 7}, false, 2},
                      ParentCase{"folder kind 2 under favourites folder", 0, 2, 0, {0, 1}, false, 1},
                      ParentCase{"folder kind 7 finds no department", 0, 7, 0, {0, 0}, false, -1},
                      ParentCase{"user in department", 1, 0, 0, {1, 0}, false, 1},
                      ParentCase{"favourite user skips department", 1, 0, 1, {0, 1}, false, 1},
                      ParentCase{"kind 2 takes either user", 1, 0, 1, {2}, false, 0},
                      ParentCase{"kind 7 takes either user", 1, 0, 0, {7}, false, 0},
                      ParentCase{"group already holding the user skipped", 1, 0, 0, {0, 0}, true, 1},
                      ParentCase{"no group with the key", 1, 0, 0, {}, false, -1}),
    [](const ::testing::TestParamInfo<ParentCase> &info) { return std::to_string(info.index); });

TEST_F(AppDataTest, RemovingNodesMovesTheKeyToTheLastRemainingNode)
{
    TreeCtrlItem *a = AddUser(QStringLiteral("u"));
    TreeCtrlItem *b = AddUser(QStringLiteral("u"));
    TreeCtrlItem *c = AddUser(QStringLiteral("u"));
    std::unique_ptr<TreeCtrlItem> taken = g_MainData.RemoveUserItem(c);
    EXPECT_EQ(taken.get(), c);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u")), b);
    taken = g_MainData.RemoveUserItem(a);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u")), b);
    taken = g_MainData.RemoveUserItem(b);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u")), nullptr);
    EXPECT_FALSE(g_MainData.m_mapUsers.Contains(QStringLiteral("u")));
    EXPECT_EQ(g_MainData.RemoveUserItem(b), nullptr); // no longer listed
    EXPECT_TRUE(g_MainData.m_arrUsers.IsEmpty());
}

TEST_F(AppDataTest, RemoveGroupTakesItsSubtreeAndLeavesNoLookup)
{
    WirePanel();
    TreeCtrlItem *d1 = AddGroup(QStringLiteral("d1"));
    TreeCtrlItem *d2 = AddGroup(QStringLiteral("d2"), QStringLiteral("d1"));
    TreeCtrlItem *keep = AddGroup(QStringLiteral("keep"));
    m_tree.Insert(d1, nullptr);
    m_tree.Insert(d2, d1);
    m_tree.Insert(keep, nullptr);
    TreeCtrlItem *u1 = AddUser(QStringLiteral("u1"));
    TreeCtrlItem *u2 = AddUser(QStringLiteral("u2"));
    TreeCtrlItem *u2Elsewhere = AddUser(QStringLiteral("u2"));
    m_tree.Insert(u1, d1);
    m_tree.Insert(u2, d2);
    m_tree.Insert(u2Elsewhere, keep);

    const auto removed = g_MainData.RemoveGroupItem(d1);
    ASSERT_EQ(removed.size(), 4u);
    EXPECT_EQ(removed.back().get(), d1);
    EXPECT_EQ(g_MainData.FindGroupItem(QStringLiteral("d1")), nullptr);
    EXPECT_EQ(g_MainData.FindGroupItem(QStringLiteral("d2")), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1")), nullptr);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u2")), u2Elsewhere);
    EXPECT_EQ(g_MainData.m_arrGroups.GetCount(), 1);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), 1);

    // A group that is not listed (any more) changes nothing, children included.
    auto stray = MakeNode(0, QStringLiteral("keep"));
    stray->m_arrChildren.append(u2Elsewhere);
    EXPECT_TRUE(g_MainData.RemoveGroupItem(stray.get()).empty());
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u2")), u2Elsewhere);
    EXPECT_EQ(g_MainData.FindGroupItem(QStringLiteral("keep")), keep);
}

// Users "u" in three trees of the main panel plus one copy in no tree.
class PresenceTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        WirePanel();
        m_group = AddGroup(QStringLiteral("d"));
        m_tree.Insert(m_group, nullptr);
        for (kctest::FakeTree *tree : {&m_tree, &m_second, &m_third}) {
            TreeCtrlItem *node = AddUser(QStringLiteral("u"));
            tree->Insert(node, tree == &m_tree ? m_group : nullptr);
            m_nodes.append(node);
        }
        m_loose = AddUser(QStringLiteral("u"));
    }

    // A user node shown in the main tree's department.
    TreeCtrlItem *AddShownUser(const char *key)
    {
        TreeCtrlItem *node = AddUser(QString::fromLatin1(key));
        m_tree.Insert(node, m_group);
        return node;
    }

    // An answer for "a" and "b" and a third key, in that order.
    static QList<CUserPresence> AnswerAB(int statusA, int statusB, const char *third)
    {
        return {{QStringLiteral("a"), statusA, QStringLiteral("1")},
                {QStringLiteral("b"), statusB, QStringLiteral("4")},
                {QString::fromLatin1(third), 2, QString()}};
    }

    TreeCtrlItem *m_group = nullptr;
    kctest::FakeTree m_second;
    kctest::FakeTree m_third;
    QList<TreeCtrlItem *> m_nodes;
    TreeCtrlItem *m_loose = nullptr;
};

TEST_F(PresenceTest, EveryCopyInATreeTakesStatusAndDevices)
{
    auto *chat = static_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(QStringLiteral("r"), 2, TRUE, 0, 0));
    chat->m_arrMembers = {QStringLiteral("u")};
    g_MainData.SetUserStatus(QStringLiteral("u"), 3, QStringLiteral("1,4"), 0);
    for (const TreeCtrlItem *node : m_nodes) {
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 3);
        EXPECT_EQ(node->m_UserInfo.m_strPcDevice, QStringLiteral("1"));
        EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QStringLiteral("4"));
    }
    EXPECT_EQ(m_loose->m_UserInfo.m_nStatus, 0);  // in no tree: skipped
    EXPECT_EQ(m_tree.m_nSetText, 1);              // the item text set again
    EXPECT_TRUE(m_tree.m_arrRecounted.isEmpty()); // no resort
    EXPECT_EQ(chat->m_nMemberRepaint, 1);         // once for all changed nodes

    // The same presence again: nothing changed, no member repaint.
    g_MainData.SetUserStatus(QStringLiteral("u"), 3, QStringLiteral("0"), 1);
    EXPECT_EQ(chat->m_nMemberRepaint, 1);
    EXPECT_TRUE(m_tree.m_arrRecounted.isEmpty()); // 3 is neither 0 nor 1
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_strMobileDevice, QStringLiteral("0"));

    g_MainData.SetUserStatus(QStringLiteral("u"), 1, QString(), 1);
    EXPECT_EQ(m_tree.m_arrRecounted, (QList<TreeCtrlItem *>{m_group}));
}

TEST_F(PresenceTest, WalkStopsAtTheFirstNodeWhoseTreeIsGone)
{
    m_second.m_bWindow = false;
    g_MainData.SetUserStatus(QStringLiteral("u"), 1, QString(), 0);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 1);
    EXPECT_EQ(m_nodes.at(1)->m_UserInfo.m_nStatus, 0);
    EXPECT_EQ(m_nodes.at(2)->m_UserInfo.m_nStatus, 0);
}

TEST_F(PresenceTest, ADestroyedTreeLeavesNoDanglingPointerAndStopsTheWalk)
{
    {
        kctest::FakeTree gone;
        TreeCtrlItem *node = m_nodes.at(1);
        gone.Insert(node, nullptr);
    }
    EXPECT_EQ(m_nodes.at(1)->m_pTree, nullptr);
    g_MainData.SetUserStatus(QStringLiteral("u"), 1, QString(), 0);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 1);
    EXPECT_EQ(m_nodes.at(2)->m_UserInfo.m_nStatus, 0);
}

TEST_F(PresenceTest, OwnUserLoggedOutShowsOutAndKeepsTheOwnRecord)
{
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("u");
    g_MainData.m_MyInfo.m_nStatus = 1;
    g_MainData.SetUserStatus(QStringLiteral("u"), 0, QString(), 0);
    EXPECT_EQ(m_panel.m_arrStatus, (QList<int>{7}));
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 7);
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 1);
    g_MainData.SetUserStatus(QStringLiteral("u"), 3, QString(), 0);
    EXPECT_EQ(m_panel.m_arrStatus, (QList<int>{7, 3}));
}

TEST_F(PresenceTest, ResetAndTimecardsTouchOnlyTheirFields)
{
    g_MainData.SetUserStatus(QStringLiteral("u"), 2, QStringLiteral("4"), 0);
    const int texts = m_tree.m_nSetText;
    g_MainData.ResetAllUserStatus();
    for (const TreeCtrlItem *node : m_nodes) {
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 0);
        EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QStringLiteral("0"));
    }
    EXPECT_EQ(m_tree.m_nSetText, texts); // nothing repainted

    TreeCtrlItem *other = AddUser(QStringLiteral("v"));
    g_MainData.SetUserTimecard(QStringLiteral("u"), 2, 1);
    EXPECT_EQ(m_loose->m_UserInfo.m_nTimecard1, 2);
    EXPECT_EQ(m_nodes.at(2)->m_UserInfo.m_nTimecard2, 1);
    EXPECT_EQ(other->m_UserInfo.m_nTimecard1, 0);
    g_MainData.ClearTimecards();
    EXPECT_EQ(m_loose->m_UserInfo.m_nTimecard1, 0);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nTimecard2, 0);
}

TEST_F(PresenceTest, NicknameNeedsTheMainPanel)
{
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("u");
    g_MainData.m_Setting.m_nTreeItemView = 1;
    g_MainData.m_pMainDlg = nullptr;
    g_MainData.SetNickname(QStringLiteral("u"), QStringLiteral("nick"));
    EXPECT_TRUE(g_MainData.m_MyInfo.m_strNickname.isEmpty());
    EXPECT_TRUE(m_nodes.at(0)->m_UserInfo.m_strNickname.isEmpty());

    g_MainData.m_pMainDlg = &m_panel;
    g_MainData.SetNickname(QStringLiteral("u"), QStringLiteral("nick"));
    EXPECT_EQ(g_MainData.m_MyInfo.m_strNickname, QStringLiteral("nick"));
    EXPECT_EQ(m_panel.m_arrNickname, QStringList{QStringLiteral("nick")});
    EXPECT_EQ(m_panel.m_arrInvalidated, (QList<int>{70}));
    EXPECT_EQ(m_loose->m_UserInfo.m_strNickname, QStringLiteral("nick"));
    EXPECT_EQ(m_tree.m_texts.value(m_nodes.at(0)->m_hItem), QStringLiteral("u  [nick]"));
}

#ifndef QT_NO_DEBUG
TEST(AppDataThreadDeathTest, RegistryUseOffTheUserInterfaceThreadIsCaught)
{
    CMainData::Create();
    EXPECT_DEATH(
        {
            QThread *worker = QThread::create([] { g_MainData.FindUserItem(QStringLiteral("u")); });
            worker->start();
            worker->wait();
        },
        "user-interface thread");
}
#endif

} // namespace

TEST_F(PresenceTest, PresenceListEndsAsResetThenEachEntryAndRepaintsOnlyChanges)
{
    auto *chat = static_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(QStringLiteral("r"), 2, TRUE, 0, 0));
    chat->m_arrMembers = {QStringLiteral("u")};
    TreeCtrlItem *other = AddUser(QStringLiteral("v"));
    m_tree.Insert(other, m_group);
    other->m_UserInfo.m_nStatus = 5;
    m_third.m_bWindow = false;
    // The later of two entries for a user counts; "v", not listed, is reset.
    const QList<CUserPresence> list = {{QStringLiteral("u"), 2, QStringLiteral("1")},
                                       {QStringLiteral("u"), 3, QStringLiteral("2,4")}};
    g_MainData.ApplyUserPresence(list);
    for (const TreeCtrlItem *node : {m_nodes.at(0), m_nodes.at(1)}) {
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 3);
        EXPECT_EQ(node->m_UserInfo.m_strPcDevice, QStringLiteral("2"));
        EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QStringLiteral("4"));
    }
    for (const TreeCtrlItem *node : {m_nodes.at(2), m_loose, other}) { // tree gone, in no tree, not listed
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 0);
        EXPECT_EQ(node->m_UserInfo.m_strPcDevice, QStringLiteral("0"));
        EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QStringLiteral("0"));
    }
    EXPECT_EQ(chat->m_nMemberRepaint, 2);
    const int texts = m_tree.m_nSetText;
    g_MainData.ApplyUserPresence({list.last()});
    EXPECT_EQ(m_tree.m_nSetText, texts); // nothing changed, nothing repainted
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 3);
    EXPECT_EQ(chat->m_nMemberRepaint, 3); // online members repaint as after a reset
    g_MainData.ApplyUserPresence({{QStringLiteral("u"), 1, QStringLiteral("2,4")}});
    EXPECT_EQ(m_tree.m_nSetText, texts + 1);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 1);
}

// A list repaints each open chat window's member list once for every member
// it sets to a status other than the reset's (as after a reset), whatever
// the user's nodes, and never a window for a user it does not hold: among
// many users, with a member in two trees, one in no tree and a window whose
// members change between two lists.
TEST_F(PresenceTest, EachChatWindowRepaintsForItsOwnSetMembersOnly)
{
    constexpr int kStaff = 300;
    constexpr int kManyMembers = 100;
    const auto staff = [](int i) { return QStringLiteral("s%1").arg(i); };
    QList<CUserPresence> answer;
    for (int i = 0; i < kStaff; ++i) {
        m_tree.Insert(AddUser(staff(i)), m_group);
        answer.append({staff(i), i % 3 ? 1 : 0, QStringLiteral("1")}); // every third logged out
    }
    m_second.Insert(AddUser(staff(1)), nullptr);
    const auto open = [](const char *room, const QStringList &members) {
        auto *chat =
            static_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(QString::fromLatin1(room), 2, TRUE, 0, 0));
        chat->m_arrMembers = members;
        return chat;
    };
    QStringList manyMembers;
    for (int i = 0; i < kManyMembers; ++i)
        manyMembers.append(staff(i));
    kctest::FakeChatWindow *many = open("r1", manyMembers);
    kctest::FakeChatWindow *few = open("r2", {staff(1), staff(3), QStringLiteral("gone"), QStringLiteral("u")});
    kctest::FakeChatWindow *none = open("r3", {QStringLiteral("x")});

    g_MainData.ApplyUserPresence(answer);
    EXPECT_EQ(many->m_nMemberRepaint, kManyMembers - (kManyMembers + 2) / 3); // s0, s3, ..., s99 logged out
    EXPECT_EQ(few->m_nMemberRepaint, 1);                                      // s1, at two nodes
    EXPECT_EQ(none->m_nMemberRepaint, 0);

    // The same list again: its online members repaint again, as after a reset.
    // s3 comes online, "u" (not listed before) too, and the third window
    // gains a member.
    answer[3].m_nStatus = 2;
    answer.append({QStringLiteral("u"), 5, QString()});
    none->m_arrMembers.append(staff(4));
    g_MainData.ApplyUserPresence(answer);
    EXPECT_EQ(many->m_nMemberRepaint, 2 * (kManyMembers - (kManyMembers + 2) / 3) + 1);
    EXPECT_EQ(few->m_nMemberRepaint, 1 + 3);
    EXPECT_EQ(none->m_nMemberRepaint, 1);
}

// Answers usually repeat the last answer's order; one in another order, or
// the same order after users came or went, still sets each user's own nodes.
TEST_F(PresenceTest, EachAnswerSetsTheNodesOfItsOwnKeysWhateverCameBefore)
{
    TreeCtrlItem *a = AddShownUser("a");
    TreeCtrlItem *b = AddShownUser("b");
    const auto answer = [](int statusA, int statusB) { return AnswerAB(statusA, statusB, "n"); };
    g_MainData.ApplyUserPresence(answer(1, 2));
    EXPECT_EQ(a->m_UserInfo.m_nStatus, 1);
    EXPECT_EQ(b->m_UserInfo.m_nStatus, 2);

    // Another order, the same size.
    g_MainData.ApplyUserPresence({{QStringLiteral("b"), 5, QString()},
                                  {QStringLiteral("a"), 6, QString()},
                                  {QStringLiteral("n"), 2, QString()}});
    EXPECT_EQ(a->m_UserInfo.m_nStatus, 6);
    EXPECT_EQ(b->m_UserInfo.m_nStatus, 5);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 0); // "u" not listed: reset

    // A new user list brings "n" and a second copy of "a", and takes "b".
    g_MainData.ApplyUserPresence(answer(1, 2));
    TreeCtrlItem *n = AddShownUser("n");
    TreeCtrlItem *a2 = AddShownUser("a");
    const std::unique_ptr<TreeCtrlItem> gone = g_MainData.RemoveUserItem(b);
    g_MainData.ApplyUserPresence(answer(3, 4));
    for (const TreeCtrlItem *node : {a, a2})
        EXPECT_EQ(node->m_UserInfo.m_nStatus, 3);
    EXPECT_EQ(n->m_UserInfo.m_nStatus, 2);
    EXPECT_EQ(n->m_UserInfo.m_strPcDevice, QStringLiteral("0"));
    EXPECT_EQ(gone->m_UserInfo.m_nStatus, 2); // no longer registered: left alone
}

// A list's login type texts are read once each while it is applied. Texts of
// no shared data (empty, fixed, or one text's characters seen at two lengths)
// and more texts than are kept must still give each user its own codes.
TEST_F(PresenceTest, EachUserTakesTheCodesOfItsOwnLoginTypeText)
{
    static const char16_t raw[] = u"1,4";
    const QString both = QString::fromRawData(reinterpret_cast<const QChar *>(raw), 3);
    const QString pcOfBoth = QString::fromRawData(reinterpret_cast<const QChar *>(raw), 1); // "1", same characters
    const struct
    {
        QString devices;
        const char *pc;
        const char *mobile;
    } rows[] = {
        {both, "1", "4"},
        {QString(), "0", "0"},
        {pcOfBoth, "1", "0"},
        {QStringLiteral(""), "0", "0"},
        {QStringLiteral("4"), "0", "4"},
        {both, "1", "4"},
        {QStringLiteral("3"), "3", "0"},
        {QStringLiteral("2,4"), "2", "4"},
        {QStringLiteral("5"), "5", "0"},
        {QStringLiteral("6"), "6", "0"},
        {QStringLiteral("7"), "7", "0"},
        {QStringLiteral("8"), "8", "0"},
        {QStringLiteral("9"), "9", "0"}, // past the texts kept: the first ones are pushed out
        {pcOfBoth, "1", "0"},
        {QString(), "0", "0"},
        {both, "1", "4"},
    };
    QList<CUserPresence> list;
    QList<TreeCtrlItem *> users;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QByteArray key = "k" + QByteArray::number(qulonglong(i));
        users.append(AddShownUser(key.constData()));
        list.append({QString::fromLatin1(key), 1, rows[i].devices});
    }
    g_MainData.ApplyUserPresence(list);
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(users.at(qsizetype(i))->m_UserInfo.m_strPcDevice, QLatin1String(rows[i].pc)) << i;
        EXPECT_EQ(users.at(qsizetype(i))->m_UserInfo.m_strMobileDevice, QLatin1String(rows[i].mobile)) << i;
    }
}

// The own user's places in a repeated answer are remembered; signing in as
// another user between two answers of the same order must still be noticed.
TEST_F(PresenceTest, RepeatedAnswerFollowsAChangeOfTheOwnKey)
{
    TreeCtrlItem *other = AddUser(QStringLiteral("v"));
    m_tree.Insert(other, m_group);
    const QList<CUserPresence> answer = {{QStringLiteral("u"), 0, QString()}, {QStringLiteral("v"), 0, QString()}};
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("u");
    g_MainData.ApplyUserPresence(answer);
    EXPECT_EQ(m_panel.m_arrStatus, (QList<int>{7}));
    EXPECT_EQ(other->m_UserInfo.m_nStatus, 0);
    g_MainData.m_MyInfo.m_strKey = QStringLiteral("v");
    g_MainData.ApplyUserPresence(answer);
    EXPECT_EQ(m_panel.m_arrStatus, (QList<int>{7, 7}));
    EXPECT_EQ(other->m_UserInfo.m_nStatus, 7);
    EXPECT_EQ(m_nodes.at(0)->m_UserInfo.m_nStatus, 0);
}

// A new order's lookups are made on the worker that reads the list, in a copy
// of the user map: the copy keeps the map as it was while this thread changes
// it, and the lookups are used only when the map is still in that state.
TEST_F(PresenceTest, WorkerLookupIsUsedOnlyForTheMapItWasMadeFrom)
{
    TreeCtrlItem *a = AddShownUser("a");
    TreeCtrlItem *b = AddShownUser("b");
    const auto answer = [](int statusA, int statusB) { return AnswerAB(statusA, statusB, "c"); };
    const auto lookUpOnWorker = [](const std::shared_ptr<const CUserMapSnapshot> &snapshot,
                                   const QList<CUserPresence> &entries, bool expectNeeded) {
        CPresenceOrder order;
        bool needed = false;
        QThread *worker = QThread::create([&] {
            needed = NeedsPresenceLookup(*snapshot, entries);
            ResolvePresenceOrder(*snapshot, entries, order);
        });
        worker->start();
        worker->wait();
        delete worker;
        EXPECT_EQ(needed, expectNeeded);
        return order;
    };

    // The map unchanged: the worker's nodes are set.
    CPresenceOrder order = lookUpOnWorker(g_MainData.UserMapSnapshot(), answer(1, 2), true);
    g_MainData.ApplyUserPresence(answer(1, 2), &order);
    EXPECT_EQ(a->m_UserInfo.m_nStatus, 1);
    EXPECT_EQ(b->m_UserInfo.m_nStatus, 2);
    // The same keys again need no lookup at all.
    EXPECT_FALSE(NeedsPresenceLookup(*g_MainData.UserMapSnapshot(), answer(3, 4)));

    // The map changes after the snapshot: the copy still shows it as it was
    // (and saw no need for a lookup), and nodes looked up in it anyway are
    // not used ("b" is gone, "c" has come).
    const std::shared_ptr<const CUserMapSnapshot> snapshot = g_MainData.UserMapSnapshot();
    const std::unique_ptr<TreeCtrlItem> gone = g_MainData.RemoveUserItem(b);
    TreeCtrlItem *c = AddShownUser("c");
    EXPECT_EQ(snapshot->map.Nodes(QStringLiteral("b")), QList<TreeCtrlItem *>{b});
    EXPECT_TRUE(snapshot->map.Nodes(QStringLiteral("c")).isEmpty());
    CPresenceOrder stale = lookUpOnWorker(snapshot, answer(5, 6), false);
    g_MainData.ApplyUserPresence(answer(5, 6), &stale);
    EXPECT_EQ(a->m_UserInfo.m_nStatus, 5);
    EXPECT_EQ(c->m_UserInfo.m_nStatus, 2);
    EXPECT_EQ(gone->m_UserInfo.m_nStatus, 2); // no longer registered: left alone
}
