/*
 * Works out where a window opened next to something else should stand, and moves it there. The
 * rectangle functions get the screen areas as an argument and touch no window; CascadeFromLast and
 * PlaceByAnchor read the live frame, have a place computed and apply it. AnchorArea settles which
 * screen counts, and FitIntoArea has the last word on the rectangle whenever there is an area.
 */
#include "controls/ScreenFit.h"

#include "controls/DialogGeometry.h"

#include <QWidget>

#include <algorithm>

namespace DLG_UI {

namespace {

// A new window of a kind stands this far right and down of the last one opened.
constexpr QPoint kCascadeStep(30, 30);

// Where a span of `length` goes on one axis: `wanted` when it lies within
// [low, high) or overlaps the anchor [anchorLow, anchorHigh) there (a menu
// under its button only slides); else on the anchor's other side when it
// fits there, else on the side with more room. Ends are exclusive.
int SideOnAxis(int wanted, int length, int anchorLow, int anchorHigh, int low, int high)
{
    // With the area 0 to 1000, the anchor 100 to 200 and a length of 150, wanted -50 ends at 100
    // and so counts as before. It passes the low edge, where only 100 pixels are free against 800
    // after, so the result is 200.
    const bool before = wanted + length <= anchorLow;
    const bool after = wanted >= anchorHigh;
    const bool passes = wanted < low || wanted + length > high;
    if (!passes || (!before && !after))
        return wanted;
    const int roomBefore = anchorLow - low;
    const int roomAfter = high - anchorHigh;
    const bool beforeFits = roomBefore >= length;
    const bool afterFits = roomAfter >= length;
    // When neither side fits and the room is equal, the wanted side stays. The result may then
    // still pass the edge; FitBesideAnchor pulls it in afterwards.
    if (before)
        return afterFits || (!beforeFits && roomAfter > roomBefore) ? anchorHigh : wanted;
    return beforeFits || (!afterFits && roomBefore > roomAfter) ? anchorLow - length : wanted;
}

} // namespace

const QRect &AnchorArea(const QRect &anchor, const QList<QRect> &areas)
{
    const QRect *best = &areas.first();
    // Starting at -1 lets the first area win whatever it shares. Equal shares go to the nearer
    // centre, and a full tie keeps the earlier area. The result refers into the list, which must
    // outlive it.
    qint64 bestShared = -1;
    qint64 bestDistance = -1;
    for (const QRect &area : areas) {
        const QRect shared = area.intersected(anchor);
        const qint64 size = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        const QPoint d = area.center() - anchor.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (size > bestShared || (size == bestShared && distance < bestDistance)) {
            best = &area;
            bestShared = size;
            bestDistance = distance;
        }
    }
    return *best;
}

QRect FitBesideAnchor(const QRect &wanted, const QRect &anchor, const QList<QRect> &areas)
{
    if (areas.isEmpty())
        return wanted;
    const QRect &area = AnchorArea(anchor, areas);
    // Cut first, so that the sides are judged by the length the window will really have.
    const QSize size = wanted.size().boundedTo(area.size());
    const int x = SideOnAxis(wanted.left(), size.width(), anchor.left(), anchor.left() + anchor.width(), area.left(),
                             area.left() + area.width());
    const int y = SideOnAxis(wanted.top(), size.height(), anchor.top(), anchor.top() + anchor.height(), area.top(),
                             area.top() + area.height());
    return FitIntoArea(QRect(QPoint(x, y), size), area);
}

QRect CascadeFrom(const QRect &last, const QSize &size, const QPoint &step, const QList<QRect> &areas)
{
    QRect next(last.topLeft() + step, size);
    if (areas.isEmpty())
        return next;
    const QRect &area = AnchorArea(last, areas);
    // Each axis restarts on its own: in an area 0 to 1000 wide, a 300 wide window at 730 would end
    // at 1030, so it goes back to 0 while its top may keep stepping.
    if (next.left() < area.left() || next.left() + size.width() > area.left() + area.width())
        next.moveLeft(area.left());
    if (next.top() < area.top() || next.top() + size.height() > area.top() + area.height())
        next.moveTop(area.top());
    return FitIntoArea(next, area);
}

bool CascadeFromLast(QWidget &window, const QList<const QWidget *> &opened)
{
    const QWidget *last = nullptr;
    for (qsizetype i = opened.size() - 1; i >= 0 && !last; --i) {
        const QWidget *other = opened[i];
        if (other && other != &window && (other->isVisible() || other->isMinimized()))
            last = other;
    }
    if (!last)
        return false;
    const QRect from = last->frameGeometry();
    const QRect placed = CascadeFrom(from, window.frameGeometry().size(), kCascadeStep, ScreenAreas());
    // A changed size means the window is larger than the area, and PlaceByAnchor can shrink it.
    if (placed.size() != window.frameGeometry().size())
        PlaceByAnchor(window, placed.topLeft(), from);
    else
        window.move(placed.topLeft());
    return true;
}

void PlaceByAnchor(QWidget &window, const QPoint &wantedTopLeft, const QRect &anchor)
{
    const QList<QRect> areas = ScreenAreas();
    if (areas.isEmpty()) {
        window.move(wantedTopLeft);
        return;
    }
    const QRect frame = window.frameGeometry();
    const QSize margins = frame.size() - window.size();
    const QRect &area = AnchorArea(anchor, areas);
    // Must come before the resize, because Qt does not let a widget go below its minimum size.
    window.setMinimumSize(window.minimumSize().boundedTo(area.size() - margins));
    const QRect placed = FitBesideAnchor(QRect(wantedTopLeft, frame.size()), anchor, areas);
    if (placed.size() != frame.size())
        window.resize(placed.size() - margins);
    window.move(placed.topLeft());
}

} // namespace DLG_UI
