/*
 * Checks splitter bars that the user drags inside a parent window. The fixture's parent records
 * each WM_NOTIFY it receives, and its helpers send press, move and release straight to a bar.
 * Tests then compare the recorded delta and the bar's new geometry, which change on release, while
 * a moving line marks the position during the drag. Other tests cover creation, lost drags,
 * resizing of a neighbouring pane and the pixels that the plain and the chat bar paint.
 */
#include "MessageLog.h"

#include "controls/SpitterControlChat.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::CMessageLog;

namespace {

// A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so AA, 9A, 8A turns round
// to 8A, 9A, AA.
constexpr QRgb kLineColour = 0xFF8A9AAA; // COLORREF 0xAA9A8A

// A flat copy of one notification, taken while the message is being handled, so that nothing
// depends on the sender's structure afterwards.
struct CNotice
{
    QWidget *from;
    UINT_PTR id;
    UINT code;
    int delta;
    WPARAM wParam;
};

void SendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // Qt expects a move to name no button of its own; the held ones travel in buttons, which for a
    // release no longer includes the left one.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class SplitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(400, 400);
        // lParam carries the address of the notification structure only for WM_NOTIFY, so other
        // messages must be dropped before the cast.
        m_parent.m_onMessage = [this](UINT msg, WPARAM wParam, LPARAM lParam) {
            if (msg != WM_NOTIFY)
                return;
            const auto *notify = reinterpret_cast<const SPLITTERNOTIFY *>(lParam);
            m_notices.push_back({notify->hdr.hwndFrom, notify->hdr.idFrom, notify->hdr.code, notify->delta, wParam});
        };
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
    }

    // Press on the bar's middle, move to the parent point, release there.
    void Drag(CSplitterControl &bar, QPoint to, bool move = true)
    {
        const QPoint middle = bar.rect().center();
        SendMouse(&bar, QEvent::MouseButtonPress, middle, Qt::LeftButton);
        // Mouse positions are local to the bar. This one is worked out once and reused for the
        // release, so it names the same parent point only while the bar stays put during the drag.
        const QPoint local = bar.mapFromParent(to);
        if (move)
            SendMouse(&bar, QEvent::MouseMove, local, Qt::LeftButton);
        SendMouse(&bar, QEvent::MouseButtonRelease, move ? local : middle, Qt::NoButton);
    }

    CMessageLog m_parent;
    std::vector<CNotice> m_notices;
};

} // namespace

TEST_F(SplitterTest, OrientationAndIdFromTheRectangle)
{
    // The longer side decides: 1 by 100 is vertical and 100 by 10 horizontal. A square counts as
    // horizontal.
    const struct
    {
        QRect rect;
        int type;
    } rows[] = {{QRect(10, 10, 1, 100), CSplitterControl::SPS_VERTICAL},
                {QRect(10, 10, 100, 10), CSplitterControl::SPS_HORIZONTAL},
                {QRect(10, 10, 20, 20), CSplitterControl::SPS_HORIZONTAL}};
    for (const auto &row : rows) {
        CSplitterControl bar;
        ASSERT_TRUE(bar.Create(0, row.rect, &m_parent, 1234));
        EXPECT_EQ(bar.GetOrientation(), row.type);
        // The control reports 900 although 1234 was passed to Create, and the notifications carry
        // 900 as well.
        EXPECT_EQ(bar.GetDlgCtrlID(), 900);
        EXPECT_EQ(bar.geometry(), row.rect);
        EXPECT_TRUE(bar.isVisible());
        // The cursor points along the direction of travel, so a vertical bar has the horizontal
        // one.
        EXPECT_EQ(bar.cursor().shape(),
                  row.type == CSplitterControl::SPS_VERTICAL ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    CSplitterControl orphan;
    EXPECT_FALSE(orphan.Create(0, QRect(0, 0, 1, 10), nullptr, 0));
}

TEST_F(SplitterTest, DragIsClampedToTheRangeAndReportsTheDelta)
{
    CSpitterControl_Chat bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 50, 400, 10), &m_parent, 0));
    bar.SetRange(30, 300);
    Drag(bar, QPoint(200, 5)); // above the range
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].from, &bar);
    EXPECT_EQ(m_notices[0].id, 900u);
    EXPECT_EQ(m_notices[0].code, 1025u);
    EXPECT_EQ(m_notices[0].wParam, 900u);
    // The delta runs from the old centre, 50 + 10 / 2 = 55, to the clamped position 30, which
    // gives -25.
    EXPECT_EQ(m_notices[0].delta, 30 - 55);
    EXPECT_EQ(bar.geometry(), QRect(0, 25, 400, 10)); // centre on 30
    EXPECT_FALSE(bar.IsPressed());
    EXPECT_FALSE(bar.IsLineShown());

    Drag(bar, QPoint(200, 390)); // below the range
    ASSERT_EQ(m_notices.size(), 2u);
    // The second drag starts from where the first one left the bar, centre 30, so 390 clamped to
    // 300 reports 270 and puts the top at 300 - 5 = 295.
    EXPECT_EQ(m_notices[1].delta, 300 - 30);
    EXPECT_EQ(bar.geometry().top(), 295);

    Drag(bar, QPoint(200, 150)); // inside
    EXPECT_EQ(m_notices[2].delta, 150 - 300);
}

