/*
 * Exercises a scrolling bar of 45-pixel icon slots that lie between two 25-pixel scroll buttons.
 * An item's index is the first visible index plus (x - 25) / 45, so the tests scroll by clicking
 * the real child buttons and then check which index a press or a move reaches. Click messages go
 * to the recorder that is the bar's parent, while badges and pictures are read from a grab of the
 * bar. The badge text rule is tested by itself through a static function.
 */
#include "MessageRecorder.h"
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"

#include "controls/CustomBitmapButton.h"
#include "controls/StripToolTip.h"
#include "controls/TabMenu.h"

#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CTabMenu;
using COM_CONTROL::UWM_TABMENU_CLICK;
using kctest::CMessageRecorder;

namespace {

constexpr int kBarWidth = 185; // 4 slots: (185 - 50) / 45 + 1
// Leaves a few pixels below the 32-pixel row, where presses and moves have to be ignored.
constexpr int kBarHeight = 40;
constexpr QRgb kBarColour = 0xFF3D505E;

class TabMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Returns the key behind a fixed prefix, so a tip's text shows which key the bar asked
        // for.
        COM_CONTROL::SetControlLangTextSource([](const QString &key) { return QStringLiteral("tip ") + key; });
        m_parent.resize(300, 100);
        m_bar = new CTabMenu(&m_parent);
        m_bar->setGeometry(0, 0, kBarWidth, kBarHeight);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
    }
    void TearDown() override { COM_CONTROL::SetControlLangTextSource(nullptr); }

    // Keys count up from 0, so key and index are equal for these items. The key table covers 0 to
    // 6, hence no test asks for more than 7.
    void AddKinds(int count)
    {
        for (int key = 0; key < count; ++key)
            m_bar->AddItem(QStringLiteral("kind %1").arg(key), 0, key);
    }
    void Move(const QPoint &at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, at, m_bar->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_bar, &move);
    }
    // Goes through the child button, so the path from button to bar is tested as well. The point
    // is in the button's own coordinates, near the middle of its 25 x 32 pixels.
    void ClickScroll(int nID)
    {
        QTest::mouseClick(m_bar->GetScrollButton(nID), Qt::LeftButton, Qt::NoModifier, QPoint(12, 16));
    }
    // The light pixels on the red badge of slot f (the count), in bar
    // coordinates; the badge art covers (23, 14) to (42, 28) of the slot.
    QRect CountBox(int f)
    {
        // Slot f starts at 25 + 45 f and the badge 23 pixels further on, which gives columns 48 to
        // 67 for slot 0 and 93 to 112 for slot 1.
        const QImage shot = m_bar->grab().toImage();
        QRect box;
        for (int y = 14; y <= 28; ++y)
            for (int x = 48 + 45 * f; x <= 67 + 45 * f; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Red alone would match the badge itself; the demand on green and blue leaves the
                // light digits.
                if (c.red() > 200 && c.green() > 150 && c.blue() > 150)
                    box |= QRect(x, y, 1, 1);
            }
        // Stays empty when no pixel matched, which the tests take as "no badge".
        return box;
    }

    CMessageRecorder m_parent;
    // Owned by m_parent as its Qt child.
    CTabMenu *m_bar = nullptr;
};

} // namespace

