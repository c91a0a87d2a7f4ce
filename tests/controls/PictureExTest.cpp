/*
 * Feeds CPictureEx small GIFs put together block by block and checks the fields it reads, the
 * pixels on its canvas and the timer interval it sets. A load comes first and Draw() starts the
 * show: a still picture is painted at once, while an animation paints frame 0 and moves on only as
 * the event loop runs. Tests of later frames therefore wait for a frame number and then read the
 * canvas. Frames that are looked at get a long delay, so that the pixels belong to the frame
 * waited for.
 */
#include "GifTestData.h"

#include "controls/PictureEx.h"
#include "tests/common/TestUtil.h"

#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CPictureEx;
using namespace kctest;

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
// The last argument of GifImage() is an index into this table: 1 paints red, 2 green, 3 blue.
const QVector<QRgb> kPictureExTable = {0xFF000000, kRed, kGreen, kBlue};
constexpr int kHold = 100;                        // hundredths: a frame the test looks at stays 1 s
constexpr int kPictureExWaitMs = kctest::kHangMs; // bound for a frame change

// Reads the canvas, not the widget on the screen. Alpha is forced to opaque so that only the
// colour counts in a comparison.
QRgb At(const CPictureEx &picture, int x, int y)
{
    return picture.GetCanvas().pixel(x, y) | 0xFF000000u;
}

QRgb PictureExRgb(const QColor &colour)
{
    return colour.rgb() | 0xFF000000u;
}

// qWaitFor() runs the event loop, which lets the animation timer fire. The test is for equality,
// so a frame that comes and goes between two polls would be missed; hence kHold on the frames
// waited for.
bool WaitForFrame(const CPictureEx &picture, int frame)
{
    return QTest::qWaitFor([&] { return picture.GetCurrentFrame() == frame; }, kPictureExWaitMs);
}

} // namespace

TEST(PictureEx, FrameDelayRule)
{
    const struct
    {
        int delay;
        // Delays are in hundredths of a second. Below 5 they count as 100 ms, from 5 on they are
        // multiplied by ten: 4 gives 100, 5 gives 50, 12 gives 120. The -1 is what a frame without
        // a control block carries.
        int ms;
    } rows[] = {{-1, 100}, {0, 100}, {1, 100}, {4, 100}, {5, 50}, {6, 60}, {10, 100}, {12, 120}, {300, 3000}};
    for (const auto &row : rows)
        EXPECT_EQ(CPictureEx::FrameDelayMs(row.delay), row.ms) << row.delay;
}

TEST(PictureEx, OneFrameIsAStillPictureWithoutTimer)
{
    CPictureEx picture;
    picture.move(7, 9);
    const QByteArray gif =
        GifHeader(QSize(6, 4), kPictureExTable) + GifControl(5, 0) + GifImage(QRect(0, 0, 6, 4), 3) + GifTrailer();
    ASSERT_TRUE(picture.LoadFromGlobal(gif));
    EXPECT_TRUE(picture.IsGIF());
    EXPECT_FALSE(picture.IsAnimatedGIF());
    EXPECT_EQ(picture.GetSize(), QSize(6, 4));
    EXPECT_EQ(picture.geometry(), QRect(7, 9, 6, 4)); // sized to the picture, not moved
    // Loading alone paints no frame: the canvas shows the palette's Base colour until Draw().
    EXPECT_EQ(At(picture, 2, 2), PictureExRgb(picture.palette().color(QPalette::Base)));
    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(picture.GetFrameInterval(), 0);
    EXPECT_EQ(At(picture, 2, 2), kBlue);
    // Pixel (5, 3) is the last one of the 6 x 4 picture, so the widget paints it to its far
    // corner.
    EXPECT_EQ(picture.grab().toImage().pixel(5, 3) | 0xFF000000u, kBlue);
}

TEST(PictureEx, OtherPicturesGoWholeToTheGenericLoader)
{
    QImage png(5, 3, QImage::Format_RGB32);
    png.fill(kGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(png.save(&buffer, "PNG"));

    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromGlobal(bytes));
    EXPECT_FALSE(picture.IsGIF());
    EXPECT_EQ(picture.GetSize(), QSize(5, 3));
    EXPECT_TRUE(picture.Draw());
    EXPECT_EQ(At(picture, 4, 2), kGreen);

    // "GIF90a" is no GIF to the block reader, and no picture to the loader.
    QByteArray odd =
        GifHeader(QSize(2, 2), kPictureExTable, 0, "GIF90a") + GifImage(QRect(0, 0, 2, 2), 1) + GifTrailer();
    // The same object still holds the PNG here. A failed load must drop it too, which is why
    // IsInitialized() and Draw() are false afterwards.
    EXPECT_FALSE(picture.LoadFromGlobal(odd));
    EXPECT_FALSE(picture.IsInitialized());
    EXPECT_FALSE(picture.Draw());
}

