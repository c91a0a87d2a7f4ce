// Pictures from outside that once held the window for minutes, took gigabytes
// or made the client open a file of the user's wherever it decoded them (a
// file offer's thumbnail, a memo's picture, a linked page's image, a photo, a
// shared capture): one table, shared by the tests of every place that decodes
// such a picture and by the outside-input bench.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVector>

#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kctest {

// What the picture gate is to make of a hostile picture.
enum class EHostileOutcome {
    Refused,      // no picture at all
    DecodedSmall, // a picture, no larger than it is shown, in its proportions
    Either,       // a picture of what could be read, or none
};

struct CHostilePicture
{
    const char *what;
    QByteArray bytes;
    EHostileOutcome outcome;
    QSize size; // the picture's own size where it is decoded
};

inline void AppendBe32(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(value >> shift));
}

inline void AppendLe32(QByteArray &bytes, quint32 value)
{
    for (int shift = 0; shift <= 24; shift += 8)
        bytes.append(char(value >> shift));
}

inline void AppendPngChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    AppendBe32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    AppendBe32(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// A PNG of one colour of that size, its rows deflated as they are made: a
// picture of millions of pixels in some kilobytes, made without them. The
// header may tell another size than the rows hold (a header that lies).
inline QByteArray OneColourPng(QSize told, QSize rows, QRgb colour)
{
    constexpr int kRgbBytes = 3;
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    AppendBe32(header, quint32(told.width()));
    AppendBe32(header, quint32(told.height()));
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0)); // 8-bit RGB
    AppendPngChunk(png, "IHDR", header);
    QByteArray row(1 + qsizetype(rows.width()) * kRgbBytes, '\0'); // filter 0, then the pixels
    for (int x = 0; x < rows.width(); ++x) {
        row[1 + kRgbBytes * x] = char(qRed(colour));
        row[2 + kRgbBytes * x] = char(qGreen(colour));
        row[3 + kRgbBytes * x] = char(qBlue(colour));
    }
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray data;
    std::vector<char> out(1 << 16);
    for (int y = 0; y < rows.height(); ++y) {
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == rows.height() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            data.append(out.data(), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    }
    deflateEnd(&stream);
    AppendPngChunk(png, "IDAT", data);
    AppendPngChunk(png, "IEND", QByteArray());
    return png;
}

// A gzip stream of head, then filler repeated, then tail: the filler is
// deflated once after a full flush (which makes its blocks stand alone) and
// its blocks repeated, so that a gigabyte inside takes a moment to make.
inline QByteArray GzipBomb(const QByteArray &head, const QByteArray &filler, int repeats, const QByteArray &tail)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<char> out(filler.size() + head.size() + tail.size() + 1024);
    const auto deflated = [&](const QByteArray &in, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        return QByteArray(out.data(), qsizetype(out.size() - stream.avail_out));
    };
    QByteArray body = deflated(head, Z_FULL_FLUSH);
    const QByteArray block = deflated(filler, Z_FULL_FLUSH);
    for (int i = 0; i < repeats; ++i)
        body += block;
    body += deflated(tail, Z_FINISH);
    deflateEnd(&stream);
    const auto crcOf = [](const QByteArray &bytes) {
        return crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    };
    uLong crc = crcOf(head);
    const uLong fillerCrc = crcOf(filler);
    for (int i = 0; i < repeats; ++i)
        crc = crc32_combine(crc, fillerCrc, z_off_t(filler.size()));
    crc = crc32_combine(crc, crcOf(tail), z_off_t(tail.size()));
    QByteArray gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    gzip += body;
    AppendLe32(gzip, quint32(crc));
    AppendLe32(gzip, quint32(head.size() + qint64(filler.size()) * repeats + tail.size()));
    return gzip;
}

inline QByteArray Encoded(const QImage &picture, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

// A photo of a phone's 12 megapixels: some bands of colour, as JPEG.
inline QByteArray TwelveMegapixelJpeg()
{
    constexpr int kBands = 8;
    constexpr int kQuality = 60;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int band = 0; band < kBands; ++band) {
        const int top = photo.height() * band / kBands;
        const int bottom = photo.height() * (band + 1) / kBands;
        const QRgb colour = qRgb(30 * band, 255 - 30 * band, 128);
        for (int y = top; y < bottom; ++y)
            std::fill_n(reinterpret_cast<QRgb *>(photo.scanLine(y)), photo.width(), colour);
    }
    return Encoded(photo, "jpeg", kQuality);
}

inline const QByteArray &TwelveMegapixelPhoto()
{
    static const QByteArray photo = TwelveMegapixelJpeg();
    return photo;
}

// An 8000 x 2000 PNG of some 50 KB.
inline const QByteArray &LargePng()
{
    static const QByteArray png = OneColourPng(QSize(8000, 2000), QSize(8000, 2000), qRgb(0, 139, 139));
    return png;
}

