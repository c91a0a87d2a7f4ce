/*
 * Composes a strip off screen at the device's density and copies it out whole. The painter opens
 * in the constructor and closes at the first CopyTo, so drawing through DC() has to come before
 * that copy.
 */
#include "controls/BitmapDC.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QtMath>

#include <algorithm>

namespace COM_CONTROL {

namespace {

qreal DensityOf(const QPaintDevice *pDC)
{
    if (pDC)
        return pDC->devicePixelRatioF();
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

CBitmapDC::CBitmapDC(int cx, int cy, const QPaintDevice *pDC, const QColor &fill)
{
    const qreal density = DensityOf(pDC);
    // Rounded up so that a fraction of a pixel still gets one: 101 units at density 1.5 take 152
    // pixels.
    const QSize pixels(qCeil(std::max(cx, 0) * density), qCeil(std::max(cy, 0) * density));
    m_bitmap = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_bitmap.setDevicePixelRatio(density);
    m_bitmap.fill(fill);
    if (!m_bitmap.isNull())
        m_dc.begin(&m_bitmap);
}

CBitmapDC::~CBitmapDC()
{
    if (m_dc.isActive())
        m_dc.end();
}

QPainter &CBitmapDC::DC()
{
    return m_dc;
}

void CBitmapDC::CopyTo(QPainter &target, int x, int y)
{
    if (m_dc.isActive())
        m_dc.end();
    if (m_bitmap.isNull())
        return;
    const QPainter::CompositionMode mode = target.compositionMode();
    // Source mode replaces the target's pixels, alpha included, instead of blending over them.
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(QPoint(x, y), m_bitmap);
    target.setCompositionMode(mode);
}

} // namespace COM_CONTROL
