// Windows that place themselves by another one stay whole on the anchor's
// screen: beside the anchor where there is room, on its other side where the
// wanted side has none, and a new window of a kind a step off the last one.
#include "controls/ScreenFit.h"
#include "controls/StripToolTip.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace DLG_UI;

namespace {

// A screen of 800 x 600 beside one of 1024 x 768, each with its available area.
const QList<QRect> kScreens = {QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};

TEST(ScreenFit, BesideTheAnchorOnItsScreenOnTheSideWithRoom)
{
    const struct
    {
        const char *name;
        QRect wanted;
        QRect anchor;
        QRect placed;
    } rows[] = {
        {"room on the wanted side: unchanged", QRect(310, 50, 300, 300), QRect(10, 50, 300, 400),
         QRect(310, 50, 300, 300)},
        {"anchor at the right edge, room on its left", QRect(800, 50, 300, 300), QRect(600, 50, 200, 400),
         QRect(300, 50, 300, 300)},
        {"anchor at the right edge, room on no side: the larger, whole", QRect(800, 50, 500, 450),
         QRect(430, 50, 370, 400), QRect(0, 50, 500, 450)},
        {"anchor at the left edge, wanted left of it", QRect(-200, 60, 200, 100), QRect(0, 40, 300, 400),
         QRect(300, 60, 200, 100)},
        {"a menu under a button at the bottom opens above it", QRect(100, 600, 150, 200), QRect(100, 580, 60, 20),
         QRect(100, 380, 150, 200)},
        {"a menu under a button at the right edge slides left", QRect(760, 100, 150, 200), QRect(760, 80, 40, 20),
         QRect(650, 100, 150, 200)},
        {"larger than the screen: made smaller", QRect(100, 100, 1000, 700), QRect(50, 50, 100, 100),
         QRect(0, 0, 800, 600)},
        {"anchor at the second screen's right edge stays there", QRect(1824, 100, 400, 300), QRect(1500, 100, 324, 300),
         QRect(1100, 100, 400, 300)},
        {"anchor near the second screen's left edge: on its right", QRect(700, 100, 200, 200),
         QRect(900, 100, 300, 300), QRect(1200, 100, 200, 200)},
        {"anchor off every screen: the nearest", QRect(3000, 100, 200, 200), QRect(2800, 100, 200, 200),
         QRect(1624, 100, 200, 200)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FitBesideAnchor(row.wanted, row.anchor, kScreens), row.placed) << row.name;
    // No screen known: nothing to fit into.
    EXPECT_EQ(FitBesideAnchor(QRect(-50, -50, 10, 10), QRect(0, 0, 10, 10), {}), QRect(-50, -50, 10, 10));
}

TEST(ScreenFit, ANewWindowStandsAStepOffTheLastOneOnItsScreen)
{
    const QPoint step(30, 30);
    const struct
    {
        const char *name;
        QRect last;
        QSize size;
        QRect placed;
    } rows[] = {
        {"a step right and down", QRect(100, 10, 300, 300), QSize(300, 300), QRect(130, 40, 300, 300)},
        {"past the right edge: again at the left", QRect(480, 10, 300, 300), QSize(300, 300), QRect(0, 40, 300, 300)},
        {"past the bottom: again at the top", QRect(100, 100, 370, 550), QSize(370, 550), QRect(130, 0, 370, 550)},
        {"on the second screen: stays there", QRect(1500, 400, 300, 300), QSize(300, 400), QRect(800, 0, 300, 400)},
        {"larger than the screen: made smaller", QRect(0, 0, 300, 300), QSize(900, 700), QRect(0, 0, 800, 600)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CascadeFrom(row.last, row.size, step, kScreens), row.placed) << row.name;
}

// A real window placed by an anchor at its screen's right edge stands whole on
// that screen, made smaller (below its minimum size) when the screen is.
TEST(ScreenFit, AWindowPlacedByItsAnchorStaysOnTheScreen)
{
    QScreen *screen = QApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.setMinimumSize(area.width() / 2 + 100, area.height() / 2);
    window.resize(window.minimumSize());
    const QRect anchor(area.right() + 1 - area.width() / 3, area.top() + 20, area.width() / 3, area.height() / 2);
    PlaceByAnchor(window, QPoint(anchor.right() + 1, anchor.top()), anchor);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_LT(window.frameGeometry().left(), anchor.left()); // on the anchor's side with room
    EXPECT_EQ(window.frameGeometry().top(), anchor.top());

    window.setMinimumSize(area.size() + QSize(200, 100));
    window.resize(window.minimumSize());
    PlaceByAnchor(window, QPoint(anchor.right() + 1, anchor.top()), anchor);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.frameGeometry().size(), area.size());
}

// A tip asked for at the screen's bottom right corner shows whole on the
// screen, above the pointer.
TEST(ScreenFit, ATipAtTheScreensCornerStaysOnTheScreen)
{
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    QWidget strip;
    COM_CONTROL::CStripToolTip tip(&strip);
    const QPoint corner = area.bottomRight() - QPoint(1, 1);
    tip.ShowTip(QStringLiteral("A tip long enough to pass the screen's right edge"), corner);
    ASSERT_TRUE(tip.isVisible());
    EXPECT_TRUE(area.contains(tip.frameGeometry())) << tip.frameGeometry().x() << "," << tip.frameGeometry().y();
    EXPECT_LT(tip.frameGeometry().bottom(), corner.y());
    tip.hide();
}

} // namespace
