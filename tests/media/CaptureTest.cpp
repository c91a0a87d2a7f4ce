// Stroke and capture frames byte for byte, the drawing view under the mouse,
// the received picture's file, the capture window and the selection frame
// with a scripted screen grabber.
#include "controls/ColourPopup.h"
#include "controls/DlgMessageBox.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/OutsidePicture.h"
#include "media/CapDlg.h"
#include "media/CaptureFrame.h"
#include "media/DlgCaptureView.h"
#include "media/ImageScrollView.h"
#include "media/StrokeFrame.h"
#include "platform/KnownFolders.h"
#include "platform/ScreenGrabber.h"
#include "tests/common/FakeConnection.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace DLG_UI;
using namespace COM_CONTROL;

namespace {

constexpr int kPictureWaitMs = kctest::kHangMs; // a picture taken or received to show: bounded as a hang
// A thin line is seen on what lies under it when their lightness differs by
// at least this contrast ratio of relative luminance (1 alike, 21 black on white).
constexpr double kSeenContrast = 2.0;
// A GIF of 45 bytes whose header tells 44 x 8243 pixels, but which decodes
// its screen of 2713 x 8243 pixels (89 MB).
constexpr char kCaptureLyingGifBase64[] = "R0lGODdhmQozICwsLCwsAAAAAAAA/QAAAAAAAAAsLCwsLCwsLCwsLCwsLCws";
// What the view may add to the process's peak resident size while it refuses
// that GIF: a third of its screen.
constexpr qint64 kCaptureRefusalGrowthKb = 32 * 1024;

QByteArray Le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray Le32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

PLIST Stroke(std::initializer_list<QPoint> points, quint16 r = 10, quint16 g = 20, quint16 b = 300)
{
    PLIST stroke;
    stroke.points = QVector<QPoint>(points);
    stroke.red = r;
    stroke.green = g;
    stroke.blue = b;
    return stroke;
}

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u1");
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        SetMessengerConnection(&m_connection);
    }
    void TearDown() override
    {
        SetMessengerConnection(nullptr);
        // A decode still running on the pool would outlive the test.
        QThreadPool::globalInstance()->waitForDone();
    }
    // A mouse move on the view's viewport with these buttons and keys.
    static void Move(CImageScrollView &view, QPoint pos, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent event(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton, buttons, keys);
        QApplication::sendEvent(view.viewport(), &event);
    }
    static void Release(CImageScrollView &view, QPoint pos)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, pos, view.viewport()->mapToGlobal(pos), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    kctest::CFakeConnection m_connection;
};

TEST_F(CaptureTest, StrokeFrameBytesAndClearFrame)
{
    const QList<QByteArray> frames =
        BuildStrokeFrames("R1", "u1", Stroke({QPoint(1, 2), QPoint(-3, 4), QPoint(70000, 6)}));
    ASSERT_EQ(frames.size(), 1);
    const QByteArray header = "<GRA>R1|u1|1|3|";
    const QByteArray expected =
        header + Le16(10) + Le16(20) + Le16(300) + Le32(1) + Le32(2) + Le32(-3) + Le32(4) + Le32(70000) + Le32(6);
    EXPECT_EQ(frames[0], expected);
    EXPECT_EQ(frames[0].size(), header.size() + 6 + 8 * 3);
    EXPECT_EQ(BuildClearFrame("R1", "u1"), QByteArray("<GRA>R1|u1|0|0|"));
}

TEST_F(CaptureTest, LongStrokeIsSplitIntoFramesThatFitAndJoin)
{
    PLIST stroke = Stroke({});
    for (int i = 0; i < 20000; ++i)
        stroke.points.append(QPoint(i, -i));
    const QList<QByteArray> frames = BuildStrokeFrames("R1", "u1", stroke);
    ASSERT_GE(frames.size(), 4);
    QVector<QPoint> joined;
    for (const QByteArray &frame : frames) {
        EXPECT_LE(frame.size(), kMaxStrokeFrameBytes);
        const QList<QByteArray> fields = frame.split('|');
        const int count = fields[3].toInt();
        qsizetype bodyAt = 5;
        for (int field = 0; field < 4; ++field)
            bodyAt = frame.indexOf('|', bodyAt) + 1;
        const QByteArray body = frame.mid(bodyAt);
        PLIST part;
        ASSERT_TRUE(ReadStrokeBody(body, count, part));
        // Each part starts where the previous one ended.
        if (!joined.isEmpty()) {
            EXPECT_EQ(part.points.first(), joined.last());
            part.points.removeFirst();
        }
        joined += part.points;
    }
    EXPECT_EQ(joined, stroke.points);
}

TEST_F(CaptureTest, ReceivedStrokeBodyNeverReadsPastItsEnd)
{
    const QByteArray good = Le16(1) + Le16(2) + Le16(3) + Le32(5) + Le32(6) + Le32(7) + Le32(8);
    struct Row
    {
        QByteArray body;
        int count;
        bool ok;
    } rows[] = {
        {good, 2, true},          {good, 1, true}, // fewer points than carried: reads only those
        {good, 3, false},                          // more points than the body carries
        {good.left(5), 0, false},                  // not even the colour
        {good, -1, false},        {good, 999999999, false},
    };
    for (const Row &row : rows) {
        PLIST stroke;
        EXPECT_EQ(ReadStrokeBody(row.body, row.count, stroke), row.ok) << row.count;
        if (row.ok) {
            EXPECT_EQ(stroke.points.size(), row.count);
            EXPECT_EQ(stroke.points[0], QPoint(5, 6));
            EXPECT_EQ(stroke.blue, 3);
        }
    }
}

