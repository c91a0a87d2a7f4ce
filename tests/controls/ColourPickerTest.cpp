/*
 * Tests a colour button together with the popup grid it opens: the colour table, the keyboard
 * walk, the layout, the mouse, the custom colour dialog, painting and the messages sent to the
 * parent. The fixture's parent window logs those messages, so a typical test sets a colour, opens
 * the popup, sends keys or mouse events, waits for it to close, and then checks both the log and
 * the button's colour. Cell numbers throughout are indexes into the colour table, eight to a row,
 * with separate values for the default cell, the custom cell and no cell.
 */
#include "MessageLog.h"

#include "controls/ColorButton.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QColorDialog>
#include <QHelpEvent>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::CMessageLog;
using Entry = CMessageLog::CEntry;

namespace {

constexpr int kColourPickerButtonId = 33199;
constexpr int kWaitMs = kctest::kHangMs;

// Forces the alpha byte to 0xFF, as Rgb does, so that a grab without meaningful alpha still
// compares equal to an opaque colour: 0x00FF0000 becomes 0xFFFF0000.
QRgb PixelOf(QWidget &widget, QPoint point)
{
    return widget.grab().toImage().pixel(point) | 0xFF000000u;
}

QRgb Rgb(const QColor &colour)
{
    return colour.rgb() | 0xFF000000u;
}

class ColourPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(300, 200);
        m_button.setParent(&m_parent);
        m_button.setGeometry(10, 10, 60, 24);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
    }
    // The picker is set through a static function and would outlive the test, while the callback
    // installed by a test refers to that test's local variables.
    void TearDown() override { CColourPopup::SetCustomColourPicker(nullptr); }

    // Clears the log after opening, so entries checked later begin after the drop-down message. A
    // test that wants to see that message has to click the button itself. The checks here do not
    // stop the test, hence the null checks in some callers.
    CColourPopup *Open()
    {
        m_button.click();
        CColourPopup *popup = m_button.GetPopup();
        EXPECT_NE(popup, nullptr);
        EXPECT_TRUE(m_button.IsPopupActive());
        m_parent.m_entries.clear();
        return popup;
    }
    void Keys(CColourPopup *popup, std::initializer_list<Qt::Key> keys)
    {
        for (const Qt::Key key : keys)
            QTest::keyClick(popup, key);
    }
    // Runs the event loop until the button no longer has a popup, since closing need not be
    // complete when the key or mouse call returns. Callers must not use their popup pointer after
    // this succeeds.
    bool WaitClosed()
    {
        return QTest::qWaitFor([this] { return m_button.GetPopup() == nullptr; }, kWaitMs);
    }

    CMessageLog m_parent;
    // Declared after m_parent so that it is destroyed first; the parent would otherwise try to
    // delete a child that is a member of the fixture.
    CColorButton m_button{nullptr, kColourPickerButtonId};
};

} // namespace

