/*
 * Draws the colour list and the guest list in shown windows, grabs their viewports and compares
 * single pixels and text bounds with the expected row layout. Both tests fill the list, show it
 * through ShowList and select a row before the grab, so the picture includes the selection. Rows
 * are taken as bands of fixed height, so a row's top is its index times kItemHeight.
 */
#include "MessageRecorder.h"
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/ColorListBox.h"
#include "controls/GuestUserList.h"

#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CColorListBox;
using COM_CONTROL::CGuestUserList;

namespace {

constexpr QRgb kListBoxesSelected = 0xFF3399FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGuestText = 0xFF414141;

// ASSERT_TRUE needs a function that returns void, so the caller creates the list and passes it by
// reference.
template <class List>
void ShowList(List &list)
{
    list.resize(200, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kctest::kHangMs));
}

} // namespace

TEST(ColorListBoxTest, RowsSwatchesAndSelection)
{
    CColorListBox list;
    const QRgb colours[] = {0xFFFF0000, 0xFF00A000, 0xFF0000FF};
    list.AddColor(QStringLiteral("Red"), QColor::fromRgba(colours[0]));
    list.AddColor(QStringLiteral("Green"), QColor::fromRgba(colours[1]));
    list.AddColor(QStringLiteral("Blue"), QColor::fromRgba(colours[2]));
    ShowList(list);
    list.setCurrentRow(1);
    EXPECT_EQ(list.GetItemColor(1), QColor::fromRgba(colours[1]));

    const QImage shot = list.viewport()->grab().toImage();
    for (int row = 0; row < 3; ++row) {
        const QRect item = list.visualItemRect(list.item(row));
        EXPECT_EQ(item.height(), CColorListBox::kItemHeight);
        EXPECT_EQ(item.top(), row * CColorListBox::kItemHeight);
        const int top = item.top();
        const QRgb back = row == 1 ? kListBoxesSelected : kWhite;
        EXPECT_EQ(kctest::PixelAt(shot, 2, top + 10), back) << row;
        // The last pixel column has the row colour too, so the selection must reach the full width
        // and not stop at the name.
        EXPECT_EQ(kctest::PixelAt(shot, list.viewport()->width() - 1, top + 10), back) << row;
        // The swatch fills (4, top + 2, 16, 16) in the item's colour, selected or not.
        for (const QPoint &p : {QPoint(4, top + 2), QPoint(19, top + 17), QPoint(11, top + 9)})
            EXPECT_EQ(kctest::PixelAt(shot, p.x(), p.y()), colours[row]) << row;
        // One pixel outside the left, top and bottom edges of the swatch. It covers x 4 to 19 and
        // top + 2 to top + 17, so x 3, top + 1 and top + 18 must still show the row's background.
        for (const QPoint &p : {QPoint(3, top + 9), QPoint(11, top + 1), QPoint(11, top + 18)})
            EXPECT_EQ(kctest::PixelAt(shot, p.x(), p.y()), back) << row;
        // The name: white on the selection, black otherwise, from x 20.
        const QRect text = kctest::NearBox(shot, QRect(20, top, 150, 20), row == 1 ? kWhite : 0xFF000000, 40);
        if (row != 1) {
            ASSERT_FALSE(text.isEmpty()) << row;
            EXPECT_GE(text.left(), 20);
        }
    }
    // The loop leaves out row 1, so its white name is looked for here, in y 20 to 39, with a
    // tolerance of 10 instead of 40.
    EXPECT_FALSE(kctest::NearBox(shot, QRect(20, 20, 150, 20), kWhite, 10).isEmpty());
}

TEST(GuestUserListTest, RowsSelectionAndGreyNameFromTenTwo)
{
    CGuestUserList list;
    list.AddGuest(QStringLiteral("Visitor one"));
    list.AddGuest(QStringLiteral("Visitor two"));
    ShowList(list);
    list.setCurrentRow(0);
    EXPECT_EQ(list.item(1)->data(CGuestUserList::kNameRole).toString(), QStringLiteral("Visitor two"));

    const QImage shot = list.viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        const QRect item = list.visualItemRect(list.item(row));
        EXPECT_EQ(item.height(), CGuestUserList::kItemHeight);
        const int top = row * CGuestUserList::kItemHeight;
        EXPECT_EQ(item.top(), top);
        // x 3 lies left of the name, which starts at 10, so the sample hits plain background.
        EXPECT_EQ(kctest::PixelAt(shot, 3, top + 15), row == 0 ? kListBoxesSelected : kWhite) << row;
        const QRect text = kctest::NearBox(shot, QRect(0, top, 200, 30), kGuestText, 6);
        ASSERT_FALSE(text.isEmpty()) << row;
        EXPECT_GE(text.left(), 10);
        // The range 10 to 13 leaves room for the blank space a font may put before the first
        // letter.
        EXPECT_LE(text.left(), 13);
        EXPECT_GE(text.top(), top + 2);
    }
}
