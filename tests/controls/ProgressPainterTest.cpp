/*
 * Checks CProgressPainter pixel by pixel on a small green image: the outline, the fill for a
 * position, the caption and the message. The bar draws through m_pGraphics when a painter is
 * attached. Without one, SetPos() draws straight on a target image, or makes a target widget
 * repaint itself, while Draw() and DrawMessage() do nothing on an image. The last test puts the
 * bar in a widget whose paint event lends it a painter for the length of one pass.
 */
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/ProgressPainter.h"

#include <QPainter>

#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr QRgb kOutline = 0xFF828282;
constexpr QRgb kFill = 0xFFA5A5A5;
constexpr QRgb kProgressPainterWhite = 0xFFFFFFFF;
constexpr QRgb kError = 0xFFF12321;
constexpr QRgb kSurface = 0xFF00FF00; // what lies under the bar
// The bar: w = 101, h = 21, so the track is 100 pixels wide.
const QRect kBar(10, 5, 101, 21);

QImage Surface()
{
    QImage image(140, 40, QImage::Format_ARGB32);
    image.fill(kSurface);
    return image;
}

// The surface after one call on a bar with an attached painter.
QImage PaintedWith(const std::function<void(CProgressPainter &)> &act)
{
    // The painter is ended before the image is handed back, so that no painting is still open on
    // it.
    QImage image = Surface();
    QPainter dc(&image);
    CProgressPainter bar(&image, kBar);
    bar.m_pGraphics = &dc;
    act(bar);
    dc.end();
    return image;
}

// Light grey pixels of a caption: equal channels, well above the fill's A5.
QRect CaptionBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The lower bound leaves out the outline (82) and the fill (A5), the upper one the
            // white track. With no such pixel the box stays empty, which the tests use as "no
            // caption".
            if (c.red() == c.green() && c.green() == c.blue() && c.red() > 0xB0 && c.red() < 0xF0)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

TEST(ProgressPainterTest, FillWidthIsPositionTimesTrackOverTenThousandWithinTheTrack)
{
    struct Case
    {
        int pos;
        // The division rounds down and the result is held within 0 to 100: 99 gives 0, 3333 gives
        // 33, 12345 gives 100 and -5000 gives 0.
        int filled;
    } const cases[] = {{0, 0},     {1, 0},     {99, 0},      {100, 1},     {3333, 33},
                       {5000, 50}, {9999, 99}, {10000, 100}, {12345, 100}, {-5000, 0}};
    for (const Case &c : cases) {
        const QImage image = PaintedWith([&](CProgressPainter &bar) { bar.SetPos(c.pos); });
        const int y = kBar.top() + 10;
        EXPECT_EQ(kctest::PixelAt(image, kBar.left(), kBar.top()), kOutline) << c.pos;
        // The outline's far corner is at left + 101 and top + 21, one pixel beyond the rectangle's
        // own right and bottom. The track between the side lines is thus x 11 to 110.
        EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 101, kBar.top() + 21), kOutline) << c.pos;
        EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 102, y), kSurface) << c.pos;
        // For position 3333 the fill is x 11 to 43 and white runs from 44 to 110.
        for (int x = kBar.left() + 1; x <= kBar.left() + 100; ++x)
            ASSERT_EQ(kctest::PixelAt(image, x, y), x <= kBar.left() + c.filled ? kFill : kProgressPainterWhite)
                << c.pos << " at " << x;
    }
}

TEST(ProgressPainterTest, CaptionIsLightGreyCentredBelowTheTop)
{
    const QImage image = PaintedWith([](CProgressPainter &bar) {
        bar.m_strCaption = QStringLiteral("42 %");
        bar.Draw();
    });
    const QRect caption = CaptionBox(image);
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_NEAR(caption.center().x(), kBar.left() + 50, 2);
    EXPECT_GE(caption.top(), kBar.top() + 3);
}

TEST(ProgressPainterTest, MessageIsBlackOnRedVerticallyCentred)
{
    const QImage image = PaintedWith([](CProgressPainter &bar) {
        bar.m_strMessage = QStringLiteral("Failed");
        bar.DrawMessage();
    });
    EXPECT_EQ(kctest::PixelAt(image, kBar.left(), kBar.top()), kOutline);
    // This pixel and the next are the first and last rows of the track's last column: red fills
    // the whole inside, whatever the position.
    EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 100, kBar.top() + 1), kError);
    EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 100, kBar.top() + 20), kError);
    const QRect text = kctest::DarkBox(image, 60);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(text.left(), kBar.left() + 4);
    EXPECT_NEAR(text.center().y(), kBar.top() + 1 + 10, 2);
}

TEST(ProgressPainterTest, WithoutPainterDrawAndMessageDoNothingAndSetPosDrawsOnTheTarget)
{
    QImage image = Surface();
    CProgressPainter bar(&image, kBar);
    bar.m_strCaption = QStringLiteral("label");
    bar.m_strMessage = QStringLiteral("message");
    bar.Draw();
    bar.DrawMessage();
    EXPECT_EQ(image, Surface());

    bar.SetPos(5000);
    // Half of the track is x 11 to 60, so 60 is the last filled pixel and 61 the first white one.
    EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 50, kBar.top() + 10), kFill);
    EXPECT_EQ(kctest::PixelAt(image, kBar.left() + 51, kBar.top() + 10), kProgressPainterWhite);
    EXPECT_TRUE(CaptionBox(image).isEmpty()); // no caption on the target

    CProgressPainter nowhere;
    nowhere.SetPos(100); // neither painter nor target: nothing, no crash
    // The position is stored even when there is nowhere to draw it.
    EXPECT_EQ(nowhere.m_nPos, 100);
}

namespace {

// An owner that draws its bar in its own paint pass, as the transcript does.
class COwner : public QWidget
{
public:
    COwner() : m_bar(this, kBar) {}
    CProgressPainter m_bar;
    int m_nPaints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter dc(this);
        m_bar.m_pGraphics = &dc;
        m_bar.Draw();
        // The painter dies at the end of this function, so the bar must let go of it; a SetPos()
        // between paints then takes the widget's way and not a dead pointer.
        m_bar.m_pGraphics = nullptr;
        ++m_nPaints;
    }
};

} // namespace

TEST(ProgressPainterTest, SetPosOnAWidgetRepaintsItsBar)
{
    COwner owner;
    owner.resize(140, 40);
    owner.show();
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_nPaints > 0; }));
    // Counted after the first paint, so that the showing of the window is not taken for the
    // repaint SetPos() asks for.
    const int before = owner.m_nPaints;
    owner.m_bar.SetPos(10000);
    // This wait is the real check of the repaint, since grab() below paints the widget by itself.
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_nPaints > before; }));
    EXPECT_EQ(kctest::PixelAt(owner.grab().toImage(), kBar.left() + 100, kBar.top() + 10), kFill);
}
