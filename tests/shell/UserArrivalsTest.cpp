// What the program does with the USER section's records beyond the owner
// window's dispatch: presence, nicknames, the favourites folders' answers,
// the push switch and room alerts, applied to the application data, the
// (fake) trees, talk list and chat windows, and the panel's favourites.
#include "protocol/ProtocolTestUtil.h"

#include "protocol/Arrivals.h"
#include "protocol/UserReplyHost.h"
#include "protocol/XmlWork.h"
#include "shell/UserArrivals.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using kctest::ProtocolFixture;

QString UserDoc(const QString &inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><USER>") + inner + QStringLiteral("</USER></XML>");
}

class FakeUserReplyHost : public IUserReplyHost
{
public:
    void CopyToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent) override
    {
        m_arrCopied.append(source->m_UserInfo);
        m_arrParents.append(favParent);
    }
    void SetFavEditorFolder(const QString &name, const QString &folderKey) override
    {
        m_arrEditorFolders.append(name + QLatin1Char('|') + folderKey);
    }
    void RepaintTalkList() override { ++m_nRepaints; }

    QList<USERINFO> m_arrCopied;
    QList<TreeCtrlItem *> m_arrParents;
    QStringList m_arrEditorFolders;
    int m_nRepaints = 0;
};

class UserArrivalsTest : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        SetUserReplyHost(&m_host);
        m_previous = std::exchange(Arrivals().pUser, &UserArrivals());
    }
    void TearDown() override
    {
        Arrivals().pUser = m_previous;
        SetUserReplyHost(nullptr);
        ProtocolFixture::TearDown();
    }

    int Parse(const QString &inner) { return m_xml.ParseReceived(UserDoc(inner)); }

    // A user node shown in the organisation tree, so presence reaches it.
    TreeCtrlItem *ShownUser(const QString &key, TreeCtrlItem *parent = nullptr)
    {
        TreeCtrlItem *node = AddUser(key, parent ? parent->m_UserInfo.m_strKey : QString());
        m_tree.Insert(node, parent);
        return node;
    }

    CXmlWork m_xml;
    FakeUserReplyHost m_host;

private:
    IUserArrivals *m_previous = nullptr;
};

// --- RELOGIN

struct CPresence
{
    const char *key;
    int status;
    const char *pc;
    const char *mobile;
};

struct CReLoginCase
{
    const char *name;
    const char *status;
    const char *count;
    std::initializer_list<CPresence> expected; // every shown user afterwards
};

TEST_F(UserArrivalsTest, ReLoginAppliesThePresenceList)
{
    const CReLoginCase cases[] = {
        {"TwoEntries", "k1:1:4|k2:3|", "2", {{"k1", 1, "0", "4"}, {"k2", 3, "3", "0"}}},
        {"NoCountMeansAll", "k1:1:4|k2:3|", "", {{"k1", 1, "0", "4"}, {"k2", 3, "3", "0"}}},
        {"WithoutTheFinalBar", "k1:1:4|k2:3", "2", {{"k1", 1, "0", "4"}, {"k2", 8, "0", "0"}}},
        {"CountOne", "k1:1:4|k2:3|", "1", {{"k1", 1, "0", "4"}, {"k2", 8, "0", "0"}}},
        {"CountZero", "k1:1:4|k2:3|", "0", {{"k1", 8, "0", "0"}, {"k2", 8, "0", "0"}}},
        {"EntryWithoutColonStops", "k1|k2:3|", "", {{"k1", 8, "0", "0"}, {"k2", 8, "0", "0"}}},
        {"TwoDevices", "k2:2:1,4|", "", {{"k1", 8, "0", "0"}, {"k2", 2, "1", "4"}}},
        {"UnknownUserSkipped", "zz:1:1|k2:6:0|", "", {{"k1", 8, "0", "0"}, {"k2", 6, "0", "0"}}},
    };
    for (const CReLoginCase &row : cases) {
        g_MainData.RemoveUserData();
        for (const char *key : {"k1", "k2"})
            ShownUser(QLatin1String(key))->m_UserInfo.m_nStatus = 8;
        EXPECT_EQ(Parse(QStringLiteral("<RELOGIN RESULT=\"0\" COUNT=\"%1\" STATUS=\"%2\"/>")
                            .arg(QLatin1String(row.count), QLatin1String(row.status))),
                  131);
        for (const CPresence &presence : row.expected) {
            const TreeCtrlItem *node = g_MainData.FindUserItem(QLatin1String(presence.key));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->m_UserInfo.m_nStatus, presence.status) << row.name << " " << presence.key;
            EXPECT_EQ(node->m_UserInfo.m_strPcDevice, QLatin1String(presence.pc)) << row.name << " " << presence.key;
            EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QLatin1String(presence.mobile)) << row.name;
        }
    }
}