// The table. decoy names a file of the user's that a picture asks its
// decoder to open: nothing may open it.
inline QVector<CHostilePicture> HostilePictures(const QString &decoy)
{
    constexpr int kMegabyte = 1024 * 1024;
    constexpr int kGigabyteInMegabytes = 1024;
    const QByteArray svgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\"><desc>";
    const QByteArray bomb = GzipBomb(svgHead, QByteArray(kMegabyte, ' '), kGigabyteInMegabytes, "</desc></svg>");
    const QByteArray fileReference =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                       "width=\"64\" height=\"64\"><image xlink:href=\"%1\" width=\"64\" height=\"64\"/>"
                       "<image xlink:href=\"%2\" x=\"8\" width=\"64\" height=\"64\"/></svg>")
            .arg(decoy, QUrl::fromLocalFile(decoy).toString())
            .toUtf8();
    // A GIF of 45 bytes whose screen of 2713 x 8243 pixels is what it decodes
    // to, whatever its reader tells of its first image.
    const QByteArray gifScreen = QByteArray::fromBase64("R0lGODdhmQozICwsLCwsAAAAAAAA/QAAAAAAAAAsLCwsLCwsLCwsLCwsLCws");
    QByteArray wideScreen("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13);
    wideScreen += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QByteArray &photo = TwelveMegapixelPhoto();
    const QByteArray &large = LargePng();
    return {
        {"gzip'd SVG of 1 GiB inside", bomb, EHostileOutcome::Refused, QSize()},
        {"SVG whose images name a file of the user's", fileReference, EHostileOutcome::Refused, QSize()},
        {"8000 x 2000 PNG of some 50 KB", large, EHostileOutcome::DecodedSmall, QSize(8000, 2000)},
        {"PNG whose header tells 60,000 x 60,000", OneColourPng(QSize(60000, 60000), QSize(1, 1), qRgb(0, 0, 0)),
         EHostileOutcome::Refused, QSize()},
        {"PNG whose header tells 16 x 16 over rows of 8000",
         OneColourPng(QSize(16, 16), QSize(8000, 40), qRgb(9, 9, 9)), EHostileOutcome::Either, QSize(16, 16)},
        {"PNG cut short", large.left(large.size() / 2), EHostileOutcome::Either, QSize(8000, 2000)},
        {"JPEG cut short", photo.left(photo.size() / 3), EHostileOutcome::Either, QSize(4000, 3000)},
        {"GIF of 45 bytes with a screen of 2713 x 8243", gifScreen, EHostileOutcome::Refused, QSize()},
        {"GIF with a screen of 65,535 x 65,535", wideScreen, EHostileOutcome::Refused, QSize()},
        {"JPEG of 12 megapixels", photo, EHostileOutcome::DecodedSmall, QSize(4000, 3000)},
        {"icon (a format no gate reads)", Encoded(icon, "ico"), EHostileOutcome::Refused, QSize()},
        {"bytes of no known format", QByteArray("II*\0\x08\0\0\0not a picture at all", 28), EHostileOutcome::Refused,
         QSize()},
        {"no bytes", QByteArray(), EHostileOutcome::Refused, QSize()},
    };
}

// What is wrong with what a decode made of the picture, shown within box;
// empty when it is what the table wants.
inline QString OutcomeMismatch(const CHostilePicture &picture, const QImage &decoded, QSize box)
{
    if (decoded.isNull())
        return picture.outcome == EHostileOutcome::DecodedSmall ? QStringLiteral("refused") : QString();
    if (picture.outcome == EHostileOutcome::Refused)
        return QStringLiteral("decoded to %1 x %2").arg(decoded.width()).arg(decoded.height());
    const QSize fitted =
        picture.size.boundedTo(box) == picture.size ? picture.size : picture.size.scaled(box, Qt::KeepAspectRatio);
    // No larger than the box (a JPEG may come smaller still), in the
    // picture's own proportions to a pixel.
    const qint64 skew =
        qint64(decoded.width()) * picture.size.height() - qint64(decoded.height()) * picture.size.width();
    if (decoded.width() > fitted.width() || decoded.height() > fitted.height()
        || std::abs(skew) > std::max(picture.size.width(), picture.size.height()))
        return QStringLiteral("decoded to %1 x %2, not within %3 x %4 in its proportions")
            .arg(decoded.width())
            .arg(decoded.height())
            .arg(fitted.width())
            .arg(fitted.height());
    return QString();
}

// Tells whether anything opened a file while it lived (inotify).
class COpenWatch
{
public:
    explicit COpenWatch(const QString &path)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~COpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    COpenWatch(const COpenWatch &) = delete;
    COpenWatch &operator=(const COpenWatch &) = delete;

    bool IsWatching() const { return m_watch >= 0; }
    // Whether the file was opened or read since the watch began.
    bool WasOpened()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof(buffer));
            if (length <= 0)
                return m_bOpened;
            for (ssize_t at = 0; at < length;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof(event));
                m_bOpened = m_bOpened || (event.mask & (IN_OPEN | IN_ACCESS)) != 0;
                at += ssize_t(sizeof(inotify_event)) + event.len;
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    bool m_bOpened = false;
};

} // namespace kctest