TEST(ColourTable, NamesAndValues)
{
    // The order is part of the contract, because a row's position is its cell number: 16 is red,
    // 35 is pale green and 39 is white. Names are compared exactly, including the trailing space
    // in "Pale green ".
    const struct
    {
        const char *name;
        int r, g, b;
    } expected[] = {
        {"Black", 0, 0, 0},
        {"Brown", 165, 42, 0},
        {"Dark Olive Green", 0, 64, 64},
        {"Dark Green", 0, 85, 0},
        {"Dark Teal", 0, 0, 94},
        {"Dark blue", 0, 0, 139},
        {"Indigo", 75, 0, 130},
        {"Dark grey", 40, 40, 40},
        {"Dark red", 139, 0, 0},
        {"Orange", 255, 104, 32},
        {"Dark yellow", 139, 139, 0},
        {"Green", 0, 147, 0},
        {"Teal", 56, 142, 142},
        {"Blue", 0, 0, 255},
        {"Blue-grey", 123, 123, 192},
        {"Grey - 40", 102, 102, 102},
        {"Red", 255, 0, 0},
        {"Light orange", 255, 173, 91},
        {"Lime", 50, 205, 50},
        {"Sea green", 60, 179, 113},
        {"Aqua", 127, 255, 212},
        {"Light blue", 125, 158, 192},
        {"Violet", 128, 0, 128},
        {"Grey - 50", 127, 127, 127},
        {"Pink", 255, 192, 203},
        {"Gold", 255, 215, 0},
        {"Yellow", 255, 255, 0},
        {"Bright green", 0, 255, 0},
        {"Turquoise", 64, 224, 208},
        {"Skyblue", 192, 255, 255},
        {"Plum", 72, 0, 72},
        {"Light grey", 192, 192, 192},
        {"Rose", 255, 228, 225},
        {"Tan", 210, 180, 140},
        {"Light yellow", 255, 255, 224},
        {"Pale green ", 152, 251, 152},
        {"Pale turquoise", 175, 238, 238},
        {"Pale blue", 104, 131, 139},
        {"Lavender", 230, 230, 250},
        {"White", 255, 255, 255},
    };
    const auto &table = GetColourTable();
    // Has to stop the test on a mismatch, as the loop indexes both tables by the same number.
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].szName, expected[i].name) << i;
        EXPECT_EQ(table[i].crColour, RGB(BYTE(expected[i].r), BYTE(expected[i].g), BYTE(expected[i].b))) << i;
    }
}

// Left and Right walk a ring of default cell, 0 to 39, custom cell and back to default, leaving
// out a text cell that is absent. Down and Up move by a row of 8, so 3 goes to 11. From 35, Down
// would reach 43, past the last cell, and so lands on custom, else default, else 0. With nothing
// selected, -1, the tested arrows start at 0, and a key that is no arrow leaves the selection
// alone.
TEST(ColourPopupKeys, ArrowWalk)
{
    constexpr int D = CColourPopup::DEFAULT_BOX_VALUE;
    constexpr int C = CColourPopup::CUSTOM_BOX_VALUE;
    // The def and custom columns say whether the popup has those two text cells.
    const struct
    {
        int from;
        Qt::Key key;
        BOOL def, custom;
        int to;
    } rows[] = {
        {-1, Qt::Key_Down, TRUE, TRUE, 0},   {-1, Qt::Key_Left, TRUE, TRUE, 0},    {3, Qt::Key_Down, TRUE, TRUE, 11},
        {35, Qt::Key_Down, TRUE, TRUE, C},   {35, Qt::Key_Down, TRUE, FALSE, D},   {35, Qt::Key_Down, FALSE, FALSE, 0},
        {C, Qt::Key_Down, TRUE, TRUE, D},    {C, Qt::Key_Down, FALSE, TRUE, 0},    {D, Qt::Key_Down, TRUE, TRUE, 0},
        {11, Qt::Key_Up, TRUE, TRUE, 3},     {3, Qt::Key_Up, TRUE, TRUE, D},       {3, Qt::Key_Up, FALSE, TRUE, C},
        {3, Qt::Key_Up, FALSE, FALSE, 39},   {C, Qt::Key_Up, TRUE, TRUE, 39},      {D, Qt::Key_Up, TRUE, TRUE, C},
        {D, Qt::Key_Up, TRUE, FALSE, 39},    {5, Qt::Key_Left, TRUE, TRUE, 4},     {8, Qt::Key_Left, TRUE, TRUE, 7},
        {0, Qt::Key_Left, TRUE, TRUE, D},    {0, Qt::Key_Left, FALSE, TRUE, C},    {0, Qt::Key_Left, FALSE, FALSE, 39},
        {C, Qt::Key_Left, TRUE, TRUE, 39},   {D, Qt::Key_Left, TRUE, TRUE, C},     {D, Qt::Key_Left, TRUE, FALSE, 39},
        {5, Qt::Key_Right, TRUE, TRUE, 6},   {7, Qt::Key_Right, TRUE, TRUE, 8},    {39, Qt::Key_Right, TRUE, TRUE, C},
        {39, Qt::Key_Right, TRUE, FALSE, D}, {39, Qt::Key_Right, FALSE, FALSE, 0}, {D, Qt::Key_Right, TRUE, TRUE, 0},
        {C, Qt::Key_Right, TRUE, TRUE, D},   {C, Qt::Key_Right, FALSE, TRUE, 0},   {12, Qt::Key_A, TRUE, TRUE, 12},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CColourPopup::MoveSelection(row.from, row.key, row.def, row.custom), row.to)
            << row.from << " key " << row.key << " default " << row.def << " custom " << row.custom;
}

