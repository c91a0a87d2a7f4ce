/*
 * Encodes frames as GIF bytes in two passes. The first turns every pixel into an index into one
 * palette shared by all frames, and gives up with an empty result if sizes differ or the palette
 * overflows. Only then can output begin, because the colour table stands before the frames. The
 * second pass sends each frame's indices through Compress, which packs its codes with CBitWriter,
 * and SubBlocks, which cuts the result into GIF's length-prefixed pieces.
 */
#include "GifWriter.h"

#include <QHash>
#include <QVector>

namespace skin {

namespace {

constexpr int kMaxColours = 256;
constexpr int kMaxCodeBits = 12; // LZW codes never grow past this
constexpr int kCodeLimit = 1 << kMaxCodeBits;
constexpr int kSubBlock = 255;               // data sub-blocks carry at most this
constexpr char kLoopBlock[] = "NETSCAPE2.0"; // the application block that makes it loop
constexpr int kDoNotDispose = 1;             // each frame stays under the next

// Low byte first: 300 is 0x012C and goes out as 2C 01. Bits above the sixteenth are dropped.
void PutWord(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Codes packed least significant bit first, as GIF wants them.
class CBitWriter
{
public:
    // At most 7 bits wait between calls, so a 12-bit code brings the total to 19 and the 32-bit
    // buffer cannot overflow. For example, 4, 1 and 5 at 3 bits each make 0x14C: byte 4C goes out
    // and one bit stays.
    void Put(int code, int width)
    {
        m_nBits |= quint32(code) << m_nCount;
        m_nCount += width;
        while (m_nCount >= 8) {
            m_bytes.append(char(m_nBits & 0xFF));
            m_nBits >>= 8;
            m_nCount -= 8;
        }
    }
    // Pads the last byte with zero bits. The waiting bits are not cleared, so this belongs once,
    // after the last code.
    QByteArray Finish()
    {
        if (m_nCount > 0)
            m_bytes.append(char(m_nBits & 0xFF));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_nBits = 0;
    int m_nCount = 0;
};

// Variable-width LZW. A code goes out as wide as a decoder will read it: wide
// enough for every code defined so far, and for the end code one more.
QByteArray Compress(const QVector<int> &pixels, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    QHash<int, int> table;
    int next = end + 1;
    int width = minCodeSize + 1;
    CBitWriter bits;
    // With minCodeSize 2, codes start at 3 bits and next at 6. At next = 8 the highest defined
    // code is 7 and 3 bits suffice; at 9 code 8 exists and the width becomes 4. The decoder adds
    // its entries one code later, and after the final prefix it adds one that the encoder never
    // does; pending = 1 allows for that.
    const auto putCode = [&](int code, int pending) {
        while (width < kMaxCodeBits && next + pending > (1 << width))
            ++width;
        bits.Put(code, width);
    };
    putCode(clear, 0);
    int prefix = pixels.value(0);
    for (int i = 1; i < pixels.size(); ++i) {
        // Pixel indices stay below 256, so the low 8 bits hold the pixel and the rest the prefix,
        // and no two pairs share a key.
        const int key = (prefix << 8) | pixels[i];
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        putCode(prefix, 0);
        table.insert(key, next++);
        // Code 4095 has just been given out and 12 bits allow no more. The clear code must go out
        // at the old width before the reset, since the decoder still reads at that width. The
        // current pixel is not lost: it starts the next prefix.
        if (next == kCodeLimit) {
            putCode(clear, 0);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        prefix = pixels[i];
    }
    // The loop writes a prefix only when a match breaks, so the last run is still waiting here.
    putCode(prefix, 0);
    putCode(end, 1);
    return bits.Finish();
}

// 600 bytes become blocks of 255, 255 and 90, each after its length byte. The closing zero length
// ends the data, and is all that is written for empty input.
QByteArray SubBlocks(const QByteArray &data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += kSubBlock) {
        const QByteArray part = data.mid(at, kSubBlock);
        out.append(char(part.size()));
        out.append(part);
    }
    out.append(char(0));
    return out;
}

// The smallest n with 2^(n + 1) >= count.
int TableBits(int count)
{
    // 1 or 2 colours give 0, 3 give 1, 5 give 2 and 256 give 7, the largest value the three-bit
    // header field holds.
    int n = 0;
    while ((2 << n) < count)
        ++n;
    return n;
}

} // namespace

QByteArray EncodeAnimatedGif(const QList<QImage> &frames, int delay)
{
    if (frames.isEmpty())
        return {};
    const QSize size = frames.first().size();
    QVector<QRgb> palette;
    QHash<QRgb, int> index;
    QList<QVector<int>> indexed;
    for (const QImage &frame : frames) {
        if (frame.size() != size)
            return {};
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        QVector<int> pixels;
        pixels.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Forcing the alpha to opaque makes equal colours equal keys, whatever the unused
                // byte holds.
                const QRgb colour = rgb.pixel(x, y) | 0xFF000000u;
                if (!index.contains(colour)) {
                    if (palette.size() == kMaxColours)
                        return {};
                    index.insert(colour, int(palette.size()));
                    palette.push_back(colour);
                }
                pixels.push_back(index.value(colour));
            }
        indexed.push_back(pixels);
    }

    const int bits = TableBits(int(palette.size()));
    // The table must be a power of two long, so unused places are filled with black: 5 colours
    // give bits = 2 and 8 entries, the last 3 of them black.
    const int entries = 2 << bits;
    QByteArray out("GIF89a");
    PutWord(out, size.width());
    PutWord(out, size.height());
    // With bits = 2 this is 0x80 | 0x20 | 0x02 = 0xA2.
    out.append(char(0x80 | (bits << 4) | bits)); // global table, its size and depth
    out.append(char(0));                         // background index
    out.append(char(0));                         // no aspect ratio
    for (int i = 0; i < entries; ++i) {
        const QRgb colour = palette.value(i, 0);
        out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    // The lengths are explicit because the last piece contains zero bytes, at which a plain string
    // append would stop. 0x0B announces the 11 characters of the name, and the zero loop count
    // means for ever.
    out.append("\x21\xFF\x0B", 3).append(kLoopBlock, 11).append("\x03\x01\x00\x00\x00", 5);
    // GIF allows no code size below 2, even for a two-colour picture; 5 colours give 3 and 256
    // give 8.
    const int minCodeSize = std::max(2, bits + 1);
    for (const QVector<int> &pixels : indexed) {
        // The disposal method sits in bits 2 to 4 of the packed byte, hence the shift. The lowest
        // bit stays 0, so the transparent index written after the delay has no effect.
        out.append("\x21\xF9\x04", 3).append(char(kDoNotDispose << 2));
        PutWord(out, delay);
        out.append(char(0)).append(char(0));
        out.append(char(0x2C));
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, size.width());
        PutWord(out, size.height());
        out.append(char(0)); // no local table, not interlaced
        out.append(char(minCodeSize));
        out.append(SubBlocks(Compress(pixels, minCodeSize)));
    }
    out.append(char(0x3B));
    return out;
}

} // namespace skin
