// The selection frame's grab on a real X server without a compositor: this
// test starts a private Xvfb and runs its other half (the DISABLED_ test
// below) in a copy of this binary on the xcb platform there. A window of one
// colour lies under the frame; the picture must show that window, never the
// frame or black.
#include "media/CapDlg.h"
#include "platform/Message.h"
#include "platform/ScreenGrabber.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kServerStartMs = 10000; // Xvfb to name its display
constexpr int kGrabSideMs = 30000;    // the whole other half
constexpr int kStepMs = 5000;         // each step of the other half
constexpr int kStopMs = 5000;         // a process to end after it was asked to
constexpr QRgb kUnderColour = 0xFF2E8B57;
constexpr char kSideVariable[] = "KC_GRAB_SIDE";
constexpr char kGrabSideFilter[] = "--gtest_filter=CaptureGrabUnderX.DISABLED_GrabSide";

struct CProcessGuard
{
    QProcess &process;
    ~CProcessGuard()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kStopMs)) {
            process.kill();
            process.waitForFinished(kStopMs);
        }
    }
};

// A window painted in one colour.
class CUnderWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgb(kUnderColour)); }
};

// The frame's owner: notes the capture.
class COwner : public QObject, public platform::MessageTarget
{
public:
    COwner() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == DLG_UI::UWM_CAPTURE_TAKEN && m_pFrame) {
            m_picture = m_pFrame->m_hCapture;
            m_bTaken = true;
        }
        return 1;
    }
    DLG_UI::CCapDlg *m_pFrame = nullptr;
    QImage m_picture;
    bool m_bTaken = false;
};

} // namespace

TEST(CaptureGrabUnderX, PictureShowsTheWindowBelowNeverTheFrame)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    QProcess server;
    CProcessGuard serverGuard{server};
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-terminate"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("800x600x24")});
    QByteArray display;
    const bool named = QTest::qWaitFor(
        [&] {
            display += server.readAllStandardOutput();
            return display.contains('\n') || server.state() == QProcess::NotRunning;
        },
        kServerStartMs);
    if (!named || !display.contains('\n'))
        GTEST_SKIP() << "Xvfb did not start: " << server.readAllStandardError().constData();

    QProcess side;
    CProcessGuard sideGuard{side};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QLatin1String(kSideVariable), QStringLiteral("1"));
    env.remove(QStringLiteral("KC_TEST_KEEP_HOME"));
    side.setProcessEnvironment(env);
    side.setProcessChannelMode(QProcess::MergedChannels);
    side.start(QCoreApplication::applicationFilePath(),
               {QLatin1String(kGrabSideFilter), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(side.waitForFinished(kGrabSideMs)) << "the other half did not end";
    const QString output = QString::fromUtf8(side.readAll());
    if (output.contains(QLatin1String("could not connect to display"))
        || output.contains(QLatin1String("Could not load the Qt platform plugin")))
        GTEST_SKIP() << "no xcb platform here";
    EXPECT_EQ(side.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(output);
}

// The other half: runs only inside the X server the test above starts.
TEST(CaptureGrabUnderX, DISABLED_GrabSide)
{
    if (!qEnvironmentVariableIsSet(kSideVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "started by CaptureGrabUnderX.PictureShowsTheWindowBelowNeverTheFrame";
    platform::SetScreenGrabber(nullptr); // the real grab

    CUnderWindow under;
    under.setWindowFlag(Qt::FramelessWindowHint);
    under.setGeometry(50, 50, 600, 450);
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));

    COwner owner;
    auto *frame = new DLG_UI::CCapDlg(&owner);
    owner.m_pFrame = frame;
    frame->ShowFrame();
    frame->KillTimer(DLG_UI::CCapDlg::TIMER_GROW);
    frame->setGeometry(150, 120, 360, 280);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QTest::qWait(200); // the frame is drawn on the screen
    const QSize area = frame->AreaRect().size();
    frame->OnCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.m_bTaken; }, kStepMs));
    ASSERT_FALSE(owner.m_picture.isNull()) << "the grab was refused or black";
    EXPECT_EQ(owner.m_picture.size(), area * owner.m_picture.devicePixelRatio());
    const QImage rgb = owner.m_picture.convertToFormat(QImage::Format_RGB32);
    int other = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x)
            other += (rgb.pixel(x, y) | 0xFF000000u) != kUnderColour ? 1 : 0;
    }
    EXPECT_EQ(other, 0) << "pixels that are not the window below, e.g. at the corner: " << std::hex << rgb.pixel(0, 0);
}
