/*
 * Draws the icon in 64-unit coordinates that the painter scales to the requested pixel size, and
 * saves it as a PNG.
 */
#include "AppIcon.h"

#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <cstdio>

namespace skin {

namespace {

// Drawn on a 64-unit square and scaled to the size asked for.
constexpr qreal kUnits = 64;
constexpr QRectF kPlate(2, 2, 60, 60);
constexpr qreal kPlateRadius = 13;
constexpr qreal kMarkSpan = 44; // the mark's larger side on the plate

} // namespace

QImage RenderAppIcon(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter dc(&image);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.scale(pixels / kUnits, pixels / kUnits);
    DrawPlate(dc, kPlate, kPlateRadius, kStripBottom, kPlateEdge);
    const QRectF bounds = BubbleMarkBounds();
    const qreal scale = kMarkSpan / qMax(bounds.width(), bounds.height());
    // Painter transforms reach a point in reverse order: the mark's centre goes to the origin, its
    // larger side is scaled to 44 units, then it lands at (32, 32).
    dc.translate(kUnits / 2, kUnits / 2);
    dc.scale(scale, scale);
    dc.translate(-bounds.center());
    DrawBubbleMark(dc);
    dc.end();
    return image;
}

bool WriteAppIcon(const QString &file, int pixels)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The size test comes first, so zero or a negative size never reaches the drawing.
    if (pixels <= 0 || !RenderAppIcon(pixels).save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace skin
