// A parent window for the strip and box tests: it takes messages and keeps
// every one with its wParam and lParam, and it helps compare painted pixels
// with skin pictures.
#pragma once

#include "platform/Message.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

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

} // namespace kctest
