/*
 * Turns payloads into framed bytes and reads headers and payload prefixes back, keeping no state
 * between calls. The two encoders empty the caller's buffer, write a header and append the
 * payload. The header readers take bare pointers and check no size, so a caller must hold a whole
 * header before calling them.
 */
#include "transport/FrameCodec.h"

#include <cstdio>
#include <cstring>

namespace COM_SOCKET {

namespace {

// Every frame is classified: a compare of the few bytes inline, where the
// library's view measured each prefix and compared it out of line.
template <size_t Size>
bool StartsWith(QByteArrayView payload, const char (&prefix)[Size])
{
    // Size counts the literal's closing zero: "<ZIP>" has Size 6 and compares 5 bytes. The size
    // test comes first, so memcmp never reads past a short payload.
    constexpr qsizetype kLength = qsizetype(Size) - 1;
    return payload.size() >= kLength && std::memcmp(payload.data(), prefix, size_t(kLength)) == 0;
}

} // namespace

FRAMEKIND ClassifyPayload(QByteArrayView payload)
{
    if (StartsWith(payload, ZIP_PREFIX))
        return FRAMEKIND_ZIP;
    if (StartsWith(payload, JPG_PREFIX) || StartsWith(payload, GRA_PREFIX))
        return FRAMEKIND_IMAGE;
    return FRAMEKIND_TEXT;
}

void AppendFrameLength(QByteArray &frame, quint32 nLength)
{
    for (int i = 0; i < FRAME_LENGTH_SIZE; ++i)
        frame.append(static_cast<char>((nLength >> (8 * i)) & 0xFF));
}

quint32 ReadFrameLength(const char *pBytes)
{
    quint32 nLength = 0;
    // Goes from the highest byte down. Without the unsigned cast a byte above 0x7F could turn
    // negative and fill the upper bits. Bytes 2C 01 00 00 give 300.
    for (int i = FRAME_LENGTH_SIZE - 1; i >= 0; --i)
        nLength = (nLength << 8) | static_cast<unsigned char>(pBytes[i]);
    return nLength;
}

int ParseSixCharHeader(const char *pHeader)
{
    int nValue = 0;
    for (int i = 0; i < FRAME_HEADER_DIGITS; ++i) {
        if (pHeader[i] < '0' || pHeader[i] > '9')
            return -1;
        nValue = nValue * 10 + (pHeader[i] - '0');
    }
    // "00013" gives 12, "00001" an empty payload, "00000" -1.
    return nValue >= 1 ? nValue - 1 : -1;
}

bool EncodeTextFrame(const QByteArray &utf8, bool bPlain, COM_ENCRYPTION::CAes &aes, QByteArray &frame)
{
    frame.clear();
    if (bPlain) {
        frame.reserve(FRAME_LENGTH_SIZE + utf8.size());
        AppendFrameLength(frame, static_cast<quint32>(utf8.size()));
        frame.append(utf8);
        return true;
    }
    QByteArray hex;
    // A refusal leaves the frame empty.
    if (!aes.Encrypt(utf8, hex))
        return false;
    frame.reserve(FRAME_LENGTH_SIZE + hex.size());
    // Counts the hex characters sent, not the UTF-8 bytes.
    AppendFrameLength(frame, static_cast<quint32>(hex.size()));
    frame.append(hex);
    return true;
}

bool EncodeRawFrame(int nFraming, const void *pData, int nLength, QByteArray &frame)
{
    frame.clear();
    const int nLimit = nFraming == FRAMING_SIXCHAR ? RAW_PAYLOAD_MAX_SIXCHAR : RAW_PAYLOAD_MAX_LENGTH;
    if (nLength < 0 || nLength > nLimit || (nLength > 0 && !pData))
        return false;
    if (nFraming == FRAMING_SIXCHAR) {
        char header[FRAME_HEADER_SIZE + 1];
        // The limit keeps the number at 99995 or below, so it fills exactly five digits and the
        // header stays six characters.
        std::snprintf(header, sizeof(header), "%05d%c", nLength + 1, FRAME_DIGIT_PLAIN);
        frame.reserve(FRAME_HEADER_SIZE + nLength);
        frame.append(header, FRAME_HEADER_SIZE);
    } else {
        frame.reserve(FRAME_LENGTH_SIZE + nLength);
        AppendFrameLength(frame, static_cast<quint32>(nLength));
    }
    frame.append(static_cast<const char *>(pData), nLength);
    return true;
}

} // namespace COM_SOCKET
