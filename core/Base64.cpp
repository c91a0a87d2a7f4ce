/*
 * Turns bytes into Base64 text with lines ended by CR LF, and such text back into bytes. Both
 * encoders run through one routine and differ only in line length. The decoder collects six bits
 * per character through a table built from the same alphabet, so line breaks may fall anywhere,
 * even inside a group. Encoding keeps no state, while a CBase64 object carries its error flag from
 * one Decode to the next.
 */
#include "core/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr char kLineEnd[] = "\r\n";
// Characters of whole groups per line of each codec.
constexpr int kBase64LineLength = 76;
constexpr int kCodingLineLength = 72;
constexpr int kCharsPerGroup = 4;
constexpr int kBytesPerGroup = 3;

// Character -> its 6-bit value, -1 outside the alphabet.
constexpr auto kValues = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[size_t(static_cast<unsigned char>(kAlphabet[i]))] = static_cast<signed char>(i);
    return table;
}();

// Both encoders: whole groups with a line break after every lineLength of
// their characters, then the padded last group, which never counts.
QByteArray EncodeLines(const QByteArray &data, int lineLength)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype wholeGroups = data.size() / kBytesPerGroup;
    QByteArray out;
    // Two characters per full line and four per group, a padded one included: 58 bytes make 19
    // whole groups, so at 76 a line this reserves 2 + 80 = 82, the exact length.
    out.reserve(wholeGroups * kCharsPerGroup / lineLength * 2 + (wholeGroups + 1) * kCharsPerGroup);
    int lineUsed = 0;
    for (qsizetype g = 0; g < wholeGroups; ++g, in += kBytesPerGroup) {
        const unsigned int bits = (in[0] << 16) | (in[1] << 8) | in[2];
        const char group[kCharsPerGroup] = {kAlphabet[bits >> 18], kAlphabet[(bits >> 12) & 63],
                                            kAlphabet[(bits >> 6) & 63], kAlphabet[bits & 63]};
        out.append(group, kCharsPerGroup);
        lineUsed += kCharsPerGroup;
        // Both line lengths are multiples of four, so a line ends exactly at its length; any other
        // value would let it run over.
        if (lineUsed >= lineLength) {
            out.append(kLineEnd);
            lineUsed = 0;
        }
    }
    const qsizetype rest = data.size() - wholeGroups * kBytesPerGroup;
    if (rest > 0) {
        const unsigned int bits = (in[0] << 16) | (rest > 1 ? in[1] << 8 : 0);
        out.append(kAlphabet[bits >> 18]);
        out.append(kAlphabet[(bits >> 12) & 63]);
        out.append(rest > 1 ? kAlphabet[(bits >> 6) & 63] : kPad);
        out.append(kPad);
    }
    return out;
}

} // namespace

QByteArray CBase64::Encode(const QByteArray &data)
{
    return EncodeLines(data, kBase64LineLength);
}

QByteArray CBase64::Decode(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() / kCharsPerGroup * kBytesPerGroup + kBytesPerGroup);
    unsigned int bits = 0;
    int held = 0;
    for (const char c : text) {
        if (c == kPad)
            break;
        // Where char is signed, bytes from 0x80 up would index below the table without the cast.
        const int value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) {
            if (c != '\r' && c != '\n')
                m_nError = 1;
            continue;
        }
        bits = (bits << 6) | unsigned(value);
        if (++held == kCharsPerGroup) {
            out.append(char(bits >> 16));
            out.append(char(bits >> 8));
            out.append(char(bits));
            bits = 0;
            held = 0;
        }
    }
    // Two characters give one byte, three give two; the missing ones count as zero.
    if (held >= 2) {
        // Moves the held bits to where a full group has them: "QQ" holds 16 * 64 + 16 = 1040, and
        // shifted by 12 that is 0x410000, whose top byte is "A".
        bits <<= 6 * (kCharsPerGroup - held);
        out.append(char(bits >> 16));
        if (held == 3)
            out.append(char(bits >> 8));
    }
    return out;
}

CBase64Coding::~CBase64Coding() = default;

int CBase64Coding::Encode(const QByteArray &data, QByteArray &out)
{
    out = EncodeLines(data, kCodingLineLength);
    return 1;
}
