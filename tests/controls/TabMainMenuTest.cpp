/*
 * Drives a strip of command icons in 40-pixel slots and checks its click messages, painted
 * pictures, hover state, cursor and tooltip. The fixture makes the strip a child of a recorder
 * widget, so what the strip sends to its parent lands in m_records and is read back with Of.
 * Painting is checked by grabbing the strip and comparing one slot with the skin picture composed
 * on the background colour. Tests that point at items fill the strip through AddAll first, and the
 * item hit follows from x / 40. The closing test needs no widget: it compares the tooltip keys of
 * two icon strips with the shipped language files.
 */
#include "MessageRecorder.h"
#include "common/TestUtil.h"
#include "controls/ControlTestUtil.h"
#include "tests/TestDirs.h"

#include "controls/StripToolTip.h"
#include "controls/TabMainMenu.h"
#include "controls/TabMenu.h"
#include "core/LangTable.h"

#include <QFile>

#include <QTest>
#include <gtest/gtest.h>

using COM_CONTROL::CTabMainMenu;
using COM_CONTROL::UWM_TABMAINMENU_CLICK;
using kctest::CMessageRecorder;

namespace {

// AddAll adds in this order, so a position here is also the index the strip reports: 1285 stands
// at 3. The gaps matter too, as 1283 and 1286 serve below as commands without an entry.
constexpr int kCommands[] = {1280, 1281, 1282, 1285, 1287, 1288, 1289, 1290, 1291};
// Nine items cover x 0 to 359, and the tenth slot starts at 360 with 10 of its 40 pixels inside
// the strip.
constexpr int kStripWidth = 370; // 10 slots, the last one free
constexpr int kStripHeight = 70; // taller than the row, so the bottom resize band lies below it
constexpr QRgb kBackground = 0xFFDAECF9;
constexpr QRgb kTopLine = 0xFFA1A0A0;

class TabMainMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        COM_CONTROL::SetControlLangTextSource([](const QString &key) { return QStringLiteral("tip ") + key; });
        m_parent.resize(400, 100);
        m_strip = new CTabMainMenu(&m_parent);
        m_strip->setGeometry(0, 0, kStripWidth, kStripHeight);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent, kctest::kHangMs));
    }
    // The text source is set through a free function and so outlives the fixture; it is reset to
    // keep the lambda out of later tests.
    void TearDown() override { COM_CONTROL::SetControlLangTextSource(nullptr); }

    void AddAll()
    {
        for (const int command : kCommands)
            m_strip->AddItem(QStringLiteral("item %1").arg(command), command);
    }
    // Sends the move straight to the strip, so the result does not depend on where the real
    // pointer is. sendEvent returns after the event is handled, and the state can be checked at
    // once. The held buttons go in the buttons argument; the changed button is NoButton, as Qt has
    // it for moves.
    void Move(const QPoint &at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, at, m_strip->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_strip, &move);
    }
    // Slot i as painted, and as its picture for a state composed on the strip's colour.
    QImage Slot(int i) { return kctest::Region(m_strip->grab().toImage(), QRect(40 * i, 1, 40, 54)); }
    // state picks the picture: the tests use 0 for idle, 1 for hover and 2 for pressed. The
    // command must have an entry, because the result of FindCommandArt is used directly.
    QImage Expected(int command, int state)
    {
        const QString file = QLatin1String(CTabMainMenu::FindCommandArt(command)->images[state]);
        const QImage picture(kctest::SkinPath(14, file));
        EXPECT_FALSE(picture.isNull()) << qPrintable(file);
        // The picture is composed at the full 40 x 55 and loses its row 0 afterwards, because the
        // strip's top line covers that row. The 54 rows left match what Slot cuts out.
        return kctest::Composed(kBackground, picture, QSize(40, 55)).copy(0, 1, 40, 54);
    }

    CMessageRecorder m_parent;
    // Owned by m_parent as its Qt child, so the fixture does not delete it.
    CTabMainMenu *m_strip = nullptr;
};

} // namespace

