// The connect retry (timer 2000) and the silent re-login time-out (timer 4)
// against a peer that goes down and comes back on the same ports.
#include "shell/ShellTestUtil.h"

#include <memory>

using kcshell::CShellFixture;

namespace {

// The retries one and two seconds after the break, and the reconnect, refused
// RELOGIN and silent LOGIN: hang bounds.
constexpr int kRetryWindowMs = kctest::kHangMs;
constexpr int kComeBackLimitMs = kctest::kHangMs;
constexpr int kPeerReplyDelayMs = 3000; // the second peer's replies wait this long

class OwnerTimerTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_ServerInfo.m_bServerSetting = 0;
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        m_second.reset();
    }

    void SignInAndStopThePeer()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn());
        m_nMessengerPort = m_peer.Port("messenger");
        m_nHttpPort = m_peer.Port("http");
        const int attempts = m_pOwner->GetConnectAttempts();
        m_peer.Stop();
        // The session just begun counts as failed: the first retry comes after
        // a second, and each refusal doubles the wait.
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetConnectAttempts() >= attempts + 2; }, kRetryWindowMs));
        EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
        EXPECT_NE(g_pMessengerSocket, nullptr);
    }

    bool StartSecondPeer()
    {
        m_second = std::make_unique<kcpeer::CPeerProcess>();
        return m_second->Start({QStringLiteral("--port"), QString::number(m_nMessengerPort),
                                QStringLiteral("--http-port"), QString::number(m_nHttpPort)});
    }

    int SecondReceived(const QString &needle)
    {
        int n = 0;
        for (const QString &doc : m_second->Documents(QStringLiteral("received"), QStringLiteral("*")))
            n += doc.contains(needle) ? 1 : 0;
        return n;
    }

    std::unique_ptr<kcpeer::CPeerProcess> m_second;
    quint16 m_nMessengerPort = 0;
    quint16 m_nHttpPort = 0;
};

TEST_F(OwnerTimerTest, RetriesUntilThePeerIsBackThenSignsInSilently)
{
    SignInAndStopThePeer();
    ASSERT_TRUE(StartSecondPeer());
    // The new server knows no earlier sign-in: it refuses RELOGIN, and the
    // silent LOGIN that follows brings the session back.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return SecondReceived(QStringLiteral("MODE=\"SILENT\"")) == 1; }, kComeBackLimitMs));
    EXPECT_GE(SecondReceived(QStringLiteral("<RELOGIN")), 1);
    EXPECT_TRUE(kctest::WaitFor([&] { return SecondReceived(QStringLiteral("<LIVE")) >= 1; }, kComeBackLimitMs));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
    // Signed in again, the retries have stopped.
    const int attempts = m_pOwner->GetConnectAttempts();
    QTest::qWait(1500);
    EXPECT_EQ(m_pOwner->GetConnectAttempts(), attempts);
}

TEST_F(OwnerTimerTest, SilentLoginWithoutAnswerInTimeLogsOut)
{
    SignInAndStopThePeer();
    // Hold the retry while the new peer starts with slow replies.
    for (int i = 0; i < 2; ++i) {
        m_pOwner->KillTimer(CQuillonDlg::kTimerConnectRetry);
        QTest::qWait(200);
    }
    const int attempts = m_pOwner->GetConnectAttempts();
    ASSERT_TRUE(StartSecondPeer());
    ASSERT_TRUE(
        m_second->Control(QStringLiteral("delay * %1").arg(kPeerReplyDelayMs)).last().startsWith(QStringLiteral("OK")));
    m_pOwner->OnTimer(CQuillonDlg::kTimerConnectRetry);
    EXPECT_EQ(m_pOwner->GetConnectAttempts(), attempts + 1);
    ASSERT_TRUE(
        kctest::WaitFor([&] { return SecondReceived(QStringLiteral("MODE=\"SILENT\"")) == 1; }, kComeBackLimitMs));
    // The silent LOGIN armed the 300-second time-out; let it run out now.
    m_pOwner->SetTimer(CQuillonDlg::kTimerSilentLogin, 50);
    ASSERT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 0; }, kComeBackLimitMs));
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    // The peer forgets a closed session with its documents; its log tells of the LOGOUT.
    QByteArray log;
    EXPECT_TRUE(kctest::WaitFor([&] {
        log += m_second->Process().readAllStandardError();
        return log.contains("logged out u101");
    }));
    // The late answer finds no connection; nothing reconnects.
    QTest::qWait(kPeerReplyDelayMs);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
}

} // namespace
