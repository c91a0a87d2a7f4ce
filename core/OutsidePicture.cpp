#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

constexpr qint64 kBytesPerMb = 1024 * 1024;
// The shortest side a picture made smaller keeps.
constexpr int kLeastSide = 1;
// Decodes the gate's worker runs at once: one, so that the memory of the
// decodes under way is that of one.
constexpr int kWorkerThreads = 1;

// First bytes of each format.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1A\n";
constexpr char kGif87[] = "GIF87a";
constexpr char kGif89[] = "GIF89a";
constexpr char kBmpSignature[] = "BM";
constexpr uchar kJpegStart[] = {0xFF, 0xD8, 0xFF};
// Bytes that tell a format, at most.
constexpr int kSignatureBytes = 8;

// PNG: the header chunk follows the signature, its data after length and type.
constexpr int kPngIhdrType = 12;
constexpr int kPngIhdrData = 16;
constexpr int kPngIhdrBytes = 13;
// A PNG of 16 bits a channel decodes to eight bytes a pixel; one of fewer,
// not interlaced, is read row by row into a smaller picture, through rows of
// some bytes a pixel of its width.
constexpr int kPngWideDepth = 16;
constexpr int kPngDepthAt = 8;
constexpr int kPngInterlaceAt = 12;
constexpr int kWidePixelBytes = 8;
constexpr int kPixelBytes = 4;
constexpr int kRowBytesPerPixel = 8;

// JPEG markers and segments.
constexpr uchar kMarkerLead = 0xFF;
constexpr uchar kMarkerStartOfImage = 0xD8;
constexpr uchar kMarkerEndOfImage = 0xD9;
constexpr uchar kMarkerStartOfScan = 0xDA;
constexpr uchar kMarkerTem = 0x01;
constexpr uchar kMarkerFirstRestart = 0xD0;
constexpr uchar kMarkerLastRestart = 0xD7;
// Segments before the frame header a JPEG may have (application data, tables,
// a colour profile in pieces), and fill bytes between them, at most.
constexpr int kMaxJpegSegments = 1024;
// A JPEG's coefficients are 64 a block of 8 x 8 pixels, two bytes each.
constexpr int kJpegBlockSide = 8;
constexpr qint64 kJpegBlockBytes = 64 * 2;
// The scales Qt's JPEG reader reads at: 1/1, 1/2, 1/4 and 1/8.
constexpr int kJpegLargestScale = 8;

// GIF: the screen's size and flags follow the signature; a colour table of
// 2^(n+1) entries of three bytes follows when its flag is set.
constexpr int kGifScreenAt = 6;
constexpr int kGifFlagsAt = 10;
constexpr int kGifHeaderBytes = 13;
constexpr uchar kGifTableFlag = 0x80;
constexpr uchar kGifTableSizeBits = 0x07;
constexpr uchar kGifExtension = 0x21;
constexpr uchar kGifImage = 0x2C;
constexpr int kGifImageBytes = 9;
// Extension blocks and their sub-blocks walked before the first image, at most.
constexpr int kMaxGifBlocks = 4096;

// BMP: the size of the bitmap header, then width and height (16 bits each in
// the oldest header of 12 bytes, 32 bits in the later ones).
constexpr int kBmpInfoAt = 14;
constexpr int kBmpCoreHeader = 12;
constexpr int kBmpSizeAt = 18;

quint32 Be32(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
}

int Be16(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return b[0] << 8 | b[1];
}

int Le16(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return b[0] | b[1] << 8;
}

qint32 Le32(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
}

QByteArray ReadAt(QIODevice &device, qint64 at, qint64 count)
{
    if (at < 0 || !device.seek(at))
        return QByteArray();
    return device.read(count);
}

// The size when both sides are of a picture a reader makes: positive and
// within an int.
QSize SizeOf(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return QSize();
    return QSize(int(width), int(height));
}

