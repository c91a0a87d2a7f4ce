/*
 * Builds and parses relay packets as flat byte strings. The builders put the same fixed-width
 * header first, so the parsers find their fields at constant positions. Numbers travel as decimal
 * text, and malformed input is reported by return value, without exceptions.
 */
#include "media/FileTransferPacket.h"

#include <charconv>

namespace COM_CONTROL {

namespace {

// Two decimal digits give the length of the offset text.
constexpr int kOffsetLengthDigits = 2;
// "%I64u" of a 64-bit value has at most this many digits.
constexpr int kMaxOffsetDigits = 20;

QByteArray Header(const char *tag, const QByteArray &key)
{
    // Padding or cutting the key to 16 bytes keeps the header at 21 bytes, which the readers rely
    // on.
    QByteArray packet(tag, FILEPACKET_TAG_SIZE);
    packet += FilePacketKey(key);
    return packet;
}

} // namespace

EFilePacket FilePacketKind(QByteArrayView packet)
{
    // The minimum keeps first() within a packet shorter than a tag; such a packet matches none and
    // becomes Other.
    const QByteArrayView tag = packet.first(std::min<qsizetype>(packet.size(), FILEPACKET_TAG_SIZE));
    if (tag == FILEPACKET_MDS)
        return EFilePacket::Request;
    if (tag == FILEPACKET_MDQ)
        return EFilePacket::Data;
    if (tag == FILEPACKET_MDE)
        return EFilePacket::Code;
    return EFilePacket::Other;
}

QByteArray FilePacketKey(const QByteArray &key)
{
    return key.left(FILEPACKET_KEY_SIZE).leftJustified(FILEPACKET_KEY_SIZE, ' ');
}

QByteArray OffsetText(quint64 value)
{
    // For example, 61440 has five digits and gives "0561440"; 0 gives "010".
    const QByteArray digits = QByteArray::number(value);
    return QByteArray::number(digits.size()).rightJustified(kOffsetLengthDigits, '0') + digits;
}

QByteArray BuildRequest(const QByteArray &key, quint64 length)
{
    return Header(FILEPACKET_MDS, key) + OffsetText(length);
}

QByteArray BuildSendBlock(const QByteArray &key, quint64 offset, QByteArrayView block)
{
    QByteArray packet = Header(FILEPACKET_MDQ, key) + OffsetText(offset);
    packet.append(block);
    return packet;
}

QByteArray BuildForwardBlock(const QByteArray &key, QByteArrayView data)
{
    // No offset text is written here, so ReadOffsetText must not be used on this form: it would
    // take file bytes for digits.
    QByteArray packet = Header(FILEPACKET_MDQ, key);
    packet.append(data);
    return packet;
}

QByteArray BuildCode(const QByteArray &key, int code)
{
    const QByteArray text = code < 0 ? QByteArray::number(code) : QByteArray::number(code).rightJustified(2, '0');
    return Header(FILEPACKET_MDE, key) + text.left(FILEPACKET_CODE_SIZE);
}

int ReadCode(QByteArrayView packet)
{
    // A result of 0 is ambiguous: it also stands for a code of "00".
    if (packet.size() < FILEPACKET_HEADER_SIZE + FILEPACKET_CODE_SIZE)
        return 0;
    const char *begin = packet.data() + FILEPACKET_HEADER_SIZE;
    int code = 0;
    const auto result = std::from_chars(begin, begin + FILEPACKET_CODE_SIZE, code);
    return result.ec == std::errc() ? code : 0;
}

bool ReadOffsetText(QByteArrayView packet, quint64 &value, int &textEnd)
{
    constexpr int lengthAt = FILEPACKET_HEADER_SIZE;
    if (packet.size() < lengthAt + kOffsetLengthDigits)
        return false;
    int digits = 0;
    const char *p = packet.data() + lengthAt;
    if (std::from_chars(p, p + kOffsetLengthDigits, digits).ec != std::errc() || digits < 1
        || digits > kMaxOffsetDigits)
        return false;
    const int textAt = lengthAt + kOffsetLengthDigits;
    if (packet.size() < textAt + digits)
        return false;
    const char *text = packet.data() + textAt;
    const auto result = std::from_chars(text, text + digits, value);
    // Stopping early is refused too: "0512a45" parses 12 but leaves characters over. As value may
    // already be overwritten then, use it only after true.
    if (result.ec != std::errc() || result.ptr != text + digits)
        return false;
    // With "0561440" this is 21 + 2 + 5 = 28, where a sender's block begins.
    textEnd = textAt + digits;
    return true;
}

} // namespace COM_CONTROL
