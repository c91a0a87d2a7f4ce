/*
 * Checks an off-screen canvas that stands in for one rectangle of a target painter. Drawing goes
 * to the canvas through DC(), and reaches the target by CopyToTarget or, for the canvas's own
 * rectangle, when the canvas is destroyed. The mode, the raster code and the key colour decide
 * what is carried over. The inner blocks matter: they end the canvas first and then the painter it
 * draws with, so the target is compared after the last copy.
 */
#include "controls/SimpleMemDC.h"

#include <gtest/gtest.h>

using namespace COM_CONTROL;

namespace {

constexpr QRgb kTargetColour = 0xFF0000FF;
constexpr QRgb kSimpleMemDCRed = 0xFFFF0000;
constexpr QRgb kSimpleMemDCGreen = 0xFF00FF00;

// A new image at each call, so a test can also use it as the untouched picture to compare with.
QImage Target()
{
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(kTargetColour);
    return image;
}

// Canvas over (10, 10, 20, 10): red on the left half, green on the right.
void Paint(CSimpleMemDC &memDC)
{
    // Drawing uses the target's coordinates: (10, 10) here is the canvas's own point (0, 0).
    memDC.DC().fillRect(QRect(10, 10, 10, 10), QColor::fromRgb(kSimpleMemDCRed));
    memDC.DC().fillRect(QRect(20, 10, 10, 10), QColor::fromRgb(kSimpleMemDCGreen));
}

} // namespace

TEST(SimpleMemDC, OtherModesSucceedAndDrawNothing)
{
    for (const int mode : {0, 3, -1}) {
        QImage target = Target();
        {
            QPainter dc(&target);
            CSimpleMemDC memDC(&dc, QRect(10, 10, 20, 10));
            Paint(memDC);
            // Still set when the block ends, so the comparison after it covers the destructor's
            // copy as well as the explicit one.
            memDC.m_nMode = mode;
            EXPECT_EQ(memDC.CopyToTarget(QRect(0, 0, 20, 10), 0, 0), TRUE) << mode;
        }
        EXPECT_EQ(target, Target()) << mode;
    }
}

TEST(SimpleMemDC, CopyModeCopiesFromTheSourcePoint)
{
    QImage target = Target();
    {
        QPainter dc(&target);
        // Held by pointer so that the canvas can be destroyed at a chosen step while its painter
        // is still open.
        auto memDC = std::make_unique<CSimpleMemDC>(&dc, QRect(10, 10, 20, 10));
        Paint(*memDC);
        // The green half, from canvas point (10, 0), to (40, 25).
        EXPECT_TRUE(memDC->CopyToTarget(QRect(40, 25, 10, 10), 10, 0));
        // The copy covers x 40 to 49 and y 25 to 34. These are its first and last pixels, and the
        // next two checks look one column outside on either side.
        EXPECT_EQ(target.pixel(40, 25), kSimpleMemDCGreen);
        EXPECT_EQ(target.pixel(49, 34), kSimpleMemDCGreen);
        EXPECT_EQ(target.pixel(39, 25), kTargetColour);
        EXPECT_EQ(target.pixel(50, 25), kTargetColour);
        EXPECT_EQ(target.pixel(15, 15), kTargetColour); // nothing else yet
        memDC->m_dwRop = 0x00EE0086;                    // not a copy
        EXPECT_FALSE(memDC->CopyToTarget(QRect(0, 0, 5, 5), 0, 0));
        // Put back before the canvas goes: CopyToTarget refuses the other code, and the pixels
        // after the block need the final copy.
        memDC->m_dwRop = SRCCOPY;
        memDC.reset(); // the destructor copies the canvas to its place
    }
    EXPECT_EQ(target.pixel(10, 10), kSimpleMemDCRed);
    EXPECT_EQ(target.pixel(29, 19), kSimpleMemDCGreen);
    EXPECT_EQ(target.pixel(9, 10), kTargetColour);
    EXPECT_EQ(target.pixel(30, 19), kTargetColour);
}

TEST(SimpleMemDC, CopyModeReplacesEvenTranslucentPixels)
{
    QImage target = Target();
    {
        QPainter dc(&target);
        CSimpleMemDC memDC(&dc, QRect(0, 0, 4, 4));
        // In the painter's default mode a fill with alpha 0 changes nothing; Source mode writes
        // the transparent pixels into the canvas.
        memDC.DC().setCompositionMode(QPainter::CompositionMode_Source);
        memDC.DC().fillRect(QRect(0, 0, 4, 4), QColor(255, 0, 0, 0));
    }
    // Blending alpha 0 over the opaque target would have left 255 here.
    EXPECT_EQ(qAlpha(target.pixel(1, 1)), 0); // copied as it is, not blended
}

TEST(SimpleMemDC, TransparentModeLeavesTheKeyColourOut)
{
    QImage target = Target();
    {
        QPainter dc(&target);
        CSimpleMemDC memDC(&dc, QRect(10, 10, 20, 10));
        Paint(memDC);
        // The mode stays on for the destructor, so the red half is left out of the final copy too,
        // as the pixel at (12, 12) shows.
        memDC.m_nMode = CSimpleMemDC::MODE_TRANSPARENT;
        memDC.m_crTransparent = RGB(255, 0, 0);
        EXPECT_TRUE(memDC.CopyToTarget(QRect(0, 0, 20, 10), 0, 0));
        EXPECT_EQ(target.pixel(5, 5), kTargetColour); // red was see-through
        EXPECT_EQ(target.pixel(15, 5), kSimpleMemDCGreen);
    }
    EXPECT_EQ(target.pixel(12, 12), kTargetColour);
    EXPECT_EQ(target.pixel(25, 15), kSimpleMemDCGreen);
}

TEST(SimpleMemDC, DestructorCopiesOnlyInsideTheTargetsClip)
{
    QImage target = Target();
    {
        QPainter dc(&target);
        // The clip ends at x 14 and the canvas covers x 10 to 29, so only columns 10 to 14 arrive,
        // all from the red half.
        dc.setClipRect(QRect(0, 0, 15, 40));
        CSimpleMemDC memDC(&dc, QRect(10, 10, 20, 10));
        Paint(memDC);
    }
    EXPECT_EQ(target.pixel(10, 10), kSimpleMemDCRed);
    EXPECT_EQ(target.pixel(14, 19), kSimpleMemDCRed);
    EXPECT_EQ(target.pixel(15, 10), kTargetColour);
    EXPECT_EQ(target.pixel(25, 15), kTargetColour);
}

TEST(SimpleMemDC, DoubleDensityTarget)
{
    QImage target(120, 80, QImage::Format_ARGB32);
    // 120 x 80 pixels now stand for 60 x 40 logical units. The canvas of 20 x 10 units therefore
    // needs a bitmap of 40 x 20 to keep the full detail.
    target.setDevicePixelRatio(2);
    target.fill(kTargetColour);
    {
        QPainter dc(&target);
        CSimpleMemDC memDC(&dc, QRect(10, 10, 20, 10));
        EXPECT_EQ(memDC.GetBitmap().size(), QSize(40, 20));
        Paint(memDC);
    }
    // pixel() counts real pixels while the painter counts logical units, so each coordinate is
    // doubled.
    EXPECT_EQ(target.pixel(20, 20), kSimpleMemDCRed);   // logical (10, 10)
    EXPECT_EQ(target.pixel(59, 39), kSimpleMemDCGreen); // logical (29.5, 19.5)
    EXPECT_EQ(target.pixel(60, 20), kTargetColour);
}