TEST_F(CaptureTest, DrawingAStrokeSendsItAtTheFirstMoveWithoutTheButton)
{
    CImageScrollView view;
    view.resize(300, 200);
    view.m_strRoomKey = "R1";
    view.m_strUserKey = "u1";
    view.m_nPenRed = 1;
    view.m_nPenGreen = 2;
    view.m_nPenBlue = 3;
    view.show();
    // A click without a move, and moves without a room, send nothing.
    Move(view, QPoint(5, 5), Qt::NoButton);
    EXPECT_TRUE(m_connection.m_frames.isEmpty());
    Move(view, QPoint(10, 20), Qt::LeftButton);
    Move(view, QPoint(30, 40), Qt::LeftButton);
    // Clearing during the drag keeps the stroke being drawn.
    view.ClearStrokes();
    Move(view, QPoint(50, 60), Qt::LeftButton);
    EXPECT_TRUE(m_connection.m_frames.isEmpty());
    Move(view, QPoint(55, 65), Qt::LeftButton, Qt::ShiftModifier); // Shift ends it
    ASSERT_EQ(m_connection.m_frames.size(), 1);
    EXPECT_EQ(m_connection.m_frames[0],
              BuildStrokeFrames("R1", "u1", Stroke({QPoint(13, 32), QPoint(33, 52), QPoint(53, 72)}, 1, 2, 3))[0]);
    EXPECT_EQ(view.StrokeCount(), 1);
    // A single point goes with n = 1.
    Move(view, QPoint(7, 8), Qt::LeftButton);
    Move(view, QPoint(7, 8), Qt::NoButton);
    ASSERT_EQ(m_connection.m_frames.size(), 2);
    EXPECT_TRUE(m_connection.m_frames[1].startsWith("<GRA>R1|u1|1|1|"));
}

// A pointer that leaves the picture at once after the drag, or a window
// closed in the middle of one, still sends the stroke.
TEST_F(CaptureTest, AStrokeGoesWhenTheButtonIsLetGoOrTheViewCloses)
{
    CImageScrollView view;
    view.resize(300, 200);
    view.m_strRoomKey = "R1";
    view.m_strUserKey = "u1";
    view.show();
    Move(view, QPoint(10, 20), Qt::LeftButton);
    Move(view, QPoint(30, 40), Qt::LeftButton);
    Release(view, QPoint(30, 40));
    ASSERT_EQ(m_connection.m_frames.size(), 1);
    EXPECT_EQ(m_connection.m_frames[0],
              BuildStrokeFrames("R1", "u1", Stroke({QPoint(13, 32), QPoint(33, 52)}, 0, 0, 0))[0]);
    // The move after the release finds no stroke left to send.
    Move(view, QPoint(40, 50), Qt::NoButton);
    EXPECT_EQ(m_connection.m_frames.size(), 1);
    Move(view, QPoint(50, 60), Qt::LeftButton);
    view.hide();
    ASSERT_EQ(m_connection.m_frames.size(), 2);
    EXPECT_EQ(view.StrokeCount(), 2);
}

TEST_F(CaptureTest, PencilCursorsTipIsWhereThePointsGo)
{
    CImageScrollView view;
    const QCursor cursor = view.viewport()->cursor();
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor); // the pencil's art is beside the program
    EXPECT_EQ(cursor.hotSpot(), QPoint(0, 0));
    const QImage pencil = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pencil.size(), QSize(32, 32) * cursor.pixmap().devicePixelRatio());
    const qreal ratio = cursor.pixmap().devicePixelRatio();
    auto ink = [&](int x, int y) { return qAlpha(pencil.pixel(int(x * ratio), int(y * ratio))); };
    // The tip, 3 right of and 12 below the hot spot, is drawn; nothing lies below or left of it.
    EXPECT_GT(std::max({ink(3, 11), ink(3, 12), ink(4, 11), ink(4, 12)}), 128);
    for (const QPoint empty : {QPoint(0, 14), QPoint(1, 20), QPoint(3, 16), QPoint(30, 30)})
        EXPECT_EQ(ink(empty.x(), empty.y()), 0) << empty.x() << "," << empty.y();
}

TEST_F(CaptureTest, PointsFollowTheScrollPosition)
{
    CImageScrollView view;
    view.resize(200, 150);
    view.m_strRoomKey = "R1";
    view.show();
    view.SetBitmap(QImage(1000, 1000, QImage::Format_RGB32));
    view.horizontalScrollBar()->setValue(100);
    view.verticalScrollBar()->setValue(50);
    Move(view, QPoint(10, 20), Qt::LeftButton);
    ASSERT_NE(view.GetCurStroke(), nullptr);
    EXPECT_EQ(view.GetCurStroke()->points.first(), QPoint(10 + 100 + 3, 20 + 50 + 12));
}

TEST_F(CaptureTest, ScrollSizeCoversTheViewAndSavingDrawsStrokesOnWhite)
{
    CImageScrollView view;
    view.show();
    view.SetBitmap(QImage(800, 300, QImage::Format_RGB32));
    const QSize frame = view.size() - view.viewport()->size();
    view.resize(QSize(600, 400) + frame);
    // Narrower than the picture: the view's whole client area, both ways.
    EXPECT_EQ(view.GetScrollSize().width(), 600);
    EXPECT_EQ(view.GetScrollSize(), view.viewport()->size());

    CImageScrollView empty;
    empty.resize(QSize(120, 90) + frame);
    empty.show();
    empty.AddStroke(std::make_unique<PLIST>(Stroke({QPoint(10, 10), QPoint(60, 10)}, 255, 0, 0)));
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    ASSERT_TRUE(empty.SaveAsPng(path));
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(120, 90));
    EXPECT_EQ(saved.pixel(5, 80), qRgb(255, 255, 255));
    EXPECT_EQ(saved.pixel(30, 10), qRgb(255, 0, 0));
}

