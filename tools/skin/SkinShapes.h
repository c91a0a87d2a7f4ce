// Shapes the skin pictures share: rounded plates, glyph strokes,
// vertical washes.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QRgb>

namespace skin {

// A rounded plate: fill and a 1-pixel edge inside the rectangle (alpha 0 skips either).
void DrawPlate(QPainter &dc, const QRectF &rect, qreal radius, QRgb fill, QRgb edge);

// A pen for glyph strokes: round caps and joins.
QPen GlyphPen(QRgb colour, qreal width);

// Fills the rectangle with a top-to-bottom gradient.
void FillVertical(QPainter &dc, const QRectF &rect, QRgb top, QRgb bottom);

// The product's mark, a speech bubble with three dots, in the logo's
// coordinates: it fills BubbleMarkBounds().
void DrawBubbleMark(QPainter &dc);
QRectF BubbleMarkBounds();

} // namespace skin
