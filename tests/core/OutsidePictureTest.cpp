// The picture gate: formats told by their first bytes, sizes read from the
// header before any pixel, a scaled read within the memory bound, the table
// of hostile pictures, and decodes on the gate's worker that answer on the
// user-interface thread.
#include "core/OutsidePicture.h"

#include "tests/common/ChildRun.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kcpicturegate {

using kctest::Encoded;

// The largest a box shows a file offer's thumbnail at; a memo's pictures,
// the largest side a view lays out and the memory of 2,048 x 2,048 pixels at
// the widest pixel.
CPictureLimits Thumbnails()
{
    CPictureLimits limits;
    limits.box = QSize(200, 200);
    return limits;
}

CPictureLimits MemoPictures()
{
    CPictureLimits limits;
    limits.box = QSize(2048, 2048);
    limits.maxDecodeBytes = 2048LL * 2048 * 8;
    return limits;
}

QImage Picture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    return picture;
}

// A GIF of that screen whose one image is a pixel at its corner.
QByteArray GifOf(QSize screen)
{
    QByteArray gif("GIF89a", 6);
    for (int side : {screen.width(), screen.height()})
        gif.append(char(side & 0xFF)).append(char(side >> 8));
    gif += QByteArray("\x00\x00\x00", 3);
    return gif + QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
}

CPictureHeader HeaderOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPictureHeader(buffer);
}

// A JPEG with an application segment of 60,000 bytes before its frame header,
// as a camera's EXIF block stands.
QByteArray WithLongSegment(const QByteArray &jpeg)
{
    constexpr int kSegment = 60000;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((kSegment + 2) >> 8)).append(char((kSegment + 2) & 0xFF));
    segment += QByteArray(kSegment, 'E');
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(OutsidePictureTest, FormatsAreToldByTheirFirstBytesOnly)
{
    const QImage small = Picture(QSize(3, 2));
    const struct
    {
        const char *what;
        QByteArray bytes;
        EPictureFormat format;
    } cases[] = {
        {"png", Encoded(small, "png"), EPictureFormat::Png},
        {"jpeg", Encoded(small, "jpeg"), EPictureFormat::Jpeg},
        {"gif", GifOf(QSize(3, 2)), EPictureFormat::Gif},
        {"bmp", Encoded(small, "bmp"), EPictureFormat::Bmp},
        {"png named .jpg is still png", Encoded(small, "png"), EPictureFormat::Png},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", EPictureFormat::None},
        {"svg after an xml declaration", "<?xml version=\"1.0\"?><svg/>", EPictureFormat::None},
        {"gzip", QByteArray("\x1F\x8B\x08\x00", 4), EPictureFormat::None},
        {"icon", Encoded(small, "ico"), EPictureFormat::None},
        {"tiff", QByteArray("II*\0", 4), EPictureFormat::None},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 ", EPictureFormat::None},
        {"png signature cut short", QByteArray("\x89PNG\r\n", 6), EPictureFormat::None},
        {"nothing", QByteArray(), EPictureFormat::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PictureFormatOf(c.bytes), c.format) << c.what;
}

// The size a decoder makes of a picture, read from its header alone; a
// broken header tells none.
TEST(OutsidePictureTest, HeadersTellTheSizeBeforeAnyPixel)
{
    const QByteArray jpeg = Encoded(Picture(QSize(640, 480)), "jpeg");
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(Picture(QSize(640, 480))));
    }
    QByteArray topDown = Encoded(Picture(QSize(5, 7)), "bmp");
    const qint32 up = -7;
    std::memcpy(topDown.data() + 22, &up, sizeof(up)); // a height below zero: rows from the top
    // GIF: a 1 x 1 screen whose first image of 300 x 20 lies at (10, 5).
    QByteArray reaching("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    reaching += QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8); // a graphic control extension
    reaching += QByteArray("\x2C\x0A\x00\x05\x00\x2C\x01\x14\x00\x00", 10);
    const struct
    {
        const char *what;
        QByteArray bytes;
        EPictureFormat format;
        QSize size;
    } cases[] = {
        {"png", Encoded(Picture(QSize(321, 123)), "png"), EPictureFormat::Png, QSize(321, 123)},
        {"png header alone", kctest::OneColourPng(QSize(9000, 7000), QSize(1, 1), 0).left(33), EPictureFormat::Png,
         QSize(9000, 7000)},
        {"jpeg", jpeg, EPictureFormat::Jpeg, QSize(640, 480)},
        {"jpeg behind a long segment", WithLongSegment(jpeg), EPictureFormat::Jpeg, QSize(640, 480)},
        {"progressive jpeg", progressive, EPictureFormat::Jpeg, QSize(640, 480)},
        {"gif", GifOf(QSize(17, 3)), EPictureFormat::Gif, QSize(17, 3)},
        {"gif whose image reaches past its screen", reaching, EPictureFormat::Gif, QSize(310, 25)},
        {"bmp", Encoded(Picture(QSize(5, 7)), "bmp"), EPictureFormat::Bmp, QSize(5, 7)},
        {"bmp from the top down", topDown, EPictureFormat::Bmp, QSize(5, 7)},
        {"png without its header chunk", QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'x'), EPictureFormat::None,
         QSize()},
        {"png of no width", kctest::OneColourPng(QSize(0, 7), QSize(1, 1), 0), EPictureFormat::None, QSize()},
        {"jpeg cut before its frame header", jpeg.left(20), EPictureFormat::None, QSize()},
        {"jpeg whose segment runs past its end", WithLongSegment(jpeg).left(1000), EPictureFormat::None, QSize()},
        {"bmp cut short", QByteArray("BM\0\0", 4), EPictureFormat::None, QSize()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CPictureHeader header = HeaderOf(c.bytes);
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.size, c.size);
    }
    // A PNG of up to 8 bits a channel and not interlaced is read row by row.
    QByteArray interlaced = kctest::OneColourPng(QSize(8, 8), QSize(8, 8), 0);
    interlaced[28] = 1; // the header's interlace method
    EXPECT_TRUE(HeaderOf(kctest::LargePng()).scaledByRows);
    EXPECT_FALSE(HeaderOf(interlaced).scaledByRows);
    // The one read in many scans keeps all its coefficients while it is read.
    EXPECT_EQ(HeaderOf(jpeg).extraBytes, 0);
    EXPECT_GE(HeaderOf(progressive).extraBytes, 640 * 480 * 2);
}

