// The bytes of the messenger connection's frames: the two framings' headers, the
// text rule (which payloads travel enciphered) and the kinds of payload. Pure byte
// rules, no socket, so the connection and its tests share one definition.
#pragma once

#include "core/Aes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace COM_SOCKET {

// Framings of a connection (m_nFraming).
constexpr int FRAMING_SIXCHAR = 0; // "%05d" of length + 1, a cipher digit, the payload
constexpr int FRAMING_LENGTH = 1;  // four-byte little-endian length, the payload

constexpr int FRAME_LENGTH_SIZE = 4;
constexpr int FRAME_HEADER_SIZE = 6;
constexpr int FRAME_HEADER_DIGITS = 5;
// The six-character header counts the payload plus one, from 1 to this.
constexpr int FRAME_HEADER_MAX = 99999;
// The largest four-byte length accepted from the peer; a larger one ends the connection.
constexpr quint32 FRAME_LENGTH_MAX = 64u * 1024u * 1024u;
// Payloads shorter than this carry nothing and are dropped.
constexpr int FRAME_MIN_PAYLOAD = 5;
// Raw payloads the client sends fit a 100,000-byte frame with their header.
constexpr int RAW_PAYLOAD_MAX_SIXCHAR = 99994;
constexpr int RAW_PAYLOAD_MAX_LENGTH = 99996;
// Header digits: the payload is enciphered, or not.
constexpr char FRAME_DIGIT_ENCIPHERED = '1';
constexpr char FRAME_DIGIT_PLAIN = '0';
// Raw frames keep at most this many first bytes as their text.
constexpr int RAW_TEXT_MAX = 10;

// The text a TLS connection sends once its handshake is done.
inline constexpr char TLS_START_TEXT[] = "START........";
// The entry of a compressed document, compared without regard to case.
inline constexpr char ZIP_ENTRY_NAME[] = "s.txt";

enum FRAMEKIND {
    FRAMEKIND_TEXT,  // a document (or the TLS start text) under the text rule
    FRAMEKIND_IMAGE, // "<JPG" capture chunk or "<GRA" stroke, never enciphered
    FRAMEKIND_ZIP,   // "<ZIP>" and a zip archive holding the document
};

inline constexpr char ZIP_PREFIX[] = "<ZIP>";
inline constexpr char JPG_PREFIX[] = "<JPG";
inline constexpr char GRA_PREFIX[] = "<GRA";

// Text payloads travel plain only on a TLS connection in the four-byte framing.
inline bool IsPlainTextRule(int nFraming, bool bUseSsl)
{
    return nFraming == FRAMING_LENGTH && bUseSsl;
}

// The kind of a received payload by its first bytes.
FRAMEKIND ClassifyPayload(QByteArrayView payload);

// The four-byte little-endian length.
void AppendFrameLength(QByteArray &frame, quint32 nLength);
quint32 ReadFrameLength(const char *pBytes);

// A six-character header's payload length (the number minus one); -1 when its
// first five characters are not a decimal number from 1 to 99999.
int ParseSixCharHeader(const char *pHeader);

// A text frame: the four-byte length, then the UTF-8 bytes, or their enciphered
// upper-case hex form unless bPlain. False when the cipher refused.
bool EncodeTextFrame(const QByteArray &utf8, bool bPlain, COM_ENCRYPTION::CAes &aes, QByteArray &frame);

// A raw frame with the header of the framing; false when the payload is longer
// than the framing's limit.
bool EncodeRawFrame(int nFraming, const void *pData, int nLength, QByteArray &frame);

} // namespace COM_SOCKET