TEST_F(ColourPickerTest, LayoutCellsAndHitTest)
{
    CColourPopup *popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetBoxSize(), 18);
    const QRect def = popup->GetCellRect(CColourPopup::DEFAULT_BOX_VALUE);
    const QRect custom = popup->GetCellRect(CColourPopup::CUSTOM_BOX_VALUE);
    const QRect first = popup->GetCellRect(0);
    EXPECT_EQ(def.topLeft(), QPoint(2, 2));
    // QRect::bottom is the last row inside the rectangle, so adding 1 gives the first row below
    // it; the grid touches the default cell with no gap.
    EXPECT_EQ(first, QRect(2, def.bottom() + 1, 18, 18));
    // Cell 9 is row 1, column 1 in a grid of 8 columns, which puts its left edge at 2 + 18 = 20.
    EXPECT_EQ(popup->GetCellRect(9), QRect(2 + 18, first.top() + 18, 18, 18));
    EXPECT_EQ(popup->GetCellRect(39).bottom() + 1, custom.top());
    EXPECT_EQ(custom.width(), def.width());
    // The text cells are at least as wide as the grid, 144 pixels, but may be wider, so the
    // popup's width is taken from them plus a margin of 2 on each side.
    EXPECT_GE(def.width(), 8 * 18);
    EXPECT_EQ(popup->width(), def.width() + 4);
    EXPECT_EQ(popup->height(), custom.bottom() + 1 + 2);
    // Opened under the button's bottom-left corner.
    EXPECT_EQ(popup->pos(), m_button.mapToGlobal(QPoint(0, m_button.height())));

    EXPECT_EQ(popup->HitTest(def.center()), CColourPopup::DEFAULT_BOX_VALUE);
    EXPECT_EQ(popup->HitTest(custom.center()), CColourPopup::CUSTOM_BOX_VALUE);
    EXPECT_EQ(popup->HitTest(popup->GetCellRect(17).center()), 17);
    EXPECT_EQ(popup->HitTest(QPoint(0, 0)), CColourPopup::INVALID_COLOUR);
    // This point has x = 2 + 144 + 1 = 147, just right of the last column but level with the first
    // row. It must not be taken for a cell of the next row.
    EXPECT_EQ(popup->HitTest(QPoint(first.left() + 8 * 18 + 1, first.top() + 1)), CColourPopup::INVALID_COLOUR);
    popup->close();
}

TEST_F(ColourPickerTest, ChosenCellFollowsTheOpeningColour)
{
    // A colour in the table selects its own cell and one outside it selects the custom cell. The
    // chosen cell is distinct from the current one, which stays invalid until a key or the mouse
    // moves it.
    const struct
    {
        COLORREF colour;
        int chosen;
    } rows[] = {{CLR_DEFAULT, CColourPopup::DEFAULT_BOX_VALUE},
                {RGB(0, 0, 0), 0},
                {RGB(152, 251, 152), 35},
                {RGB(255, 255, 255), 39},
                {RGB(1, 2, 3), CColourPopup::CUSTOM_BOX_VALUE}};
    for (const auto &row : rows) {
        m_button.SetColour(row.colour);
        CColourPopup *popup = Open();
        EXPECT_EQ(popup->GetChosenColourSel(), row.chosen) << row.colour;
        EXPECT_EQ(popup->GetCurrentSel(), CColourPopup::INVALID_COLOUR);
        QTest::keyClick(popup, Qt::Key_Escape);
        ASSERT_TRUE(WaitClosed());
    }
    // Without the text cells the same colours find no cell.
    QWidget owner;
    // Empty texts leave out both text cells, so the grid starts at the 2 pixel margin and the size
    // is 148 by 94.
    CColourPopup *bare = new CColourPopup(QPoint(0, 0), CLR_DEFAULT, &owner, QString(), QString());
    EXPECT_EQ(bare->GetChosenColourSel(), CColourPopup::INVALID_COLOUR);
    EXPECT_TRUE(bare->GetCellRect(CColourPopup::DEFAULT_BOX_VALUE).isEmpty());
    EXPECT_EQ(bare->GetCellRect(0).topLeft(), QPoint(2, 2));
    EXPECT_EQ(bare->size(), QSize(8 * 18 + 4, 5 * 18 + 4));
    bare->close();
    CColourPopup *custom = new CColourPopup(QPoint(0, 0), RGB(1, 2, 3), &owner, QString(), "More");
    EXPECT_EQ(custom->GetChosenColourSel(), CColourPopup::CUSTOM_BOX_VALUE);
    custom->close();
}

