#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/ControlTexts.h"
#include "controls/DlgMessageBox.h"
#include "controls/TextTrim.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Bounds a modal run: a box nobody answers ends with this instead of hanging.
constexpr int kUnanswered = -99;
constexpr int kAnswerTimeoutMs = kctest::kHangMs; // a box the test never answered ends (a hang bound)

using FnAnswer = std::function<void(CDlgMessageBox &)>;

void ClickCentre(QWidget &widget)
{
    QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
}

// Runs ShowMessageBox and answers the box once it is up.
int RunAndAnswer(UINT type, const FnAnswer &answer)
{
    QTimer::singleShot(0, [answer] {
        auto *box = qobject_cast<CDlgMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTimer::singleShot(kAnswerTimeoutMs, box, [box] { box->done(kUnanswered); });
        answer(*box);
    });
    return ShowMessageBox("Delete the file?", "Files", type, nullptr);
}

// The message's font: the controls' face, 11 points, bold.
QFont MessageFont()
{
    QFont font(COM_CONTROL::GetControlFontFace());
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

class MessageBoxTest : public ::testing::Test
{
protected:
    kctest::CLangTexts m_texts;
};

} // namespace

TEST_F(MessageBoxTest, ResultsForEveryWayToClose)
{
    const FnAnswer first = [](CDlgMessageBox &box) { ClickCentre(box.m_btnFirst); };
    const FnAnswer second = [](CDlgMessageBox &box) { ClickCentre(box.m_btnSecond); };
    const FnAnswer enter = [](CDlgMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); };
    const FnAnswer escape = [](CDlgMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); };
    const FnAnswer close = [](CDlgMessageBox &box) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, box.CaptionButtons().front()->button.rect.center());
    };
    const struct
    {
        UINT type;
        const FnAnswer *answer;
        int result;
        const char *name;
    } rows[] = {
        {0, &first, 1, "type 0, the button"},    {0, &enter, 1, "type 0, Enter"},
        {0, &escape, 2, "type 0, Escape"},       {0, &close, 2, "type 0, caption close"},
        {4, &first, 1, "type 4, yes"},           {4, &second, -1, "type 4, no"},
        {4, &enter, 1, "type 4, Enter"},         {4, &escape, 2, "type 4, Escape"},
        {4, &close, 2, "type 4, caption close"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RunAndAnswer(row.type, *row.answer), row.result) << row.name;
}

TEST_F(MessageBoxTest, FrameAndSizeOfTheBox)
{
    CDlgMessageBox box;
    box.m_strCaption = "Files";
    box.show();
    EXPECT_EQ(box.size(), QSize(321, 193));
    EXPECT_EQ(box.m_nBorderWidth, 12);
    EXPECT_EQ(box.m_nCaptionHeight, 30);
    EXPECT_EQ(box.m_clrBorder, 0xFFE7F3FCu);
    EXPECT_EQ(box.windowTitle(), "Files");
    EXPECT_EQ(box.ClientMargins(), QMargins(11, 35, 12, 12));
    EXPECT_EQ(box.ClientRect(), QRect(0, 0, 298, 146));
    ASSERT_EQ(box.CaptionButtons().size(), 1u);
    EXPECT_EQ(box.CaptionButtons()[0]->kind, DLG_UI::CAPTION_CLOSE);
    EXPECT_EQ(box.CaptionButtons()[0]->button.rect, QRect(321 - 11 - 25, 3, 18, 19));
}

TEST_F(MessageBoxTest, ButtonsByType)
{
    // Client 298 x 146: buttons 70 x 26 with their tops at 146 - 70 = 76.
    const struct
    {
        UINT type;
        QRect first;
        QString firstText;
        bool secondShown;
        QRect second;
        QString secondText;
    } rows[] = {
        {0, QRect(114, 76, 70, 26), "Confirm", false, QRect(), "Cancel"},
        {4, QRect(79, 76, 70, 26), "Yes", true, QRect(159, 76, 70, 26), "No"},
        {1, QRect(114, 76, 70, 26), "Confirm", false, QRect(), "Cancel"}, // other types answer like 0
    };
    for (const auto &row : rows) {
        CDlgMessageBox box;
        box.m_nType = row.type;
        box.show();
        EXPECT_EQ(box.m_btnFirst.geometry(), row.first) << row.type;
        EXPECT_TRUE(box.m_btnFirst.isVisible()) << row.type;
        EXPECT_EQ(box.m_btnFirst.GetCaption(), row.firstText) << row.type;
        EXPECT_EQ(box.m_btnFirst.GetShownImage(), COM_CONTROL::CBmpButton::BMP_NORMAL) << row.type;
        EXPECT_EQ(box.m_btnSecond.isVisible(), row.secondShown) << row.type;
        EXPECT_EQ(box.m_btnSecond.GetCaption(), row.secondText) << row.type;
        if (row.secondShown) {
            EXPECT_EQ(box.m_btnSecond.geometry(), row.second) << row.type;
        }
    }
}