TEST_F(CaptureTest, LoadImageFileDeletesOnlyAPictureItRead)
{
    QTemporaryDir dir;
    CImageScrollView view;
    view.AddStroke(std::make_unique<PLIST>(Stroke({QPoint(1, 1), QPoint(2, 2)})));
    const QString bad = dir.filePath("bad.jpg");
    QFile(bad).open(QIODevice::WriteOnly);
    view.LoadImageFile(bad);
    ASSERT_TRUE(kctest::WaitFor([&] { return !view.IsLoading(); }));
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_FALSE(view.HasImage());
    const QString good = dir.filePath("good.png");
    QImage(40, 30, QImage::Format_RGB32).save(good);
    view.LoadImageFile(good);
    ASSERT_TRUE(kctest::WaitFor([&] { return view.HasImage(); }));
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_EQ(view.StrokeCount(), 1); // a new picture keeps the strokes
    EXPECT_TRUE(view.m_strNotice.isEmpty());
}

// A small JPEG whose header claims width x height: what a member could send
// to make every receiver allocate gigabytes.
QByteArray JpegClaiming(int width, int height)
{
    QImage tiny(8, 8, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPG");
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    qToBigEndian(quint16(height), jpeg.data() + sof + 5);
    qToBigEndian(quint16(width), jpeg.data() + sof + 7);
    return jpeg;
}

TEST_F(CaptureTest, ReceivedPictureIsDecodedOffTheWindowAndRefusedOverThePixelLimit)
{
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    QTemporaryDir dir;
    CImageScrollView view;
    view.resize(300, 200);
    view.show();
    const QString path = dir.filePath("huge.jpg");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(JpegClaiming(5000, 5000));
    }
    view.LoadImageFile(path);
    EXPECT_TRUE(view.IsLoading()); // the call returns before any decoding
    ASSERT_TRUE(kctest::WaitFor([&] { return !view.IsLoading(); }));
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(view.m_strNotice, g_MainData.GetLangText("CAPTURE_TOOLARGE"));
    EXPECT_FALSE(QFile::exists(path));
    // A GIF of 45 bytes whose reader tells a small size, but which decodes
    // its screen of 2713 x 8243 pixels, is refused as well.
    const QString screen = dir.filePath("screen.gif");
    {
        QFile file(screen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(kCaptureLyingGifBase64));
    }
    view.LoadImageFile(screen);
    ASSERT_TRUE(kctest::WaitFor([&] { return !view.IsLoading(); }));
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(view.m_strNotice, g_MainData.GetLangText("CAPTURE_TOOLARGE"));
    // A picture within the limit replaces the line.
    const QString fits = dir.filePath("fits.png");
    QImage(64, 64, QImage::Format_RGB32).save(fits);
    view.LoadImageFile(fits);
    ASSERT_TRUE(kctest::WaitFor([&] { return view.HasImage(); }));
    EXPECT_TRUE(view.m_strNotice.isEmpty());
    // A decode overtaken by a new picture never shows.
    const QString first = dir.filePath("first.png");
    QImage(20, 20, QImage::Format_RGB32).save(first);
    view.LoadImageFile(first);
    view.CancelLoad();
    // The decode runs to its end and its answer is delivered, and dropped.
    ASSERT_TRUE(kctest::WaitFor([] { return OutsidePicturesPending() == 0; }));
    EXPECT_FALSE(view.HasImage());
    EXPECT_TRUE(QFile::exists(first));
}

// A picture that decodes to more than its header tells is refused before the
// memory of what it decodes to is taken.
TEST_F(CaptureTest, ReceivedPictureLargerThanItTellsIsRefusedWithoutTakingItsMemory)
{
    QTemporaryDir dir;
    CImageScrollView view;
    const QString screen = dir.filePath("screen.gif");
    {
        QFile file(screen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(kCaptureLyingGifBase64));
    }
    kctest::ResetPeakResident();
    const qint64 startKb = kctest::StatusKb("VmRSS:");
    view.LoadImageFile(screen);
    ASSERT_TRUE(kctest::WaitFor([&] { return !view.IsLoading(); }, kPictureWaitMs));
    EXPECT_LT(kctest::StatusKb("VmHWM:") - startKb, kCaptureRefusalGrowthKb);
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(view.m_strNotice, g_MainData.GetLangText("CAPTURE_TOOLARGE"));
}

TEST_F(CaptureTest, ReceivedStrokesAreBoundedPerPictureAndPerStroke)
{
    CImageScrollView view;
    PLIST longStroke = Stroke({});
    for (int i = 0; i < kMaxPointsPerStroke + 100; ++i)
        longStroke.points.append(QPoint(i % 500, i / 500));
    view.AddStroke(std::make_unique<PLIST>(longStroke));
    ASSERT_EQ(view.StrokeCount(), 1);
    EXPECT_EQ(view.GetStroke(0)->points.size(), kMaxPointsPerStroke);
    // Many strokes: the excess is dropped.
    for (int i = 0; i < kMaxStrokes + 50; ++i)
        view.AddStroke(std::make_unique<PLIST>(Stroke({QPoint(i, 0), QPoint(i, 9)})));
    EXPECT_EQ(view.StrokeCount(), kMaxStrokes);
    // Many points in all: the excess is dropped as well.
    view.ClearStrokes();
    for (int i = 0; i < 2 * kMaxStrokePoints / kMaxPointsPerStroke + 5; ++i)
        view.AddStroke(std::make_unique<PLIST>(longStroke));
    EXPECT_EQ(view.StrokeCount(), kMaxStrokePoints / kMaxPointsPerStroke);
    // A clear makes room again.
    view.ClearStrokes();
    view.AddStroke(std::make_unique<PLIST>(longStroke));
    EXPECT_EQ(view.StrokeCount(), 1);
}