TEST_F(ColourPickerTest, KeyboardChoiceSendsTheMessagesInOrder)
{
    m_button.SetColour(RGB(0, 0, 0));
    // Clicks directly instead of calling Open, which would wipe the drop-down message checked
    // next.
    m_button.click();
    ASSERT_EQ(m_parent.m_entries.size(), 1u);
    EXPECT_EQ(m_parent.m_entries[0], (Entry{UWM_COLOR_DROPDOWN, RGB(0, 0, 0), kColourPickerButtonId}));
    CColourPopup *popup = m_button.GetPopup();
    ASSERT_NE(popup, nullptr);
    m_parent.m_entries.clear();

    Keys(popup, {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right}); // 0, 1, 2
    EXPECT_EQ(popup->GetCurrentSel(), 2);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(WaitClosed());
    const COLORREF brown = RGB(165, 42, 0);
    const COLORREF olive = RGB(0, 64, 64);
    // The walk over cells 0, 1 and 2 reports each cell's colour as it is reached. Return then
    // sends close-up and the accepted end, both already carrying the new colour, and a last change
    // message because olive differs from the black the button had before.
    const std::vector<Entry> expected = {{UWM_COLOR_SELCHANGE, RGB(0, 0, 0), kColourPickerButtonId},
                                         {UWM_COLOR_SELCHANGE, brown, kColourPickerButtonId},
                                         {UWM_COLOR_SELCHANGE, olive, kColourPickerButtonId},
                                         {UWM_COLOR_CLOSEUP, olive, kColourPickerButtonId},
                                         {UWM_COLOR_SELENDOK, olive, kColourPickerButtonId},
                                         {UWM_COLOR_SELCHANGE, olive, kColourPickerButtonId}};
    EXPECT_EQ(m_parent.m_entries, expected);
    EXPECT_EQ(m_button.GetColour(), olive);
    EXPECT_FALSE(m_button.IsPopupActive());
}

// The walk still reports cells 0, 8 and 16 on the way. What must be absent is the change message
// after the accepted end, because red was already the button's colour.
TEST_F(ColourPickerTest, SameColourChosenAgainSendsNoChange)
{
    m_button.SetColour(RGB(255, 0, 0)); // cell 16
    CColourPopup *popup = Open();
    Keys(popup, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}); // 0, 8, 16
    ASSERT_TRUE(WaitClosed());
    // Guards the end() - 2 below, which would be invalid on a shorter log.
    ASSERT_GE(m_parent.m_entries.size(), 2u);
    const std::vector<Entry> tail(m_parent.m_entries.end() - 2, m_parent.m_entries.end());
    EXPECT_EQ(tail, (std::vector<Entry>{{UWM_COLOR_CLOSEUP, RGB(255, 0, 0), kColourPickerButtonId},
                                        {UWM_COLOR_SELENDOK, RGB(255, 0, 0), kColourPickerButtonId}}));
}