TEST(PictureEx, BadDataFailsCleanly)
{
    const QByteArray header = GifHeader(QSize(4, 4), kPictureExTable);
    const QByteArray frame = GifControl(5, 0) + GifImage(QRect(0, 0, 4, 4), 1);
    // From no bytes at all, through a bare signature and files without a complete frame, to bytes
    // with no signature. A comment block does not count as a frame.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("GIF89a"),
        header, // no frame
        header + GifComment("only") + GifTrailer(),
        header + frame.left(frame.size() - 3), // the only frame cut short
        QByteArray(64, '\xFF'),
    };
    for (const QByteArray &data : cases) {
        CPictureEx picture;
        EXPECT_FALSE(picture.LoadFromGlobal(data)) << data.toHex().toStdString();
        EXPECT_FALSE(picture.Draw());
        // Stop() has to return as well when no picture was ever loaded.
        picture.Stop();
    }
}

TEST(PictureEx, FramesKeepTheirFieldsAndTheFirstDelaySetsTheTimer)
{
    struct
    {
        // The delay of frame 0 as written to the file; -1 leaves its control block out, which must
        // read back as delay -1 and disposal 0.
        int delay;
        int ms;
    } rows[] = {{5, 50}, {2, 100}, {-1, 100}, {30, 300}};
    for (const auto &row : rows) {
        const QByteArray first = row.delay < 0 ? QByteArray() : GifControl(row.delay, 1);
        // Frame 0 covers only x 2 to 5 and y 3 to 4 of the 8 x 8 screen, so (3, 3) lies inside it
        // and (0, 0) outside.
        const QByteArray gif = GifHeader(QSize(8, 8), kPictureExTable) + first + GifImage(QRect(2, 3, 4, 2), 1)
                               + GifControl(kHold, 1) + GifImage(QRect(0, 0, 8, 8), 2) + GifTrailer();
        CPictureEx picture;
        ASSERT_TRUE(picture.LoadFromGlobal(gif));
        ASSERT_TRUE(picture.IsAnimatedGIF());
        ASSERT_EQ(picture.GetFrameCount(), 2);
        const auto &frame = picture.GetFrame(0);
        EXPECT_EQ(QRect(frame.left, frame.top, frame.width, frame.height), QRect(2, 3, 4, 2));
        EXPECT_EQ(frame.picture.size(), QSize(4, 2));
        EXPECT_EQ(frame.delay, row.delay);
        EXPECT_EQ(frame.disposal, row.delay < 0 ? 0 : 1);

        EXPECT_FALSE(picture.Draw()); // an animation reports FALSE and plays
        EXPECT_TRUE(picture.IsPlaying());
        // The timer follows the rule, while the frame keeps the raw value: delay 2 stays 2 in the
        // frame but plays at 100 ms.
        EXPECT_EQ(picture.GetFrameInterval(), row.ms) << row.delay;
        EXPECT_EQ(At(picture, 3, 3), kRed);
        EXPECT_EQ(At(picture, 0, 0), PictureExRgb(picture.palette().color(QPalette::Base)));
    }
}

// Frame 0 fills the screen in red and disposes to the background; frame 1
// is a blue corner: the rest of the screen shows the background colour.
TEST(PictureEx, DisposalToBackground)
{
    const QByteArray gif = GifHeader(QSize(8, 8), kPictureExTable) + GifControl(5, 2) + GifImage(QRect(0, 0, 8, 8), 1)
                           + GifControl(kHold, 1) + GifImage(QRect(0, 0, 2, 2), 3) + GifTrailer();
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromGlobal(gif));
    picture.Draw();
    // Read before the event loop runs again, so frame 0 is still up although it lasts just 50 ms.
    EXPECT_EQ(At(picture, 5, 5), kRed);
    ASSERT_TRUE(WaitForFrame(picture, 1));
    EXPECT_EQ(At(picture, 0, 0), kBlue);
    EXPECT_EQ(At(picture, 5, 5), PictureExRgb(picture.GetBkColor()));
    EXPECT_EQ(picture.GetBkColor(), picture.palette().color(QPalette::Button));
}