TEST_F(SplitterTest, ClickWithoutMoveReportsZero)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(100, 0, 4, 300), &m_parent, 0));
    bar.SetRange(20, 380);
    Drag(bar, QPoint(), false);
    ASSERT_EQ(m_notices.size(), 1u);
    // The press falls on local x 1, parent x 101, while the bar's centre is 100 + 4 / 2 = 102.
    // That one pixel must not turn into a move.
    EXPECT_EQ(m_notices[0].delta, 0);
    EXPECT_EQ(bar.geometry(), QRect(100, 0, 4, 300));
}

TEST_F(SplitterTest, VerticalBarMovesAlongX)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(100, 10, 4, 300), &m_parent, 0));
    bar.SetRange(50, 250);
    Drag(bar, QPoint(40, 390)); // x clamped to 50; y is not the bar's axis
    ASSERT_EQ(m_notices.size(), 1u);
    // The centre starts at 100 + 4 / 2 = 102, so the delta is -52 and the left edge ends at 50 - 2
    // = 48.
    EXPECT_EQ(m_notices[0].delta, 50 - 102);
    EXPECT_EQ(bar.geometry(), QRect(48, 10, 4, 300));
}

TEST_F(SplitterTest, UnsetBoundsKeepTheBarInPlace)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 100, 400, 6), &m_parent, 0));
    // Without SetRange both bounds are the bar's own centre, 100 + 6 / 2 = 103, so every drag is
    // clamped back to where it began.
    EXPECT_EQ(bar.GetMin(), 103);
    EXPECT_EQ(bar.GetMax(), 103);
    Drag(bar, QPoint(10, 10));
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].delta, 0);
    EXPECT_EQ(bar.geometry(), QRect(0, 100, 400, 6));
}

