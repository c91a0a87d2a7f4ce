#include "shell/RawFrame.h"

#include <QList>

#include <algorithm>

namespace {

constexpr int kRawTagBytes = 4;           // "<JPG" / "<GRA"
constexpr int kRawHeaderSkip = 5;         // the tag and one separator byte
constexpr int kRawKeyLimit = 99;          // longest room or sender key of a raw frame
constexpr int kRawNumberDigits = 9;       // longest number field of a raw frame
constexpr int kRawSeparatorWindow = 1000; // separators must lie within these bytes
constexpr int kCaptureFields = 3;
constexpr int kStrokeFields = 4;

// Splits the header into count fields and the payload after them.
bool SplitRawHeader(const QByteArray &bytes, int fields, QList<QByteArray> &out, QByteArray &payload)
{
    if (bytes.size() <= kRawHeaderSkip)
        return false;
    qsizetype from = kRawHeaderSkip;
    for (int i = 0; i < fields; ++i) {
        const qsizetype bar = bytes.indexOf('|', from);
        if (bar < 0 || bar >= kRawSeparatorWindow || bar - from > kRawKeyLimit)
            return false;
        out.append(bytes.mid(from, bar - from));
        from = bar + 1;
    }
    payload = bytes.mid(from);
    return true;
}

bool IsNumberField(const QByteArray &field)
{
    if (field.isEmpty() || field.size() > kRawNumberDigits)
        return false;
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A capture frame's chunk index: a number, or -1 for the picture's end marker.
bool IsIndexField(const QByteArray &field)
{
    return field == "-1" || IsNumberField(field);
}

} // namespace

CRawFrame ReadRawFrame(const QByteArray &bytes)
{
    CRawFrame frame;
    const QByteArray head = bytes.left(kRawTagBytes);
    QList<QByteArray> f;
    QByteArray payload;
    if (head == "<JPG" && SplitRawHeader(bytes, kCaptureFields, f, payload) && IsIndexField(f[2])) {
        frame.kind = CRawFrame::Capture;
        frame.value1 = f[2].toInt();
    } else if (head == "<GRA" && SplitRawHeader(bytes, kStrokeFields, f, payload) && IsNumberField(f[2])
               && IsNumberField(f[3])) {
        frame.kind = CRawFrame::Stroke;
        frame.value1 = f[2].toInt();
        frame.value2 = f[3].toInt();
    } else {
        return frame;
    }
    frame.roomKey = QString::fromUtf8(f[0]);
    frame.senderKey = QString::fromUtf8(f[1]);
    frame.payload = payload;
    return frame;
}