CPictureHeader PngHeader(QIODevice &device)
{
    const QByteArray head = ReadAt(device, 0, kPngIhdrData + kPngIhdrBytes);
    if (head.size() < kPngIhdrData + kPngIhdrBytes || head.mid(kPngIhdrType, 4) != "IHDR")
        return {};
    CPictureHeader header;
    header.size = SizeOf(Be32(head, kPngIhdrData), Be32(head, kPngIhdrData + 4));
    header.format = header.size.isValid() ? EPictureFormat::Png : EPictureFormat::None;
    const bool wide = uchar(head[kPngIhdrData + kPngDepthAt]) == kPngWideDepth;
    header.bytesPerPixel = wide ? kWidePixelBytes : kPixelBytes;
    header.scaledByRows = !wide && head[kPngIhdrData + kPngInterlaceAt] == 0;
    return header;
}

bool IsJpegFrameHeader(uchar code)
{
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) are
    // no frame headers.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool IsProgressiveJpeg(uchar code)
{
    return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

qint64 CeilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// What the decoder keeps of every coefficient of the image when it reads it in
// more than one scan: blocks of each component at its sampling, two bytes a
// coefficient.
qint64 JpegCoefficientBytes(const QByteArray &frame, QSize size)
{
    const int components = uchar(frame[5]);
    int maxH = 1;
    int maxV = 1;
    for (int i = 0; i < components; ++i) {
        maxH = std::max(maxH, uchar(frame[6 + 3 * i + 1]) >> 4);
        maxV = std::max(maxV, uchar(frame[6 + 3 * i + 1]) & 0x0F);
    }
    qint64 bytes = 0;
    for (int i = 0; i < components; ++i) {
        const int h = std::max(1, uchar(frame[6 + 3 * i + 1]) >> 4);
        const int v = std::max(1, uchar(frame[6 + 3 * i + 1]) & 0x0F);
        const qint64 across = CeilDiv(CeilDiv(qint64(size.width()) * h, maxH), kJpegBlockSide);
        const qint64 down = CeilDiv(CeilDiv(qint64(size.height()) * v, maxV), kJpegBlockSide);
        bytes += CeilDiv(across, h) * h * CeilDiv(down, v) * v * kJpegBlockBytes;
    }
    return bytes;
}

CPictureHeader JpegHeader(QIODevice &device)
{
    CPictureHeader header;
    QByteArray frame;
    bool progressive = false;
    qint64 at = 2;
    for (int step = 0; step < kMaxJpegSegments; ++step) {
        const QByteArray marker = ReadAt(device, at, 2);
        if (marker.size() < 2 || uchar(marker[0]) != kMarkerLead)
            return {};
        const uchar code = uchar(marker[1]);
        if (code == kMarkerLead) {
            ++at; // a fill byte
            continue;
        }
        at += 2;
        if (code == kMarkerTem || (code >= kMarkerFirstRestart && code <= kMarkerLastRestart))
            continue;
        if (code == kMarkerStartOfImage || code == kMarkerEndOfImage)
            return {};
        const QByteArray lengthBytes = ReadAt(device, at, 2);
        if (lengthBytes.size() < 2 || Be16(lengthBytes, 0) < 2)
            return {};
        const int length = Be16(lengthBytes, 0);
        if (code == kMarkerStartOfScan) {
            if (frame.isEmpty())
                return {};
            // Read in more than one scan (progressive, or one component a
            // scan), every coefficient is kept until the last.
            const QByteArray scan = ReadAt(device, at + 2, 1);
            if (scan.isEmpty())
                return {};
            if (progressive || uchar(scan[0]) < uchar(frame[5]))
                header.extraBytes = JpegCoefficientBytes(frame, header.size);
            header.format = EPictureFormat::Jpeg;
            return header;
        }
        if (IsJpegFrameHeader(code)) {
            if (!frame.isEmpty())
                return {};
            frame = ReadAt(device, at + 2, length - 2);
            if (frame.size() < 6 || frame.size() < 6 + 3 * uchar(frame[5]) || uchar(frame[5]) == 0)
                return {};
            header.size = SizeOf(Be16(frame, 3), Be16(frame, 1));
            if (!header.size.isValid())
                return {};
            progressive = IsProgressiveJpeg(code);
        }
        at += length;
    }
    return {};
}

// The first image's extent on the screen, or an invalid size when the blocks
// before it do not lead to one.
QSize GifFirstFrame(QIODevice &device, qint64 at)
{
    for (int step = 0; step < kMaxGifBlocks; ++step) {
        const QByteArray kind = ReadAt(device, at, 2);
        if (kind.isEmpty())
            return QSize();
        if (uchar(kind[0]) == kGifImage) {
            const QByteArray image = ReadAt(device, at + 1, kGifImageBytes - 1);
            if (image.size() < kGifImageBytes - 1)
                return QSize();
            return QSize(Le16(image, 0) + Le16(image, 4), Le16(image, 2) + Le16(image, 6));
        }
        if (uchar(kind[0]) != kGifExtension || kind.size() < 2)
            return QSize();
        at += 2;
        // Sub-blocks up to the empty one.
        for (;; ++step) {
            const QByteArray length = ReadAt(device, at, 1);
            if (length.isEmpty() || step >= kMaxGifBlocks)
                return QSize();
            at += 1 + uchar(length[0]);
            if (uchar(length[0]) == 0)
                break;
        }
    }
    return QSize();
}

CPictureHeader GifHeader(QIODevice &device)
{
    const QByteArray head = ReadAt(device, 0, kGifHeaderBytes);
    if (head.size() < kGifHeaderBytes)
        return {};
    const QSize screen(Le16(head, kGifScreenAt), Le16(head, kGifScreenAt + 2));
    const uchar flags = uchar(head[kGifFlagsAt]);
    const qint64 table = flags & kGifTableFlag ? 3 * (2 << (flags & kGifTableSizeBits)) : 0;
    // The decoder paints the first frame on the screen, and a frame that
    // reaches past the screen takes its own size.
    const QSize frame = GifFirstFrame(device, kGifHeaderBytes + table);
    CPictureHeader header;
    header.size = SizeOf(std::max(screen.width(), frame.width()), std::max(screen.height(), frame.height()));
    header.format = header.size.isValid() ? EPictureFormat::Gif : EPictureFormat::None;
    return header;
}

CPictureHeader BmpHeader(QIODevice &device)
{
    const QByteArray head = ReadAt(device, 0, kBmpSizeAt + 8);
    if (head.size() < kBmpSizeAt + 4)
        return {};
    CPictureHeader header;
    if (Le32(head, kBmpInfoAt) == kBmpCoreHeader) {
        header.size = SizeOf(Le16(head, kBmpSizeAt), Le16(head, kBmpSizeAt + 2));
    } else if (head.size() == kBmpSizeAt + 8) {
        // A negative height is a picture stored from the top down.
        header.size = SizeOf(Le32(head, kBmpSizeAt), std::abs(qint64(Le32(head, kBmpSizeAt + 4))));
    }
    header.format = header.size.isValid() ? EPictureFormat::Bmp : EPictureFormat::None;
    return header;
}

const char *ReaderFormat(EPictureFormat format)
{
    switch (format) {
    case EPictureFormat::Png:
        return "png";
    case EPictureFormat::Jpeg:
        return "jpeg";
    case EPictureFormat::Gif:
        return "gif";
    case EPictureFormat::Bmp:
        return "bmp";
    case EPictureFormat::None:
        break;
    }
    return "";
}

// The scale Qt's JPEG reader reads at for a picture of that size asked for
// at target: the largest of 1, 2, 4 and 8 that leaves it no smaller.
int JpegReadScale(QSize size, QSize target)
{
    const int ratio = std::min(size.width() / target.width(), size.height() / target.height());
    int scale = 1;
    while (scale * 2 <= ratio && scale < kJpegLargestScale)
        scale *= 2;
    return scale;
}

qint64 PixelBytes(QSize size, int bytesPerPixel)
{
    return qint64(size.width()) * size.height() * bytesPerPixel;
}

// Memory the decoder takes to make a picture of that header at target.
qint64 DecodeBytes(const CPictureHeader &header, QSize target)
{
    QSize decoded = header.size;
    if (header.format == EPictureFormat::Jpeg) {
        const int scale = JpegReadScale(header.size, target);
        decoded = QSize(int(CeilDiv(header.size.width(), scale)), int(CeilDiv(header.size.height(), scale)));
    }
    const qint64 made = decoded == target ? 0 : PixelBytes(target, kPixelBytes);
    if (header.scaledByRows && decoded != target)
        return header.extraBytes + qint64(header.size.width()) * kRowBytesPerPixel + made;
    return header.extraBytes + PixelBytes(decoded, header.bytesPerPixel) + made;
}

void Refuse(EPictureRefusal *why, EPictureRefusal refusal)
{
    if (why)
        *why = refusal;
}

int AllocationLimitMb(qint64 bytes)
{
    return int(std::min<qint64>(CeilDiv(bytes, kBytesPerMb), INT_MAX));
}

QImage DecodeDevice(QIODevice &device, qint64 byteCount, const CPictureLimits &limits, EPictureRefusal *why)
{
    Refuse(why, EPictureRefusal::None);
    if (byteCount > limits.maxBytes) {
        Refuse(why, EPictureRefusal::TooLarge);
        return QImage();
    }
    const CPictureHeader header = ReadPictureHeader(device);
    const QSize target = PlannedPictureSize(header, limits, why);
    if (!target.isValid() || !device.seek(0)) {
        if (target.isValid())
            Refuse(why, EPictureRefusal::Unreadable);
        return QImage();
    }
    QImageReader reader(&device, ReaderFormat(header.format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // What the header does not tell (a decoder that makes more than it said)
    // still finds the bound.
    reader.setAllocationLimit(AllocationLimitMb(limits.maxDecodeBytes));
    if (target != header.size)
        reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull()) {
        Refuse(why, EPictureRefusal::Unreadable);
        return QImage();
    }
    if (qint64(picture.width()) * picture.height() > limits.maxPixels) {
        Refuse(why, EPictureRefusal::TooLarge);
        return QImage();
    }
    const QSize fitted = limits.box.isEmpty() ? picture.size() : FittedPictureSize(picture.size(), limits.box);
    if (fitted != picture.size())
        picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// The file open for reading when it is a regular file, without waiting on
// anything that is not one (a pipe, a device); -1 else.
int OpenRegular(const QString &path, qint64 &size)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before = {};
    if (path.isEmpty() || ::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != before.st_ino
        || opened.st_dev != before.st_dev) {
        ::close(fd);
        return -1;
    }
    size = opened.st_size;
    return fd;
}

// The gate's worker: a pool of one thread, stopped while the application
// object and the image formats it reads with are still there.
class CPictureWorker
{
public:
    static CPictureWorker &Instance()
    {
        static CPictureWorker worker;
        return worker;
    }

    void Start(std::function<QImage(EPictureRefusal *)> decode, QObject *context, PictureDecoded done)
    {
        if (m_bStopped)
            return;
        ++m_nPending;
        QPointer<QObject> target(context);
        m_pool.start([this, decode = std::move(decode), target, done = std::move(done)] {
            EPictureRefusal why = EPictureRefusal::None;
            QImage picture = decode(&why);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, target, done, picture = std::move(picture), why] {
                    --m_nPending;
                    if (target)
                        done(picture, why);
                },
                Qt::QueuedConnection);
        });
    }

    int Pending() const { return m_nPending.load(); }

private:
    CPictureWorker()
    {
        m_pool.setMaxThreadCount(kWorkerThreads);
        if (const QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { Stop(); });
        qAddPostRoutine([] { Instance().Stop(); });
    }
    ~CPictureWorker() { m_pool.waitForDone(); }

    void Stop()
    {
        m_bStopped = true;
        m_pool.clear();
        m_pool.waitForDone();
    }

    QThreadPool m_pool;
    std::atomic<int> m_nPending{0};
    bool m_bStopped = false;
};

} // namespace