TEST_F(ColourPickerTest, EscapeCancelsWithTheOpeningColour)
{
    m_button.SetColour(RGB(1, 2, 3));
    CColourPopup *popup = Open();
    Keys(popup, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Escape});
    ASSERT_TRUE(WaitClosed());
    // Three moves, to cells 0, 1 and 9, give entries 0 to 2; Escape adds the close-up and the
    // cancel. Both of those carry the opening colour and not that of cell 9.
    ASSERT_EQ(m_parent.m_entries.size(), 5u);
    EXPECT_EQ(m_parent.m_entries[3], (Entry{UWM_COLOR_CLOSEUP, RGB(1, 2, 3), kColourPickerButtonId}));
    EXPECT_EQ(m_parent.m_entries[4], (Entry{UWM_COLOR_SELENDCANCEL, RGB(1, 2, 3), kColourPickerButtonId}));
    EXPECT_EQ(m_button.GetColour(), RGB(1, 2, 3));
}

TEST_F(ColourPickerTest, DefaultCellChoosesAutomaticPaintedInTheDefaultColour)
{
    m_button.SetColour(RGB(255, 0, 0));
    CColourPopup *popup = Open();
    Keys(popup, {Qt::Key_Down, Qt::Key_Left, Qt::Key_Return}); // 0, then the default cell
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_button.GetColour(), CLR_DEFAULT);
    EXPECT_EQ(m_parent.m_entries.back(), (Entry{UWM_COLOR_SELCHANGE, CLR_DEFAULT, kColourPickerButtonId}));
    // The stored colour stays CLR_DEFAULT, which is a marker and not a paintable colour, so the
    // swatch has to be drawn in the button's default colour.
    const QPoint swatch = m_button.GetSwatchRect().center();
    EXPECT_EQ(PixelOf(m_button, swatch), Rgb(ColorFromRef(m_button.GetDefaultColour())));
    EXPECT_EQ(m_button.GetDefaultColour(), RGB(171, 171, 171));
}

TEST_F(ColourPickerTest, MouseMoveSelectsAndReleaseInsideChooses)
{
    CColourPopup *popup = Open();
    const QPoint cell = popup->GetCellRect(26).center();
    QTest::mouseMove(popup, cell);
    EXPECT_TRUE(QTest::qWaitFor([popup] { return popup->GetCurrentSel() == 26; }, kWaitMs));
    // A release with no press before it is enough to choose, as happens when the mouse button is
    // held down while moving over the popup.
    QTest::mouseRelease(popup, Qt::LeftButton, {}, cell);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_button.GetColour(), RGB(255, 255, 0));
}

TEST_F(ColourPickerTest, ReleaseOrPressOutsideEndsWithoutChoice)
{
    m_button.SetColour(RGB(0, 0, 255));
    for (const bool press : {false, true}) {
        CColourPopup *popup = Open();
        // Twenty pixels beyond the popup's size in both directions, so the point lies outside the
        // popup in its own coordinates.
        const QPoint outside(popup->width() + 20, popup->height() + 20);
        if (press)
            QTest::mousePress(popup, Qt::LeftButton, {}, outside);
        else
            QTest::mouseRelease(popup, Qt::LeftButton, {}, outside);
        ASSERT_TRUE(WaitClosed()) << press;
        if (press) // lets go of the button for the tests that follow
            QTest::mouseRelease(&m_parent, Qt::LeftButton, {}, QPoint(290, 190));
        ASSERT_FALSE(m_parent.m_entries.empty());
        EXPECT_EQ(m_parent.m_entries.back(), (Entry{UWM_COLOR_SELENDCANCEL, RGB(0, 0, 255), kColourPickerButtonId}))
            << press;
    }
}

