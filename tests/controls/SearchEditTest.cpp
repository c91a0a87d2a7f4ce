/*
 * Drives a CSearchEdit with clicks, keys and SetSearchText inside a parent that records the
 * messages it is sent. The fixture feeds the box its cue through a language source that reads
 * g_strCue, and m_other is there to take the focus away. Results are read back from the recorded
 * messages, from the getters and from the pixels of a grabbed picture. The source and the cue
 * string are shared by the whole process, so TearDown puts both back after each test.
 */
#include "MessageRecorder.h"
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/CustomBitmapButton.h"
#include "controls/SearchEdit.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CSearchEdit;
using COM_CONTROL::UWM_SEARCHEDIT_ENTER;
using kctest::CMessageRecorder;

namespace {

constexpr QRgb kFrame = 0xFFD0C8D7;
// In the box's own coordinates: x 20 to 79 and y 3 to 16. In a box of 200 x 24 this lies inside
// the frame and left of the magnifier, which starts at x 176.
constexpr QRect kCueArea(20, 3, 60, 14);

// The language source reads this at each call, so a test changes the language by assigning to it.
QString g_strCue = QStringLiteral("Search");

// Pixels of the cue's grey (text edges blend it with white, never darker).
int CuePixels(const QImage &shot)
{
    int count = 0;
    for (int y = kCueArea.top(); y <= kCueArea.bottom(); ++y)
        for (int x = kCueArea.left(); x <= kCueArea.right(); ++x) {
            // Equal red, green and blue leave out coloured pixels, and the limit leaves out white
            // and near white: 0x8C in all three counts, 0xF5 does not.
            const QColor c = shot.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue() && c.red() < 0xF0)
                ++count;
        }
    return count;
}

class SearchEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the box is made, so that it can show its cue without a call to
        // RefreshCueText.
        COM_CONTROL::SetControlLangTextSource(
            [](const QString &key) { return key == QLatin1String("SEARCHFOR") ? g_strCue : QString(); });
        m_parent.resize(300, 100);
        // This box and the line edit below are children of m_parent, which deletes them; TearDown
        // must not.
        m_box = new CSearchEdit(&m_parent);
        m_box->setGeometry(10, 10, 200, 24);
        m_other = new QLineEdit(&m_parent);
        m_other->setGeometry(10, 50, 100, 20);
        m_parent.show();
        m_parent.activateWindow();
        // Keyboard focus takes effect only in an active window, so the focus steps of the tests
        // would mean nothing without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_parent, kctest::kHangMs));
        // The box starts without the focus, as the first row of the cue test needs.
        m_other->setFocus();
    }
    void TearDown() override
    {
        g_strCue = QStringLiteral("Search");
        COM_CONTROL::SetControlLangTextSource(nullptr);
    }

    // The point is left of the magnifier for the fixture's 200 x 24 box, so the click lands on the
    // text part.
    void ClickBox() { QTest::mouseClick(m_box, Qt::LeftButton, Qt::NoModifier, QPoint(100, 12)); }
    void LeaveBox()
    {
        m_other->setFocus();
        // Lets work that was queued by the focus change run before the caller looks at the box.
        QApplication::processEvents();
    }
    std::vector<CMessageRecorder::CRecord> Enters() const { return m_parent.Of(UWM_SEARCHEDIT_ENTER); }

    CMessageRecorder m_parent;
    CSearchEdit *m_box = nullptr;
    QLineEdit *m_other = nullptr;
};

} // namespace

TEST_F(SearchEditTest, IconAndEditGeometry)
{
    // A text makes the edit visible without a click. childAt passes over hidden widgets, so with a
    // hidden edit the check of what lies on top would prove nothing.
    m_box->SetSearchText(QStringLiteral("kim"));
    for (const QSize size : {QSize(200, 24), QSize(150, 30), QSize(260, 20)}) {
        m_box->resize(size);
        // For 200 x 24 the magnifier covers x 176 to 199 and the edit x 5 to 180, so the two
        // overlap by five columns and their stacking order matters.
        const int cr = size.width();
        const int ch = size.height();
        EXPECT_EQ(m_box->GetIconButton()->geometry(), QRect(cr - ch, 0, ch, ch));
        // Resized to (cr - 24) x (ch - 4) at (5, 2); the magnifier stays on top.
        EXPECT_EQ(m_box->GetEdit()->geometry(), QRect(5, 2, cr - 24, ch - 4));
        EXPECT_EQ(m_box->childAt(cr - ch / 2, ch / 2), m_box->GetIconButton());
    }
    EXPECT_EQ(m_box->GetIconButton()->GetDlgCtrlID(), CSearchEdit::IDC_SEARCH_ICON);
    EXPECT_EQ(CSearchEdit::IDC_SEARCH_ICON, 677);
    EXPECT_EQ(CSearchEdit::IDC_SEARCH_EDIT, 987);
}

