// Zip archives written by hand for the zip reader's tests: local headers, central
// directory and end record, stored or raw-deflated with zlib, so that every field
// (sizes, checksum, flags, attributes, extra data) can be set on purpose.
#pragma once

#include <QByteArray>
#include <vector>
#include <zlib.h>

namespace kctest {

struct CZipItem
{
    QByteArray name;
    QByteArray data;
    bool deflate = true;
    quint16 madeBy = 0x031E;               // Unix host
    quint32 externalAttr = 0100644u << 16; // a regular file, owner may write
    quint16 flags = 0;
    quint16 dosTime = 0x6000;       // 12:00:00
    quint16 dosDate = 0x5821;       // 2024-01-01
    QByteArray extra;               // central directory extra data
    qint64 declaredSize = -1;       // the uncompressed size written, when not the real one
    qint64 declaredPackedSize = -1; // the compressed size written, when not the real one
    bool badCrc = false;
};

inline void Put16(QByteArray &out, quint32 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

inline void Put32(QByteArray &out, quint32 v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline QByteArray RawDeflate(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// The UT extra field with a modification time (and more when given).
inline QByteArray TimestampExtra(quint32 mtime)
{
    QByteArray extra;
    Put16(extra, 0x5455);
    Put16(extra, 5);
    extra.append('\x01');
    Put32(extra, mtime);
    return extra;
}

inline QByteArray MakeZip(const std::vector<CZipItem> &items)
{
    QByteArray out;
    QByteArray central;
    for (const CZipItem &item : items) {
        const QByteArray packed = item.deflate ? RawDeflate(item.data) : item.data;
        quint32 crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef *>(item.data.constData()), static_cast<uInt>(item.data.size())));
        if (item.badCrc)
            crc ^= 0x5A5A5A5A;
        const quint32 size = static_cast<quint32>(item.declaredSize >= 0 ? item.declaredSize : item.data.size());
        const quint32 offset = static_cast<quint32>(out.size());
        auto common = [&](QByteArray &rec) {
            Put16(rec, 20);
            Put16(rec, item.flags);
            Put16(rec, item.deflate ? 8 : 0);
            Put16(rec, item.dosTime);
            Put16(rec, item.dosDate);
            Put32(rec, crc);
            Put32(rec, static_cast<quint32>(item.declaredPackedSize >= 0 ? item.declaredPackedSize : packed.size()));
            Put32(rec, size);
            Put16(rec, static_cast<quint32>(item.name.size()));
        };
        Put32(out, 0x04034b50);
        common(out);
        Put16(out, 0);
        out += item.name;
        out += packed;

        Put32(central, 0x02014b50);
        Put16(central, item.madeBy);
        common(central);
        Put16(central, static_cast<quint32>(item.extra.size()));
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, item.externalAttr);
        Put32(central, offset);
        central += item.name;
        central += item.extra;
    }
    const quint32 centralOffset = static_cast<quint32>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<quint32>(items.size()));
    Put16(out, static_cast<quint32>(items.size()));
    Put32(out, static_cast<quint32>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

// An archive with the one entry a compressed document carries.
inline QByteArray DocumentZip(const QByteArray &content, const QByteArray &name = "s.txt")
{
    CZipItem item;
    item.name = name;
    item.data = content;
    return MakeZip({item});
}

} // namespace kctest