TEST_F(CaptureTest, CaptureFramesAreCutIntoChunksWithAnEndMarker)
{
    struct Row
    {
        int size;
        QList<int> chunks;
    } rows[] = {{100000, {40960, 40960, 18080}}, {81920, {40960, 40960, 0}}, {0, {0}}};
    for (const Row &row : rows) {
        const QList<QByteArray> frames = BuildCaptureFrames("R1", "u1", QByteArray(row.size, 'j'));
        ASSERT_EQ(frames.size(), row.chunks.size() + 1) << row.size;
        for (int i = 0; i < row.chunks.size(); ++i) {
            const QByteArray header = "<JPG>R1|u1|" + QByteArray::number(i) + '|';
            EXPECT_TRUE(frames[i].startsWith(header));
            EXPECT_EQ(frames[i].size() - header.size(), row.chunks[i]);
        }
        EXPECT_EQ(frames.last(), QByteArray("<JPG>R1|u1|-1|"));
    }
}

TEST_F(CaptureTest, ReceivedPictureFileStaysInTheCaptureFolderAndIsBounded)
{
    // Beside the received files, inside the documents folder.
    EXPECT_EQ(CaptureFolder(), platform::GetDocumentsFolder() + QStringLiteral("/Messenger/Received File/Capture/"));
    const QString folder = QDir(CaptureFolder()).canonicalPath();
    for (const QString key : {"../../etc/passwd", "/abs/path", "R1"}) {
        const QFileInfo file(ReceivedCapturePath(key));
        EXPECT_EQ(file.dir().canonicalPath(), folder) << key.toStdString();
    }
    // Keys that differ only in characters a file name cannot hold keep files of their own.
    const QStringList keys = {
        "a/b", "a_b", "a:b", "a?b", "~a", "R1", "..", QString(300, u'\u00e9'), QString(301, u'\u00e9')};
    QSet<QString> names;
    for (const QString &key : keys) {
        const QFileInfo file(ReceivedCapturePath(key));
        EXPECT_EQ(file.dir().canonicalPath(), folder) << key.toStdString();
        EXPECT_LE(file.fileName().size(), 255);
        names.insert(file.fileName());
    }
    EXPECT_EQ(names.size(), keys.size() - 1); // the two longest differ only past the key limit
    EXPECT_EQ(QFileInfo(ReceivedCapturePath("room-7_x")).fileName(), QStringLiteral("room-7_x.jpg"));
    CCaptureReceiver receiver(ReceivedCapturePath("R2"));
    EXPECT_EQ(receiver.WriteChunk("zz", 1), CCaptureReceiver::kDropped); // no index 0 yet
    EXPECT_EQ(receiver.WriteChunk("ab", 0), CCaptureReceiver::kStored);
    EXPECT_EQ(receiver.WriteChunk("cd", 1), CCaptureReceiver::kStored);
    EXPECT_EQ(receiver.WriteChunk("xy", 0), CCaptureReceiver::kStored); // a second start restarts
    EXPECT_EQ(receiver.WriteChunk("", -1), CCaptureReceiver::kComplete);
    QFile done(receiver.Path());
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), QByteArray("xy"));
    // An oversized chunk drops the picture.
    EXPECT_EQ(receiver.WriteChunk("ab", 0), CCaptureReceiver::kStored);
    EXPECT_EQ(receiver.WriteChunk(QByteArray(kCaptureChunkBytes + 1, 'x'), 1), CCaptureReceiver::kDropped);
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_FALSE(QFile::exists(receiver.Path()));
}

TEST_F(CaptureTest, BlackGrabIsRecognisedThroughAFrameBorder)
{
    QImage black(60, 40, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_TRUE(platform::IsAllBlack(black));
    {
        QPainter dc(&black);
        dc.setPen(QColor(50, 50, 0)); // the selection frame's border
        dc.drawRect(black.rect().adjusted(0, 0, -1, -1));
    }
    EXPECT_TRUE(platform::IsAllBlack(black));
    black.setPixel(30, 20, qRgb(1, 0, 0));
    EXPECT_FALSE(platform::IsAllBlack(black));
}

// Relative luminance as sRGB defines it.
double Luminance(const QColor &colour)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A pen of clear colour, not a grey nor a near black: strongly saturated, with
// its brightest component well above its dimmest, every component 1-255 as the
// stroke frame carries it.
constexpr double kSaturatedAtLeast = 0.75; // HSV saturation
constexpr int kChromaAtLeast = 110;        // brightest minus dimmest component
bool Saturated(const QColor &colour)
{
    const int high = std::max({colour.red(), colour.green(), colour.blue()});
    const int low = std::min({colour.red(), colour.green(), colour.blue()});
    return colour.hsvSaturationF() >= kSaturatedAtLeast && high - low >= kChromaAtLeast && low >= 1;
}

QColor PenColour(const CDlgCaptureView &window)
{
    return QColor(window.m_pView->m_nPenRed, window.m_pView->m_nPenGreen, window.m_pView->m_nPenBlue);
}

// Lines of large text in one colour on another, as a captured page or terminal.
QImage TextPicture(const QColor &ink, const QColor &paper)
{
    QImage picture(420, 300, QImage::Format_RGB32);
    picture.fill(paper);
    QPainter dc(&picture);
    QFont font = dc.font();
    font.setPixelSize(26);
    font.setBold(true);
    dc.setFont(font);
    dc.setPen(ink);
    for (int line = 0; line < 8; ++line)
        dc.drawText(QPoint(10, 34 + 36 * line), QStringLiteral("Quarterly report: WXYZ 1234"));
    return picture;
}

QByteArray Jpeg(const QImage &picture)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return jpeg;
}