TEST_F(MessageBoxTest, PaintsWhiteBodyOutlineAndCentredMessage)
{
    CDlgMessageBox box;
    box.m_strText = "Saved";
    box.show();
    const QImage shot = box.grab().toImage();
    const QPoint origin(11, 35);                                                      // client (0, 0) in the window
    EXPECT_EQ(kctest::PixelAt(shot, origin.x(), origin.y() + 50), 0xFF646464u);       // outline, left
    EXPECT_EQ(kctest::PixelAt(shot, origin.x() + 297, origin.y() + 50), 0xFF646464u); // outline, right
    EXPECT_EQ(kctest::PixelAt(shot, origin.x() + 150, origin.y() + 145), 0xFF646464u);
    EXPECT_EQ(kctest::PixelAt(shot, origin.x() + 5, origin.y() + 5), 0xFFFFFFFFu);
    EXPECT_EQ(kctest::PixelAt(shot, 5, 100), 0xFFE7F3FCu); // the frame band in the border colour

    // The message rectangle is (10, 10, 288, 66), down to the buttons' top:
    // centred text sits 5 pixels right of the client centre (149) and around
    // its middle row (43).
    EXPECT_EQ(box.MessageRect(), QRect(10, 10, 288, 66));
    const QRect text = kctest::DarkBox(shot.copy(QRect(origin + QPoint(1, 1), QSize(296, 70)))).translated(1, 1);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NEAR(text.center().x(), 154, 2);
    EXPECT_NEAR(text.center().y(), 43, 4);
}

// A message of many lines makes the box taller, every line above the
// buttons; the box stays within the screen's free area.
TEST_F(MessageBoxTest, TheBoxGrowsToItsMessageWithinTheScreen)
{
    const struct
    {
        const char *name;
        int repeats;
    } rows[] = {{"one line", 0}, {"a few lines", 3}, {"a long reason", 8}, {"more than a screen", 60}};
    for (const auto &row : rows) {
        CDlgMessageBox box;
        box.m_strText =
            row.repeats == 0
                ? QString("Saved")
                : QString("The settings could not be saved: the folder is not writable ").repeated(row.repeats);
        box.show();
        const QRect area = box.screen()->availableGeometry();
        EXPECT_LE(box.width(), area.width()) << row.name;
        EXPECT_LE(box.height(), area.height()) << row.name;
        if (row.repeats == 0)
            EXPECT_EQ(box.size(), QSize(321, 193)) << row.name;
        const QStringList lines = box.MessageLines();
        const bool trimmed = lines.back().endsWith(QChar(COM_CONTROL::kEllipsis));
        EXPECT_EQ(trimmed, row.repeats == 60) << row.name;
        // The lines, centred in the rectangle, all fit in it, and it ends at the buttons' top.
        const QRect rect = box.MessageRect();
        EXPECT_LE(rect.bottom(), box.m_btnFirst.geometry().top()) << row.name;
        EXPECT_LE(lines.size() * QFontMetricsF(MessageFont()).lineSpacing(), rect.height() + 1) << row.name;
    }
}

TEST_F(MessageBoxTest, LongMessageWrapsAndEndsInAnEllipsisAtAWord)
{
    CDlgMessageBox box;
    // More than the screen holds, even with the box grown.
    box.m_strText = QString("The connection to the server was lost and could not be made again ").repeated(60);
    box.show();
    const QStringList lines = box.MessageLines();
    ASSERT_GT(lines.size(), 1);
    const QString last = lines.back();
    ASSERT_TRUE(last.endsWith(QChar(COM_CONTROL::kEllipsis)));
    const QString beforeEllipsis = last.chopped(1);
    const QStringList words = QString("The connection to the server was lost and could not be made again").split(' ');
    EXPECT_TRUE(words.contains(beforeEllipsis.split(' ').back())) << beforeEllipsis.toStdString();
}