EPictureFormat PictureFormatOf(const QByteArray &head)
{
    if (head.startsWith(QByteArray(kPngSignature, kSignatureBytes)))
        return EPictureFormat::Png;
    if (head.startsWith(QByteArray(reinterpret_cast<const char *>(kJpegStart), sizeof(kJpegStart))))
        return EPictureFormat::Jpeg;
    if (head.startsWith(kGif87) || head.startsWith(kGif89))
        return EPictureFormat::Gif;
    if (head.startsWith(kBmpSignature))
        return EPictureFormat::Bmp;
    return EPictureFormat::None;
}

CPictureHeader ReadPictureHeader(QIODevice &device)
{
    switch (PictureFormatOf(ReadAt(device, 0, kSignatureBytes))) {
    case EPictureFormat::Png:
        return PngHeader(device);
    case EPictureFormat::Jpeg:
        return JpegHeader(device);
    case EPictureFormat::Gif:
        return GifHeader(device);
    case EPictureFormat::Bmp:
        return BmpHeader(device);
    case EPictureFormat::None:
        break;
    }
    return {};
}

QSize FittedPictureSize(const QSize &size, const QSize &box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(kLeastSide, kLeastSide));
}

QSize PlannedPictureSize(const CPictureHeader &header, const CPictureLimits &limits, EPictureRefusal *why)
{
    Refuse(why, EPictureRefusal::None);
    if (header.format == EPictureFormat::None || !header.size.isValid()) {
        Refuse(why, EPictureRefusal::NotAPicture);
        return QSize();
    }
    if (qint64(header.size.width()) * header.size.height() > limits.maxPixels) {
        Refuse(why, EPictureRefusal::TooLarge);
        return QSize();
    }
    QSize target = limits.box.isEmpty() ? header.size : FittedPictureSize(header.size, limits.box);
    // A JPEG too large to decode whole is read at a half, a quarter or an
    // eighth, which costs that much memory: it shows smaller still.
    for (int scale = 2; header.format == EPictureFormat::Jpeg && scale <= kJpegLargestScale
                        && DecodeBytes(header, target) > limits.maxDecodeBytes;
         scale *= 2) {
        const QSize read(header.size.width() / scale, header.size.height() / scale);
        if (read.isEmpty())
            break;
        target = FittedPictureSize(target, read);
        // Rounded as the reader divides, so that it does read at this scale.
        target = target.boundedTo(read);
    }
    if (DecodeBytes(header, target) > limits.maxDecodeBytes) {
        Refuse(why, EPictureRefusal::TooLarge);
        return QSize();
    }
    return target;
}

