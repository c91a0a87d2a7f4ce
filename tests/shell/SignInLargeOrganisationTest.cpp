// Sign-in with a company of 20,000 users in 1,500 departments through the
// peer: the event loop keeps turning while the list is read and the trees are
// filled, every user ends in the organisation tree, and a presence change the
// server sends while the trees are being filled shows.
#include "shell/ShellTestUtil.h"

#include "contacts/SimpleTreeCtrl.h"
#include "core/TreeCtrlItem.h"
#include "tests/common/StallDetector.h"

using kcshell::CShellFixture;

namespace {

constexpr int kLargeOrgUsers = 20000;
constexpr int kLargeOrgDepartments = 1500;
// Longest turn of the event loop a user would not notice as a hang.
constexpr qint64 kLargeOrgMaxStallMs = 100;
// The sign-in with its 20,000-user list, on a loaded machine.
constexpr int kLargeSignInLimitMs = 60000;
constexpr char kLargeOrgKeyPrefix[] = "gu";        // the peer's generated users
constexpr char kLargeOrgTurnedUser[] = "gu012345"; // its presence turns right after the list
constexpr int kLargeOrgTurnedState = 3;            // away, shown by the tree's icon
constexpr int kLargeOrgDemoUsers = 3;              // alice, bob and carol at least, besides the generated ones

class SignInLargeOrganisationTest : public CShellFixture
{
protected:
    void TearDown() override
    {
        CShellFixture::TearDown();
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
    EXPECT_LT(longest, kLargeOrgMaxStallMs) << "the event loop stood still that long during the sign-in";
    EXPECT_TRUE(m_peer.Control(QStringLiteral("stall * off")).last().startsWith(QLatin1String("OK")));
}