// Counts the paints a widget gets.
class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_nPaints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int m_nPaints = 0;
};

class FakeGrabber : public platform::IScreenGrabber
{
public:
    bool IsAvailable() const override { return m_bAvailable; }
    QImage Grab(const QRect &area) override
    {
        m_areas << area;
        if (m_bBlack)
            return QImage();
        if (!m_screen.isNull())
            return m_screen.copy(QRect(QPoint(0, 0), area.size()));
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image;
    }
    bool m_bAvailable = true;
    bool m_bBlack = false;
    QImage m_screen; // what the screen shows from its corner on; blue when null
    QList<QRect> m_areas;
};

class CaptureWindowTest : public CaptureTest
{
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        platform::SetScreenGrabber(&m_grabber);
        m_chat.resize(300, 400);
        m_chat.move(100, 50);
        m_chat.show();
        CaptureWindowSetup setup;
        setup.chatWindow = &m_chat;
        setup.roomKey = "R1";
        setup.userKey = "u1";
        setup.sendFile = [this](const QString &path) { m_sentFiles << path; };
        m_window = new CDlgCaptureView(setup);
    }
    void TearDown() override
    {
        delete m_window;
        platform::SetScreenGrabber(nullptr);
        CaptureTest::TearDown();
    }
    FakeGrabber m_grabber;
    QWidget m_chat;
    CDlgCaptureView *m_window = nullptr;
    QStringList m_sentFiles;
};

TEST_F(CaptureWindowTest, LayoutPenColourAndDocking)
{
    m_window->show();
    EXPECT_EQ(m_window->minimumSize(), QSize(500, 450));
    const QRect client = m_window->ClientRect();
    EXPECT_EQ(m_window->m_pView->geometry(), QRect(0, 53, client.width(), client.height() - 50));
    m_window->resize(700, 600);
    EXPECT_EQ(m_window->m_pView->geometry().size(),
              QSize(m_window->ClientRect().width(), m_window->ClientRect().height() - 50));
    // The pen is a clear colour, seen on the blank white view, and the colour
    // button shows it.
    const QColor pen = PenColour(*m_window);
    EXPECT_TRUE(Saturated(pen)) << pen.name().toStdString();
    EXPECT_GE(Contrast(pen, Qt::white), kSeenContrast) << pen.name().toStdString();
    EXPECT_EQ(m_window->m_btnColor.GetColour(), RefFromColor(pen));
    // Where the screen has room, right beside the moved chat window.
    m_window->resize(m_window->minimumSize());
    const QRect moving(10, 20, 280, 400);
    m_window->DockBesideChat(&moving);
    EXPECT_EQ(m_window->pos(), QPoint(moving.right() + 1, 20));
}

// The pen the window picks is seen on the picture that comes, taken here or
// received: not nearly black on captured text, nor white on a terminal's.
TEST_F(CaptureWindowTest, ThePickedPenStandsOutOnTheTextOfThePicture)
{
    struct Row
    {
        const char *name;
        QColor ink;
        QColor paper;
        bool received;
        const char *userKey; // whose window: users start from hues of their own
    };
    const Row rows[] = {
        {"captured page", Qt::black, Qt::white, false, "u1"},
        {"captured page, other user", Qt::black, Qt::white, false, "u7"},
        {"captured terminal", Qt::white, Qt::black, false, "u1"},
        {"received page", Qt::black, Qt::white, true, "u1"},
        {"received terminal", QColor(230, 230, 230), QColor(20, 20, 20), true, "u3"},
    };
    for (const Row &row : rows) {
        CaptureWindowSetup setup;
        setup.chatWindow = &m_chat;
        setup.roomKey = "R5";
        setup.userKey = QLatin1String(row.userKey);
        CDlgCaptureView window(setup);
        window.show();
        const QImage picture = TextPicture(row.ink, row.paper);
        if (row.received) {
            window.WriteImageChunk(Jpeg(picture), 0);
            window.WriteImageChunk(QByteArray(), -1);
        } else {
            m_grabber.m_screen = picture;
            window.OnCapture();
            ASSERT_TRUE(window.m_pCapDlg) << row.name;
            window.m_pCapDlg->resize(picture.size());
            window.m_pCapDlg->OnCapture();
        }
        ASSERT_TRUE(kctest::WaitFor([&] { return window.m_pView->HasImage(); }, kPictureWaitMs)) << row.name;
        const QColor pen = PenColour(window);
        EXPECT_GE(Contrast(pen, row.ink), kSeenContrast) << row.name << " " << pen.name().toStdString();
        EXPECT_GE(Contrast(pen, row.paper), kSeenContrast) << row.name << " " << pen.name().toStdString();
        EXPECT_TRUE(Saturated(pen)) << row.name << " " << pen.name().toStdString();
        EXPECT_EQ(window.m_btnColor.GetColour(), RefFromColor(pen)) << row.name;
        delete window.m_pCapDlg.data();
    }
}

// CIELAB (CIE 1976) of an sRGB colour, D65 white.
struct CLab
{
    double l, a, b;
};

CLab ToLab(const QColor &colour)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(colour.redF()), g = linear(colour.greenF()), b = linear(colour.blueF());
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double LabDistance(const QColor &p, const QColor &q)
{
    const CLab a = ToLab(p);
    const CLab b = ToLab(q);
    return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b);
}

