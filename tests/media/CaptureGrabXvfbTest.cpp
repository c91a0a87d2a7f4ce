// The selection frame's grab on a real X server without a compositor: this
// test starts a private Xvfb and runs its other half (the DISABLED_ test
// below) in a copy of this binary on the xcb platform there. A window of one
// colour lies under the frame; the picture must show that window, never the
// frame or black.
#include "media/CapDlg.h"
#include "platform/Message.h"
#include "platform/ScreenGrabber.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XvfbSide.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each step of the other half is bounded only to end a hang; the whole half
// outlasts a step that hangs, which then reports itself.
constexpr int kStepMs = kctest::kHangMs;
constexpr int kGrabSideMs = 2 * kctest::kHangMs;
constexpr QRgb kUnderColour = 0xFF2E8B57;
constexpr char kSideVariable[] = "KC_GRAB_SIDE";
constexpr char kGrabSideFilter[] = "--gtest_filter=CaptureGrabUnderX.DISABLED_GrabSide";

// A point of the screen inside the window below and inside the frame's area.
constexpr QPoint kInsideTheArea(330, 260);

// The colour the screen shows at a point.
QRgb ScreenAt(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0)
           | 0xFF000000u;
}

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
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("800x600x24"), QLatin1String(kGrabSideFilter),
                                      {{QLatin1String(kSideVariable), QStringLiteral("1")}}, kGrabSideMs);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under, kctest::kHangMs));
    // Drawn on the screen where the frame's area will lie.
    ASSERT_TRUE(QTest::qWaitFor([] { return ScreenAt(kInsideTheArea) == kUnderColour; }, kStepMs));

    COwner owner;
    auto *frame = new DLG_UI::CCapDlg(&owner);
    owner.m_pFrame = frame;
    frame->ShowFrame();
    frame->KillTimer(DLG_UI::CCapDlg::TIMER_GROW);
    frame->setGeometry(150, 120, 360, 280);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, kctest::kHangMs));
    // The frame is drawn on the screen: a grab that took the screen as it is
    // would show its strip.
    const QPoint strip = frame->geometry().topLeft() + QPoint(frame->width() / 2, DLG_UI::CCapDlg::kStripHeight / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenAt(strip) != kUnderColour; }, kStepMs));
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