TEST_F(TabMainMenuTest, PressSendsCommandAndIndexOnlyOverAnItemWithinTheRow)
{
    AddAll();
    struct Case
    {
        QPoint at;
        bool sends;
        // Compared only when sends is true.
        int index;
    } const cases[] = {
        {{20, 30}, true, 0},   {{135, 10}, true, 3}, {{339, 55}, true, 8}, // the row's last line still counts
        {{339, 56}, false, 0},                                             // below the row
        {{362, 30}, false, 0},                                             // free slot after the last item
        {{2, 30}, false, 0},                                               // left resize band
        {{368, 30}, false, 0},                                             // right resize band
        {{100, 67}, false, 0},                                             // bottom resize band
    };
    for (const Case &c : cases) {
        // Drops what earlier cases recorded, so the size check below counts this click alone.
        m_parent.m_records.clear();
        QTest::mouseClick(m_strip, Qt::LeftButton, Qt::NoModifier, c.at);
        const auto sent = m_parent.Of(UWM_TABMAINMENU_CLICK);
        if (!c.sends) {
            EXPECT_TRUE(sent.empty()) << c.at.x() << "," << c.at.y();
            continue;
        }
        // A click is a press and a release; exactly one message shows that just one of the two
        // sends.
        ASSERT_EQ(sent.size(), 1u) << c.at.x() << "," << c.at.y();
        // wParam carries the command and lParam the index: x = 135 gives 135 / 40 = 3, so 1285 and
        // 3.
        EXPECT_EQ(sent[0].wParam, WPARAM(kCommands[c.index]));
        EXPECT_EQ(sent[0].lParam, LPARAM(c.index));
    }
    EXPECT_EQ(UWM_TABMAINMENU_CLICK, 0x501u);
}

TEST_F(TabMainMenuTest, VisibleSlotsFollowTheWidth)
{
    // The count is width / 40 + 1 in whole numbers: 39 gives 1, 40 gives 2, 401 gives 11. A width
    // of 0 still has one slot.
    for (const auto &[width, expected] : {std::pair{0, 1}, {39, 1}, {40, 2}, {370, 10}, {401, 11}}) {
        m_strip->resize(width, kStripHeight);
        EXPECT_EQ(m_strip->GetVisibleSlots(), expected) << width;
    }
}

TEST_F(TabMainMenuTest, BackgroundTopLineAndEmptySlots)
{
    m_strip->AddItem(QStringLiteral("unknown"), 1283); // no pictures: its slot stays empty
    const QImage shot = m_strip->grab().toImage();
    EXPECT_EQ(kctest::PixelAt(shot, 20, 0), kTopLine);
    // The line runs the whole width, so it is also found at x = 300, where no item stands.
    EXPECT_EQ(kctest::PixelAt(shot, 300, 0), kTopLine);
    for (const QPoint &p : {QPoint(20, 1), QPoint(20, 30), QPoint(300, 60)})
        EXPECT_EQ(kctest::PixelAt(shot, p.x(), p.y()), kBackground);
}

TEST_F(TabMainMenuTest, PicturesFollowHoverAndPress)
{
    AddAll();
    using namespace COM_CONTROL;
    // 100 / 40 = 2, the third item.
    Move({100, 20});
    EXPECT_EQ(m_strip->GetHoverIndex(), 2);
    EXPECT_EQ(m_strip->GetTracking(), 1);
    EXPECT_EQ(Slot(2), Expected(1282, 1));
    EXPECT_EQ(Slot(1), Expected(1281, 0));

    QTest::mousePress(m_strip, Qt::LeftButton, Qt::NoModifier, {100, 20});
    EXPECT_EQ(Slot(2), Expected(1282, 2));
    QTest::mouseRelease(m_strip, Qt::LeftButton, Qt::NoModifier, {100, 20});
    // Releasing over the item ends the press but not the hover, so the slot goes back to picture 1
    // and not to 0.
    EXPECT_EQ(m_strip->GetPressed(), 0);
    EXPECT_EQ(Slot(2), Expected(1282, 1));

    // A move with exactly the left button down draws the pressed picture.
    Move({140, 20}, Qt::LeftButton);
    EXPECT_EQ(m_strip->GetPressed(), 1);
    EXPECT_EQ(Slot(3), Expected(1285, 2));

    // Sent by hand, since the pointer never really entered the strip. It resets hover, press and
    // tracking together and brings the idle picture back.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_strip, &leave);
    EXPECT_EQ(m_strip->GetHoverIndex(), -1);
    EXPECT_EQ(m_strip->GetPressed(), 0);
    EXPECT_EQ(m_strip->GetTracking(), 0);
    EXPECT_EQ(Slot(3), Expected(1285, 0));
}

