// A lost connection against the real peer: while the signed-in client has no
// connection, a colleague who was online is no longer drawn online and an
// open chat window says why nothing goes out; once the client is back, the
// presence list puts the colleague online again and the line clears.
#include "shell/ShellTestUtil.h"

#include "chat/ChatBuMenu.h"
#include "chat/ChatDlg.h"
#include "core/ChatWindowHost.h"
#include "peer/WireClient.h"
#include "shell/ProgramWiring.h"

#include <algorithm>
#include <functional>

namespace {

constexpr char kColleagueKey[] = "u102"; // minjun in the demo data
constexpr char kRoomKey[] = "r1";        // alice's one-to-one room with minjun
constexpr int kOnline = 1;
constexpr int kSignedOut = 0;
constexpr int kReconnectLimitMs = kctest::kHangMs; // the client's retries after a refused connect
constexpr char kGroupRoomKey[] = "r2";             // alice's group room
constexpr char kGroupMemberKey[] = "u201";
// Live messages long enough that a page from before them passes what one
// history answer of the server holds.
constexpr int kLongMessages = 30;
constexpr int kLongMessageChars = 2000;
constexpr int kMissedMessages = 3;

class ConnectionLossTest : public kcshell::CShellFixture
{
protected:
    static constexpr int kEnglish = 2; // the language setting of the English texts
    int m_nLanguage = 0;

    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram(); // the program's own factories and connection
        m_nLanguage = g_MainData.m_Setting.m_nLanguage;
        g_MainData.m_Setting.m_nLanguage = kEnglish;
        g_MainData.LoadLanguage();
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_Setting.m_nLanguage = m_nLanguage;
        CShellFixture::TearDown();
    }

    // Every node of the colleague shows this presence.
    static bool ColleagueShows(int status)
    {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(QLatin1String(kColleagueKey), nodes);
        return !nodes.isEmpty() && std::all_of(nodes.begin(), nodes.end(), [status](const TreeCtrlItem *node) {
            return node->m_UserInfo.m_nStatus == status;
        });
    }
};

TEST_F(ConnectionLossTest, PresenceIsNotClaimedAndChatsSayTheyWaitUntilTheConnectionIsBack)
{
    ASSERT_TRUE(StartPeer());
    kcpeer::CWireClient colleague(1, false);
    ASSERT_TRUE(colleague.Connect(m_peer.Port("messenger")));
    colleague.Send(QStringLiteral("START........"));
    colleague.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
    ASSERT_FALSE(colleague.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());

    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(kctest::WaitFor([] { return ColleagueShows(kOnline); }, kcshell::kSignInLimitMs));
    auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
        QLatin1String(kRoomKey), kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
    ASSERT_NE(chat, nullptr);
    const QString offline = g_MainData.GetLangText(QStringLiteral("CHAT_OFFLINE"));
    ASSERT_FALSE(offline.isEmpty());
    EXPECT_NE(chat->BuMenu()->GetStatusText(), offline);

    // The server goes away under the client.
    m_peer.Kill();
    EXPECT_TRUE(kctest::WaitFor([] { return ColleagueShows(kSignedOut); }, kcshell::kSignInLimitMs));
    EXPECT_EQ(chat->BuMenu()->GetStatusText(), offline);

    // Back: the colleague signs in again and the client reconnects by itself.
    ASSERT_TRUE(m_peer.Restart());
    kcpeer::CWireClient again(1, false);
    ASSERT_TRUE(again.Connect(m_peer.Port("messenger")));
    again.Send(QStringLiteral("START........"));
    again.Send(kcpeer::Login(QStringLiteral("minjun"), QStringLiteral("demo")));
    ASSERT_FALSE(again.WaitFor(QStringLiteral("<LOGIN ")).isEmpty());
    EXPECT_TRUE(kctest::WaitFor([] { return ColleagueShows(kOnline); }, kReconnectLimitMs));
    EXPECT_TRUE(kctest::WaitFor([&] { return chat->BuMenu()->GetStatusText() != offline; }));
    m_pOwner->Logout(1);
}