TEST_F(TabMenuTest, PressSendsKeyAndIndexWithinTheRow)
{
    AddKinds(7);
    struct Case
    {
        int first; // scroll steps to the right first
        QPoint at;
        int index; // -1: nothing sent
    } const cases[] = {
        {0, {30, 10}, 0}, {0, {100, 32}, 1}, {0, {100, 33}, -1}, {0, {160, 5}, 3}, {2, {30, 10}, 2}, {2, {120, 10}, 4},
    };
    for (const Case &c : cases) {
        // Each left click steps back by one, so every case starts from item 0 whatever the case
        // before it did.
        while (m_bar->GetFirstVisible() > 0)
            ClickScroll(CTabMenu::IDC_SCROLL_LEFT);
        for (int i = 0; i < c.first; ++i)
            ClickScroll(CTabMenu::IDC_SCROLL_RIGHT);
        // Cleared after the scrolling, so the messages counted below come from the click on the
        // bar alone.
        m_parent.m_records.clear();
        QTest::mouseClick(m_bar, Qt::LeftButton, Qt::NoModifier, c.at);
        const auto sent = m_parent.Of(UWM_TABMENU_CLICK);
        if (c.index < 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Scrolled by 2, x = 120 gives (120 - 25) / 45 = 2 and 2 + 2 = index 4.
        ASSERT_EQ(sent.size(), 1u) << c.at.x();
        EXPECT_EQ(sent[0].wParam, WPARAM(c.index)); // keys 0..6 stand at index = key
        EXPECT_EQ(sent[0].lParam, LPARAM(c.index));
    }
    EXPECT_EQ(UWM_TABMENU_CLICK, 0x4FFu);
    // The scroll buttons' clicks stay inside the bar.
    EXPECT_TRUE(m_parent.Of(COM_CONTROL::WM_COMMAND).empty());
}

TEST_F(TabMenuTest, ScrollingStopsAtZeroAndOneSlotPastTheEnd)
{
    AddKinds(7);
    m_bar->resize(200, kBarHeight); // still 4 slots; the last shows 15 pixels left of the button
    ClickScroll(CTabMenu::IDC_SCROLL_LEFT);
    EXPECT_EQ(m_bar->GetFirstVisible(), 0);
    // With 7 items and 4 slots the last full view starts at 3; one more step is allowed and
    // further clicks change nothing.
    const int expected[] = {1, 2, 3, 4, 4, 4};
    for (const int first : expected) {
        ClickScroll(CTabMenu::IDC_SCROLL_RIGHT);
        EXPECT_EQ(m_bar->GetFirstVisible(), first);
    }
    // Scrolled to the end, the last slot is empty: the bar colour shows there.
    const QImage shot = m_bar->grab().toImage();
    // x = 165 lies in slot 3, which at first = 4 would hold index 7, one past the last item.
    EXPECT_EQ(kctest::PixelAt(shot, 25 + 45 * 3 + 5, 16), kBarColour);
    // A single step back gives 3 at once, so the clicks made at the limit were not stored up.
    ClickScroll(CTabMenu::IDC_SCROLL_LEFT);
    EXPECT_EQ(m_bar->GetFirstVisible(), 3);
}

TEST_F(TabMenuTest, SlotsAndRightButtonFollowTheWidth)
{
    EXPECT_EQ(m_bar->GetScrollButton(CTabMenu::IDC_SCROLL_LEFT)->geometry(), QRect(0, 0, 25, 32));
    // Slots are (width - 50) / 45 + 1 in whole numbers: 94 gives 44 / 45 + 1 = 1 and 95 gives 45 /
    // 45 + 1 = 2. The right button keeps to the right edge at each width.
    for (const auto &[width, expected] : {std::pair{50, 1}, {94, 1}, {95, 2}, {185, 4}, {300, 6}}) {
        m_bar->resize(width, kBarHeight);
        EXPECT_EQ(m_bar->GetVisibleSlots(), expected) << width;
        EXPECT_EQ(m_bar->GetScrollButton(CTabMenu::IDC_SCROLL_RIGHT)->geometry(), QRect(width - 25, 0, 25, 32));
    }
    EXPECT_EQ(m_bar->GetScrollButton(CTabMenu::IDC_SCROLL_RIGHT)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(TabMenuTest, BadgeTexts)
{
    // 999 is the largest count written out. A negative count is shown like one that is too large,
    // and 0 gives no text.
    const std::pair<int, const char *> cases[] = {{0, ""}, {1, "1"}, {999, "999"}, {1000, "999.."}, {-1, "999.."}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(CTabMenu::BadgeText(count), QLatin1String(text)) << count;
}

TEST_F(TabMenuTest, SetCountTakesTheFirstItemOfTheKeyOnly)
{
    // Two items share key 3 on purpose: the count goes to the first, and the second keeps 0.
    m_bar->AddItem(QStringLiteral("a"), 0, 3);
    m_bar->AddItem(QStringLiteral("b"), 0, 3);
    m_bar->SetCount(12, 3);
    m_bar->SetCount(5, 9); // no such key
    EXPECT_EQ(m_bar->GetItem(0).count, 12);
    EXPECT_EQ(m_bar->GetItem(1).count, 0);
}

TEST_F(TabMenuTest, BadgeCountIsCentredInItsBox)
{
    AddKinds(2);
    EXPECT_TRUE(CountBox(0).isEmpty()); // count 0: no badge
    // Taken before any count is set, as the reference for the neighbouring slot at the end.
    const QImage plain = m_bar->grab().toImage();
    // A single digit and the longest text, "999..", so centring is checked for a narrow and a wide
    // text.
    for (const int count : {7, 1000}) {
        m_bar->SetCount(count, 0);
        const QRect text = CountBox(0);
        // Fatal, because the centre of an empty box means nothing.
        ASSERT_FALSE(text.isEmpty()) << count;
        // Centred in (x + 21, 11, 22, 22) with x = 25.
        EXPECT_NEAR(text.center().x(), 25 + 21 + 11, 2) << count;
        EXPECT_NEAR(text.center().y(), 11 + 11, 2) << count;
    }
    // The second slot is untouched by the first one's badge.
    EXPECT_EQ(kctest::Region(m_bar->grab().toImage(), QRect(70, 0, 45, 32)),
              kctest::Region(plain, QRect(70, 0, 45, 32)));
}

TEST_F(TabMenuTest, HoverCursorAndTipFollowTheIndex)
{
    AddKinds(2);
    // x = 140 is in slot 2, which has no item, so the bar colour shows.
    EXPECT_EQ(kctest::PixelAt(m_bar->grab().toImage(), 140, 16), kBarColour);
    Move({75, 10});
    EXPECT_EQ(m_bar->GetHoverIndex(), 1);
    EXPECT_EQ(m_bar->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_NE(m_bar->GetToolTip(), nullptr);
    EXPECT_EQ(m_bar->GetToolTip()->GetTipText(), QStringLiteral("tip GROUPWARE_APPROVAL"));
    // Slot 1 covers x 70 to 114; the hover picture has to fill it exactly, composed on the bar
    // colour.
    const QImage lit = kctest::Region(m_bar->grab().toImage(), QRect(70, 0, 45, 32));
    const QImage hoverPicture(kctest::SkinPath(6, QStringLiteral("Approval(in).png")));
    EXPECT_EQ(lit, kctest::Composed(kBarColour, hoverPicture, QSize(45, 32)));

    // An index equal to the count and one beyond it behave differently: here the old hover and
    // hand cursor stay, while index 3 below is taken over and sets the arrow.
    Move({120, 10}); // index 2 == count: nothing changes
    EXPECT_EQ(m_bar->GetHoverIndex(), 1);
    EXPECT_EQ(m_bar->cursor().shape(), Qt::PointingHandCursor);
    Move({165, 10}); // index 3 > count
    EXPECT_EQ(m_bar->GetHoverIndex(), 3);
    EXPECT_EQ(m_bar->cursor().shape(), Qt::ArrowCursor);
    Move({30, 33}); // below the row: ignored
    EXPECT_EQ(m_bar->GetHoverIndex(), 3);

    // A move with the left button held counts as a press, even though no press event came first.
    Move({30, 10}, Qt::LeftButton);
    EXPECT_EQ(m_bar->GetPressed(), 1);
    // Leaving clears the hover, the press and the tracking flag together.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_bar, &leave);
    EXPECT_EQ(m_bar->GetHoverIndex(), -1);
    EXPECT_EQ(m_bar->GetPressed(), 0);
    EXPECT_EQ(m_bar->GetTracking(), 0);
}