TEST_F(ColourPickerTest, CustomCellRunsTheColourDialog)
{
    const struct
    {
        bool accept;
        UINT last;
        COLORREF colour;
    } rows[] = {{true, UWM_COLOR_SELCHANGE, RGB(10, 20, 30)}, {false, UWM_COLOR_SELENDCANCEL, RGB(0, 0, 255)}};
    for (const auto &row : rows) {
        m_button.SetColour(RGB(0, 0, 255));
        bool popupHidden = false;
        // Stands in for the dialog and looks at the popup while it runs: the popup must be hidden,
        // yet still exist and report an open child window. A colour is written even when the
        // answer is false, so the second row proves that a refused choice is ignored and blue is
        // kept.
        CColourPopup::SetCustomColourPicker([&](QWidget *, COLORREF initial, COLORREF *chosen) {
            EXPECT_EQ(initial, RGB(0, 0, 255));
            popupHidden =
                m_button.GetPopup() && m_button.GetPopup()->IsChildWindowOpen() && !m_button.GetPopup()->isVisible();
            *chosen = RGB(10, 20, 30);
            return row.accept;
        });
        CColourPopup *popup = Open();
        // Down goes to cell 0, Left to the default cell, and Up wraps round to the custom cell.
        Keys(popup, {Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Return}); // 0, default, custom
        ASSERT_TRUE(WaitClosed());
        EXPECT_TRUE(popupHidden);
        EXPECT_EQ(m_parent.m_entries.back().msg, row.last);
        EXPECT_EQ(m_button.GetColour(), row.colour);
    }
}

TEST_F(ColourPickerTest, CustomCellWithTheRealDialog)
{
    m_button.SetColour(RGB(0, 0, 255));
    CColourPopup *popup = Open();
    Keys(popup, {Qt::Key_Down, Qt::Key_Left, Qt::Key_Up});
    ASSERT_EQ(popup->GetCurrentSel(), CColourPopup::CUSTOM_BOX_VALUE);
    bool answered = false;
    QTimer poll;
    // The dialog does not exist yet when polling starts, so ticks without a colour dialog do
    // nothing. The answered flag keeps a later tick from answering twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        EXPECT_EQ(dialog->currentColor(), QColor(0, 0, 255));
        dialog->setCurrentColor(QColor(9, 8, 7));
        dialog->accept();
    });
    // Must be running before Return is sent, because a modal dialog can keep control in its own
    // event loop until something accepts it.
    poll.start(20);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(answered);
    EXPECT_EQ(m_button.GetColour(), RGB(9, 8, 7));
    EXPECT_EQ(m_parent.m_entries.back(), (Entry{UWM_COLOR_SELCHANGE, RGB(9, 8, 7), kColourPickerButtonId}));
}

TEST_F(ColourPickerTest, TooltipsNameTheCells)
{
    CColourPopup *popup = Open();
    for (const int index : {0, 2, 35}) {
        const QPoint at = popup->GetCellRect(index).center();
        // Sending the help event directly avoids having to hover and wait for the tooltip delay.
        QHelpEvent help(QEvent::ToolTip, at, popup->mapToGlobal(at));
        QApplication::sendEvent(popup, &help);
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kWaitMs));
        // The tooltip of the previous cell may still be visible, so it is the text that shows the
        // right cell was found.
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(GetColourTable()[size_t(index)].szName)) << index;
    }
    // The tooltip belongs to the whole application and would otherwise stay up into the next test.
    QToolTip::hideText();
    popup->close();
}

TEST_F(ColourPickerTest, PopupPaintsCellsAndMarksTheChosenOne)
{
    m_button.SetColour(RGB(0, 147, 0)); // cell 11
    CColourPopup *popup = Open();
    const QImage shot = popup->grab().toImage();
    for (const int index : {0, 11, 26, 39}) {
        const QRect cell = popup->GetCellRect(index);
        EXPECT_EQ(shot.pixel(cell.center()) | 0xFF000000u, Rgb(ColorFromRef(GetColourTable()[size_t(index)].crColour)))
            << index;
    }
    const QRect chosen = popup->GetCellRect(11);
    const QRect other = popup->GetCellRect(12);
    // Two pixels in from the corner lies on the border around the colour patch, where the chosen
    // cell 11 shows the highlight colour and its neighbour 12 the plain button colour.
    EXPECT_EQ(shot.pixel(chosen.topLeft() + QPoint(2, 2)) | 0xFF000000u,
              Rgb(popup->palette().color(QPalette::Highlight)));
    EXPECT_EQ(shot.pixel(other.topLeft() + QPoint(2, 2)) | 0xFF000000u, Rgb(popup->palette().color(QPalette::Button)));
    popup->close();
}