// A picture larger than it is shown is read smaller; a JPEG too large to
// decode whole within the memory bound is read at a half, a quarter or an
// eighth, a PNG of up to 8 bits a channel and not interlaced row by row, and
// any other picture that needs more is refused.
TEST(OutsidePictureTest, LargePicturesAreReadSmallerWithinTheMemoryBound)
{
    CPictureHeader photo;
    photo.format = EPictureFormat::Jpeg;
    photo.size = QSize(4000, 3000);
    CPictureHeader png = photo;
    png.format = EPictureFormat::Png;
    CPictureHeader rows = png;
    rows.scaledByRows = true;
    CPictureLimits small = MemoPictures();
    small.maxDecodeBytes = 4 * 1024 * 1024;
    CPictureLimits asItIs;
    asItIs.maxPixels = 4096LL * 4096;
    const struct
    {
        const char *what;
        CPictureHeader header;
        CPictureLimits limits;
        QSize planned;
        EPictureRefusal why;
    } cases[] = {
        {"photo in a memo: at a half", photo, MemoPictures(), QSize(2000, 1500), EPictureRefusal::None},
        {"photo in a thumbnail", photo, Thumbnails(), QSize(200, 150), EPictureRefusal::None},
        {"photo within 4 MiB: at a quarter", photo, small, QSize(1000, 750), EPictureRefusal::None},
        {"photo at its own size within 64 MiB", photo, asItIs, QSize(4000, 3000), EPictureRefusal::None},
        {"png of 12 megapixels read whole in a memo", png, MemoPictures(), QSize(), EPictureRefusal::TooLarge},
        {"png of 12 megapixels read by rows in a memo", rows, MemoPictures(), QSize(2048, 1536), EPictureRefusal::None},
        {"png of 12 megapixels in a thumbnail", png, Thumbnails(), QSize(200, 150), EPictureRefusal::None},
        {"png over the pixels", png,
         [] {
             CPictureLimits limits = Thumbnails();
             limits.maxPixels = 4000LL * 3000 - 1;
             return limits;
         }(),
         QSize(), EPictureRefusal::TooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EPictureRefusal why = EPictureRefusal::Unreadable;
        EXPECT_EQ(PlannedPictureSize(c.header, c.limits, &why), c.planned);
        EXPECT_EQ(why, c.why);
    }
    // The reader keeps to the plan: a whole decode of the photo would take
    // 48 MB, more than the memo's bound lets it allocate.
    EPictureRefusal why = EPictureRefusal::Unreadable;
    EXPECT_EQ(DecodeOutsidePicture(kctest::TwelveMegapixelPhoto(), MemoPictures(), &why).size(), QSize(2000, 1500));
    EXPECT_EQ(why, EPictureRefusal::None);
    EXPECT_EQ(DecodeOutsidePicture(kctest::TwelveMegapixelPhoto(), small).size(), QSize(1000, 750));
    // More bytes than the limit are refused before anything is read.
    CPictureLimits fewBytes = Thumbnails();
    fewBytes.maxBytes = kctest::LargePng().size() - 1;
    EXPECT_TRUE(DecodeOutsidePicture(kctest::LargePng(), fewBytes, &why).isNull());
    EXPECT_EQ(why, EPictureRefusal::TooLarge);
}

// Each picture of the table is refused or decoded no larger than it is shown,
// and no file a picture names is opened, within the memory bound.
TEST(OutsidePictureTest, HostilePicturesAreRefusedOrDecodedSmall)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 200 * 1024;
#endif
    QTemporaryDir dir;
    const QString decoy = dir.filePath(QStringLiteral("holiday.png"));
    {
        QFile file(decoy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Encoded(Picture(QSize(8, 8)), "png"));
    }
    const QVector<kctest::CHostilePicture> pictures = kctest::HostilePictures(decoy);
    kctest::COpenWatch watch(decoy);
    ASSERT_TRUE(watch.IsWatching());
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    for (const kctest::CHostilePicture &picture : pictures) {
        SCOPED_TRACE(picture.what);
        EXPECT_EQ(kctest::OutcomeMismatch(picture, DecodeOutsidePicture(picture.bytes, Thumbnails()), QSize(200, 200))
                      .toStdString(),
                  "");
        EXPECT_EQ(
            kctest::OutcomeMismatch(picture, DecodeOutsidePicture(picture.bytes, MemoPictures()), QSize(2048, 2048))
                .toStdString(),
            "");
    }
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);
    EXPECT_FALSE(watch.WasOpened());
}

