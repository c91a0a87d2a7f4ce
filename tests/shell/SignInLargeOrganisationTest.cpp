// Sign-in with a company of 20,000 users in 1,500 departments through the
// peer: the event loop keeps turning while the list is read and the trees are
// filled, every user ends in the organisation tree, and a presence change the
// server sends while the trees are being filled shows.
#include "shell/ShellTestUtil.h"

#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/TreeCtrlItem.h"
#include "tests/common/StallDetector.h"

#include <QTimer>

using kcshell::CShellFixture;

namespace {

constexpr int kLargeOrgUsers = 20000;
constexpr int kLargeOrgDepartments = 1500;
// The sign-in with its 20,000-user list, on a loaded machine.
constexpr int kLargeSignInLimitMs = 60000;
constexpr char kLargeOrgKeyPrefix[] = "gu";        // the peer's generated users
constexpr char kLargeOrgTurnedUser[] = "gu012345"; // its presence turns right after the list
constexpr int kLargeOrgTurnedState = 3;            // away, shown by the tree's icon
constexpr int kLargeOrgDemoUsers = 3;              // alice, bob and carol at least, besides the generated ones

// A company that still fills the trees over a few turns of the event loop.
constexpr int kMidBuildUsers = 6000;
constexpr int kMidBuildDepartments = 300;
// Rows a slice of that filling takes at most: a slice never fills it all, however fast.
constexpr int kMidBuildSliceRows = 1000;
constexpr int kSpinWakeMs = 50; // longest wait of one turn while a state is awaited

class SignInLargeOrganisationTest : public CShellFixture
{
protected:
    // Turns the event loop one pass at a time until pred holds: a state that
    // lasts a few passes (the trees filling) is seen.
    static bool SpinUntil(const std::function<bool()> &pred, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        QTimer wake;
        wake.start(kSpinWakeMs);
        while (!pred()) {
            if (clock.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Signs in to a peer of kMidBuildUsers users and returns while the trees
    // fill or, counting, once every row is in and the groups are walked for
    // their counts.
    void SignInUntilTheTreesFill(bool counting = false)
    {
        ASSERT_TRUE(StartPeer({QStringLiteral("--generate-users"), QString::number(kMidBuildUsers),
                               QStringLiteral("--departments"), QString::number(kMidBuildDepartments)}));
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        // The panel is made at the login answer, before the list's pages come.
        DLG_UI::CDlgMain *capped = nullptr;
        ASSERT_TRUE(SpinUntil(
            [&] {
                DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
                if (panel && panel != capped) {
                    panel->SetBuildSliceRows(kMidBuildSliceRows);
                    capped = panel;
                }
                return panel && panel->IsBuildingTrees() && (!counting || panel->GetOrgTree()->IsRecounting());
            },
            kLargeSignInLimitMs));
        EXPECT_FALSE(m_pOwner->GetMainPanel()->isVisible());
    }

    void LogOutThenSignInAgain();
    void DropAndSignInAgain();

    bool WaitWholeTrees(int users)
    {
        return kctest::WaitFor(
            [&] {
                return CQuillonDlg::GetStatus() == 1 && m_pOwner->GetMainPanel()
                       && m_pOwner->GetMainPanel()->isVisible()
                       && GeneratedUsersInTree(m_pOwner->GetMainPanel()->GetOrgTree()) == users;
            },
            kLargeSignInLimitMs);
    }

    void TearDown() override
    {
        CShellFixture::TearDown();
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        g_MainData.RemoveUserData();
    }

    // The generated users that hold a row of the organisation tree.
    static int GeneratedUsersInTree(const COM_CONTROL::CSimpleTreeCtrl *tree)
    {
        int rows = 0;
        for (const TreeCtrlItem *user : g_MainData.m_arrUsers) {
            if (user->m_UserInfo.m_strKey.startsWith(QLatin1String(kLargeOrgKeyPrefix)) && user->m_pTree == tree
                && user->m_hItem)
                ++rows;
        }
        return rows;
    }
};

} // namespace

TEST_F(SignInLargeOrganisationTest, EventLoopKeepsTurningAndEveryUserAndALatePresenceShow)
{
    ASSERT_TRUE(StartPeer({QStringLiteral("--generate-users"), QString::number(kLargeOrgUsers),
                           QStringLiteral("--departments"), QString::number(kLargeOrgDepartments)}));
    // The STATUS comes right behind the list's last page, while the client is
    // still taking the list in; then the peer holds what follows (the answer
    // to the client's own keep-alive would set the same presence again).
    ASSERT_TRUE(
        m_peer
            .Control(QStringLiteral("presenceafterlist %1 %2 hold").arg(kLargeOrgTurnedUser).arg(kLargeOrgTurnedState))
            .last()
            .startsWith(QLatin1String("OK")));
    MakeOwner();
    kctest::StallDetector stalls;
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            return m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible()
                   && !m_pOwner->GetLoginDlg()->isVisible();
        },
        kLargeSignInLimitMs))
        << m_boxes.join(u'\n').toStdString();
    const qint64 longest = stalls.LongestMs();
    const std::string longestTurn = stalls.LongestTurn().toStdString();
    RecordProperty("longest_stall_ms", int(longest));

