// The stroke frame that carries one freehand stroke, or the clearing of all
// strokes, of a room's shared capture picture: "<GRA>room|user|kind|n|",
// then for a stroke the pen colour as three 16-bit and the n points as two
// 32-bit little-endian values each.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVector>

namespace COM_CONTROL {

// One stroke: its points in picture pixels and its pen colour (0-255 each).
struct PLIST
{
    QVector<QPoint> points;
    quint16 red = 0;
    quint16 green = 0;
    quint16 blue = 0;
};

// A stroke frame is at most this long.
inline constexpr int kMaxStrokeFrameBytes = 50000;

// The frames of one stroke. A stroke too long for one frame goes as several
// strokes, each beginning at the point where the previous one ended, so that
// the line drawn is the same.
QList<QByteArray> BuildStrokeFrames(const QString &roomKey, const QString &userKey, const PLIST &stroke);
// The frame that clears all strokes: the header with kind 0 and count 0.
QByteArray BuildClearFrame(const QString &roomKey, const QString &userKey);
// Reads a received stroke body (colour, then count points) into stroke;
// false when the body is shorter than it says or the count is out of range.
bool ReadStrokeBody(const QByteArray &body, int count, PLIST &stroke);

} // namespace COM_CONTROL