// --- presence and nickname

TEST_F(UserArrivalsTest, StatusChangesOneUser)
{
    TreeCtrlItem *user = ShownUser(QStringLiteral("k1"));
    ASSERT_EQ(Parse(QStringLiteral(R"(<STATUS USERKEY="k1" STATE="4" LOGINTYPE="4"/>)")), 138);
    EXPECT_EQ(UserArrivals().UserStatus(), (CUserStatus{QStringLiteral("k1"), 4, QStringLiteral("4")}));
    EXPECT_EQ(user->m_UserInfo.m_nStatus, 4);
    EXPECT_EQ(user->m_UserInfo.m_strMobileDevice, QStringLiteral("4"));
}

TEST_F(UserArrivalsTest, LogOnOffChangesOneUser)
{
    TreeCtrlItem *user = ShownUser(QStringLiteral("k1"));
    user->m_UserInfo.m_nStatus = 1;
    ASSERT_EQ(Parse(QStringLiteral(R"(<LOGONOFF USERKEY="k1" LOGIN="0" LOGINTYPE="2"/>)")), 139);
    EXPECT_EQ(UserArrivals().LogOnOff(), (CUserLogOnOff{QStringLiteral("k1"), 0, QStringLiteral("2")}));
    EXPECT_EQ(user->m_UserInfo.m_nStatus, 0);
    EXPECT_EQ(user->m_UserInfo.m_strPcDevice, QStringLiteral("2"));
}

TEST_F(UserArrivalsTest, NicknameReachesEveryNodeOfTheUser)
{
    WirePanel();
    TreeCtrlItem *one = ShownUser(QStringLiteral("k1"));
    TreeCtrlItem *two = ShownUser(QStringLiteral("k1"));
    ASSERT_EQ(Parse(QStringLiteral(R"(<NICKNAME USERKEY="k1" NAME="Bobby"/>)")), 144);
    EXPECT_EQ(one->m_UserInfo.m_strNickname, QStringLiteral("Bobby"));
    EXPECT_EQ(two->m_UserInfo.m_strNickname, QStringLiteral("Bobby"));
}

// --- favourites folders

TEST_F(UserArrivalsTest, FolderCreateRenamesAKnownFolder)
{
    WirePanel();
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"), QStringLiteral("-1"), USERINFO::NODE_DIRFAV);
    m_tree.Insert(folder, nullptr);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="Team" FOLDERKEY="f1" PFOLDERKEY="9"/>)")), 0);
    EXPECT_EQ(folder->m_UserInfo.m_strName, QStringLiteral("Team"));
    EXPECT_EQ(m_tree.m_texts.value(folder->m_hItem), QStringLiteral("Team"));
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("Team|f1")});
}

TEST_F(UserArrivalsTest, FolderCreateCopiesANewTopFolderUnderTheFavouritesRoot)
{
    WirePanel();
    TreeCtrlItem *root = AddGroup(QStringLiteral("-1"), QStringLiteral("00000000"), USERINFO::NODE_FAVROOT);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    ASSERT_EQ(m_host.m_arrCopied.size(), 1);
    const USERINFO &copied = m_host.m_arrCopied[0];
    EXPECT_EQ(copied.m_strName, QStringLiteral("New"));
    EXPECT_EQ(copied.m_strKey, QStringLiteral("f2"));
    EXPECT_EQ(copied.m_strParentKey, QStringLiteral("-1"));
    EXPECT_EQ(copied.m_nKind, 0);
    EXPECT_EQ(copied.m_nNodeKind, 7);
    EXPECT_EQ(copied.m_nFolder, 1);
    EXPECT_EQ(m_host.m_arrParents, QList<TreeCtrlItem *>{root});
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("New|f2")});
}

