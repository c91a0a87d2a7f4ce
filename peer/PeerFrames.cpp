/*
 * Cuts the client's byte stream into frames, turns their payloads into text, and wraps server
 * documents into frames for the way back. Received bytes gather in the reader's buffer, and the
 * first byte and the framing pick the header parser; a frame leaves the buffer only when it is
 * complete. Text payloads then go through DecodeClientText, which deciphers where the connection
 * calls for it and checks the result. In the other direction EncodeServerDocument chooses cipher,
 * compression and header digit before BuildServerFrame adds the header. ClassifyFirstPayloads
 * parses headers on its own, without consuming anything, to tell what kind of connection has
 * opened.
 */
#include "peer/PeerFrames.h"

#include "peer/PeerZip.h"

#include <QtEndian>

namespace {

constexpr int kLengthBytes = 4;
constexpr int kDigitHeaderBytes = 6;
// The client assembles raw frames in a 100,000-byte buffer.
constexpr int kMaxRawPayloadFramingZero = 99994;
// Each limit is the buffer less the header of its framing: 100,000 - 6 = 99,994 and 100,000 - 4 =
// 99,996.
constexpr int kMaxRawPayloadFramingOne = 99996;
// Bound on one client document; a longer length means a broken stream.
constexpr quint32 kMaxDocumentBytes = 8 * 1024 * 1024;
constexpr char kZipPrefix[] = "<ZIP>";
constexpr char kZipEntryName[] = "s.txt";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool IsRawPacket(const QByteArray &payload)
{
    return payload.startsWith("<JPG") || payload.startsWith("<GRA");
}

bool CPeerFrameReader::IsRaw(const QByteArray &payload) const
{
    // The relay's packet types replace the capture and drawing types rather than add to them, so
    // one reader never accepts both sets.
    if (m_bFilePackets)
        return payload.startsWith("<MDS>") || payload.startsWith("<MDQ>");
    return IsRawPacket(payload);
}

// Returns -1 so that a parser can fail in one statement. The text must not be empty: Feed takes a
// non-empty m_strError as the mark of a dead stream.
int CPeerFrameReader::Fail(const QString &why)
{
    m_strError = why;
    return -1;
}

bool CPeerFrameReader::Feed(const QByteArray &bytes, QList<CPeerFrame> &frames)
{
    // An error is final, because after a bad header the start of the next frame is unknown.
    if (!m_strError.isEmpty())
        return false;
    m_buffer.append(bytes);
    for (;;) {
        CPeerFrame frame;
        const int taken = TakeFrame(frame);
        // Frames completed before the broken one are already in the caller's list and stay there.
        if (taken < 0)
            return false;
        if (taken == 0)
            return true;
        frames.append(frame);
    }
}

int CPeerFrameReader::TakeFrame(CPeerFrame &frame)
{
    if (m_buffer.isEmpty())
        return 0;
    // A document's length is 32 x blocks in framing 0 (always enciphered), so
    // its first byte is never an ASCII digit; a raw frame's header always is.
    if (m_nFraming == 0 && IsDigit(m_buffer[0]))
        return TakeDigitHeaderFrame(frame);
    // In framing 0 the low length byte is a multiple of 32, such as 0x20, 0x40 or 0x60, which
    // misses the digits 0x30 to 0x39. In framing 1 even a first byte that looks like a digit
    // belongs to a length.
    return TakeLengthFrame(frame);
}

// The five digits hold the payload size plus one, then comes a '0': "000130" announces 13 - 1 = 12
// payload bytes, 18 bytes with the header.
int CPeerFrameReader::TakeDigitHeaderFrame(CPeerFrame &frame)
{
    if (m_buffer.size() < kDigitHeaderBytes)
        return 0;
    // Checked before the conversion, since toInt yields 0 for text that is not a number. The
    // message shows the bytes in hex because they may not be printable.
    for (int i = 0; i < 5; ++i) {
        if (!IsDigit(m_buffer[i]))
            return Fail(QStringLiteral("raw frame header \"%1\" is not five digits")
                            .arg(QString::fromLatin1(m_buffer.left(6).toHex())));
    }
    const int value = m_buffer.left(5).toInt();
    if (m_buffer[5] != '0')
        return Fail(
            QStringLiteral("raw frame header digit is '%1', the client always writes '0'").arg(QChar(m_buffer[5])));
    if (value < 1 || value - 1 > kMaxRawPayloadFramingZero)
        return Fail(QStringLiteral("raw frame length %1 out of range").arg(value - 1));
    const int length = value - 1;
    // Nothing has been removed yet, so the next Feed parses the same header again with more bytes
    // behind it.
    if (m_buffer.size() < kDigitHeaderBytes + length)
        return 0;
    frame.kind = CPeerFrame::Raw;
    frame.payload = m_buffer.mid(kDigitHeaderBytes, length);
    m_buffer.remove(0, kDigitHeaderBytes + length);
    if (!IsRaw(frame.payload))
        return Fail(QStringLiteral("raw frame is neither a capture nor a drawing packet"));
    return 1;
}

int CPeerFrameReader::TakeLengthFrame(CPeerFrame &frame)
{
    if (m_buffer.size() < kLengthBytes)
        return 0;
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
    // Tested before waiting for the payload, so a nonsense length fails at once instead of
    // buffering without end. It also keeps the 32-bit sum of header and length below from
    // wrapping.
    if (length > kMaxDocumentBytes)
        return Fail(QStringLiteral("frame length %1 exceeds %2").arg(length).arg(kMaxDocumentBytes));
    if (quint32(m_buffer.size()) < kLengthBytes + length)
        return 0;
    frame.payload = m_buffer.mid(kLengthBytes, qsizetype(length));
    m_buffer.remove(0, kLengthBytes + qsizetype(length));
    // Only the payload's opening characters tell the kinds apart here. A length of 0 gives an
    // empty Text frame, which DecodeClientText rejects.
    frame.kind = IsRaw(frame.payload) ? CPeerFrame::Raw : CPeerFrame::Text;
    if (frame.kind == CPeerFrame::Raw && m_nFraming == 0)
        return Fail(QStringLiteral("raw frame behind a four-byte length on a framing-0 connection"));
    // The tighter limit has to wait until the kind is known, because documents may run up to
    // kMaxDocumentBytes.
    if (frame.kind == CPeerFrame::Raw && int(length) > kMaxRawPayloadFramingOne)
        return Fail(QStringLiteral("raw frame of %1 bytes exceeds the client's buffer").arg(length));
    return 1;
}

bool DecodeClientText(const QByteArray &payload, int framing, bool tls, const CPeerCipher &cipher, QString &text,
                      QString &error)
{
    if (payload.isEmpty()) {
        error = QStringLiteral("empty document");
        return false;
    }
    QByteArray utf8 = payload;
    if (framing == 0 || !tls) {
        if (!cipher.Decipher(payload, utf8, error))
            return false;
    }
    // The round trip below would not catch this, since a zero byte is valid UTF-8.
    if (utf8.contains('\0')) {
        error = QStringLiteral("plain document holds a zero byte");
        return false;
    }
    QString decoded = QString::fromUtf8(utf8);
    // fromUtf8 puts replacement characters in place of malformed bytes, so encoding again gives
    // different bytes exactly when something was lost.
    if (decoded.toUtf8() != utf8) {
        error = QStringLiteral("document is not UTF-8");
        return false;
    }
    text = decoded;
    return true;
}

QByteArray BuildServerFrame(int framing, char digit, const QByteArray &payload)
{
    QByteArray frame;
    if (framing == 1) {
        frame.resize(kLengthBytes);
        qToLittleEndian<quint32>(quint32(payload.size()), frame.data());
    } else {
        // 99,998 + 1 = 99,999 is the last five-digit value; rightJustified does not shorten a
        // longer number, so the header would grow. An empty result is a clear failure, as a real
        // frame holds at least its header.
        if (payload.size() > kFramingZeroMaxPayload)
            return {};
        frame = QByteArray::number(payload.size() + 1).rightJustified(5, '0');
        frame.append(digit);
    }
    frame.append(payload);
    return frame;
}

QByteArray EncodeServerDocument(const QString &document, const CPeerSendRule &rule, const CPeerCipher &cipher,
                                QString &error)
{
    const QByteArray utf8 = document.toUtf8();
    // Framing 1 on TLS is the only connection whose texts go plain.
    const bool plainText = rule.tls && (rule.framing == 1 || !rule.digitOneOnTls);
    // Without TLS the text is enciphered in both framings. With TLS, framing 0 enciphers it only
    // while digitOneOnTls is set.
    const QByteArray text = plainText ? utf8 : cipher.Encipher(utf8);
    QByteArray payload;
    char digit = '0';
    if (rule.zip) {
        // The archive goes as it is; its entry follows the connection's text rule.
        const QByteArray entry = rule.tls ? utf8 : text;
        // On TLS the entry is plain UTF-8 even where an uncompressed document would be enciphered,
        // and the digit stays '0'.
        const QByteArray archive = BuildPeerZip(kZipEntryName, entry);
        if (archive.isEmpty()) {
            error = QStringLiteral("compression failed");
            return {};
        }
        payload = kZipPrefix + archive;
    } else {
        payload = text;
        // '1' marks text enciphered on framing 0 with TLS; enciphered text without TLS goes behind
        // '0'.
        digit = rule.framing == 0 && rule.tls && rule.digitOneOnTls ? '1' : '0';
    }
    const QByteArray frame = BuildServerFrame(rule.framing, digit, payload);
    if (frame.isEmpty())
        error = QStringLiteral("payload of %1 bytes exceeds the six-character header").arg(payload.size());
    return frame;
}

// Starts again from the first byte on each call, so the caller passes everything received so far
// and repeats the call with more bytes while the answer is kFirstPayloadsUnknown.
int ClassifyFirstPayloads(const QByteArray &bytes, int framing, bool tls, const CPeerCipher &cipher)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype header = kLengthBytes;
        qsizetype length = 0;
        if (framing == 0 && IsDigit(bytes[at])) {
            header = kDigitHeaderBytes;
            if (bytes.size() - at < header)
                return kFirstPayloadsUnknown;
            length = bytes.mid(at, 5).toInt() - 1;
        } else {
            if (bytes.size() - at < header)
                return kFirstPayloadsUnknown;
            length = qFromLittleEndian<quint32>(bytes.constData() + at);
        }
        // A digit header that converts to 0 gives length -1, which more bytes cannot mend, so it
        // counts as messenger; a payload that is merely short stays unknown.
        if (length < 0 || bytes.size() - at - header < length)
            return length < 0 ? kFirstPayloadsMessenger : kFirstPayloadsUnknown;
        const QByteArray payload = bytes.mid(at + header, length);
        at += header + length;
        if (payload.startsWith("<MDQ>") || payload.startsWith("<MDS>"))
            return kFirstPayloadsRelay;
        QString text;
        QString error;
        if (!DecodeClientText(payload, framing, tls, cipher, text, error))
            return kFirstPayloadsMessenger;
        // The start text says nothing about the kind of connection, so the next payload decides.
        if (text == u"START........")
            continue;
        return text == u"FILESTART...." ? kFirstPayloadsRelay : kFirstPayloadsMessenger;
    }
    return kFirstPayloadsUnknown;
}
