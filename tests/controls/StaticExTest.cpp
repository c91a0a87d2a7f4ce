/*
 * Checks a text label by grabbing it and reading its pixels: the background, the place and
 * wrapping of the text, and the default size and colour.
 */
#include "controls/ControlTestUtil.h"

#include "controls/StaticEx.h"

#include <gtest/gtest.h>

using COM_CONTROL::CStaticEx;

TEST(StaticExTest, BlackTextWrappedAtWordsFromTheTopLeftOnItsBackground)
{
    CStaticEx label(QStringLiteral("alpha beta gamma delta epsilon"), nullptr);
    label.m_clrBackground = 0xFFFFEECC;
    label.m_nFontSize = 9;
    label.resize(70, 80);
    EXPECT_EQ(label.TextFont().pointSize(), 9);
    EXPECT_EQ(label.m_strFontFace, COM_CONTROL::GetControlFontFace());

    const QImage shot = label.grab().toImage();
    // The last pixel of the 70 by 80 label, away from the text, must show the background.
    EXPECT_EQ(kctest::PixelAt(shot, 69, 79), 0xFFFFEECCu);
    const QRect ink = kctest::DarkBox(shot);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.left(), 3);
    EXPECT_LE(ink.top(), 4);
    EXPECT_LT(ink.right(), 70);
    // Wrapped: more than one line high.
    EXPECT_GT(ink.height(), 2 * label.fontMetrics().height());
}

TEST(StaticExTest, DefaultsAreEightPointsOnWhite)
{
    CStaticEx label;
    EXPECT_EQ(label.m_nFontSize, 8);
    EXPECT_EQ(label.m_clrBackground, 0xFFFFFFFFu);
    label.resize(30, 20);
    EXPECT_EQ(kctest::PixelAt(label.grab().toImage(), 15, 10), 0xFFFFFFFFu);
}
