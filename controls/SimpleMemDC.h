// The off-screen canvas of the tree and list painters: drawing in the
// target's coordinates lands in a bitmap of the rectangle, which is copied
// to the target in one step (opaque, or with one colour see-through).
#pragma once

#include "controls/ColorRef.h"

#include <QImage>
#include <QPainter>
#include <QRect>

namespace COM_CONTROL {

inline constexpr DWORD SRCCOPY = 0x00CC0020; // the one raster operation of the copy

class CSimpleMemDC
{
public:
    enum { MODE_COPY = 1, MODE_TRANSPARENT = 2 };

    // A canvas for rc of the target (at the target's density; the screen's
    // when pTarget is null). Drawing on DC() uses the target's coordinates.
    CSimpleMemDC(QPainter *pTarget, const QRect &rc);
    // Copies the part of the canvas inside the target's clip to the target.
    virtual ~CSimpleMemDC();
    CSimpleMemDC(const CSimpleMemDC &) = delete;
    CSimpleMemDC &operator=(const CSimpleMemDC &) = delete;

    QPainter &DC() { return m_dc; }
    const QImage &GetBitmap() const { return m_bitmap; }

    // Copies rc's size from the canvas point (xSrc, ySrc) to rc's top-left in
    // the target, by mode: MODE_COPY opaque with the raster operation,
    // MODE_TRANSPARENT leaving m_crTransparent out; other modes copy nothing
    // and succeed. FALSE without a target or for a raster operation other
    // than SRCCOPY.
    BOOL CopyToTarget(const QRect &rc, int xSrc, int ySrc);

    DWORD m_dwRop = SRCCOPY;
    int m_nMode = MODE_COPY;
    COLORREF m_crTransparent = 0;

private:
    QImage Source(int xSrc, int ySrc, const QSize &size) const;

    QPainter *m_pTarget;
    QRect m_rect;
    qreal m_dRatio;
    QImage m_bitmap;
    QPainter m_dc;
};

} // namespace COM_CONTROL
