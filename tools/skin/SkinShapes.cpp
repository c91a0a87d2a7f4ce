#include "SkinShapes.h"

#include "SkinPalette.h"

#include <QLinearGradient>

namespace skin {

namespace {

constexpr qreal kHairline = 1.0;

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
    QLinearGradient wash(rect.topLeft(), rect.bottomLeft());
    wash.setColorAt(0, Colour(top));
    wash.setColorAt(1, Colour(bottom));
    dc.fillRect(rect, wash);
}

} // namespace skin
