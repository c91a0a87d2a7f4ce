/*
 * Tests a framed one-line edit that keeps its text line in the vertical middle and shows a cue
 * while it is empty and has no focus. The window must be active before focus can move, and a
 * second edit stands by to take the focus away. Layout is compared with heights derived from the
 * edit's own font, while the frame and the cue are read from a grab.
 */
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/VEdit.h"

#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CVEdit;

namespace {

constexpr QRgb kVEditFrame = 0xFFD0C8D7;

class VEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Answers a single key, so the cue "Search" proves that this key was looked up.
        COM_CONTROL::SetControlLangTextSource([](const QString &key) {
            return key == QLatin1String("SEARCHFOR") ? QStringLiteral("Search") : QString();
        });
        m_window.resize(300, 100);
        m_edit = new CVEdit(&m_window);
        m_edit->setGeometry(10, 10, 200, 26);
        m_other = new QLineEdit(&m_window);
        m_other->setGeometry(10, 60, 100, 20);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, kctest::kHangMs));
        // Puts the focus elsewhere, so each test starts with the edit unfocused and the cue
        // showing.
        m_other->setFocus();
    }
    void TearDown() override { COM_CONTROL::SetControlLangTextSource(nullptr); }

    // Grey pixels where the cue is drawn, (20, 1) onwards.
    int CuePixels()
    {
        const QImage shot = m_edit->grab().toImage();
        int count = 0;
        // The first and last rows are frame and are left out.
        for (int y = 1; y < shot.height() - 1; ++y)
            for (int x = 20; x < 80; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Equal red, green and blue below 0xF0 picks grey text: a white background is too
                // light, and the frame colour has unequal parts.
                count += c.red() == c.green() && c.green() == c.blue() && c.red() < 0xF0;
            }
        return count;
    }

    QWidget m_window;
    CVEdit *m_edit = nullptr;
    QLineEdit *m_other = nullptr;
};

} // namespace

TEST_F(VEditTest, TheTextLineSitsInTheMiddle)
{
    const int h = m_edit->fontMetrics().boundingRect(QRect(), Qt::TextSingleLine, QStringLiteral("Ky")).height();
    for (const int height : {h, h + 1, h + 8, h + 9, 40}) {
        m_edit->resize(120, height);
        // Whole-number halving: for h + 9, a is 4, the client area is h + 1 high and both bands
        // are 5 high, so the odd pixel goes to the bands.
        const int a = (height - h) / 2;
        EXPECT_EQ(m_edit->GetClientRect(), QRect(1, a, 118, height - 2 * a)) << height;
        EXPECT_EQ(m_edit->textMargins(), QMargins(1, a, 1, a)) << height;
        EXPECT_EQ(m_edit->GetTopBand(), QRect(0, 0, 120, height - a - h)) << height;
        EXPECT_EQ(m_edit->GetBottomBand(), QRect(0, a + h, 120, height - a - h)) << height;
    }
}

TEST_F(VEditTest, CueOnlyWhileEmptyAndUnfocused)
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool cue;
    };
    // The steps act on one edit and build on each other, so their order matters: "leave empty"
    // relies on the text deleted before it.
    const Step steps[] = {
        {"start", [] {}, true},
        {"focus", [&] { m_edit->setFocus(); }, false},
        {"type and delete",
         [&] {
             QTest::keyClicks(m_edit, QStringLiteral("ab"));
             QTest::keyClick(m_edit, Qt::Key_Backspace);
             QTest::keyClick(m_edit, Qt::Key_Backspace);
         },
         false},
        {"leave empty", [&] { m_other->setFocus(); }, true},
        {"text while unfocused", [&] { m_edit->setText(QStringLiteral("x")); }, false},
        {"cleared while unfocused", [&] { m_edit->clear(); }, true},
    };
    for (const Step &step : steps) {
        step.act();
        // Lets queued focus and paint work finish before the state is read.
        QApplication::processEvents();
        EXPECT_EQ(m_edit->IsCueShown(), step.cue) << step.what;
        if (step.cue) {
            EXPECT_GT(CuePixels(), 10) << step.what;
        } else if (m_edit->text().isEmpty()) {
            // Checked only without text, since typed characters could also count as grey pixels.
            EXPECT_EQ(CuePixels(), 0) << step.what;
        }
    }
}

TEST_F(VEditTest, FrameAndCueText)
{
    const QImage shot = m_edit->grab().toImage();
    // The edit is 200 x 26, so 199 and 25 are its last column and row.
    for (const QPoint &p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 25), QPoint(100, 25)})
        EXPECT_EQ(kctest::PixelAt(shot, p.x(), p.y()), kVEditFrame);
    EXPECT_EQ(m_edit->GetCueText(), QStringLiteral("Search"));
    // A cue set by hand replaces the one from the language source, both as stored and as
    // displayed.
    m_edit->SetCueText(QStringLiteral("Name"));
    EXPECT_EQ(m_edit->GetCueText(), QStringLiteral("Name"));
    EXPECT_EQ(m_edit->GetDisplayedCue(), QStringLiteral("Name"));
}
