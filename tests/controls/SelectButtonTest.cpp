// The period selector: hit testing by the raw x, the strip's width, the
// highlighted cell in its pictures, and the owner's notice on every click.
#include "controls/SelectButton.h"

#include "core/ResourcePath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using COM_CONTROL::CSelectButton;

constexpr QRgb kOff = 0xFF808080;
constexpr QRgb kOn = 0xFFFF0000;

// The five pictures in plain colours, so that a grab tells them apart.
bool WritePictures(const QString &folder)
{
    // The widths explain StripWidth: two caps of 2, a cell of 35 for each item and a line of 1
    // between neighbours. Four items give 4 + 140 + 3 = 147, one gives 4 + 35 = 39.
    const struct
    {
        const char *name;
        int width;
        QRgb colour;
    } pictures[] = {{"month-L-off.png", 2, 0xFF0000FF},
                    {"month-R-off.png", 2, 0xFF0000FF},
                    {"month-M-off.png", 35, kOff},
                    {"month-M-on.png", 35, kOn},
                    {"month-line-1.png", 1, 0xFF00FF00}};
    QDir().mkpath(folder);
    for (const auto &p : pictures) {
        QImage image(p.width, CSelectButton::kCellHeight, QImage::Format_ARGB32);
        image.fill(p.colour);
        if (!image.save(QDir(folder).filePath(QLatin1String(p.name))))
            return false;
    }
    return true;
}

} // namespace

TEST(SelectButtonTest, HitTestAndWidth)
{
    // The expected indexes are x / 35 in whole numbers, with no upper limit: 34 gives 0, 35 gives
    // 1 and 200 gives 5. Neither the cap nor the lines are taken off first.
    const struct
    {
        int x;
        int index;
    } cases[] = {{0, 0}, {34, 0}, {35, 1}, {36, 1}, {104, 2}, {139, 3}, {141, 4}, {200, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(CSelectButton::IndexAt(c.x), c.index) << c.x;
    EXPECT_EQ(CSelectButton::StripWidth(4), 147);
    EXPECT_EQ(CSelectButton::StripWidth(1), 39);
}

TEST(SelectButtonTest, ClicksSelectAndNotifyEvenPastTheLastCell)
{
    // Declared before the strip, so the picture folder outlives it.
    QTemporaryDir program;
    ASSERT_TRUE(WritePictures(program.filePath(QStringLiteral("image/control"))));
    CSelectButton strip;
    strip.SetResourcePath(COM_CONTROL::CGetResourcePath(program.filePath(QStringLiteral("kestrunchat"))));
    for (const char *text : {"1w", "1m", "3m", "6m"})
        strip.AddItem(QLatin1String(text));
    strip.resize(155, 29);
    EXPECT_EQ(strip.m_nSelected, -1);
    QSignalSpy spy(&strip, &CSelectButton::SelectChange);

    const auto cellColour = [&strip](int cell) {
        const QImage shot = strip.grab().toImage();
        // Cells repeat every 36 pixels, 35 for the cell and 1 for the line. The point is near the
        // cell's top right corner, where the plain picture colour is expected and not the label.
        return shot.pixel(CSelectButton::kCapWidth + cell * 36 + 30, 2);
    };
    for (int cell = 0; cell < 4; ++cell)
        EXPECT_EQ(cellColour(cell), kOff) << cell;

    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(36, 10));
    EXPECT_EQ(strip.m_nSelected, 1);
    EXPECT_EQ(cellColour(1), kOn);
    EXPECT_EQ(cellColour(0), kOff);

    // 141 / 35 is 4, one past the last index 3. The value is still stored and sent to the owner,
    // but no cell is drawn as selected.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(141, 10));
    EXPECT_EQ(strip.m_nSelected, 4);
    for (int cell = 0; cell < 4; ++cell)
        EXPECT_EQ(cellColour(cell), kOff) << cell;
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[1][0].toInt(), 4);
}
