// The tree node the registries own and the talk list's room record: their
// first values, login devices, display texts, child tests, and reading a room.
#include "AppDataFixture.h"

namespace {

using kctest::AppDataTest;
using kctest::MakeNode;

// These are the values a node shows before any server data arrives. Device code "0" stands for no
// login on that device, and the null m_pTree marks a node that is in no tree.
TEST(TreeNode, NewNodeHasItsFirstValues)
{
    const TreeCtrlItem node(QStringLiteral("Kim"));
    EXPECT_EQ(node.m_UserInfo.m_strName, QStringLiteral("Kim"));
    EXPECT_EQ(node.m_UserInfo.m_strPcDevice, QStringLiteral("0"));
    EXPECT_EQ(node.m_UserInfo.m_strMobileDevice, QStringLiteral("0"));
    EXPECT_EQ(node.m_UserInfo.m_strHeader, QStringLiteral("-1"));
    EXPECT_EQ(node.m_UserInfo.m_nNodeKind, 0);
    EXPECT_EQ(node.m_nTotal, 0);
    EXPECT_EQ(node.m_nOnline, 0);
    EXPECT_EQ(node.m_bExpanded, 1);
    EXPECT_EQ(node.m_nPhotoSource, 1);
    EXPECT_EQ(node.m_pPhoto, nullptr);
    EXPECT_EQ(node.m_hItem, nullptr);
    EXPECT_EQ(node.m_pTree, nullptr);
}

// Code "4" goes to the mobile device and other codes to the PC; a third code is ignored, so
// "4,4,1" leaves the PC at "0". When both codes belong to the PC the later one wins, as "2,3"
// gives "3". An empty first code does not stop the second from being read.
TEST(TreeNode, LoginDevicesReadTheFirstTwoCodes)
{
    const struct
    {
        const char *loginType;
        const char *pc;
        const char *mobile;
    } cases[] = {{"4", "0", "4"}, {"1,4", "1", "4"}, {"4,4,1", "0", "4"}, {"0", "0", "0"},
                 {"", "0", "0"},  {"2,3", "3", "0"}, {",4", "0", "4"},    {"7", "7", "0"}};
    for (const auto &c : cases) {
        TreeCtrlItem node;
        // Values that no row expects, so a device missing from the text must be set back to "0"
        // and not keep its old code.
        node.m_UserInfo.m_strPcDevice = QStringLiteral("9");
        node.m_UserInfo.m_strMobileDevice = QStringLiteral("9");
        node.SetLoginDevices(QString::fromLatin1(c.loginType));
        EXPECT_EQ(node.m_UserInfo.m_strPcDevice, QString::fromLatin1(c.pc)) << c.loginType;
        EXPECT_EQ(node.m_UserInfo.m_strMobileDevice, QString::fromLatin1(c.mobile)) << c.loginType;
    }
}

// The rows "12" to "13" and "1" to "12" catch a comparison that looks only at the first character.
// An empty code and "0" count as different, so going from one to the other is reported as a
// change.
TEST(TreeNode, PresenceTellsWhetherTheStatusOrACodeChanged)
{
    // The codes a node holds come from a text of the heap (as a user list
    // gives them) or are the shared digits a presence list sets.
    const struct
    {
        const char *pcBefore;
        const char *mobileBefore;
        int status;
        const char *pc;
        const char *mobile;
        bool changed;
    } cases[] = {
        {"1", "4", 1, "1", "4", false}, {"1", "4", 2, "1", "4", true},    {"1", "0", 1, "1", "4", true},
        {"0", "4", 1, "1", "4", true},  {"12", "4", 1, "12", "4", false}, {"12", "4", 1, "13", "4", true},
        {"1", "4", 1, "12", "4", true}, {"12", "4", 1, "1", "4", true},   {"", "4", 1, "", "4", false},
        {"", "4", 1, "0", "4", true},   {"1", "", 1, "1", "", false},     {"x", "4", 1, "y", "4", true},
    };
    for (const auto &c : cases) {
        TreeCtrlItem node;
        // Matches the status of nearly all rows, so in those the answer depends on the device
        // codes alone.
        node.m_UserInfo.m_nStatus = 1;
        node.m_UserInfo.m_strPcDevice = QString::fromLatin1(c.pcBefore);
        node.m_UserInfo.m_strMobileDevice = QString::fromLatin1(c.mobileBefore);
        // Built anew from the table, so equal codes do not share their storage with the node's. A
        // comparison of addresses alone would wrongly report a change.
        const QString pc = QString::fromLatin1(c.pc);
        const QString mobile = QString::fromLatin1(c.mobile);
        const QString label = QStringLiteral("%1/%2 -> %3 %4/%5")
                                  .arg(QLatin1String(c.pcBefore), QLatin1String(c.mobileBefore))
                                  .arg(c.status)
                                  .arg(pc, mobile);
        // The answer tells whether anything changed; the values are checked after it in either
        // case, since the node must hold the given presence whatever was returned.
        EXPECT_EQ(node.SetPresence(c.status, pc, mobile), c.changed) << qPrintable(label);
        EXPECT_EQ(node.m_UserInfo.m_nStatus, c.status) << qPrintable(label);
        EXPECT_EQ(node.m_UserInfo.m_strPcDevice, pc) << qPrintable(label);
        EXPECT_EQ(node.m_UserInfo.m_strMobileDevice, mobile) << qPrintable(label);
        // The same presence again changes nothing.
        EXPECT_FALSE(node.SetPresence(c.status, pc, mobile)) << qPrintable(label);
    }
}

// The mode picks which of nickname, position, phone and duty follow the name, each in brackets
// after two spaces. An unknown mode such as 99 gives the same text as mode 1. In mode 3 the
// nickname also needs m_bNickView: without it "Kim  [Lead]  [kk]" shrinks to "Kim  [Lead]".
TEST_F(AppDataTest, DisplayTextFollowsTheTreeDisplayMode)
{
    TreeCtrlItem node(QStringLiteral("Kim"));
    node.m_UserInfo.m_strPosition = QStringLiteral("Lead");
    node.m_UserInfo.m_strNickname = QStringLiteral("kk");
    node.m_UserInfo.m_strLocalPhone = QStringLiteral("123");
    node.m_UserInfo.m_strDutyName = QStringLiteral("Ops");
    const struct
    {
        int mode;
        int nickView;
        const char *text;
    } cases[] = {
        {1, 1, "Kim  [kk]"},   {2, 1, "Kim  [Lead]"},        {3, 1, "Kim  [Lead]  [kk]"},
        {3, 0, "Kim  [Lead]"}, {4, 1, "Kim  [123]  [Lead]"}, {5, 1, "Kim  [123]"},
        {6, 1, "Kim"},         {7, 1, "Kim  [Ops]"},         {8, 1, "Kim  [Ops]  [Lead]"},
        {99, 1, "Kim  [kk]"},
    };
    for (const auto &c : cases) {
        // GetDisplayText reads the global setting at each call, so one node can serve all rows
        // without being rebuilt.
        g_MainData.m_Setting.m_nTreeItemView = c.mode;
        g_MainData.m_Setting.m_bNickView = BYTE(c.nickView);
        EXPECT_EQ(node.GetDisplayText(), QString::fromLatin1(c.text)) << c.mode;
    }
    // An empty nickname drops its brackets and the spaces before them, leaving the bare name.
    node.m_UserInfo.m_strNickname.clear();
    g_MainData.m_Setting.m_nTreeItemView = 1;
    EXPECT_EQ(node.GetDisplayText(), QStringLiteral("Kim"));
    node.UpdateDisplayText(); // in no tree: nothing happens
}

// HasUserChild looks for a user with the same key among the direct children, while HasUserBelow
// also searches inside groups. The group and the user share the key "u" on purpose, so that a test
// by key alone would fail.
TEST(TreeNode, ChildrenAndAncestorsAreAskedExactly)
{
    auto folder = MakeNode(0, QStringLiteral("f"), QString(), USERINFO::NODE_DIRFAV);
    auto group = MakeNode(0, QStringLiteral("u"));
    auto user = MakeNode(1, QStringLiteral("u"));
    auto deeper = MakeNode(0, QStringLiteral("d"));
    folder->m_arrChildren.append(group.get());
    EXPECT_FALSE(folder->HasUserChild(user.get())); // a group with the key does not count
    EXPECT_FALSE(folder->HasUserBelow());
    // The user is now two levels below the folder, which is enough for HasUserBelow although it is
    // not yet a direct child.
    group->m_arrChildren.append(user.get());
    EXPECT_TRUE(folder->HasUserBelow());
    folder->m_arrChildren.append(user.get());
    EXPECT_TRUE(folder->HasUserChild(user.get()));

    // The upward links are set by hand: IsUnderFavourites climbs through m_pParent and does not
    // use the child lists filled above.
    deeper->m_pParent = group.get();
    group->m_pParent = folder.get();
    EXPECT_TRUE(deeper->IsUnderFavourites());
    // The kind is changed before the loop is made, because a favourites folder would end the climb
    // early and the loop would not be put to the test. The links then run deeper, group, folder
    // and back to deeper.
    folder->m_UserInfo.m_nNodeKind = USERINFO::NODE_DEPARTMENT;
    EXPECT_FALSE(deeper->IsUnderFavourites());
    folder->m_pParent = deeper.get(); // bad data looping back: still ends
    EXPECT_FALSE(deeper->IsUnderFavourites());
}

// The children's keys stay in step with the children: each step is checked
// against a walk of the children, for every key, and for the first group.
TEST(TreeNode, ChildKeysFollowEveryAddAndRemove)
{
    // Run once with few children and once with forty more, so that both ways of answering, by
    // walking the children and by the index, go through the same steps.
    for (const int fillers : {0, 40}) {
        SCOPED_TRACE(fillers);
        auto group = MakeNode(0, QStringLiteral("g"));
        auto ann = MakeNode(1, QStringLiteral("a"));
        auto annAgain = MakeNode(1, QStringLiteral("a")); // the same user placed twice
        auto bob = MakeNode(1, QStringLiteral("b"));
        auto sub = MakeNode(0, QStringLiteral("c"));
        auto sameKeyGroup = MakeNode(0, QStringLiteral("b"));
        CTreeChildren &children = group->m_arrChildren;
        // Other users placed first: with enough of them the children keep an
        // index by key, which every answer must agree with.
        std::vector<std::unique_ptr<TreeCtrlItem>> others;
        // The fillers are users with keys of their own, so they change neither the answers for the
        // four keys checked below nor the first group. The vector owns them; the children hold
        // plain pointers.
        for (int i = 0; i < fillers; ++i) {
            others.push_back(MakeNode(1, QStringLiteral("f%1").arg(i)));
            children.append(others.back().get());
        }
        // Works out the expected answers from the children themselves, so it can run after any
        // step without a list of expected values. Keys that are absent are asked too, which
        // catches entries left behind by a removal.
        const auto check = [&](const char *step) {
            SCOPED_TRACE(step);
            for (const QString &key :
                 {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("b2")}) {
                bool walked = false;
                for (const TreeCtrlItem *child : children)
                    walked = walked || (child->m_UserInfo.m_nKind != 0 && child->m_UserInfo.m_strKey == key);
                EXPECT_EQ(children.HasUser(key), walked) << key.toStdString();
            }
            const TreeCtrlItem *first = nullptr;
            for (const TreeCtrlItem *child : children)
                first = first ? first : (child->m_UserInfo.m_nKind == 0 ? child : nullptr);
            EXPECT_EQ(children.FirstGroup(), first);
        };
        check("empty");
        children.append(ann.get());
        children.append(sameKeyGroup.get());
        check("a user and a group of another user's key");
        // The group with key "b" is already held, but bob is not, so a group's key must not be
        // entered among the users' keys.
        EXPECT_FALSE(group->HasUserChild(bob.get()));
        children.append(bob.get());
        children.append(sub.get());
        children.append(annAgain.get());
        check("all added");
        EXPECT_TRUE(group->HasUserChild(bob.get()));
        // The key "a" is held twice, so the first removal must leave it present. Keeping a mere
        // set of keys instead of a count would lose it here.
        EXPECT_TRUE(children.removeOne(ann.get()));
        check("one of two copies removed");
        EXPECT_TRUE(children.HasUser(QStringLiteral("a")));
        EXPECT_TRUE(children.removeOne(annAgain.get()));
        // Removing a child that is no longer held returns false and must leave the keys as they
        // are.
        EXPECT_FALSE(children.removeOne(annAgain.get()));
        check("both copies removed");
        // The child was entered under "b" and now says "b2". Taking it out by its present key
        // would leave "b" behind, which the check after the removal would find.
        bob->m_UserInfo.m_strKey = QStringLiteral("b2"); // changed while held
        EXPECT_TRUE(children.removeOne(bob.get()));
        check("a child removed after its key changed");
        EXPECT_TRUE(children.removeOne(sameKeyGroup.get()));
        check("the first group removed");
        // The next group in order has to take over once the first is gone.
        EXPECT_EQ(children.FirstGroup(), sub.get());
        children.append(bob.get());
        children.clear();
        check("cleared");
        EXPECT_TRUE(children.isEmpty());
        EXPECT_EQ(children.FirstGroup(), nullptr);
    }
}

// User data, total and expanded state are copied. Photo and children are not: m_nPhotoSource goes
// back to 1, the value of a new node, even though the source has 0, so the copy does not claim a
// photo it lacks.
TEST(TreeNode, CopyKeepsItsOwnPhotoAndChildren)
{
    TreeCtrlItem source(QStringLiteral("Kim"));
    source.m_UserInfo.m_strKey = QStringLiteral("k");
    source.m_nTotal = 4;
    source.m_bExpanded = 0;
    source.m_pPhoto = std::make_unique<QImage>(2, 2, QImage::Format_ARGB32);
    source.m_nPhotoSource = 0;
    // A local object in the list, so the list must not delete what it holds.
    TreeCtrlItem child;
    source.m_arrChildren.append(&child);
    TreeCtrlItem copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.m_UserInfo, source.m_UserInfo);
    EXPECT_EQ(copy.m_nTotal, 4);
    EXPECT_EQ(copy.m_bExpanded, 0);
    EXPECT_EQ(copy.m_pPhoto, nullptr);
    EXPECT_EQ(copy.m_nPhotoSource, 1);
    EXPECT_TRUE(copy.m_arrChildren.isEmpty());
}