// The share of the picture's pixels on which the pen is seen.
double SeenShare(const QColor &pen, const QImage &picture)
{
    qint64 seen = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            seen += Contrast(pen, picture.pixelColor(x, y)) >= kSeenContrast ? 1 : 0;
    }
    return double(seen) / double(qint64(picture.width()) * picture.height());
}

// A slide with a chart: bars of five clear colours on white.
QImage ChartPicture()
{
    QImage picture(420, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter dc(&picture);
    const QColor bars[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 80, 220), QColor(250, 150, 30),
                           QColor(140, 60, 180)};
    for (int i = 0; i < 5; ++i)
        dc.fillRect(20 + 80 * i, 60 + 30 * i, 60, 240 - 30 * i, bars[i]);
    return picture;
}

// The stroke frame the window sent last, handed to another window as its
// chat window hands a received one: true when the other took it.
bool DeliverLastStroke(const kctest::CFakeConnection &from, CDlgCaptureView &to)
{
    if (from.m_frames.isEmpty() || !from.m_frames.last().startsWith("<GRA>"))
        return false;
    const QByteArray frame = from.m_frames.last();
    int at = 5;
    QList<QByteArray> fields;
    for (int i = 0; i < 4; ++i) {
        const int bar = frame.indexOf('|', at);
        if (bar < 0)
            return false;
        fields << frame.mid(at, bar - at);
        at = bar + 1;
    }
    return to.AddRemoteStroke(frame.mid(at), fields[3].toInt());
}

// Two users draw on one picture, light, dark, mid-grey or colourful: each
// pen is a clear colour seen on the picture, and the two are told apart.
TEST_F(CaptureWindowTest, TwoUsersDrawInClearColoursSeenOnThePictureAndToldApart)
{
    constexpr double kSeenShareAtLeast = 0.85; // of the picture's pixels
    constexpr double kPensApartAtLeast = 50.0; // CIELAB distance: red and orange lie about 40 apart
    const struct
    {
        const char *name;
        QImage picture;
    } rows[] = {
        {"light page", TextPicture(Qt::black, Qt::white)},
        {"dark terminal", TextPicture(QColor(230, 230, 230), QColor(20, 20, 20))},
        {"mid-grey window", TextPicture(QColor(60, 60, 60), QColor(128, 128, 128))},
        {"colourful chart", ChartPicture()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        kctest::CFakeConnection wires[2];
        std::unique_ptr<CDlgCaptureView> windows[2];
        const char *users[] = {"u101", "u102"};
        for (int i = 0; i < 2; ++i) {
            CaptureWindowSetup setup;
            setup.chatWindow = &m_chat;
            setup.roomKey = "R7";
            setup.userKey = QLatin1String(users[i]);
            setup.connection = &wires[i];
            windows[i] = std::make_unique<CDlgCaptureView>(setup);
            windows[i]->show();
        }
        // The first takes the picture from the screen; the second receives it.
        m_grabber.m_screen = row.picture;
        windows[0]->OnCapture();
        ASSERT_TRUE(windows[0]->m_pCapDlg);
        windows[0]->m_pCapDlg->resize(row.picture.size());
        windows[0]->m_pCapDlg->OnCapture();
        windows[1]->WriteImageChunk(Jpeg(row.picture), 0);
        windows[1]->WriteImageChunk(QByteArray(), -1);
        for (const auto &window : windows)
            ASSERT_TRUE(kctest::WaitFor([&] { return window->m_pView->HasImage(); }, kPictureWaitMs));
        // Each draws in turn, twice, and the other receives the stroke.
        QColor drawn[2]; // the pen of each one's latest stroke, as the other received it
        for (int turn = 0; turn < 4; ++turn) {
            CDlgCaptureView &drawer = *windows[turn % 2];
            const int y = 40 + 20 * turn;
            Move(*drawer.m_pView, QPoint(40, y), Qt::LeftButton);
            Move(*drawer.m_pView, QPoint(200, y), Qt::LeftButton);
            Move(*drawer.m_pView, QPoint(200, y), Qt::NoButton);
            CImageScrollView &receiver = *windows[1 - turn % 2]->m_pView;
            ASSERT_TRUE(DeliverLastStroke(wires[turn % 2], *windows[1 - turn % 2])) << turn;
            const PLIST *received = receiver.GetStroke(receiver.StrokeCount() - 1);
            drawn[turn % 2] = QColor(received->red, received->green, received->blue);
        }
        // The strokes each drew last, in the pens they now hold.
        const QColor(&pens)[2] = drawn;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(pens[i], PenColour(*windows[i])) << users[i];
            EXPECT_TRUE(Saturated(pens[i])) << users[i] << " " << pens[i].name().toStdString();
            EXPECT_GE(SeenShare(pens[i], row.picture), kSeenShareAtLeast)
                << users[i] << " " << pens[i].name().toStdString();
        }
        EXPECT_GE(LabDistance(pens[0], pens[1]), kPensApartAtLeast)
            << pens[0].name().toStdString() << " " << pens[1].name().toStdString();
        delete windows[0]->m_pCapDlg.data();
    }
}

// A colour the user picked is the pen, whatever picture comes after.
TEST_F(CaptureWindowTest, APenTheUserPickedStaysOnAnyPicture)
{
    m_window->show();
    m_window->m_btnColor.SetColour(RGB(0, 0, 0));
    m_window->OnColorSelEndOk();
    m_window->WriteImageChunk(Jpeg(TextPicture(Qt::black, Qt::white)), 0);
    m_window->WriteImageChunk(QByteArray(), -1);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_window->m_pView->HasImage(); }, kPictureWaitMs));
    EXPECT_EQ(PenColour(*m_window), QColor(Qt::black));
    EXPECT_EQ(m_window->m_btnColor.GetColour(), RGB(0, 0, 0));
}

