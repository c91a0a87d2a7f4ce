/*
 * Turns strokes of the shared picture into byte frames for the room and reads received stroke
 * bodies back. Building measures the header first, since its length sets how many points fit, then
 * cuts the stroke into frames that each repeat the header and the colour. ReadStrokeBody expects
 * the text header already taken off and its count passed in.
 */
#include "media/StrokeFrame.h"

#include <QtEndian>

namespace COM_CONTROL {

namespace {

constexpr int kColourBytes = 6; // red, green, blue as 16-bit each
constexpr int kPointBytes = 8;  // x, y as 32-bit each

QByteArray Header(const QString &roomKey, const QString &userKey, int kind, int count)
{
    return "<GRA>" + roomKey.toLatin1() + '|' + userKey.toLatin1() + '|' + QByteArray::number(kind) + '|'
           + QByteArray::number(count) + '|';
}

void Append16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Append32(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray StrokeFrame(const QByteArray &header, const PLIST &stroke, int first, int count)
{
    QByteArray frame = header;
    frame.reserve(header.size() + kColourBytes + kPointBytes * count);
    Append16(frame, stroke.red);
    Append16(frame, stroke.green);
    Append16(frame, stroke.blue);
    for (int i = first; i < first + count; ++i) {
        Append32(frame, stroke.points[i].x());
        Append32(frame, stroke.points[i].y());
    }
    return frame;
}

} // namespace

QList<QByteArray> BuildStrokeFrames(const QString &roomKey, const QString &userKey, const PLIST &stroke)
{
    QList<QByteArray> frames;
    const int total = int(stroke.points.size());
    // The header's count field is at most as long as the whole count.
    const int headerBytes = int(Header(roomKey, userKey, 1, total).size());
    // With a 17-byte header, (50000 - 17 - 6) / 8 gives 6247 points a frame.
    const int perFrame = (kMaxStrokeFrameBytes - headerBytes - kColourBytes) / kPointBytes;
    // With one point a frame, first would not advance below and the loop would not end.
    if (perFrame < 2 || total == 0)
        return frames;
    int first = 0;
    // For 5 points at 3 a frame: points 0-2, then 2-4, and first is 4, which ends the loop. A
    // single point still goes out as one frame.
    do {
        const int count = std::min(perFrame, total - first);
        frames << StrokeFrame(Header(roomKey, userKey, 1, count), stroke, first, count);
        // The next part starts at this part's last point.
        first += count - 1;
    } while (first + 1 < total);
    return frames;
}

QByteArray BuildClearFrame(const QString &roomKey, const QString &userKey)
{
    return Header(roomKey, userKey, 0, 0);
}

bool ReadStrokeBody(const QByteArray &body, int count, PLIST &stroke)
{
    // Dividing the bytes at hand, instead of multiplying count, cannot overflow: 22 bytes hold at
    // most 2 points. A refused body leaves stroke untouched, and surplus bytes are ignored.
    if (body.size() < kColourBytes || count < 0 || count > (body.size() - kColourBytes) / kPointBytes)
        return false;
    const char *p = body.constData();
    stroke.red = qFromLittleEndian<quint16>(p);
    stroke.green = qFromLittleEndian<quint16>(p + 2);
    stroke.blue = qFromLittleEndian<quint16>(p + 4);
    stroke.points.clear();
    stroke.points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char *point = p + kColourBytes + kPointBytes * i;
        stroke.points.append(QPoint(qFromLittleEndian<qint32>(point), qFromLittleEndian<qint32>(point + 4)));
    }
    return true;
}

} // namespace COM_CONTROL