TEST_F(SplitterTest, MovingLineIsTwoStrokesBesideThePosition)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 200, 400, 8), &m_parent, 0));
    bar.SetRange(30, 300);
    SendMouse(&bar, QEvent::MouseButtonPress, QPoint(50, 4), Qt::LeftButton);
    EXPECT_TRUE(bar.IsPressed());
    EXPECT_TRUE(bar.IsLineShown());
    SendMouse(&bar, QEvent::MouseMove, bar.mapFromParent(QPoint(50, 120)), Qt::LeftButton);
    // The line's position is in the parent's coordinates, not the bar's.
    EXPECT_EQ(bar.GetLinePos().y(), 120);
    // The parent is grabbed, not the bar, because the line lies far outside the bar. It has one
    // stroke on either side of y 120, and 120 itself stays free.
    const QImage shot = m_parent.grab().toImage();
    for (const int x : {0, 200, 399}) {
        EXPECT_EQ(shot.pixel(x, 119) | 0xFF000000u, kLineColour) << x;
        EXPECT_EQ(shot.pixel(x, 121) | 0xFF000000u, kLineColour) << x;
        EXPECT_NE(shot.pixel(x, 120) | 0xFF000000u, kLineColour) << x;
        EXPECT_NE(shot.pixel(x, 122) | 0xFF000000u, kLineColour) << x;
    }
    SendMouse(&bar, QEvent::MouseButtonRelease, bar.mapFromParent(QPoint(50, 120)), Qt::NoButton);
    EXPECT_FALSE(bar.IsLineShown());
    EXPECT_NE(m_parent.grab().toImage().pixel(200, 119) | 0xFF000000u, kLineColour);
}

// A drag whose button-up never arrives ends quietly instead of staying pressed.
TEST_F(SplitterTest, LostMouseEndsTheDragWithoutNotice)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 200, 400, 8), &m_parent, 0));
    bar.SetRange(30, 300);
    const std::function<void()> losses[] = {
        [&] {
            // Qt sends this event to a widget that loses the mouse grab; hiding the bar in
            // mid-drag is the second way to lose it.
            QEvent ungrab(QEvent::UngrabMouse);
            QApplication::sendEvent(&bar, &ungrab);
        },
        [&] {
            bar.hide();
            bar.show();
        },
    };
    for (const auto &lose : losses) {
        SendMouse(&bar, QEvent::MouseButtonPress, QPoint(50, 4), Qt::LeftButton);
        ASSERT_TRUE(bar.IsPressed());
        lose();
        EXPECT_FALSE(bar.IsPressed());
        EXPECT_FALSE(bar.IsLineShown());
        // This late release lies at parent y 200 - 100 = 100, inside the range, so a drag still
        // running would move the bar and send a notice.
        SendMouse(&bar, QEvent::MouseButtonRelease, QPoint(50, -100), Qt::NoButton);
    }
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(bar.geometry(), QRect(0, 200, 400, 8));
}

TEST_F(SplitterTest, ChangeWindowEdge)
{
    // A positive delta makes the pane larger at the named edge: at the bottom the height goes from
    // 60 to 80, at the top y also goes from 100 to 80 so that the lower edge stays at 180. Edge
    // values 1 and 6 change nothing.
    const struct
    {
        int edge;
        int delta;
        QRect expected;
    } rows[] = {{CSplitterControl::SPE_BOTTOM, 20, QRect(10, 100, 50, 80)},
                {CSplitterControl::SPE_BOTTOM, -20, QRect(10, 100, 50, 40)},
                {CSplitterControl::SPE_TOP, 20, QRect(10, 80, 50, 80)},
                {CSplitterControl::SPE_TOP, -20, QRect(10, 120, 50, 40)},
                {1, 20, QRect(10, 100, 50, 60)},
                {6, 20, QRect(10, 100, 50, 60)}};
    for (const auto &row : rows) {
        QWidget pane(&m_parent);
        pane.setGeometry(10, 100, 50, 60);
        CSplitterControl::ChangeWindowEdge(&pane, row.delta, row.edge);
        EXPECT_EQ(pane.geometry(), row.expected) << row.edge << " " << row.delta;
    }
    // A pane without a parent keeps its geometry, and a null pane only has to be tolerated.
    QWidget alone;
    alone.setGeometry(10, 100, 50, 60);
    CSplitterControl::ChangeWindowEdge(&alone, 20, CSplitterControl::SPE_TOP);
    EXPECT_EQ(alone.geometry(), QRect(10, 100, 50, 60));
    CSplitterControl::ChangeWindowEdge(nullptr, 20, CSplitterControl::SPE_TOP);
}

