// The header of a raw frame from the messenger connection: a capture chunk
// ("<JPG" + separator + room|sender|chunk index|) or a drawing stroke ("<GRA"
// + separator + room|sender|kind|point count|), then the payload.
#pragma once

#include <QByteArray>
#include <QString>

struct CRawFrame
{
    enum Kind { Dropped, Capture, Stroke };
    Kind kind = Dropped;
    QString roomKey;
    QString senderKey;
    int value1 = 0; // capture: chunk index; stroke: kind
    int value2 = 0; // stroke: point count
    QByteArray payload;
};

// Dropped when the tag is unknown, a field too long, a number field not a
// number, or the separators not within the frame's first bytes.
CRawFrame ReadRawFrame(const QByteArray &bytes);
