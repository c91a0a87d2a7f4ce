// Small GIF files built block by block for the animated-picture tests: the
// header with its colour table, control, comment, application, plain-text and
// image blocks. Image data is LZW with literal codes only (clear codes keep
// the code width at 9 bits), which every decoder reads.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QVector>

namespace kctest {

inline void GifWord(QByteArray &out, int value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

// Header and logical screen; the table is padded to 2^(n + 1) entries.
inline QByteArray GifHeader(QSize screen, const QVector<QRgb> &table, int bkIndex = 0, const char *version = "GIF89a")
{
    QByteArray out(version);
    GifWord(out, screen.width());
    GifWord(out, screen.height());
    int bits = 0;
    while ((2 << bits) < table.size())
        ++bits;
    out.append(char(table.isEmpty() ? 0 : 0x80 | (bits << 4) | bits));
    out.append(char(bkIndex)).append(char(0));
    if (!table.isEmpty())
        for (int i = 0; i < (2 << bits); ++i) {
            const QRgb colour = table.value(i, 0);
            out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
        }
    return out;
}

inline QByteArray GifControl(int delay, int disposal, int transparentIndex = -1)
{
    QByteArray out("\x21\xF9\x04", 3);
    out.append(char((disposal << 2) | (transparentIndex >= 0 ? 1 : 0)));
    GifWord(out, delay);
    out.append(char(std::max(transparentIndex, 0))).append(char(0));
    return out;
}

inline QByteArray GifSubBlocks(const QByteArray &data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray part = data.mid(at, 255);
        out.append(char(part.size())).append(part);
    }
    return out.append(char(0));
}

inline QByteArray GifComment(const QByteArray &text)
{
    return QByteArray("\x21\xFE", 2) + GifSubBlocks(text);
}

inline QByteArray GifApplication()
{
    return QByteArray("\x21\xFF\x0B", 3) + QByteArray("NETSCAPE2.0") + GifSubBlocks(QByteArray("\x01\x00\x00", 3));
}

inline QByteArray GifPlainText()
{
    QByteArray out("\x21\x01\x0C", 3);
    out.append(QByteArray(12, '\0'));
    return out + GifSubBlocks("text");
}

// Literal codes only: clear, each index in 9 bits, a clear every 200 codes, end.
inline QByteArray GifLiteralLzw(const QVector<int> &indices)
{
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    constexpr int kCodesPerClear = 200;
    QByteArray bytes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            bytes.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < indices.size(); ++i) {
        if (i % kCodesPerClear == 0)
            put(kClear);
        put(indices[i]);
    }
    put(kEnd);
    if (count > 0)
        bytes.append(char(bits & 0xFF));
    return bytes;
}

// An image block of one colour index over the rectangle, with an optional
// local table of the given raw bytes.
inline QByteArray GifImage(QRect rect, int index, const QByteArray &localTable = {}, int localBits = 0)
{
    QByteArray out(1, char(0x2C));
    GifWord(out, rect.left());
    GifWord(out, rect.top());
    GifWord(out, rect.width());
    GifWord(out, rect.height());
    out.append(char(localTable.isEmpty() ? 0 : 0x80 | localBits));
    out.append(localTable);
    out.append(char(8));
    return out + GifSubBlocks(GifLiteralLzw(QVector<int>(rect.width() * rect.height(), index)));
}

inline QByteArray GifTrailer()
{
    return QByteArray(1, char(0x3B));
}

} // namespace kctest
