// Where a window that places itself by another one (its anchor: a chat
// window, an owner, a button, the pointer) goes: whole on the screen the
// anchor is on, on the anchor's other side when the wanted side has no room.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace DLG_UI {

// The available area that holds most of the anchor; an anchor on no screen at
// all takes the area nearest to its centre. The areas are not empty.
const QRect &AnchorArea(const QRect &anchor, const QList<QRect> &areas);

// The wanted frame on the anchor's screen: a frame that passes the area's edge
// on its side of the anchor goes to the anchor's other side when it fits
// there, else to the side with more room; then it is made no larger than the
// area and moved into it. With no area the wanted frame is returned as is.
QRect FitBesideAnchor(const QRect &wanted, const QRect &anchor, const QList<QRect> &areas);

// The frame of a new window of a kind: `step` right and down of the last one
// of the kind opened; past the area's edge it starts again at that edge, so
// that a row of windows never piles up in a corner; then fitted.
QRect CascadeFrom(const QRect &last, const QSize &size, const QPoint &step, const QList<QRect> &areas);

// Places a new top-level window of a kind a cascade step off the last one of
// `opened` (in the order they opened) that the user can see or bring back
// (shown or minimised), so that two opened together never hide each other;
// false, and the window left where it is, when there is none.
bool CascadeFromLast(QWidget &window, const QList<const QWidget *> &opened);

// Moves the top-level window so that its frame stands where wanted (the
// frame's top-left corner), fitted beside the anchor on the anchor's screen;
// a window larger than that screen's area is made smaller, its minimum size
// lowered where need be.
void PlaceByAnchor(QWidget &window, const QPoint &wantedTopLeft, const QRect &anchor);

} // namespace DLG_UI