TEST_F(UserArrivalsTest, FolderCreateWithoutPlaceChangesNothing)
{
    // A parent other than "0" for an unknown folder.
    WirePanel();
    AddGroup(QStringLiteral("-1"), QStringLiteral("00000000"), USERINFO::NODE_FAVROOT);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="f1"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_host.m_arrEditorFolders.isEmpty());
    // No main panel: neither a copy nor the editor.
    g_MainData.m_pMainDlg = nullptr;
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_host.m_arrEditorFolders.isEmpty());
}

TEST_F(UserArrivalsTest, FolderCreateWithoutTheFavouritesRootCopiesNothing)
{
    WirePanel();
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("New|f2")});
}

TEST_F(UserArrivalsTest, UserAddCopiesTheUsersUpToTheFirstEmptyField)
{
    WirePanel();
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"), QStringLiteral("-1"), USERINFO::NODE_DIRFAV);
    m_tree.Insert(folder, nullptr);
    AddUser(QStringLiteral("k1"));
    AddUser(QStringLiteral("k2"));
    AddUser(QStringLiteral("k3"));
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="1" FOLDERKEY="f1" USERKEY="k1,zz,k3,,k2"/>)")), 0);
    ASSERT_EQ(m_host.m_arrCopied.size(), 2); // zz is not registered; k2 stands after the empty field
    EXPECT_EQ(m_host.m_arrCopied[0].m_strKey, QStringLiteral("k1"));
    EXPECT_EQ(m_host.m_arrCopied[1].m_strKey, QStringLiteral("k3"));
    EXPECT_EQ(m_host.m_arrParents[0], folder);
    EXPECT_EQ(m_tree.m_arrRecounted, QList<TreeCtrlItem *>{folder});
}

TEST_F(UserArrivalsTest, UserAddThatCannotApplyChangesNothing)
{
    WirePanel();
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"));
    m_tree.Insert(folder, nullptr);
    AddUser(QStringLiteral("k1"));
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="1" FOLDERKEY="nope" USERKEY="k1"/>)")), 0);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="0" FOLDERKEY="f1" USERKEY="k1"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_tree.m_arrRecounted.isEmpty());
}

TEST_F(UserArrivalsTest, PushAlwaysAnswer)
{
    const std::tuple<const char *, const char *, int, int> cases[] = {
        {"1", "1", 0, 1}, {"1", "0", 1, 0}, {"1", "5", 0, 1}, {"1", "", 1, 0}, {"0", "1", 0, 0}, {"", "0", 1, 1},
    };
    for (const auto &[answer, enable, before, expected] : cases) {
        g_MainData.m_Setting.m_bPushAlways = BYTE(before);
        EXPECT_EQ(Parse(QStringLiteral("<PUSHALWAYS RESULT=\"%1\" ENABLE=\"%2\"/>")
                            .arg(QLatin1String(answer), QLatin1String(enable))),
                  0);
        EXPECT_EQ(g_MainData.m_Setting.m_bPushAlways, expected) << answer << " " << enable;
    }
}

// --- room alerts

TEST_F(UserArrivalsTest, AlertRoomWithItsWindowOpen)
{
    WirePanel();
    CListTalkBoxItem *room = m_talk.Add(QStringLiteral("r1"));
    auto *window = static_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(QStringLiteral("r1"), 2, TRUE, 0, 0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150);
    EXPECT_EQ(room->m_bAlert, 0);
    EXPECT_EQ(window->m_nAlarmState, 0);
    EXPECT_EQ(m_host.m_nRepaints, 1);
}

TEST_F(UserArrivalsTest, AlertRoomWithItsWindowClosedOnlySetsTheFlag)
{
    WirePanel();
    CListTalkBoxItem *room = m_talk.Add(QStringLiteral("r1"));
    room->m_bAlert = 0;
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="1"/>)")), 150);
    EXPECT_EQ(room->m_bAlert, 1);
    EXPECT_EQ(m_host.m_nRepaints, 0);
    EXPECT_TRUE(m_factory.m_arrMade.isEmpty()); // no window is opened for it
}

TEST_F(UserArrivalsTest, AlertRoomForAnUnknownRoom)
{
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150); // no talk list at all
    WirePanel();
    m_talk.Add(QStringLiteral("r2"));
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150);
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("r2"))->m_bAlert, 1);
    EXPECT_EQ(m_host.m_nRepaints, 0);
}

} // namespace
