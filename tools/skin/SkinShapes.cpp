/*
 * Provides the drawing helpers that the pictures have in common. The plate and the bubble mark
 * save and restore the painter, so callers keep their own pen, brush and transform. The mark is
 * drawn in fixed coordinates, and its bounds let a caller scale it into another rectangle.
 */
#include "SkinShapes.h"

#include "SkinPalette.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace skin {

namespace {

constexpr qreal kHairline = 1.0;

// The bubble mark: a rounded body, a tail to the lower left, three dots.
constexpr QRectF kBubble(8, 14, 58, 44);
constexpr qreal kBubbleRadius = 14;
constexpr QPointF kTail[] = {{20, 54}, {14, 70}, {36, 57}};
constexpr qreal kDotRadius = 4.2;
constexpr qreal kDotY = 36;
constexpr qreal kDotXs[] = {24, 37, 50};

} // namespace

void DrawPlate(QPainter &dc, const QRectF &rect, qreal radius, QRgb fill, QRgb edge)
{
    dc.save();
    dc.setBrush(qAlpha(fill) ? QBrush(Colour(fill)) : QBrush(Qt::NoBrush));
    dc.setPen(qAlpha(edge) ? QPen(Colour(edge), kHairline) : QPen(Qt::NoPen));
    // Half a pixel in, so the edge falls on whole pixels at 1x.
    const qreal inset = qAlpha(edge) ? kHairline / 2 : 0;
    dc.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    dc.restore();
}

QPen GlyphPen(QRgb colour, qreal width)
{
    return QPen(Colour(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void FillVertical(QPainter &dc, const QRectF &rect, QRgb top, QRgb bottom)
{
    // The gradient runs down the rectangle's own left side, so the full colour range fits whatever
    // height is passed.
    QLinearGradient wash(rect.topLeft(), rect.bottomLeft());
    wash.setColorAt(0, Colour(top));
    wash.setColorAt(1, Colour(bottom));
    dc.fillRect(rect, wash);
}

void DrawBubbleMark(QPainter &dc)
{
    QPainterPath bubble;
    bubble.addRoundedRect(kBubble, kBubbleRadius, kBubbleRadius);
    QPainterPath tail;
    tail.moveTo(kTail[0]);
    tail.lineTo(kTail[1]);
    tail.lineTo(kTail[2]);
    tail.closeSubpath();
    dc.save();
    dc.setPen(Qt::NoPen);
    dc.setBrush(Colour(kAccent));
    // Body and tail are merged into one path, so no antialiased seam shows where they overlap.
    dc.drawPath(bubble.united(tail));
    dc.setBrush(Colour(kOnColour));
    for (const qreal x : kDotXs)
        dc.drawEllipse(QPointF(x, kDotY), kDotRadius, kDotRadius);
    dc.restore();
}

QRectF BubbleMarkBounds()
{
    // The tail points give a rectangle of negative height, (14, 70) to (36, 57), so it is
    // normalised before the union. The result is x 8 to 66 and y 14 to 70. The first tail point
    // lies inside the bubble and adds nothing.
    return kBubble.united(QRectF(kTail[1], kTail[2]).normalized());
}

} // namespace skin
