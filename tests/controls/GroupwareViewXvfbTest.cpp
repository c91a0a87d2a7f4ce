// Embedding the web-view program's window needs a real X server: this test
// starts a private Xvfb, runs its other half (the DISABLED_ test below) in a
// copy of this binary on the xcb platform there, and that half hosts a
// groupware view and starts the stand-in program kc_fake_webview.
#include "common/TestUtil.h"
#include "common/XvfbSide.h"
#include "tests/TestDirs.h"

#include "controls/GroupwareView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each step of the other half is bounded only to end a hang; the whole half
// outlasts a step that hangs, which then reports itself.
constexpr int kStepMs = kctest::kHangMs;
constexpr int kHostSideMs = 2 * kctest::kHangMs;
constexpr QRgb kGroupwareViewXvfbPageColour = 0xFF2E8B57; // what kc_fake_webview paints
constexpr char kProgramVariable[] = "KC_FAKE_WEBVIEW";
constexpr char kHostSideFilter[] = "--gtest_filter=GroupwareViewUnderX.DISABLED_HostSide";

QString FakeProgram()
{
    return kctest::BinaryPath("/bin/kc_fake_webview");
}

// Lines the process wrote so far; reads what arrived.
class CLineReader
{
public:
    explicit CLineReader(QProcess &process) : m_process(process) {}
    bool WaitForLine(const QString &line, int timeoutMs = kStepMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_text += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_text.split(QLatin1Char('\n')).contains(line);
            },
            timeoutMs);
    }
    QString Text() const { return m_text; }

private:
    QProcess &m_process;
    QString m_text;
};

bool ShowsPage(QWidget &host, const QPoint &at)
{
    const QImage shot = host.screen()->grabWindow(host.winId()).toImage();
    return !shot.isNull() && (shot.pixel(at) | 0xFF000000u) == kGroupwareViewXvfbPageColour;
}

} // namespace

TEST(GroupwareViewUnderX, EmbedsTheProgramWindowSizesPingsAndClosesIt)
{
    kctest::CXvfbSide x;
    if (!x.HasXvfb())
        GTEST_SKIP() << "no Xvfb here";
    ASSERT_TRUE(QFileInfo(FakeProgram()).isExecutable()) << qPrintable(FakeProgram());

    if (!x.StartServer(QStringLiteral("640x480x24")))
        GTEST_SKIP() << "Xvfb did not start: " << x.ServerError().constData();

    ASSERT_TRUE(
        x.RunSide(QLatin1String(kHostSideFilter), {{QLatin1String(kProgramVariable), FakeProgram()}}, kHostSideMs))
        << "the other half did not end";
    if (x.NoXcb())
        GTEST_SKIP() << "no xcb platform here";
    EXPECT_EQ(x.Side().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(x.Side().exitCode(), 0) << qPrintable(x.Output());
    EXPECT_TRUE(x.Output().contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(x.Output());
}

// The other half: runs only inside the X server the test above starts.
TEST(GroupwareViewUnderX, DISABLED_HostSide)
{
    const QString program = qEnvironmentVariable(kProgramVariable);
    if (program.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "started by GroupwareViewUnderX.EmbedsTheProgramWindowSizesPingsAndClosesIt";

    QWidget host;
    host.resize(400, 300);
    auto view = std::make_unique<CGroupwareView>(&host);
    view->setGeometry(0, 0, 400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, kctest::kHangMs));
    ASSERT_TRUE(view->IsReady());

    QProcess sibling;
    kctest::CProcessGuard siblingGuard{sibling};
    sibling.start(program, {});
    ASSERT_TRUE(sibling.waitForStarted(kStepMs));
    CLineReader lines(sibling);
    ASSERT_TRUE(lines.WaitForLine(QStringLiteral("ATTACHED 1"))) << qPrintable(lines.Text());
    ASSERT_NE(view->GetChildContainer(), nullptr);
    EXPECT_NE(view->GetChildWindow(), 0u);
    EXPECT_EQ(view->GetChildWindow(), view->GetNotifyWindow());

    // Embedded: the program's window takes the view's size and shows in it.
    EXPECT_TRUE(lines.WaitForLine(QStringLiteral("SIZE 400 300"))) << qPrintable(lines.Text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsPage(host, QPoint(200, 150)); }, kStepMs));
    view->resize(300, 200);
    EXPECT_TRUE(lines.WaitForLine(QStringLiteral("SIZE 300 200"))) << qPrintable(lines.Text());

    view->OnTimer(CGroupwareView::kAliveTimer);
    EXPECT_TRUE(lines.WaitForLine(QStringLiteral("ALIVE"))) << qPrintable(lines.Text());

    // Going away: the window is handed back first, so the program closes it itself.
    view.reset();
    EXPECT_TRUE(lines.WaitForLine(QStringLiteral("CLOSE"))) << qPrintable(lines.Text());
    // It may have ended already, seen while its last line was read.
    EXPECT_TRUE(sibling.state() == QProcess::NotRunning || sibling.waitForFinished(kStepMs));
    EXPECT_EQ(sibling.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sibling.exitCode(), 0);
}
