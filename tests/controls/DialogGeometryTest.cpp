/*
 * Checks the geometry functions behind the dialogs: caption button places, hit testing, client
 * margins, resize edges and the placement of windows on screens. The functions get their
 * rectangles, points and screen lists as arguments, so the tests need no window and can describe
 * screens that the machine does not have. Most tests walk a table of inputs and expected results,
 * and stream the row's name or input into the failure message to tell which row failed.
 */
#include "controls/DialogGeometry.h"

#include <gtest/gtest.h>

using namespace DLG_UI;

TEST(DialogGeometry, CaptionButtonsStandFromTheRightEvery25Pixels)
{
    // right = 299 (a 300-wide window with a 1-pixel border): close, maximise, minimise.
    const struct
    {
        int index;
        QRect rect;
    } rows[] = {
        {0, QRect(274, 3, 18, 19)},
        {1, QRect(249, 3, 18, 19)},
        {2, QRect(224, 3, 18, 19)},
        {3, QRect(199, 3, 18, 19)},
    };
    // The left edge is right - 25 * (index + 1): index 0 gives 299 - 25 = 274 and index 3 gives
    // 299 - 100 = 199. The top and the size do not depend on the index.
    for (const auto &row : rows)
        EXPECT_EQ(CaptionButtonRect(row.index, 299), row.rect) << row.index;
}

