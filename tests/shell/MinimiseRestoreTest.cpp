// The owner window without a tray under a window manager that minimises
// (openbox on a private Xvfb): closing minimises it, and a restore from the
// taskbar (xdotool asks the window manager as a taskbar does) soon after the
// close keeps it on screen; later closes still minimise it. The other half
// runs in a copy of this binary on that display.
#include "shell/ShellTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XvfbSide.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

namespace kcminimiserestore {

constexpr int kSideLimitMs = 120000;            // the half, start to end, on a loaded machine
constexpr int kDesktopStepMs = kctest::kHangMs; // the window manager to act on a request
constexpr int kLongCheckMs = 5000;              // the minimise check: surely after the restore that follows the close
constexpr int kToolMs = 10000;                  // xdotool to answer
constexpr char kSideFilter[] = "--gtest_filter=MinimiseRestoreTest.DISABLED_RestoreSoonAfterACloseUnderOpenbox";
// openbox runs its start-up command (this echo) just before its event loop,
// and the half starts only after it. openbox names its check window on the
// root early in its start, then reads the events that have come into a queue
// of its own, which its loop looks at only once more arrive: a window mapped in
// between stayed unmanaged, never shown, as nothing else came on this display.
constexpr char kOpenboxStartedLine[] = "kc-openbox-started";

// As a taskbar asks the window manager to bring a window back.
bool ActivateAsATaskbarDoes(WId window)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
    return xdotool.waitForFinished(kToolMs);
}

class MinimiseRestoreTest : public kcshell::CShellFixture
{
protected:
    void TearDown() override
    {
        CShellFixture::TearDown();
        CQuillonDlg::SetMinimiseCheckMs(0);
    }
};

TEST(MinimiseRestore, ARestoreFromTheTaskbarSoonAfterACloseStaysUnderXvfb)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    const QStringList openbox{QStringLiteral("--startup"),
                              QStringLiteral("echo ") + QLatin1String(kOpenboxStartedLine)};
    kctest::ExpectSidePassesUnderXvfb(
        QStringLiteral("1024x768x24"), QLatin1String(kSideFilter), {}, kSideLimitMs,
        kctest::CXvfbHelper{QStringLiteral("openbox"), openbox, QStringLiteral("openbox"), kOpenboxStartedLine});
}

TEST_F(MinimiseRestoreTest, DISABLED_RestoreSoonAfterACloseUnderOpenbox)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    CQuillonDlg::SetMinimiseCheckMs(kLongCheckMs);
    MakeOwner();
    ASSERT_FALSE(m_pOwner->IsTrayShown());
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsInSight(); }, kDesktopStepMs));

    // Closed: the window manager minimises it; the taskbar brings it back
    // before the program looks whether the desktop minimises.
    m_pOwner->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_pOwner->IsInSight(); }, kDesktopStepMs)) << "not minimised";
    ASSERT_EQ(m_pOwner->GetMinimiseChecks(), 0) << "the check came before the restore: lengthen it";
    ASSERT_TRUE(ActivateAsATaskbarDoes(m_pOwner->winId()));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsInSight(); }, kDesktopStepMs)) << "not restored";
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetMinimiseChecks() == 1; }, kDesktopStepMs));
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_TRUE(m_pOwner->IsInSight()) << "hidden again after the restore";

    // A later close minimises again, and nothing hides it.
    m_pOwner->close();
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->IsInSight(); }, kDesktopStepMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetMinimiseChecks() == 2; }, kDesktopStepMs));
    EXPECT_TRUE(m_pOwner->isVisible()) << "hidden at once rather than minimised";
    EXPECT_TRUE(m_pOwner->isMinimized());
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
}

} // namespace kcminimiserestore