// Two open windows and two outages: the first brings messages to one room
// only, the second to the other, which got long messages live in between.
// Each window shows every message once: the second room's catch-up starts
// at what it held when the connection went, not at the first outage.
TEST_F(ConnectionLossTest, TwoOpenWindowsMissNothingAcrossOutagesToEitherRoom)
{
    CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
    struct CRestore
    {
        ~CRestore() { CQuillonDlg::SetReconnectTimes(CReconnectTimes{}); }
    } restore;
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    const auto open = [](const char *room) {
        auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
            QLatin1String(room), kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
        return chat && kctest::WaitFor([chat] { return chat->GetReady() == 1; }, kcshell::kSignInLimitMs) ? chat
                                                                                                          : nullptr;
    };
    DLG_UI::CChatDlg *pair = open(kRoomKey);
    DLG_UI::CChatDlg *group = open(kGroupRoomKey);
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(group, nullptr);
    const auto say = [this](const char *user, const char *room, const QString &text) {
        return m_peer.Control(QStringLiteral("say %1 %2 %3").arg(QLatin1String(user), QLatin1String(room), text))
            .last()
            .startsWith(QStringLiteral("OK"));
    };
    // How often the window shows the text.
    const auto shown = [](DLG_UI::CChatDlg *chat, const QString &text) {
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        int count = 0;
        for (int i = 0; i < model.GetItemCount(); ++i) {
            const COM_CONTROL::CHATITEM *item = model.GetItem(i);
            count += (item->mCut == 1 ? item->mFullText : item->mText) == text ? 1 : 0;
        }
        return count;
    };
    // Alice's client hears nothing while the messages are written, then
    // loses its connection and signs in again.
    const auto outage = [&](const std::function<bool()> &meanwhile) {
        if (!m_peer.Control(QStringLiteral("stall u101 on")).last().startsWith(QStringLiteral("OK")) || !meanwhile())
            return false;
        m_peer.Control(QStringLiteral("drop u101"));
        return kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs)
               && kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kReconnectLimitMs);
    };
    QStringList pairMissed, groupLive, groupMissed;
    for (int i = 1; i <= kMissedMessages; ++i) {
        pairMissed << QStringLiteral("pair-missed-%1").arg(i);
        groupMissed << QStringLiteral("group-missed-%1").arg(i);
    }
    for (int i = 1; i <= kLongMessages; ++i)
        groupLive << QStringLiteral("group-live-%1-").arg(i) + QString(kLongMessageChars, u'x');

    // A live message first: the room list after the outage then lists only
    // the rooms that changed since it.
    ASSERT_TRUE(say(kColleagueKey, kRoomKey, QStringLiteral("pair-live")));
    ASSERT_TRUE(
        kctest::WaitFor([&] { return shown(pair, QStringLiteral("pair-live")) == 1; }, kcshell::kSignInLimitMs));
    ASSERT_TRUE(outage([&] {
        for (const QString &text : pairMissed) {
            if (!say(kColleagueKey, kRoomKey, text))
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(kctest::WaitFor([&] { return shown(pair, pairMissed.last()) == 1; }, kcshell::kSignInLimitMs));
    for (const QString &text : groupLive)
        ASSERT_TRUE(say(kGroupMemberKey, kGroupRoomKey, text));
    EXPECT_TRUE(kctest::WaitFor([&] { return shown(group, groupLive.last()) == 1; }, kcshell::kSignInLimitMs));
    ASSERT_TRUE(outage([&] {
        for (const QString &text : groupMissed) {
            if (!say(kGroupMemberKey, kGroupRoomKey, text))
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(kctest::WaitFor([&] { return shown(group, groupMissed.last()) == 1; }, kcshell::kSignInLimitMs));
    for (const QString &text : pairMissed)
        EXPECT_EQ(shown(pair, text), 1) << text.toStdString();
    for (const QString &text : groupLive + groupMissed)
        EXPECT_EQ(shown(group, text), 1) << text.left(20).toStdString();
    m_pOwner->Logout(1);
}

} // namespace