// A stroke drawn in quick moves, leftward and upward among them, shows whole on
// the screen as it is drawn, as a repaint of the view would show it.
TEST_F(CaptureWindowTest, AStrokeShowsWholeOnTheScreenInEveryDirection)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    m_window->repaint(); // the whole window is on the screen before the stroke
    CImageScrollView &view = *m_window->m_pView;
    const QList<QPoint> moves = {{400, 300}, {340, 300}, {280, 300}, {280, 240}, {220, 180}, {160, 120},
                                 {100, 120}, {100, 60},  {160, 60},  {220, 90},  {160, 200}, {60, 250}};
    // Each move is painted before the next, as under a hand that draws.
    CPaintCounter paints(view.viewport());
    for (const QPoint &at : moves) {
        const int before = paints.m_nPaints;
        Move(view, at, Qt::LeftButton);
        ASSERT_TRUE(kctest::WaitFor([&] { return paints.m_nPaints > before; }, kPictureWaitMs));
    }
    Move(view, moves.last(), Qt::NoButton);
    ASSERT_EQ(view.StrokeCount(), 1);
    // The stroke's part of the view, pencil tip and pen width included.
    const QRect band(QPoint(40, 50), QPoint(420, 330));
    const QRect onWindow = band.translated(view.viewport()->mapTo(m_window, QPoint(0, 0)));
    auto onScreen = [&] {
        return m_window->screen()
            ->grabWindow(m_window->winId())
            .toImage()
            .copy(onWindow)
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage repainted = view.viewport()->grab().toImage().copy(band).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(kctest::WaitFor([&] { return onScreen() == repainted; }, kPictureWaitMs));
    if (qEnvironmentVariableIsSet("KC_SHOTS"))
        onScreen().save(qEnvironmentVariable("KC_SHOTS") + "/stroke-on-screen.png");
}

TEST_F(CaptureWindowTest, PictureReceivedWhileHiddenWaitsForShowReceivedImage)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    m_window->WriteImageChunk(jpeg.left(100), 0);
    m_window->WriteImageChunk(jpeg.mid(100), 1);
    EXPECT_TRUE(m_window->IsReceiving());
    m_window->WriteImageChunk(QByteArray(), -1);
    const QString waiting = ReceivedCapturePath("R1");
    EXPECT_TRUE(QFile::exists(waiting));
    EXPECT_FALSE(m_window->m_pView->HasImage());
    m_window->show();
    m_window->ShowReceivedImage();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_window->m_pView->HasImage(); }));
    EXPECT_FALSE(QFile::exists(waiting));
    // Nothing waiting: the view stays as it is.
    m_window->ShowReceivedImage();
    EXPECT_TRUE(m_window->m_pView->HasImage());
}

TEST_F(CaptureWindowTest, MalformedStrokeIsRefusedAndGoodOneAdded)
{
    EXPECT_FALSE(m_window->AddRemoteStroke(QByteArray("\x01\x00", 2), 1));
    EXPECT_FALSE(m_window->AddRemoteStroke(Le16(1) + Le16(2) + Le16(3) + Le32(1), 5));
    EXPECT_EQ(m_window->m_pView->StrokeCount(), 0);
    EXPECT_TRUE(m_window->AddRemoteStroke(Le16(1) + Le16(2) + Le16(3) + Le32(1) + Le32(2), 1));
    EXPECT_EQ(m_window->m_pView->StrokeCount(), 1);
    m_window->OnClear();
    EXPECT_EQ(m_window->m_pView->StrokeCount(), 0);
    ASSERT_EQ(m_connection.m_frames.size(), 1);
    EXPECT_EQ(m_connection.m_frames[0], QByteArray("<GRA>R1|u1|0|0|"));
}

