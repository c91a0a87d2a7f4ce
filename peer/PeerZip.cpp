/*
 * Builds a zip archive with one deflated entry in memory. BuildPeerZip compresses the content
 * first, because the header in front of the data already states the packed size and the checksum.
 * It then appends the local header, the name, the data, the central header and the end record.
 * Numbers go through Put16 and Put32, low byte first.
 */
#include "peer/PeerZip.h"

#include <QDateTime>

#include <zlib.h>

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kEndRecordSignature = 0x06054b50;
constexpr quint16 kVersion = 20; // 2.0: deflate
constexpr quint16 kMethodDeflate = 8;
constexpr int kRawDeflateWindow = -15; // negative: no zlib header or trailer
constexpr int kMemoryLevel = 8;

void Put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

// The low half goes first, so 0x04034b50 is written as the bytes 50 4b 03 04.
void Put32(QByteArray &out, quint32 value)
{
    Put16(out, quint16(value & 0xFFFF));
    Put16(out, quint16(value >> 16));
}

// The output is sized with deflateBound, so a single call with Z_FINISH can complete the stream;
// any result but Z_STREAM_END counts as failure. Empty input still gives a short, complete stream.
bool Deflate(const QByteArray &in, QByteArray &out)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawDeflateWindow, kMemoryLevel, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return false;
    out.resize(qsizetype(deflateBound(&stream, uLong(in.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer to the bytes written, since its size becomes the packed size in the headers.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// MS-DOS time and date of the entry: the time it was written.
void DosStamp(quint16 &time, quint16 &date)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Seconds are stored in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    time = quint16(now.time().hour() << 11 | now.time().minute() << 5 | now.time().second() / 2);
    // Years count from 1980: 5 March 2024 gives 22528 + 96 + 5 = 22629.
    date = quint16((now.date().year() - 1980) << 9 | now.date().month() << 5 | now.date().day());
}

// The 26 bytes that the local and central headers have in common, in the order the format fixes.
void PutEntryFields(QByteArray &out, quint16 time, quint16 date, quint32 crc, quint32 packed, quint32 size,
                    quint16 nameLength)
{
    Put16(out, kVersion);
    Put16(out, 0); // flags: no encryption, no data descriptor
    Put16(out, kMethodDeflate);
    Put16(out, time);
    Put16(out, date);
    Put32(out, crc);
    Put32(out, packed);
    Put32(out, size);
    Put16(out, nameLength);
    Put16(out, 0); // extra field length
}

} // namespace

// Returns an empty array when compression fails; a finished archive is never empty.
QByteArray BuildPeerZip(const QByteArray &entryName, const QByteArray &content)
{
    QByteArray packed;
    if (!Deflate(content, packed))
        return {};
    // The checksum covers the unpacked content, not the deflated bytes.
    const quint32 crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    quint16 time = 0;
    quint16 date = 0;
    DosStamp(time, date);
    const auto nameLength = quint16(entryName.size());

    QByteArray zip;
    Put32(zip, kLocalHeaderSignature);
    PutEntryFields(zip, time, date, crc, quint32(packed.size()), quint32(content.size()), nameLength);
    zip.append(entryName);
    zip.append(packed);

    // Taken before the central header is appended: 30 header bytes, a 5-byte name and 100 packed
    // bytes give 135. The central size below is then 46 + 5 = 51.
    const auto centralOffset = quint32(zip.size());
    Put32(zip, kCentralHeaderSignature);
    Put16(zip, kVersion); // made by
    PutEntryFields(zip, time, date, crc, quint32(packed.size()), quint32(content.size()), nameLength);
    Put16(zip, 0); // comment length
    Put16(zip, 0); // disk number
    Put16(zip, 0); // internal attributes
    Put32(zip, 0); // external attributes
    // Zero because the only entry starts the archive.
    Put32(zip, 0); // offset of the local header
    zip.append(entryName);
    const auto centralSize = quint32(zip.size()) - centralOffset;

    Put32(zip, kEndRecordSignature);
    Put16(zip, 0); // this disk
    Put16(zip, 0); // disk of the central directory
    Put16(zip, 1); // entries on this disk
    Put16(zip, 1); // entries in all
    Put32(zip, centralSize);
    Put32(zip, centralOffset);
    Put16(zip, 0); // comment length
    return zip;
}