TEST_F(AppDataTest, ReadingARoomMovesItUnlessTheListKeepsArrivalOrder)
{
    CListTalkBoxItem loose;
    // A room that belongs to no list ignores SetRead altogether, so the flag keeps its first value
    // of 1.
    loose.SetRead(0);
    EXPECT_EQ(loose.m_bRead, 1); // in no list: not even the flag

    kctest::FakeTalkList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    CListTalkBoxItem *room = list.Add(QStringLiteral("c"));
    kctest::FakeChatWindow window(QStringLiteral("c"));
    // Serves as a trace of the move: taking the room out of the list clears this pointer, so
    // finding it null afterwards proves that the room was removed and put back, not merely marked.
    room->m_pChatDlg = &window;
    room->SetRead(0);
    EXPECT_EQ(room->m_bRead, 0);
    EXPECT_EQ(list.m_arrItems.first(), room); // unread: to the top
    EXPECT_EQ(room->m_pChatDlg, nullptr);     // taken out and put back
    room->SetRead(1);
    EXPECT_EQ(list.m_arrItems.last(), room); // the fake's read position: the end

    // With this setting on the list keeps its order. The room is last at this point and marking it
    // unread would otherwise bring it to the top, so staying last shows that no move took place.
    g_MainData.m_Setting.m_bFirstTalkListSort = 1;
    room->SetRead(0);
    EXPECT_EQ(room->m_bRead, 0);
    EXPECT_EQ(list.m_arrItems.last(), room); // only the flag

    QStringList members;
    // The answer tells whether the text was added. The comparison respects case, so "a" and "A"
    // are two members.
    EXPECT_TRUE(AddUniqueString(members, QStringLiteral("a")));
    EXPECT_FALSE(AddUniqueString(members, QStringLiteral("a")));
    EXPECT_TRUE(AddUniqueString(members, QStringLiteral("A")));
    EXPECT_EQ(members.size(), 2);
}

} // namespace
