/*
 * Packs and unpacks the length-prefixed message between instances, the reader judging the
 * announced length before it waits for a body.
 */
#include "shell/InstanceFrame.h"

QByteArray BuildInstanceFrame(char kind, const QString &text)
{
    const QByteArray body = QByteArray(1, kind) + text.toUtf8();
    QByteArray out(kInstanceLengthBytes, '\0');
    const quint32 n = quint32(body.size());
    for (int i = 0; i < kInstanceLengthBytes; ++i)
        out[i] = char((n >> (8 * (kInstanceLengthBytes - 1 - i))) & 0xFF);
    return out + body;
}

EInstanceFrame ReadInstanceFrame(const QByteArray &bytes, char &kind, QString &text, qsizetype &consumed)
{
    if (bytes.size() < kInstanceLengthBytes)
        return EInstanceFrame::Incomplete;
    quint32 n = 0;
    for (int i = 0; i < kInstanceLengthBytes; ++i)
        n = (n << 8) | quint8(bytes[i]);
    // Checked before the wait for more bytes, so an oversized length ends at once instead of
    // keeping the caller collecting.
    if (n == 0 || n > kMaxInstanceMessageBytes)
        return EInstanceFrame::Malformed;
    if (bytes.size() < kInstanceLengthBytes + qsizetype(n))
        return EInstanceFrame::Incomplete;
    // n is at least 1 here; n = 1 gives an empty text.
    kind = bytes.at(kInstanceLengthBytes);
    text = QString::fromUtf8(bytes.mid(kInstanceLengthBytes + 1, n - 1));
    consumed = kInstanceLengthBytes + qsizetype(n);
    return EInstanceFrame::Complete;
}