QImage DecodeOutsidePicture(const QByteArray &bytes, const CPictureLimits &limits, EPictureRefusal *why)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        Refuse(why, EPictureRefusal::Unreadable);
        return QImage();
    }
    return DecodeDevice(buffer, bytes.size(), limits, why);
}

QImage DecodeOutsidePictureFile(const QString &path, const CPictureLimits &limits, EPictureRefusal *why)
{
    qint64 size = 0;
    const int fd = OpenRegular(path, size);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        Refuse(why, EPictureRefusal::Unreadable);
        return QImage();
    }
    return DecodeDevice(file, size, limits, why);
}

void DecodeOutsidePictureLater(const QByteArray &bytes, const CPictureLimits &limits, QObject *context,
                               PictureDecoded done)
{
    CPictureWorker::Instance().Start(
        [bytes, limits](EPictureRefusal *why) { return DecodeOutsidePicture(bytes, limits, why); }, context,
        std::move(done));
}

void DecodeOutsidePictureFileLater(const QString &path, const CPictureLimits &limits, QObject *context,
                                   PictureDecoded done)
{
    CPictureWorker::Instance().Start(
        [path, limits](EPictureRefusal *why) { return DecodeOutsidePictureFile(path, limits, why); }, context,
        std::move(done));
}

int OutsidePicturesPending()
{
    return CPictureWorker::Instance().Pending();
}
