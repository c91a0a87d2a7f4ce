// The pen colour a capture window draws with when the user has chosen none:
// one of the colour chooser's colours that stands out on the picture under it.
#pragma once

#include "controls/ColorRef.h"

#include <QImage>
#include <QList>

namespace COM_CONTROL {

// Whether strokes of the colour are seen on the picture: it differs enough in
// lightness from nearly every pixel. A null picture stands for the blank view,
// which is white.
bool PenStandsOut(COLORREF colour, const QImage &picture);

// The chooser's colours, in its order, that stand out on the picture; when
// none does, those that come nearest to it. Never empty.
QList<COLORREF> PenColoursFor(const QImage &picture);

} // namespace COM_CONTROL