TEST_F(ColourPickerTest, ButtonFaceShowsTheColourUnlessDisabled)
{
    m_button.SetColour(RGB(255, 104, 32));
    // Kept in a variable because GetSwatchRect returns an empty rectangle once the button is
    // disabled, and the same spot is probed again then.
    const QRect swatch = m_button.GetSwatchRect();
    ASSERT_FALSE(swatch.isEmpty());
    EXPECT_LT(swatch.right(), m_button.GetSeparatorX());
    EXPECT_LT(m_button.GetSeparatorX(), m_button.GetArrowRect().left());
    EXPECT_EQ(PixelOf(m_button, swatch.center()), qRgb(255, 104, 32));
    EXPECT_EQ(PixelOf(m_button, swatch.topLeft()), qRgb(0, 0, 0)); // black frame
    const QRect arrow = m_button.GetArrowRect();
    EXPECT_EQ(PixelOf(m_button, QPoint(arrow.center().x(), arrow.top())), qRgb(0, 0, 0));

    m_button.setEnabled(false);
    EXPECT_TRUE(m_button.GetSwatchRect().isEmpty());
    EXPECT_NE(PixelOf(m_button, swatch.center()), qRgb(255, 104, 32));
    EXPECT_NE(PixelOf(m_button, QPoint(arrow.center().x(), arrow.top())), qRgb(0, 0, 0));
}

TEST_F(ColourPickerTest, TrackSelectionShowsTheCurrentCellOnlyWhenSet)
{
    m_button.SetColour(RGB(0, 0, 0));
    CColourPopup *popup = Open();
    Keys(popup, {Qt::Key_Down, Qt::Key_Right});
    EXPECT_EQ(m_button.GetColour(), RGB(0, 0, 0));
    // Switched on while the popup is already open: cells 0 and 1 left the button black, and the
    // next step, to cell 2, shows olive at once. Escape must then put back the opening colour.
    m_button.SetTrackSelection(TRUE);
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(m_button.GetColour(), RGB(0, 64, 64));
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_button.GetColour(), RGB(0, 0, 0));
}

TEST_F(ColourPickerTest, PopupStaysOnScreen)
{
    const QRect area = m_parent.screen()->availableGeometry();
    // Leaves too little room on both sides. The button starts about 90 pixels from the right edge
    // while the popup is at least 148 wide, and five rows of 18 plus the text cells do not fit
    // below it.
    m_parent.move(area.right() - 100, area.bottom() - 60);
    // A window move may take effect later, and the popup's place depends on where the button
    // really is, so wait for it before opening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_button.mapToGlobal(QPoint(0, 0)).y() > area.bottom() - 60; }, kWaitMs));
    CColourPopup *popup = Open();
    const QRect place = popup->frameGeometry();
    EXPECT_LE(place.right(), area.right());
    EXPECT_EQ(place.bottom() + 1, m_button.mapToGlobal(QPoint(0, 0)).y()); // right above the button
    popup->close();
}

TEST_F(ColourPickerTest, ClickOnTheButtonWhileOpenOnlyCloses)
{
    m_button.SetColour(RGB(0, 0, 255));
    CColourPopup *popup = Open();
    // The click is sent to the popup, in its own coordinates, at the point where the middle of the
    // button lies.
    const QPoint onButton = popup->mapFromGlobal(m_button.mapToGlobal(m_button.rect().center()));
    QTest::mouseClick(popup, Qt::LeftButton, {}, onButton);
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(m_button.IsPopupActive());
    // The log holds no drop-down message, which shows that the click that closed the popup did not
    // open it again.
    const std::vector<Entry> expected = {{UWM_COLOR_CLOSEUP, RGB(0, 0, 255), kColourPickerButtonId},
                                         {UWM_COLOR_SELENDCANCEL, RGB(0, 0, 255), kColourPickerButtonId}};
    EXPECT_EQ(m_parent.m_entries, expected);
}
