// A lost connection against the real peer: while the signed-in client has no
// connection, a colleague who was online is no longer drawn online and an
// open chat window says why nothing goes out; once the client is back, the
// presence list puts the colleague online again and the line clears.
#include "shell/ShellTestUtil.h"

#include "chat/ChatBuMenu.h"
#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "core/ChatWindowHost.h"
#include "peer/WireClient.h"

#include <algorithm>

namespace {

constexpr char kColleagueKey[] = "u102"; // minjun in the demo data
constexpr char kRoomKey[] = "r1";        // alice's one-to-one room with minjun
constexpr int kOnline = 1;
constexpr int kSignedOut = 0;
constexpr int kReconnectLimitMs = 40000; // the client's retries after a refused connect

class ConnectionLossTest : public kcshell::CShellFixture
{
protected:
    static constexpr int kEnglish = 2; // the language setting of the English texts
    int m_nLanguage = 0;

    void SetUp() override
    {
        CShellFixture::SetUp();
        InstallChatDlgFactory();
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

} // namespace
