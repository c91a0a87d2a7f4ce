// An off-screen drawing surface for a strip that is composed first and then
// copied in one go (the caption strip of the skinned dialog, owner-drawn lists).
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

class QPaintDevice;

namespace COM_CONTROL {

class CBitmapDC
{
public:
    // cx x cy logical pixels at the density of pDC (the screen's when null),
    // filled with the colour.
    CBitmapDC(int cx, int cy, const QPaintDevice *pDC, const QColor &fill);
    ~CBitmapDC();
    CBitmapDC(const CBitmapDC &) = delete;
    CBitmapDC &operator=(const CBitmapDC &) = delete;

    // The painter on the surface; open until the first copy.
    QPainter &DC();
    // Copies the whole surface to the target with its top-left corner at (x, y).
    void CopyTo(QPainter &target, int x, int y);

    const QImage &GetBitmap() const { return m_bitmap; }

private:
    QImage m_bitmap;
    QPainter m_dc;
};

} // namespace COM_CONTROL
