/*
 * Checks which of its four pictures a bitmap button draws, and that a click reaches its owner as a
 * WM_COMMAND. The fixture puts two buttons on a yellow command sink, and the tests load one-colour
 * pictures into the first, so a single pixel of a grab of the owner tells which picture was drawn.
 * The owner's colour showing through means that none was. The second button is there to hold the
 * focus while the first is tested without it.
 */
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/CustomBitmapButton.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CCustomBitmapButton;

namespace {

// The colours must differ from each other for one pixel to identify a picture, and they must be
// opaque because PixelAt forces the alpha byte to 0xFF.
constexpr QRgb kNormal = 0xFFFF0000;
constexpr QRgb kFocus = 0xFF00FF00;
constexpr QRgb kSelected = 0xFF0000FF;
constexpr QRgb kDisabled = 0xFF808080;
constexpr QRgb kOwnerColour = 0xFFFFFF00;

class CustomBitmapButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_owner.resize(200, 100);
        QPalette palette = m_owner.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(kOwnerColour));
        m_owner.setPalette(palette);
        m_owner.setAutoFillBackground(true);
        m_button.setParent(&m_owner);
        m_button.setGeometry(20, 20, 25, 32);
        m_other.setParent(&m_owner);
        m_other.setGeometry(100, 20, 25, 32);
        m_owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner, kctest::kHangMs));
        // The focus picture wins over normal: keep the focus on the other button.
        m_other.setFocus();
    }

    // A uniquely named picture (the picture cache is by path) of one colour.
    QString Picture(QRgb colour)
    {
        QImage image(25, 32, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(QString("p%1.png").arg(m_nFiles++));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QRgb Painted()
    {
        // Grabbing the owner rather than the button lets the owner's background show wherever the
        // button leaves its area unpainted.
        const QImage shot = m_owner.grab().toImage();
        // The button covers x 20 to 44 and y 20 to 51 of the owner, so (30, 30) is its own point
        // (10, 10).
        return kctest::PixelAt(shot, 30, 30);
    }

    QTemporaryDir m_dir;
    int m_nFiles = 0;
    // The owner must be declared before the buttons. Members are destroyed in reverse order, so
    // the buttons leave their parent first; otherwise the owner would delete its children, which
    // are members and not heap objects.
    kctest::CCommandSink m_owner;
    CCustomBitmapButton m_button{nullptr, 1203};
    CCustomBitmapButton m_other;
};

} // namespace

TEST_F(CustomBitmapButtonTest, HoverLightsTheSelectedPictureAndLeaveRestores)
{
    ASSERT_TRUE(m_button.LoadImages(Picture(kNormal), Picture(kFocus), Picture(kSelected), Picture(kDisabled)));
    EXPECT_EQ(Painted(), kNormal);
    QTest::mouseMove(&m_button, QPoint(10, 10));
    EXPECT_EQ(m_button.m_bTracking, 1);
    EXPECT_EQ(m_button.GetDrawnImage(), CCustomBitmapButton::IMG_SELECTED);
    EXPECT_EQ(Painted(), kSelected);
    // This point lies outside both buttons, so the move makes the pointer leave the first one.
    QTest::mouseMove(&m_owner, QPoint(180, 90));
    EXPECT_EQ(m_button.m_bTracking, 0);
    EXPECT_EQ(Painted(), kNormal);
}

TEST_F(CustomBitmapButtonTest, FocusAndDisabledPictures)
{
    m_button.LoadImages(Picture(kNormal), Picture(kFocus), Picture(kSelected), Picture(kDisabled));
    m_owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_owner, kctest::kHangMs));
    m_button.setFocus();
    ASSERT_TRUE(m_button.hasFocus());
    EXPECT_EQ(Painted(), kFocus);
    m_other.setFocus();
    EXPECT_EQ(Painted(), kNormal);
    m_button.setEnabled(false);
    EXPECT_EQ(Painted(), kDisabled);
}

TEST_F(CustomBitmapButtonTest, MissingPicturesFallBackToNormalAndAMissingNormalDrawsNothing)
{
    const QString missing = m_dir.filePath("missing.png");
    EXPECT_FALSE(m_button.LoadImages(Picture(kNormal), missing, missing, missing));
    m_button.SetState(TRUE);
    EXPECT_EQ(Painted(), kNormal);
    // A second load replaces the first one entirely: the normal picture loaded above is not kept
    // when the new one is missing.
    EXPECT_FALSE(m_button.LoadImages(missing, missing, missing, missing));
    EXPECT_EQ(m_button.GetDrawnImage(), -1);
    EXPECT_EQ(Painted(), kOwnerColour); // nothing erased, nothing drawn
}

TEST_F(CustomBitmapButtonTest, ClickNotifiesTheOwner)
{
    m_button.LoadImages(Picture(kNormal), Picture(kFocus), Picture(kSelected), Picture(kDisabled));
    QTest::mouseClick(&m_button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(m_owner.m_commands.size(), 1u);
    EXPECT_EQ(m_owner.m_commands[0].id, 1203);
    EXPECT_EQ(m_owner.m_commands[0].code, COM_CONTROL::BN_CLICKED);
}
