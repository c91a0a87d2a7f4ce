/*
 * Drives a button that shows one of three pictures, checking which picture follows each mouse
 * step, how files, size and caption are turned into pictures, and what the owner hears on a click.
 * The fixture puts one captioned 70 by 26 button into a shown window that records commands. Tests
 * that need special art write it to a temporary directory and load it into a second button on the
 * same owner. Pictures are read back through GetImage and compared by pixel, while the last test
 * compares the painted widget with them.
 */
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/BmpButton.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CBmpButton;

namespace {

constexpr int kButtonId = 33146;

class BmpButtonTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test sends mouse events to
    // a window that never appeared.
    void SetUp() override
    {
        m_owner.resize(300, 200);
        m_button.setParent(&m_owner);
        m_button.setGeometry(50, 50, 70, 26);
        m_button.SetImages(kctest::SkinPath(12, "button-big.bmp"), kctest::SkinPath(12, "button-big-cursor.bmp"),
                           kctest::SkinPath(12, "button-big-in.bmp"), "Confirm");
        m_button.ShowImage(CBmpButton::BMP_NORMAL);
        m_owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner, kctest::kHangMs));
    }

    // The format follows the suffix of the name, so "crop.bmp" is saved as BMP and "plain.png"
    // keeps its alpha. EXPECT is used because ASSERT cannot appear in a function that returns a
    // value.
    QString WriteImage(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QTemporaryDir m_dir;
    kctest::CCommandSink m_owner;
    // Must stay declared after m_owner. Members are destroyed in reverse order, so the button
    // leaves its parent first; otherwise the owner's destructor would delete a child that is not
    // on the heap.
    CBmpButton m_button{nullptr, kButtonId};
};

} // namespace

TEST_F(BmpButtonTest, MouseStatesSwitchThePictures)
{
    const QPoint inside(35, 13);
    // The rows are one continuous sequence, each starting from the state the previous one left, so
    // they cannot be reordered. The last point lies on the owner, outside the button's rectangle
    // of x 50 to 119 and y 50 to 75.
    const struct
    {
        const char *step;
        std::function<void()> act;
        int shown;
        int tracking;
    } rows[] = {
        {"move in", [&] { QTest::mouseMove(&m_button, inside); }, CBmpButton::BMP_HOVER, 1},
        {"press", [&] { QTest::mousePress(&m_button, Qt::LeftButton, {}, inside); }, CBmpButton::BMP_PRESSED, 1},
        {"release", [&] { QTest::mouseRelease(&m_button, Qt::LeftButton, {}, inside); }, CBmpButton::BMP_HOVER, 1},
        {"leave", [&] { QTest::mouseMove(&m_owner, QPoint(250, 150)); }, CBmpButton::BMP_NORMAL, 0},
    };
    for (const auto &row : rows) {
        row.act();
        EXPECT_EQ(m_button.GetShownImage(), row.shown) << row.step;
        EXPECT_EQ(m_button.m_bTracking, row.tracking) << row.step;
    }
}

TEST_F(BmpButtonTest, ClickReachesTheOwnerAsACommand)
{
    // Inside a plain child widget the command still reaches the window that takes messages.
    QWidget inner(&m_owner);
    // Starts at y 100, below the fixture button that ends at y 75, so neither covers the other.
    inner.setGeometry(0, 100, 200, 100);
    CBmpButton nested(&inner, 33172);
    nested.setGeometry(10, 10, 70, 26);
    // A child added after its parent was shown stays hidden until shown itself; this call brings
    // up the nested button too.
    inner.show();
    QTest::mouseClick(&m_button, Qt::LeftButton, {}, QPoint(35, 13));
    QTest::mouseClick(&nested, Qt::LeftButton, {}, QPoint(35, 13));
    ASSERT_EQ(m_owner.m_commands.size(), 2u);
    EXPECT_EQ(m_owner.m_commands[0].id, kButtonId);
    EXPECT_EQ(m_owner.m_commands[0].code, COM_CONTROL::STN_CLICKED);
    EXPECT_EQ(m_owner.m_commands[0].control, reinterpret_cast<LPARAM>(&m_button));
    EXPECT_EQ(m_owner.m_commands[1].id, 33172);
}

