/*
 * Drawing is gathered in an off-screen image and reaches the target in one copy when the object is
 * destroyed, or earlier through a direct CopyToTarget call. The image holds device pixels while
 * callers work in logical coordinates. Mode, raster operation and transparent colour are read at
 * copy time, so they can be set until then.
 */
#include "controls/SimpleMemDC.h"

#include <QGuiApplication>
#include <QPaintDevice>

namespace COM_CONTROL {

namespace {

qreal RatioOf(const QPainter *target)
{
    if (target && target->device())
        return target->device()->devicePixelRatioF();
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

CSimpleMemDC::CSimpleMemDC(QPainter *pTarget, const QRect &rc)
    : m_pTarget(pTarget), m_rect(rc.normalized()), m_dRatio(RatioOf(pTarget)),
      m_bitmap(m_rect.size() * m_dRatio, QImage::Format_ARGB32_Premultiplied)
{
    // A fresh compatible bitmap is black until drawn on.
    m_bitmap.setDevicePixelRatio(m_dRatio);
    m_bitmap.fill(Qt::black);
    // The ratio must already be on the bitmap here, since the painter takes its logical scale from
    // it.
    m_dc.begin(&m_bitmap);
    m_dc.translate(-m_rect.topLeft());
}

CSimpleMemDC::~CSimpleMemDC()
{
    m_dc.end();
    if (!m_pTarget)
        return;
    QRect visible = m_rect;
    if (m_pTarget->hasClipping())
        visible &= m_pTarget->clipBoundingRect().toAlignedRect();
    // With the canvas at (10, 20) and the clip starting at (30, 20), the copy reads from canvas
    // point (20, 0).
    if (!visible.isEmpty())
        CopyToTarget(visible, visible.left() - m_rect.left(), visible.top() - m_rect.top());
}

// The canvas part in its own (unscaled) pixels, as a picture of logical size.
QImage CSimpleMemDC::Source(int xSrc, int ySrc, const QSize &size) const
{
    // At ratio 1.5, a 10 by 4 area from (20, 0) is read as 15 by 6 pixels from (30, 0).
    const QRect pixels(QPointF(xSrc * m_dRatio, ySrc * m_dRatio).toPoint(), size * m_dRatio);
    QImage part = m_bitmap.copy(pixels);
    part.setDevicePixelRatio(m_dRatio);
    return part;
}

BOOL CSimpleMemDC::CopyToTarget(const QRect &rc, int xSrc, int ySrc)
{
    if (m_nMode != MODE_COPY && m_nMode != MODE_TRANSPARENT)
        return TRUE;
    if (!m_pTarget || m_dwRop != SRCCOPY)
        return FALSE;
    QImage part = Source(xSrc, ySrc, rc.size());
    const QPainter::CompositionMode before = m_pTarget->compositionMode();
    if (m_nMode == MODE_COPY) {
        m_pTarget->setCompositionMode(QPainter::CompositionMode_Source);
    } else {
        const QRgb key = ColorFromRef(m_crTransparent).rgb();
        // Straight alpha lets colours be compared directly and a match be cleared to 0, fully
        // transparent; partly transparent pixels never match.
        part = part.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < part.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                if ((line[x] | 0xFF000000u) == key && qAlpha(line[x]) == 0xFF)
                    line[x] = 0;
            }
        }
        m_pTarget->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    m_pTarget->drawImage(rc.topLeft(), part);
    m_pTarget->setCompositionMode(before);
    return TRUE;
}

} // namespace COM_CONTROL
