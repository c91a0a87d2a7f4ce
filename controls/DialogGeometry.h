// The numbers of the skinned dialog's frame: where its caption buttons stand,
// how far the client area sits inside the frame, and which edge a press near
// the border resizes.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <Qt>

class QWidget;

namespace DLG_UI {

// Caption button `index` (0 = first in the list) for a window whose right
// edge lies at `right` in client coordinates: left = right - 25 * (index + 1),
// 18 wide, rows 3 to 21. The same numbers place it in the caption strip.
QRect CaptionButtonRect(int index, int right);

// left < x < right and top < y < bottom, in the system's edge-exclusive sense.
bool StrictlyInside(const QRect &rect, const QPoint &point);

// Distance of the client area from the window's edges for a border width
// and caption height.
QMargins ClientMarginsFor(int borderWidth, int captionHeight);

// The edge a press at `point` resizes, both in client coordinates; tested in
// the order bottom-right, bottom-left, right, left, bottom, each "within 4
// pixels on the inner side" of the client rectangle. No top edge. Empty when
// the point is near no edge.
Qt::Edges ResizeEdgeAt(const QRect &client, const QPoint &point);

// The cursor shown over an edge; Qt::ArrowCursor for none.
Qt::CursorShape CursorForEdges(Qt::Edges edges);

// The frame moved, not resized, onto the area that holds most of the owner
// (of the screens' available areas given); a frame larger than that area
// keeps its top-left corner in it. With no area the frame is returned as is.
QRect KeepOnOwnersScreen(const QRect &frame, const QRect &owner, const QList<QRect> &areas);
// The frame centred over the owner, then kept on the owner's screen.
QRect CentredOnOwner(const QRect &frame, const QRect &owner, const QList<QRect> &areas);
// The frame placed beside the owner, `drop` pixels below its top: left of it
// when the owner's screen has room there, else right of it when there is room
// there, else on the side with more room; then kept on the owner's screen.
QRect BesideOwner(const QSize &frame, const QRect &owner, int drop, const QList<QRect> &areas);
// The frame made no larger than the area and moved into it.
QRect FitIntoArea(const QRect &frame, const QRect &area);
// The available areas of the desktop's screens.
QList<QRect> ScreenAreas();
// The top-level window's frame fitted into the available area of the screen
// that holds most of it: its minimum size lowered where the area is smaller,
// then its size and place.
void FitOnScreen(QWidget &window);

} // namespace DLG_UI