    const COM_CONTROL::CSimpleTreeCtrl *tree = m_pOwner->GetMainPanel()->GetOrgTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(g_MainData.m_arrUsers.GetCount(), kLargeOrgUsers + kLargeOrgDemoUsers);
    EXPECT_GE(g_MainData.m_arrGroups.GetCount(), kLargeOrgDepartments);
    EXPECT_EQ(GeneratedUsersInTree(tree), kLargeOrgUsers);
    const TreeCtrlItem *turned = g_MainData.FindUserItem(QLatin1String(kLargeOrgTurnedUser));
    ASSERT_NE(turned, nullptr);
    EXPECT_TRUE(kctest::WaitFor([turned] { return turned->m_UserInfo.m_nStatus == kLargeOrgTurnedState; }))
        << "status " << turned->m_UserInfo.m_nStatus;
    EXPECT_EQ(turned->m_pTree, tree);
    EXPECT_NE(turned->m_hItem, nullptr);
    EXPECT_LT(longest, kctest::kHangTurnMs) << "the event loop stood still during the sign-in: " << longestTurn;
    EXPECT_TRUE(m_peer.Control(QStringLiteral("stall * off")).last().startsWith(QLatin1String("OK")));
}

// The user logs out while the trees fill: nothing of the sign-in follows,
// and the next sign-in fills them whole.
TEST_F(SignInLargeOrganisationTest, LogOutWhileTheTreesFillThenSignInAgain)
{
    SignInUntilTheTreesFill();
    LogOutThenSignInAgain();
}

// The same while the groups are walked for their counts.
TEST_F(SignInLargeOrganisationTest, LogOutWhileTheGroupsAreCountedThenSignInAgain)
{
    SignInUntilTheTreesFill(true);
    LogOutThenSignInAgain();
}

void SignInLargeOrganisationTest::LogOutThenSignInAgain()
{
    m_pOwner->Logout(1);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    QTest::qWait(kSpinWakeMs);
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("ROOMLIST")), 0);
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    EXPECT_TRUE(WaitWholeTrees(kMidBuildUsers));
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("ROOMLIST")) == 1; }));
}

// The connection breaks while the trees fill, or while their groups are
// counted: they fill whole and the client signs in again.
TEST_F(SignInLargeOrganisationTest, ConnectionLostWhileTheTreesFill)
{
    CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
    SignInUntilTheTreesFill();
    DropAndSignInAgain();
}

TEST_F(SignInLargeOrganisationTest, ConnectionLostWhileTheGroupsAreCounted)
{
    CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
    SignInUntilTheTreesFill(true);
    DropAndSignInAgain();
}

void SignInLargeOrganisationTest::DropAndSignInAgain()
{
    EXPECT_TRUE(m_peer.Control(QStringLiteral("drop u101")).last().startsWith(QLatin1String("OK")));
    EXPECT_TRUE(WaitWholeTrees(kMidBuildUsers));
    EXPECT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("<LIVE")) >= 1; }));
}