TEST_F(TabMainMenuTest, CursorAndToolTipFollowTheItemUnderTheCursor)
{
    AddAll();
    // Takes index 9, the slot from 360 on.
    m_strip->AddItem(QStringLiteral("unknown"), 1286);
    // The tooltip object does not exist until a move over an item creates it.
    EXPECT_EQ(m_strip->GetToolTip(), nullptr);
    Move({20, 20});
    ASSERT_NE(m_strip->GetToolTip(), nullptr);
    EXPECT_EQ(m_strip->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(m_strip->GetToolTip()->GetTipText(), QStringLiteral("tip TOOLTIP_GROUPWARE"));
    EXPECT_TRUE(m_strip->GetToolTip()->IsActive());
    EXPECT_TRUE(m_strip->GetToolTip()->isVisible());

    Move({335, 20});
    EXPECT_EQ(m_strip->GetToolTip()->GetTipText(), QStringLiteral("tip TOOLTIP_OUT"));
    // Slot 9 can be pointed at only between x = 360 and the right resize band, which includes 368.
    Move({365, 20}); // the unknown command: no tip
    EXPECT_FALSE(m_strip->GetToolTip()->IsActive());
    EXPECT_FALSE(m_strip->GetToolTip()->isVisible());

    // Makes room beyond the ten items: x = 420 falls in slot 10. The hover index follows the slot
    // even though no item stands there.
    m_strip->resize(450, kStripHeight);
    Move({420, 20}); // past the last item
    EXPECT_EQ(m_strip->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(m_strip->GetHoverIndex(), 10);

    // The two moves that follow must leave the hover index at 10, which shows that they return
    // before the item lookup.
    Move({20, 60}); // below the row: ignored
    EXPECT_EQ(m_strip->GetHoverIndex(), 10);
    Move({1, 20}); // resize band: cursor only
    EXPECT_EQ(m_strip->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(m_strip->GetHoverIndex(), 10);
}

TEST_F(TabMainMenuTest, TipPopsDownAfterASecondAndStaysDownForTheSameItem)
{
    AddAll();
    Move({20, 20});
    COM_CONTROL::CStripToolTip *tip = m_strip->GetToolTip();
    ASSERT_TRUE(tip && tip->isVisible());
    // Waits for the tip to go away by itself; no event is sent meanwhile.
    EXPECT_TRUE(kctest::WaitFor([&] { return !tip->isVisible(); }));
    // x = 22 is still slot 0, so the tip stays hidden, while x = 60 below is slot 1 and brings it
    // back. The same tip object serves both items, so the pointer stays usable.
    Move({22, 20});
    EXPECT_FALSE(tip->isVisible());
    Move({60, 20});
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipText).rgba(), 0xFF0000FFu);
    EXPECT_EQ(tip->margin(), 5);
}

// The strips look their tooltips up by keys from their tables; the shipped
// language files have every one of them.
TEST(IconStripTexts, EveryTooltipKeyIsInBothLanguageFiles)
{
    QStringList keys;
    for (const int command : kCommands)
        keys << QLatin1String(CTabMainMenu::FindCommandArt(command)->tipKey);
    // CTabMenu keys run from 0 to 6; the nullptr check on 7 below pins the end of that range.
    for (int key = 0; key < 7; ++key)
        keys << QLatin1String(COM_CONTROL::CTabMenu::FindKindArt(key)->tipKey);
    EXPECT_EQ(CTabMainMenu::FindCommandArt(1283), nullptr);
    EXPECT_EQ(COM_CONTROL::CTabMenu::FindKindArt(7), nullptr);
    for (const char *code : {"en", "ko"}) {
        QFile file(kctest::SourcePath("/resources/Lang/messenger_%1.ini").arg(QLatin1String(code)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QHash<QString, QString> texts = CLangTable::ReadSection(file.readAll(), QStringLiteral("messenger"));
        // value() gives an empty string for an absent key, so a missing entry and an empty text
        // fail alike.
        for (const QString &key : keys)
            EXPECT_FALSE(texts.value(key).isEmpty()) << code << " lacks " << key.toStdString();
    }
}