TEST_F(CaptureWindowTest, SelectionFrameGrowsCapturesTheAreaAndIsNotReused)
{
    m_window->show();
    m_window->OnCapture();
    QPointer<CCapDlg> frame = m_window->m_pCapDlg;
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->size(), QSize(10, 10));
    const QPoint where = frame->pos();
    EXPECT_TRUE(kctest::WaitFor([&] { return frame->size() == QSize(400, 300); }));
    EXPECT_EQ(frame->pos(), where);
    EXPECT_EQ(frame->m_btnClose.pos(), QPoint(400 - frame->m_btnClose.width() - 5, 5));
    // The area lies inside the sizing border and below the strip; every edge and corner sizes.
    EXPECT_EQ(frame->AreaRect(), QRect(9, 37, 382, 254));
    const struct
    {
        QPoint at;
        Qt::Edges edges;
    } grips[] = {
        {{2, 150}, Qt::LeftEdge},
        {{397, 150}, Qt::RightEdge},
        {{200, 296}, Qt::BottomEdge},
        {{200, 1}, Qt::TopEdge},
        {{2, 296}, Qt::LeftEdge | Qt::BottomEdge},
        {{397, 1}, Qt::RightEdge | Qt::TopEdge},
        {{200, 20}, {}},
        {{200, 150}, {}},
    };
    for (const auto &grip : grips)
        EXPECT_EQ(frame->EdgesAt(grip.at), grip.edges) << grip.at.x() << "," << grip.at.y();
    // Only the strip and the border are the window: the area lets clicks through.
    EXPECT_FALSE(frame->mask().contains(frame->AreaRect().center()));
    EXPECT_FALSE(frame->mask().contains(frame->AreaRect().topLeft()));
    EXPECT_TRUE(frame->mask().contains(QPoint(2, 150)));
    EXPECT_TRUE(frame->mask().contains(QPoint(200, 20)));
    // Capture while the frame shows only raises it.
    m_window->OnCapture();
    EXPECT_EQ(m_window->m_pCapDlg, frame);
    // A stroke already drawn stays out of the picture sent: strokes travel on their own.
    m_window->AddRemoteStroke(Le16(255) + Le16(0) + Le16(0) + Le32(0) + Le32(20) + Le32(399) + Le32(20), 2);
    frame->OnCapture();
    // The frame leaves the screen first; the grab follows.
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(m_grabber.m_areas.isEmpty());
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_connection.m_frames.isEmpty(); }));
    ASSERT_EQ(m_grabber.m_areas.size(), 1);
    EXPECT_EQ(m_grabber.m_areas[0].size(), QSize(382, 254));
    EXPECT_TRUE(m_window->m_pView->HasImage());
    ASSERT_GE(m_connection.m_frames.size(), 2);
    EXPECT_TRUE(m_connection.m_frames.first().startsWith("<JPG>R1|u1|0|"));
    EXPECT_EQ(m_connection.m_frames.last(), QByteArray("<JPG>R1|u1|-1|"));
    QByteArray jpeg;
    for (const QByteArray &f : std::as_const(m_connection.m_frames)) {
        qsizetype at = 5;
        for (int field = 0; field < 3; ++field)
            at = f.indexOf('|', at) + 1;
        jpeg += f.mid(at);
    }
    const QImage sent = QImage::fromData(jpeg, "JPG");
    ASSERT_EQ(sent.size(), QSize(382, 254));
    const QColor onStroke = sent.pixelColor(200, 20);
    EXPECT_LT(onStroke.red(), 60);
    EXPECT_GT(onStroke.blue(), 200);
    EXPECT_TRUE(kctest::WaitFor([&] { return frame.isNull(); })); // a hidden frame goes
}

TEST_F(CaptureWindowTest, RefusedGrabTellsTheUserAndSendsNothing)
{
    m_grabber.m_bBlack = true;
    m_window->show();
    m_window->OnCapture();
    ASSERT_TRUE(m_window->m_pCapDlg);
    m_window->m_pCapDlg->resize(200, 100);
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = dynamic_cast<CDlgMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->m_strText;
            box->done(1);
        }
    });
    answer.start(20);
    m_window->m_pCapDlg->OnCapture();
    ASSERT_TRUE(kctest::WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, g_MainData.GetLangText("CAPTURE_NOTAVAILABLE"));
    EXPECT_TRUE(m_connection.m_frames.isEmpty());
}

TEST_F(CaptureWindowTest, ClosingTellsTheChatWindowAndEndsTheWindowEscOnlyHides)
{
    int closed = 0;
    CaptureWindowSetup setup;
    setup.chatWindow = &m_chat;
    setup.roomKey = "R3";
    setup.closed = [&closed] { ++closed; };
    QPointer<CDlgCaptureView> window = new CDlgCaptureView(setup);
    window->show();
    window->reject(); // Esc
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed, 0);
    window->show();
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(kctest::WaitFor([&] { return window.isNull(); }));
}

TEST_F(CaptureWindowTest, OfferAsFileSavesAPngInTheCaptureFolder)
{
    m_window->m_pView->SetBitmap(QImage(50, 40, QImage::Format_RGB32));
    m_window->OnFileSend();
    ASSERT_EQ(m_sentFiles.size(), 1);
    EXPECT_TRUE(m_sentFiles[0].startsWith(CaptureFolder() + "Capture_"));
    EXPECT_TRUE(m_sentFiles[0].endsWith(".png"));
    EXPECT_FALSE(QImage(m_sentFiles[0]).isNull());
}

// Picture buttons draw no word: each names what it does in a tip, in every language.
TEST_F(CaptureWindowTest, EveryPictureButtonHasATip)
{
    for (const QLocale::Language language : {QLocale::English, QLocale::Korean}) {
        g_MainData.LoadLanguage(QLocale(language));
        CaptureWindowSetup setup;
        setup.chatWindow = &m_chat;
        setup.roomKey = "R1";
        setup.userKey = "u1";
        CDlgCaptureView window(setup);
        window.show();
        CCapDlg frame(nullptr);
        for (QWidget *owner : {static_cast<QWidget *>(&window), static_cast<QWidget *>(&frame)}) {
            const QList<CBmpButton *> buttons = owner->findChildren<CBmpButton *>();
            EXPECT_FALSE(buttons.isEmpty());
            QSet<QString> tips;
            for (const CBmpButton *button : buttons) {
                EXPECT_FALSE(button->toolTip().trimmed().isEmpty())
                    << owner->metaObject()->className() << " button " << button->GetDlgCtrlID() << " language "
                    << language;
                tips.insert(button->toolTip());
            }
            EXPECT_EQ(tips.size(), buttons.size()) << "two buttons share a tip";
        }
    }
    g_MainData.LoadLanguage(QLocale(QLocale::English));
}

TEST_F(CaptureWindowTest, Screenshots)
{
    m_window->show();
    QImage picture(600, 500, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    m_window->m_pView->SetBitmap(picture);
    m_window->AddRemoteStroke(
        Le16(220) + Le16(30) + Le16(30) + Le32(40) + Le32(60) + Le32(200) + Le32(120) + Le32(260) + Le32(90), 3);
    const QImage shot = m_window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("KC_SHOTS")) {
        shot.save(qEnvironmentVariable("KC_SHOTS") + "/capture-window.png");
        m_window->m_pView->grab().save(qEnvironmentVariable("KC_SHOTS") + "/drawing-view.png");
    }
}

} // namespace
