// The pen colour a capture window draws with when the user has chosen none: a
// saturated colour that stands out on the picture under it and is told apart
// from the pens the others in the room draw with.
#pragma once

#include "controls/ColorRef.h"

#include <QImage>
#include <QList>
#include <QString>

namespace COM_CONTROL {

// Whether strokes of the colour are seen on the picture: it differs enough in
// lightness from nearly every pixel. A null picture stands for the blank view,
// which is white.
bool PenStandsOut(COLORREF colour, const QImage &picture);

// Whether strokes of the two colours would be taken for one pen's.
bool PensAlike(COLORREF a, COLORREF b);

// The pen for the user on the picture: a saturated colour (every component
// 1-255, as the stroke frame carries it) that hides on as little of the
// picture as any such colour does, far from the others' pens when the
// picture leaves room for that, and of the user's own hue where it can be,
// so that two users start with different pens.
COLORREF PickPenColour(const QImage &picture, const QList<COLORREF> &othersPens, const QString &userKey);

} // namespace COM_CONTROL