// A file is read only when it is a regular file, and only as far as the
// decoder needs: a pipe in its place is neither waited on nor read.
TEST(OutsidePictureTest, FilesAreReadOnlyWhenRegular)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("wide.png"));
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kctest::LargePng());
    }
    EPictureRefusal why = EPictureRefusal::Unreadable;
    EXPECT_EQ(DecodeOutsidePictureFile(png, Thumbnails(), &why).size(), QSize(200, 50));
    EXPECT_EQ(why, EPictureRefusal::None);
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, dir.path(), dir.filePath(QStringLiteral("missing.png")), QString()}) {
        EXPECT_TRUE(DecodeOutsidePictureFile(path, Thumbnails(), &why).isNull()) << path.toStdString();
        EXPECT_EQ(why, EPictureRefusal::Unreadable);
    }
}

// A decode asked for later runs on the gate's worker while the user-interface
// thread keeps turning; its answer comes on that thread, and none comes for a
// context that has gone.
TEST(OutsidePictureTest, LaterDecodesRunOnTheWorkerAndAnswerOnTheUiThread)
{
    QObject context;
    kctest::StallDetector stall;
    QImage answered;
    EPictureRefusal answeredWhy = EPictureRefusal::Unreadable;
    QThread *answeredOn = nullptr;
    int answers = 0;
    for (int i = 0; i < 3; ++i) {
        DecodeOutsidePictureLater(kctest::LargePng(), Thumbnails(), &context,
                                  [&](const QImage &picture, EPictureRefusal why) {
                                      answered = picture;
                                      answeredWhy = why;
                                      answeredOn = QThread::currentThread();
                                      ++answers;
                                  });
    }
    EXPECT_EQ(answers, 0); // the call returns before any decoding
    ASSERT_TRUE(kctest::WaitFor([&] { return answers == 3; }));
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_EQ(answered.size(), QSize(200, 50));
    EXPECT_EQ(answeredWhy, EPictureRefusal::None);
    EXPECT_EQ(answeredOn, QThread::currentThread());

    bool late = false;
    auto gone = std::make_unique<QObject>();
    DecodeOutsidePictureLater(QByteArray("no picture"), Thumbnails(), gone.get(),
                              [&](const QImage &, EPictureRefusal why) { late = why == EPictureRefusal::NotAPicture; });
    gone.reset();
    ASSERT_TRUE(kctest::WaitFor([] { return OutsidePicturesPending() == 0; }));
    EXPECT_FALSE(late);
}

// Asks for more decodes than the worker takes at a time and leaves them queued.
void QueueDecodes(QObject &context)
{
    constexpr int kQueued = 8;
    for (int i = 0; i < kQueued; ++i)
        DecodeOutsidePictureLater(kctest::LargePng(), Thumbnails(), &context, [](const QImage &, EPictureRefusal) {});
    EXPECT_GT(OutsidePicturesPending(), 0);
}

// A program that ends with decodes still queued ends cleanly: the queued ones
// are dropped and the one under way is waited for while the application
// object and the image formats are still there. Each case runs in a child
// process, whose exit is what the test looks at.
constexpr int kExitChildLimitMs = 120000;

// The test binary's own end: the application object goes when main returns.
TEST(OutsidePictureTest, DecodesQueuedWhenTheApplicationGoesEndCleanly)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kExitChildLimitMs);
        return;
    }
    static QObject context; // outlives the test, as a window that is still open
    QueueDecodes(context);
}

// The program's end: its event loop quits, then the application object goes.
TEST(OutsidePictureTest, DecodesQueuedWhenTheProgramQuitsEndCleanly)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kExitChildLimitMs);
        return;
    }
    QObject context;
    QueueDecodes(context);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace kcpicturegate