TEST_F(SearchEditTest, EnterAndTheIconTellTheParentEvenWhenNeverClicked)
{
    const CMessageRecorder::CRecord enter{UWM_SEARCHEDIT_ENTER, 0, 0};
    // Sent to the box itself while its edit has not been opened. The message must come all the
    // same, with both parameters 0 and an empty search text.
    QTest::keyClick(m_box, Qt::Key_Return);
    ASSERT_EQ(Enters().size(), 1u);
    EXPECT_EQ(Enters()[0], enter);
    EXPECT_EQ(m_box->GetSearchText(), QString());

    m_box->GetIconButton()->setFocus();
    QTest::keyClick(m_box->GetIconButton(), Qt::Key_Enter);
    // The recorder is not emptied between the steps, so the expected count grows by one with each
    // way of asking for a search.
    EXPECT_EQ(Enters().size(), 2u);

    QTest::mouseClick(m_box->GetIconButton(), Qt::LeftButton);
    EXPECT_EQ(Enters().size(), 3u);

    ClickBox();
    QTest::keyClicks(m_box->GetEdit(), QStringLiteral("kim"));
    QTest::keyClick(m_box->GetEdit(), Qt::Key_Return);
    ASSERT_EQ(Enters().size(), 4u);
    EXPECT_EQ(Enters()[3], enter);
    EXPECT_EQ(m_box->GetSearchText(), QStringLiteral("kim"));
    EXPECT_EQ(UWM_SEARCHEDIT_ENTER, 0x4C8u);
    // The magnifier's click stays inside the box.
    EXPECT_TRUE(m_parent.Of(COM_CONTROL::WM_COMMAND).empty());
}

TEST_F(SearchEditTest, CueAndEditFollowClicksFocusAndSetSearchText)
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool editVisible;
        const char *displayed;
        const char *text;
    };
    // Each row starts from the state the row before it left, so their order matters. Leaving an
    // empty box hides the edit again, while leaving one with text keeps it open. An empty
    // SetSearchText closes the edit even if it was just clicked, and a text opens it without a
    // click.
    const Step steps[] = {
        {"start", [] {}, false, "Search", ""},
        {"click", [&] { ClickBox(); }, true, "", ""},
        {"leave empty", [&] { LeaveBox(); }, false, "Search", ""},
        {"click and type",
         [&] {
             ClickBox();
             QTest::keyClicks(m_box->GetEdit(), QStringLiteral("lee"));
         },
         true, "", "lee"},
        {"leave with text", [&] { LeaveBox(); }, true, "Search", "lee"},
        {"set empty while focused",
         [&] {
             ClickBox();
             m_box->SetSearchText(QString());
         },
         false, "Search", ""},
        {"set text", [&] { m_box->SetSearchText(QStringLiteral("x")); }, true, "Search", "x"},
        {"set empty", [&] { m_box->SetSearchText(QString()); }, false, "Search", ""},
    };
    for (const Step &step : steps) {
        step.act();
        QApplication::processEvents();
        EXPECT_EQ(m_box->GetEdit()->isVisible(), step.editVisible) << step.what;
        EXPECT_EQ(m_box->GetDisplayedCue(), QLatin1String(step.displayed)) << step.what;
        EXPECT_EQ(m_box->GetSearchText(), QLatin1String(step.text)) << step.what;
    }
}

TEST_F(SearchEditTest, FrameWhiteFaceAndGreyCue)
{
    QImage shot = m_box->grab().toImage();
    EXPECT_EQ(kctest::PixelAt(shot, 0, 0), kFrame);
    // Row 23 is the last one of the 24 high box, so this is its bottom frame line.
    EXPECT_EQ(kctest::PixelAt(shot, 100, 23), kFrame);
    EXPECT_EQ(kctest::PixelAt(shot, 150, 12), 0xFFFFFFFFu);
    EXPECT_GT(CuePixels(shot), 10);
    // No pixel of the cue is darker than its colour.
    for (int y = kCueArea.top(); y <= kCueArea.bottom(); ++y)
        for (int x = kCueArea.left(); x <= kCueArea.right(); ++x)
            ASSERT_GE(shot.pixelColor(x, y).red(), 0x8C - 2);
    // The click opens the empty edit and takes the cue away, so no grey may be left in the area.
    ClickBox();
    EXPECT_EQ(CuePixels(m_box->grab().toImage()), 0);
}

TEST_F(SearchEditTest, RefreshCueTextReadsTheLanguageAgain)
{
    // The click empties the displayed cue, so the check below shows that the refresh brings it
    // back in the new language.
    ClickBox();
    g_strCue = QStringLiteral("Find");
    m_box->RefreshCueText();
    EXPECT_EQ(m_box->GetCueText(), QStringLiteral("Find"));
    EXPECT_EQ(m_box->GetDisplayedCue(), QStringLiteral("Find"));
}