TEST_F(SplitterTest, PlainBarIsBlack)
{
    CSplitterControl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 0, 50, 6), &m_parent, 0));
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0) | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(shot.pixel(49, 5) | 0xFF000000u, 0xFF000000u);
}

// Each picture in its own colour shows where the chat bar puts it.
TEST_F(SplitterTest, ChatBarPaintsItsPicturesAndLines)
{
    QTemporaryDir program;
    const QString folder = program.filePath("image/splitterview");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char *name;
        QRgb colour;
    } pictures[] = {{"chat-middle-left.png", 0xFFFF0000},
                    {"chat-middle.png", 0xFF00FF00},
                    {"chat-middle-right.png", 0xFF0000FF},
                    {"chat-center.png", 0xFFFFFF00}};
    for (const auto &picture : pictures) {
        // The pictures are 4 wide and 8 high, so the widths seen below come from the bar's layout,
        // while the height stays that of the picture.
        QImage image(4, 8, QImage::Format_ARGB32);
        image.fill(picture.colour);
        ASSERT_TRUE(image.save(folder + "/" + picture.name));
    }

    CSpitterControl_Chat bar;
    // Set before Create, since Create already leaves the bar visible and able to paint.
    bar.SetResourcePath(CGetResourcePath(program.filePath("program")));
    ASSERT_TRUE(bar.Create(0, QRect(0, 50, 400, 10), &m_parent, 0));
    const QImage shot = bar.grab().toImage();
    const auto at = [&shot](int x, int y) { return shot.pixel(x, y) | 0xFF000000u; };
    // W = 403: left piece -2..14, middle 15..393, right 384..400, centre 128..270.
    const int y = 4;
    EXPECT_EQ(at(0, y), 0xFFFF0000u);
    EXPECT_EQ(at(14, y), 0xFFFF0000u);
    EXPECT_EQ(at(15, y), 0xFF00FF00u);
    EXPECT_EQ(at(127, y), 0xFF00FF00u);
    EXPECT_EQ(at(128, y), 0xFFFFFF00u); // (400 + 3) / 2 - 73
    EXPECT_EQ(at(270, y), 0xFFFFFF00u);
    EXPECT_EQ(at(271, y), 0xFF00FF00u);
    EXPECT_EQ(at(383, y), 0xFF00FF00u);
    // The middle piece reaches to 393, so blue from 384 on shows that the right piece is painted
    // after it.
    EXPECT_EQ(at(384, y), 0xFF0000FFu); // width - 16
    EXPECT_EQ(at(399, y), 0xFF0000FFu);
    for (const int x : {0, 200, 399}) {
        EXPECT_EQ(at(x, 0), 0xFF8EBCE1u) << x;
        EXPECT_EQ(at(x, 9), 0xFFBFBFBFu) << x;
    }
    EXPECT_EQ(at(200, 7), 0xFFFFFF00u); // pictures are 8 high from the top, under the lines
    // Row 8 lies between the pictures, rows 0 to 7, and the lower line on row 9, so the window's
    // background shows through.
    EXPECT_EQ(at(200, 8), m_parent.palette().color(QPalette::Window).rgb());
}

TEST_F(SplitterTest, DragWithTheWindowSystemsMouse)
{
    CSpitterControl_Chat bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 50, 400, 10), &m_parent, 0));
    bar.SetRange(30, 300);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 5));
    QTest::mouseMove(&bar, QPoint(100, 105)); // parent y 155
    // The move may arrive only when events are processed, so the test waits for the line to reach
    // 155 before it releases.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.GetLinePos().y() == 155; }, kctest::kHangMs));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(100, 105));
    ASSERT_EQ(m_notices.size(), 1u);
    // The centre goes from 55 to 50 + 105 = 155.
    EXPECT_EQ(m_notices[0].delta, 100);
    EXPECT_EQ(bar.geometry(), QRect(0, 150, 400, 10));
}
