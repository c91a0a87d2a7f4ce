// Shared by the strip, box and list tests: a parent window that takes
// messages and keeps every one with its wParam and lParam, and helpers that
// compare painted pixels with skin pictures and colours.
#pragma once

#include "platform/Message.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <vector>

namespace kctest {

class CMessageRecorder : public QWidget, public platform::MessageTarget
{
public:
    struct CRecord
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const CRecord &) const = default;
    };

    CMessageRecorder() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        m_records.push_back({msg, wParam, lParam});
        return 0;
    }

    // The records of one message number, in order.
    std::vector<CRecord> Of(UINT msg) const
    {
        std::vector<CRecord> out;
        for (const CRecord &record : m_records)
            if (record.msg == msg)
                out.push_back(record);
        return out;
    }

    std::vector<CRecord> m_records;
};

// Runs the posted events so that queued messages arrive.
inline void DeliverPosted()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// `picture` stretched into `size` over a plain colour: what a control draws
// there when it paints the picture on that colour.
inline QImage Composed(QRgb under, const QImage &picture, const QSize &size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgba(under));
    QPainter dc(&out);
    dc.drawImage(QRect(QPoint(0, 0), size), picture);
    dc.end();
    return out.convertToFormat(QImage::Format_RGB32);
}

// The part of a grab as opaque pixels, for comparing with Composed().
inline QImage Region(const QImage &grab, const QRect &rect)
{
    return grab.copy(rect).convertToFormat(QImage::Format_RGB32);
}

// Whether a pixel is within `tolerance` of the colour in every channel
// (text edges blend with what lies under them).
inline bool IsNear(const QColor &c, QRgb colour, int tolerance)
{
    const QColor want = QColor::fromRgba(colour);
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
           && std::abs(c.blue() - want.blue()) <= tolerance;
}

// The bounding box and the number of such pixels in an area.
inline QRect NearBox(const QImage &image, const QRect &area, QRgb colour, int tolerance)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsNear(image.pixelColor(x, y), colour, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}
inline int CountNear(const QImage &image, const QRect &area, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += IsNear(image.pixelColor(x, y), colour, tolerance);
    return count;
}

} // namespace kctest