// Frame 1 (blue, disposal 3) over a red screen: once it is gone its area
// shows red again while frame 2 (green) sits elsewhere.
TEST(PictureEx, DisposalToPrevious)
{
    const QByteArray gif = GifHeader(QSize(8, 8), kPictureExTable) + GifControl(5, 1) + GifImage(QRect(0, 0, 8, 8), 1)
                           + GifControl(5, 3) + GifImage(QRect(0, 0, 4, 4), 3) + GifControl(kHold, 1)
                           + GifImage(QRect(6, 6, 2, 2), 2) + GifControl(kHold, 1) + GifImage(QRect(0, 0, 1, 1), 3)
                           + GifTrailer();
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromGlobal(gif));
    ASSERT_EQ(picture.GetFrameCount(), 4);
    picture.Draw();
    // Frames 0 and 1 last 50 ms each; frame 2 is held for a second, which leaves time to read its
    // pixels and stop on it.
    ASSERT_TRUE(WaitForFrame(picture, 2));
    EXPECT_EQ(At(picture, 1, 1), kRed);   // restored from under frame 1
    EXPECT_EQ(At(picture, 7, 7), kGreen); // frame 2
    EXPECT_EQ(At(picture, 5, 0), kRed);   // frame 0 never disposed
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(picture.GetFrameInterval(), 0);
    EXPECT_EQ(picture.GetCurrentFrame(), 2);
    EXPECT_EQ(At(picture, 7, 7), kGreen); // stopping keeps the canvas
}

TEST(PictureEx, WrapClearsTheCanvasToTheBackground)
{
    // A red corner, then a blue corner elsewhere; neither is disposed.
    const QByteArray gif = GifHeader(QSize(8, 8), kPictureExTable) + GifControl(kHold, 1)
                           + GifImage(QRect(0, 0, 2, 2), 1) + GifControl(kHold, 1) + GifImage(QRect(6, 6, 2, 2), 3)
                           + GifTrailer();
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadFromGlobal(gif));
    picture.Draw();
    // Untouched canvas has the Base colour on the first round. After the wrap the same pixel has
    // GetBkColor(), so the canvas was cleared and not merely painted over.
    EXPECT_EQ(At(picture, 7, 7), PictureExRgb(picture.palette().color(QPalette::Base)));
    ASSERT_TRUE(WaitForFrame(picture, 1));
    EXPECT_EQ(At(picture, 7, 7), kBlue);
    EXPECT_EQ(At(picture, 0, 0), kRed);
    // Frame 1 is already showing, so the next frame 0 can only come from the wrap.
    ASSERT_TRUE(WaitForFrame(picture, 0));
    EXPECT_EQ(At(picture, 7, 7), PictureExRgb(picture.GetBkColor()));
    EXPECT_EQ(At(picture, 0, 0), kRed);
}

TEST(PictureEx, StopAndUnload)
{
    CPictureEx picture;
    picture.Stop(); // nothing playing: returns at once
    EXPECT_FALSE(picture.IsPlaying());
    ASSERT_TRUE(picture.Load());
    picture.Draw();
    EXPECT_TRUE(picture.IsPlaying());
    // Unloaded while playing: the timer must end together with the picture, and the background
    // colour goes back to white.
    picture.Unload();
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_FALSE(picture.IsInitialized());
    EXPECT_EQ(picture.GetFrameCount(), 0);
    EXPECT_EQ(picture.GetBkColor(), QColor(Qt::white));
    EXPECT_TRUE(picture.GetCanvas().isNull());
}

TEST(PictureEx, BusyAnimationPlaysFromTheProgramResources)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.Load());
    EXPECT_TRUE(picture.IsAnimatedGIF());
    EXPECT_EQ(picture.GetSize(), QSize(141, 39));
    ASSERT_GT(picture.GetFrameCount(), 1);
    for (int i = 0; i < picture.GetFrameCount(); ++i) {
        const auto &frame = picture.GetFrame(i);
        // Each frame covers the full picture, so no frame depends on what an earlier one left on
        // the canvas.
        EXPECT_EQ(frame.picture.size(), QSize(141, 39)) << i;
        EXPECT_GT(CPictureEx::FrameDelayMs(frame.delay), 0) << i;
    }
    // Frames differ: the light moves along the row.
    EXPECT_NE(picture.GetFrame(0).picture, picture.GetFrame(1).picture);
    picture.Draw();
    EXPECT_EQ(picture.GetFrameInterval(), CPictureEx::FrameDelayMs(picture.GetFrame(0).delay));
}
