// Away by idleness on a wlroots desktop, which has no idle service on D-Bus:
// tests/e2e/wayland-session.sh starts sway headless with Xwayland, and this
// test runs its other half (the DISABLED_ test below) there, the real owner
// window on the xcb platform through Xwayland, signed in to the peer, whose
// server description says away after one minute. Nobody touches the headless
// desktop, so the compositor's idle notice comes and the peer hears the away
// status; a key typed through the desktop's virtual keyboard brings the
// presence back. Skipped, with the reason, where the desktop cannot be made.
#include "shell/IdleSource.h"
#include "shell/ShellTestUtil.h"

#include "contacts/StatusButton.h"
#include "e2e/WaylandSession.h"
#include "platform/WaylandIdleTime.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int kIdleDesktopRunMs = 180000;      // the whole other half, the desktop's start included
constexpr int kProbeLimitMs = kctest::kHangMs; // the session's idle source to find out whether it can tell
// The away time of one minute, the compositor's notice after it, and slack
// for a loaded machine.
constexpr int kAwayLimitMs = 120000;
constexpr int kBackLimitMs = kctest::kHangMs;  // the presence back after the input
constexpr int kInputLimitMs = kctest::kHangMs; // the input tool to end
constexpr char kIdleSideVariable[] = "KC_WAYLAND_IDLE_SIDE";
constexpr char kIdleSideFilter[] = "--gtest_filter=WaylandIdleTest.DISABLED_InsideTheDesktop";
// The peer's description says away after this and never locks.
constexpr char kShippedIdleTime[] = "<idletime time=\"15\">1</idletime>";
constexpr char kShortIdleTime[] = "<idletime time=\"1\">1</idletime>";
constexpr char kAliceKey[] = "u101";

class WaylandIdleTest : public kcshell::CShellFixture
{
protected:
    void TearDown() override
    {
        SetIdleSource(nullptr);
        m_source.reset();
        CShellFixture::TearDown();
    }

    // The peer restarted over its data folder with the short away time.
    bool StartPeerAwayAfterAMinute()
    {
        if (!StartPeer())
            return false;
        QFile file(m_peer.DataDir() + QStringLiteral("/server.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray text = file.readAll();
        file.close();
        if (!text.contains(kShippedIdleTime))
            return false;
        text.replace(kShippedIdleTime, kShortIdleTime);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return false;
        file.close();
        return m_peer.Restart();
    }

    // USER STATUS requests with that state the peer has had from alice.
    int SentStatus(int state)
    {
        int n = 0;
        for (const QString &doc : m_peer.Documents(QStringLiteral("received"), QLatin1String(kAliceKey)))
            n += doc.contains(QStringLiteral("<STATUS")) && doc.contains(QStringLiteral("STATE=\"%1\"").arg(state));
        return n;
    }

    std::unique_ptr<CIdleSource> m_source;
};

} // namespace

TEST(WaylandIdle, AwayAndBackOnASwayDesktop)
{
    if (!platform::CWaylandIdleTime::IsBuilt())
        GTEST_SKIP() << "built without the Wayland idle protocols";
    kce2e::ExpectPassesInsideTheDesktop(kIdleSideVariable, kIdleSideFilter, kIdleDesktopRunMs);
}

// The other half: runs only inside the desktop the test above makes.
TEST_F(WaylandIdleTest, DISABLED_InsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kIdleSideVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "started by WaylandIdle.AwayAndBackOnASwayDesktop";
    // The session's own source, as the program chooses it at start.
    m_source = MakeDesktopIdleSource();
    SetIdleSource(m_source.get());
    ASSERT_TRUE(
        kctest::WaitFor([&] { return m_source->GetAvailability() != CIdleSource::kIdleProbing; }, kProbeLimitMs));
    ASSERT_EQ(m_source->GetAvailability(), CIdleSource::kIdleAvailable) << "no idle source on sway";

    ASSERT_TRUE(StartPeerAwayAfterAMinute());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    if (!m_pOwner->GetStatusButton())
        COM_CONTROL::CBmpMenuButton::CreateForPanel(m_pOwner->GetMainPanel());
    ASSERT_EQ(g_MainData.m_Setting.m_nSeatCheckMin, 1);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);

    ASSERT_TRUE(kctest::WaitFor([&] { return SentStatus(2) >= 1; }, kAwayLimitMs)) << "the peer heard no away";
    EXPECT_EQ(CQuillonDlg::GetStatus(), 2);
    EXPECT_EQ(g_MainData.m_bLocked, 0);

    // A key through the desktop's virtual keyboard is the user's input to sway.
    const QString typer = QStandardPaths::findExecutable(QStringLiteral("wtype"));
    if (typer.isEmpty()) {
        std::printf("no wtype here: the way back on input is not tried\n");
        return;
    }
    const int online = SentStatus(1);
    QProcess input;
    input.start(typer, {QStringLiteral("-k"), QStringLiteral("Shift_L")});
    ASSERT_TRUE(input.waitForFinished(kInputLimitMs));
    EXPECT_EQ(input.exitCode(), 0) << input.readAllStandardError().toStdString();
    EXPECT_TRUE(kctest::WaitFor([&] { return SentStatus(1) > online; }, kBackLimitMs)) << "the peer heard no return";
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}