TEST(DialogGeometry, StrictlyInsideExcludesEveryEdge)
{
    // QRect::contains cannot stand in for this check. Its default form accepts the left edge 274,
    // and its proper form rejects 291, which is right() of an 18-wide rectangle starting at 274
    // but counts as inside here.
    const QRect button = CaptionButtonRect(0, 299); // x 274..292 exclusive, y 3..22 exclusive
    const struct
    {
        QPoint point;
        bool inside;
    } rows[] = {
        {{275, 4}, true},   {{291, 21}, true},  {{283, 12}, true},
        {{274, 10}, false}, {{292, 10}, false}, // left and right edges
        {{280, 3}, false},  {{280, 22}, false}, // top and bottom edges
        {{273, 10}, false}, {{280, 25}, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(StrictlyInside(button, row.point), row.inside) << row.point.x() << "," << row.point.y();
}

TEST(DialogGeometry, ClientMarginsByBorderWidth)
{
    // In these rows the bottom margin equals the border, and the left one is the border less 1 but
    // at least 1. Borders 4 and 12 add 5 to the caption height for the top and keep their full
    // width on the right; borders 1 and 2 add nothing on top and give 1 on the right.
    const struct
    {
        int border;
        int caption;
        QMargins margins;
    } rows[] = {
        {1, 25, QMargins(1, 25, 1, 1)},
        {2, 25, QMargins(1, 25, 1, 2)},
        {12, 30, QMargins(11, 35, 12, 12)},
        {4, 20, QMargins(3, 25, 4, 4)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ClientMarginsFor(row.border, row.caption), row.margins) << row.border;
}

TEST(DialogGeometry, ResizeEdgeChoiceInTheSystemsOrder)
{
    // The far edges are x 200 and y 100, that is origin plus size; QRect::right() and bottom() are
    // one less. A point is on an edge from 0 to 4 pixels inward: 200 - 196 = 4 matches, 200 - 195
    // = 5 does not. Two matching edges give a corner, which takes precedence over either side.
    const QRect client(0, 0, 200, 100);
    const Qt::Edges none;
    const Qt::Edges bottomRight = Qt::BottomEdge | Qt::RightEdge;
    const Qt::Edges bottomLeft = Qt::BottomEdge | Qt::LeftEdge;
    const struct
    {
        QPoint point;
        Qt::Edges edges;
        Qt::CursorShape cursor;
    } rows[] = {
        {{200, 100}, bottomRight, Qt::SizeFDiagCursor}, // on both outer edges
        {{196, 96}, bottomRight, Qt::SizeFDiagCursor},  // 4 inside both
        {{0, 100}, bottomLeft, Qt::SizeBDiagCursor},
        {{4, 96}, bottomLeft, Qt::SizeBDiagCursor},
        {{196, 50}, Qt::RightEdge, Qt::SizeHorCursor},
        {{200, 0}, Qt::RightEdge, Qt::SizeHorCursor}, // no top edge: the corner is the side
        {{4, 50}, Qt::LeftEdge, Qt::SizeHorCursor},
        {{0, 0}, Qt::LeftEdge, Qt::SizeHorCursor},
        {{100, 96}, Qt::BottomEdge, Qt::SizeVerCursor},
        {{100, 100}, Qt::BottomEdge, Qt::SizeVerCursor},
        {{195, 50}, none, Qt::ArrowCursor}, // 5 inside: too far
        {{5, 50}, none, Qt::ArrowCursor},
        {{100, 95}, none, Qt::ArrowCursor},
        {{201, 50}, none, Qt::ArrowCursor}, // outside: the unsigned distance is huge
        {{-1, 50}, none, Qt::ArrowCursor},
        {{100, 101}, none, Qt::ArrowCursor},
        {{100, 0}, none, Qt::ArrowCursor},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(ResizeEdgeAt(client, row.point), row.edges) << row.point.x() << "," << row.point.y();
        // The cursor is looked up from the expected edges, not from the result above, so an error
        // in one function does not show up as a failure of the other.
        EXPECT_EQ(CursorForEdges(row.edges), row.cursor) << row.point.x() << "," << row.point.y();
    }
}

TEST(DialogGeometry, ResizeEdgeChoiceFollowsTheClientOrigin)
{
    const QRect client(10, 20, 100, 50); // right edge 110, bottom 70
    // Distances count from the client's own edges: 110 - 108 and 70 - 68 are both 2, so this is
    // the corner. Below, 12 is 2 inside the left edge at 10, while 9 is already outside.
    EXPECT_EQ(ResizeEdgeAt(client, {108, 68}), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(ResizeEdgeAt(client, {12, 40}), Qt::LeftEdge);
    EXPECT_EQ(ResizeEdgeAt(client, {9, 40}), Qt::Edges());
}

TEST(DialogGeometry, PlacedWindowsStayOnTheScreenThatHoldsMostOfTheirOwner)
{
    // The second screen spans x 1600 to 2880. An owner at 1500 and 400 wide has 100 columns on the
    // first screen and 300 on the second, so its list moves from 1400 to 1600. A list that is too
    // low is pulled up to 1000 - 400 = 600, and one too far right ends at 2880 - 240 = 2640.
    const QList<QRect> screens = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    const QSize list(240, 400);
    const struct
    {
        const char *name;
        QRect frame;
        QRect owner;
        QPoint placed;
    } rows[] = {
        {"fits: unchanged", QRect(QPoint(300, 100), list), QRect(540, 80, 400, 700), {300, 100}},
        {"left of an owner at the edge", QRect(QPoint(-162, 100), list), QRect(78, 80, 400, 700), {0, 100}},
        {"below the bottom", QRect(QPoint(300, 900), list), QRect(540, 500, 400, 400), {300, 600}},
        {"owner mostly on the second screen", QRect(QPoint(1400, 50), list), QRect(1500, 40, 400, 700), {1600, 50}},
        {"owner off every screen: the nearest", QRect(QPoint(3000, 50), list), QRect(3100, 40, 400, 700), {2640, 50}},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(KeepOnOwnersScreen(row.frame, row.owner, screens).topLeft(), row.placed) << row.name;
        EXPECT_EQ(KeepOnOwnersScreen(row.frame, row.owner, screens).size(), list) << row.name;
    }
    // With no screens to choose from, the frame comes back unchanged, even at negative
    // coordinates.
    EXPECT_EQ(KeepOnOwnersScreen(QRect(-50, -50, 10, 10), QRect(0, 0, 10, 10), {}), QRect(-50, -50, 10, 10));
    // A prompt over its owner, kept on that screen.
    EXPECT_EQ(CentredOnOwner(QRect(0, 0, 200, 100), QRect(500, 300, 400, 600), screens).topLeft(), QPoint(600, 550));
    // Centring alone gives x = -300 + (400 - 200) / 2 = -200, which is moved to the screen's edge
    // at 0; y = 300 + (600 - 100) / 2 = 550 already fits.
    EXPECT_EQ(CentredOnOwner(QRect(0, 0, 200, 100), QRect(-300, 300, 400, 600), screens).topLeft(), QPoint(0, 550));
}

TEST(DialogGeometry, SideWindowsStandBesideTheOwnerOnTheSideWithRoom)
{
    const QList<QRect> screens = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    const QSize list(240, 400);
    const struct
    {
        const char *name;
        QRect owner;
        QPoint placed;
    } rows[] = {
        {"room on the left", QRect(540, 80, 400, 700), {300, 180}},
        {"just room on the left", QRect(240, 80, 400, 700), {0, 180}},
        {"at the left edge: on the right", QRect(0, 80, 400, 700), {400, 180}},
        {"near the left edge: on the right", QRect(100, 80, 400, 700), {500, 180}},
        {"left edge of the second screen", QRect(1600, 80, 400, 700), {2000, 180}},
        {"room on neither side: the larger, kept on screen", QRect(100, 80, 1350, 700), {1360, 180}},
        {"low owner: kept above the bottom", QRect(0, 700, 400, 300), {400, 600}},
    };
    // The third argument is added to the owner's top, so 80 becomes 180. Room counts only on the
    // owner's screen: at x 1600 the list goes right although the first screen lies to the left.
    // For the owner from 100 to 1450, the right has 150 free against 100, and x is then pulled
    // back from 1450 to 1600 - 240 = 1360.
    for (const auto &row : rows)
        EXPECT_EQ(BesideOwner(list, row.owner, 100, screens), QRect(row.placed, list)) << row.name;
    // Without screens the left side is taken and nothing is clamped: 0 - 240 = -240.
    EXPECT_EQ(BesideOwner(list, QRect(0, 0, 10, 10), 100, {}), QRect(QPoint(-240, 100), list));
}

TEST(DialogGeometry, FramesAreFittedIntoTheArea)
{
    const QRect area(0, 0, 800, 476);
    EXPECT_EQ(FitIntoArea(QRect(10, 20, 300, 200), area), QRect(10, 20, 300, 200));
    // A frame larger than the area is cut to its size and then moved inside: 650 becomes 476, and
    // the top goes from 20 to 0 because any other top would push the bottom out.
    EXPECT_EQ(FitIntoArea(QRect(10, 20, 360, 650), area), QRect(10, 0, 360, 476));
    EXPECT_EQ(FitIntoArea(QRect(700, -30, 900, 100), area), QRect(0, 0, 800, 100));
    // The area need not start at zero: the left edge moves up to 1600, while 400 to 600 already
    // lies within 24 to 1024.
    EXPECT_EQ(FitIntoArea(QRect(-5, 400, 200, 200), QRect(1600, 24, 1280, 1000)), QRect(1600, 400, 200, 200));
}