TEST_F(BmpButtonTest, CaptionIsPrintedCentredOnEveryState)
{
    for (int which = 0; which < CBmpButton::BMP_COUNT; ++which) {
        const QImage image = m_button.GetImage(which).toImage();
        ASSERT_EQ(image.size(), QSize(70, 26)) << which;
        const QRect text = kctest::DarkBox(image);
        ASSERT_FALSE(text.isEmpty()) << which;
        // The middle of 70 by 26 is 35, 13. The tolerance of 2 absorbs QRect::center rounding down
        // and the uneven shape of the letters.
        EXPECT_NEAR(text.center().x(), 35, 2) << which;
        EXPECT_NEAR(text.center().y(), 13, 2) << which;
        // Away from the caption the picture is the file's own pixel.
        const QImage file(kctest::SkinPath(12, which == 0   ? "button-big.bmp"
                                               : which == 1 ? "button-big-cursor.bmp"
                                                            : "button-big-in.bmp"));
        EXPECT_EQ(kctest::PixelAt(image, 4, 13), kctest::PixelAt(file, 4, 13)) << which;
    }
    EXPECT_NE(m_button.GetImage(0).toImage(), m_button.GetImage(1).toImage());
    EXPECT_NE(m_button.GetImage(1).toImage(), m_button.GetImage(2).toImage());
}

// A 100 by 40 file is red except for a blue 70 by 26 corner. Stretching only that corner to 140 by
// 52 makes all four probes blue; stretching the whole file would end the blue at x 98, leaving the
// probes at x 137 red.
TEST_F(BmpButtonTest, OnlyTheTopLeft70By26OfTheFileIsStretched)
{
    QImage art(100, 40, QImage::Format_RGB32);
    art.fill(Qt::red);
    // The temporary painter is destroyed at the end of this statement, which finishes the drawing
    // before the image is saved.
    QPainter(&art).fillRect(0, 0, 70, 26, Qt::blue);
    const QString file = WriteImage("crop.bmp", art);
    CBmpButton button(&m_owner);
    button.setGeometry(0, 0, 140, 52);
    button.SetImages(file, file, file, "Go");
    const QImage image = button.GetImage(CBmpButton::BMP_NORMAL).toImage();
    ASSERT_EQ(image.size(), QSize(140, 52));
    for (const QPoint p : {QPoint(2, 2), QPoint(137, 2), QPoint(2, 49), QPoint(137, 49)})
        EXPECT_EQ(kctest::PixelAt(image, p.x(), p.y()), 0xFF0000FFu) << p.x() << "," << p.y();
}

TEST_F(BmpButtonTest, PicturesFollowTheButtonSize)
{
    m_button.resize(110, 30);
    const QImage image = m_button.GetImage(CBmpButton::BMP_HOVER).toImage();
    ASSERT_EQ(image.size(), QSize(110, 30));
    EXPECT_NEAR(kctest::DarkBox(image).center().x(), 55, 2);
}

TEST_F(BmpButtonTest, WithoutCaptionThePictureIsTheFileWithItsTransparency)
{
    QImage art(40, 20, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    QPainter(&art).fillRect(10, 5, 20, 10, Qt::green);
    const QString file = WriteImage("plain.png", art);
    CBmpButton button(&m_owner);
    button.setGeometry(0, 0, 70, 26);
    button.SetImages(file, m_dir.filePath("missing.png"), file, QString());
    const QImage image = button.GetImage(CBmpButton::BMP_NORMAL).toImage();
    // With no caption the picture keeps the file's 40 by 20 size instead of taking the button's 70
    // by 26.
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(15, 10), 0xFF00FF00u);
    EXPECT_TRUE(button.GetImage(CBmpButton::BMP_HOVER).isNull()); // missing file: empty picture
}

// Unlike the case without a caption, where a missing file gives a null picture, a caption still
// needs something to be printed on.
TEST_F(BmpButtonTest, MissingFileWithCaptionIsWhiteWithTheCaption)
{
    CBmpButton button(&m_owner);
    button.setGeometry(0, 0, 70, 26);
    button.SetImages(m_dir.filePath("none.bmp"), m_dir.filePath("none.bmp"), m_dir.filePath("none.bmp"), "OK");
    const QImage image = button.GetImage(CBmpButton::BMP_NORMAL).toImage();
    EXPECT_EQ(kctest::PixelAt(image, 2, 2), 0xFFFFFFFFu);
    EXPECT_FALSE(kctest::DarkBox(image).isEmpty());
}

TEST_F(BmpButtonTest, PaintsTheShownPicture)
{
    const QImage shot = m_button.grab().toImage();
    // QImage equality also depends on the pixel format, so the stored picture is converted to the
    // format of the grab first.
    EXPECT_EQ(shot.copy(0, 0, 70, 26),
              m_button.GetImage(CBmpButton::BMP_NORMAL).toImage().convertToFormat(shot.format()));
}
