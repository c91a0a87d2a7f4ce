// Capture on a real Wayland desktop: tests/e2e/wayland-session.sh starts sway
// headless with Xwayland and the desktop portals, and this test runs its other
// half (the DISABLED_ test below) there, on the xcb platform through
// Xwayland. A window of one colour fills the screen; the capture window takes
// the screen from the real portal, the frame is put over the window, and the
// picture must show the window's colour. Skipped, with the reason, where the
// desktop cannot be made.
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "e2e/WaylandSession.h"
#include "media/CapDlg.h"
#include "media/DlgCaptureView.h"
#include "platform/ScreenGrabber.h"
#include "platform/SessionKind.h"
#include "tests/TestDirs.h"
#include "tests/common/FakeConnection.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The whole other half, the desktop's start included: it outlasts a step that hangs.
constexpr int kDesktopRunMs = 2 * kctest::kHangMs;
constexpr int kDesktopStepMs = kctest::kHangMs; // each step of the other half
constexpr int kDesktopAreaInset = 20;           // the framed area keeps this far inside the window
constexpr int kDesktopColourSlack = 4;          // a rendering may round a colour component
const QSize kDesktopAreaLimit(300, 200);        // the framed area at most
constexpr QRgb kDesktopColour = 0xFF2E8B57;
constexpr char kDesktopSideVariable[] = "KC_WAYLAND_SIDE";
constexpr char kDesktopSideFilter[] = "--gtest_filter=WaylandCapture.DISABLED_InsideTheDesktop";
// The file the wlroots portal writes its screenshot to.
constexpr char kWlrPortalFile[] = "/tmp/out.png";

class CColourWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgb(kDesktopColour)); }
};

bool NearColour(QRgb pixel)
{
    return std::abs(qRed(pixel) - qRed(kDesktopColour)) <= kDesktopColourSlack
           && std::abs(qGreen(pixel) - qGreen(kDesktopColour)) <= kDesktopColourSlack
           && std::abs(qBlue(pixel) - qBlue(kDesktopColour)) <= kDesktopColourSlack;
}

// Whether the desktop shows the window now, in a picture the session's
// grabber takes as the capture does: the window's colour at its centre.
bool DesktopShows(const QWidget &window)
{
    QObject context;
    bool answered = false;
    QImage picture;
    platform::GetScreenGrabber()->GrabAsync(window.geometry(), &context, [&](const QImage &image) {
        picture = image;
        answered = true;
    });
    return QTest::qWaitFor([&] { return answered; }, kDesktopStepMs) && !picture.isNull()
           && NearColour(picture.pixel(picture.width() / 2, picture.height() / 2));
}

} // namespace

TEST(WaylandCapture, CaptureOfAWindowThroughTheRealPortal)
{
    kce2e::ExpectPassesInsideTheDesktop(kDesktopSideVariable, kDesktopSideFilter, kDesktopRunMs);
}

// The other half: runs only inside the desktop the test above makes.
TEST(WaylandCapture, DISABLED_InsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kDesktopSideVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "started by WaylandCapture.CaptureOfAWindowThroughTheRealPortal";
    // Through Xwayland the screen's name tells the session even without the environment.
    {
        const QByteArray type = qgetenv("XDG_SESSION_TYPE");
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::GetSessionKind(), platform::SessionKind::kXWayland)
            << qPrintable(QGuiApplication::primaryScreen()->name());
        qputenv("XDG_SESSION_TYPE", type);
        qputenv("WAYLAND_DISPLAY", display);
    }
    platform::InstallSessionScreenGrabber();
    ASSERT_TRUE(platform::GetScreenGrabber()->GrabsBeforeFraming());

    if (!CMainData::Exists())
        CMainData::Create();
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    kctest::CFakeConnection wire;
    SetMessengerConnection(&wire);
    CColourWindow under;
    under.show(); // the tiling desktop gives it the whole screen
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under, kctest::kHangMs));
    // Laid out and drawn by the desktop: a picture through the portal shows it.
    ASSERT_TRUE(kctest::WaitFor([&] { return DesktopShows(under); }, kDesktopStepMs))
        << "the desktop never showed the window";
    CaptureWindowSetup setup;
    setup.roomKey = QStringLiteral("R1");
    setup.userKey = QStringLiteral("u1");
    DLG_UI::CDlgCaptureView window(setup);

    window.OnCapture();
    ASSERT_TRUE(kctest::WaitFor([&] { return !window.m_pCapDlg.isNull(); }, kDesktopStepMs))
        << "no frame: the portal gave no picture";
    QPointer<DLG_UI::CCapDlg> frame = window.m_pCapDlg;
    ASSERT_NE(frame->Still(), nullptr);
    EXPECT_FALSE(QFile::exists(QLatin1String(kWlrPortalFile)));
    frame->KillTimer(DLG_UI::CCapDlg::TIMER_GROW);
    const QPoint onStill = frame->Still()->mapFromGlobal(under.geometry().topLeft());
    const QRect inside = QRect(onStill, under.size())
                             .adjusted(kDesktopAreaInset, kDesktopAreaInset, -kDesktopAreaInset, -kDesktopAreaInset);
    const QRect area(inside.topLeft(), inside.size().boundedTo(kDesktopAreaLimit));
    ASSERT_FALSE(area.isEmpty()) << "the window is too small: " << under.width() << "x" << under.height();
    frame->setGeometry(area.x() - DLG_UI::CCapDlg::kBorder, area.y() - DLG_UI::CCapDlg::kStripHeight,
                       area.width() + 2 * DLG_UI::CCapDlg::kBorder,
                       area.height() + DLG_UI::CCapDlg::kStripHeight + DLG_UI::CCapDlg::kBorder);
    frame->OnCapture();
    ASSERT_TRUE(window.m_pView->HasImage());
    const QImage taken = window.m_pView->GetImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(taken.size(), area.size()); // the headless output has scale 1
    int other = 0;
    for (int y = 0; y < taken.height(); ++y) {
        for (int x = 0; x < taken.width(); ++x)
            other += NearColour(taken.pixel(x, y)) ? 0 : 1;
    }
    EXPECT_EQ(other, 0) << "pixels that are not the window's colour, e.g. " << std::hex << taken.pixel(0, 0);
    SetMessengerConnection(nullptr);
}
