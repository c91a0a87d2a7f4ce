// The chat button bar: slots, right-hand buttons, picture names, posted
// commands and painting.
#include "ChatTestUtil.h"
#include "common/TestUtil.h"

#include "chat/ChatBuMenu.h"

#include <QCoreApplication>

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace kctest {

using COM_CONTROL::CChatBuMenu;

namespace {

// The item is made with new and handed straight to AddButton; no test deletes it.
CChatBuMenu::BUITEM *Item(int id, const char *tooltip = "")
{
    auto *item = new CChatBuMenu::BUITEM;
    item->id = id;
    item->tooltip = QString::fromUtf8(tooltip);
    return item;
}

} // namespace

TEST(ChatBuMenu, SlotsFollowTheOrderOfAdding)
{
    QWidget parent;
    auto *bar = new CChatBuMenu(&parent);
    bar->resize(300, 30);
    bar->AddButton(Item(1125, "File"));
    bar->AddButton(Item(1126));
    bar->AddButton(Item(1128));
    bar->AddButton(Item(1127));
    const auto &buttons = bar->Buttons();
    ASSERT_EQ(buttons.size(), 4u);
    // Slots are 28 pixels wide and go by the order of the calls, not by id: 1128, added before
    // 1127, stands at 56 and 1127 at 84.
    const int expectedX[] = {0, 28, 56, 84};
    for (size_t i = 0; i < buttons.size(); ++i) {
        ASSERT_NE(buttons[i]->button, nullptr);
        EXPECT_EQ(buttons[i]->button->geometry(), QRect(expectedX[i], 1, 28, 28)) << i;
        EXPECT_EQ(buttons[i]->button->GetDlgCtrlID(), buttons[i]->id);
    }
    EXPECT_EQ(buttons[0]->button->toolTip(), QLatin1String("File"));
    // Any other id is only kept.
    bar->AddButton(Item(4000));
    EXPECT_EQ(bar->Buttons().back()->button, nullptr);
}

TEST(ChatBuMenu, RightButtonsFollowTheWidth)
{
    QWidget parent;
    auto *bar = new CChatBuMenu(&parent);
    bar->resize(300, 30);
    // Qt holds back the resize event of a hidden widget; once shown, the bar gets the later change
    // to 400 at once.
    parent.show();
    bar->AddButton(Item(3224));
    bar->AddButton(Item(3424));
    ASSERT_NE(bar->OutButton(), nullptr);
    ASSERT_NE(bar->AlarmButton(), nullptr);
    EXPECT_EQ(bar->OutButton()->geometry(), QRect(240, 1, 28, 28));
    EXPECT_EQ(bar->AlarmButton()->geometry(), QRect(210, 1, 28, 28));
    bar->resize(400, 30);
    // A resize packs the two against the right edge: 400 - 28 = 372 for the out button and 372 -
    // 28 = 344 for the bell. The places they got when added at width 300 do not follow this sum.
    EXPECT_EQ(bar->OutButton()->geometry(), QRect(372, 1, 28, 28));
    EXPECT_EQ(bar->AlarmButton()->geometry(), QRect(344, 1, 28, 28));
}

TEST(ChatBuMenu, StatusLineEndsBeforeTheBell)
{
    QWidget parent;
    auto *bar = new CChatBuMenu(&parent);
    bar->resize(300, 30);
    parent.show();
    bar->AddButton(Item(3224));
    bar->AddButton(Item(3424));
    const QString offline = QStringLiteral("Offline: messages wait for the connection.");
    bar->SetStatusText(offline);
    // The whole text is kept, although only a cut one fits and is drawn.
    EXPECT_EQ(bar->GetStatusText(), offline);
    // From x 112 to the bell at 210, less a small gap.
    EXPECT_EQ(bar->StatusTextRoom(), 210 - 4 - 112);
    const QString shown = bar->ShownStatusText();
    EXPECT_NE(shown, offline);
    // U+2026 is the ellipsis, which marks the place of the cut.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    QFont font{QString()};
    // The measurement below means something only while this font, the default family at 8 points,
    // is the one the bar draws with.
    font.setPointSize(8);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), bar->StatusTextRoom());
    // A short text and a wide bar keep the whole line.
    bar->SetStatusText(QStringLiteral("Una is typing"));
    EXPECT_EQ(bar->ShownStatusText(), QStringLiteral("Una is typing"));
}

TEST(ChatBuMenu, PictureNames)
{
    struct Case
    {
        int id;
        const char *normal, *focus, *selected, *disabled;
    };
    // In the first five rows normal and focus share a picture; the alarm button has one of its own
    // for focus and reuses its normal one for disabled. The names are compared exactly, letter
    // case included.
    const Case cases[] = {
        {1125, "file-basic.png", "file-basic.png", "File-cursor.png", "file-basic4.png"},
        {1126, "TEXT-basic.png", "TEXT-basic.png", "TEXT-cursor.png", "TEXT-choice.png"},
        {1127, "capture-basic.png", "capture-basic.png", "capture-cursor.png", "capture-choice.png"},
        {1128, "remote-basic.png", "remote-basic.png", "remote-cursor.png", "remote-choice.png"},
        {3224, "out-off.png", "out-off.png", "out-cutsor.png", "out-on.png"},
        {3424, "alarm-on-basic.png", "alarm-on-choice.png", "alarm-on-cursor.png", "alarm-on-basic.png"},
    };
    for (const Case &c : cases) {
        const COM_CONTROL::CBarImages *images = CChatBuMenu::ImagesFor(c.id);
        ASSERT_NE(images, nullptr) << c.id;
        EXPECT_STREQ(images->normal, c.normal);
        EXPECT_STREQ(images->focus, c.focus);
        EXPECT_STREQ(images->selected, c.selected);
        EXPECT_STREQ(images->disabled, c.disabled);
    }
    const COM_CONTROL::CBarImages &off = CChatBuMenu::AlarmOffImages();
    EXPECT_STREQ(off.normal, "alarm-off-basic.png");
    EXPECT_STREQ(off.focus, "alarm-off-choice.png");
    EXPECT_STREQ(off.selected, "alarm-off-cursor.png");
    EXPECT_STREQ(off.disabled, "alarm-off-basic.png");
    EXPECT_EQ(CChatBuMenu::ImagesFor(3324), nullptr);
}

TEST(ChatBuMenu, AlarmStateSwitchesThePictures)
{
    QWidget parent;
    auto *bar = new CChatBuMenu(&parent);
    bar->resize(300, 30);
    bar->SetAlarmState(FALSE); // no button yet: only remembered
    bar->AddButton(Item(3424));
    // The FALSE set before the button existed does not reach it: a new button starts in the on
    // state.
    EXPECT_TRUE(bar->GetAlarmState());
    bar->SetAlarmState(FALSE);
    EXPECT_FALSE(bar->GetAlarmState());
    bar->SetAlarmState(TRUE);
    EXPECT_TRUE(bar->GetAlarmState());
}

TEST(ChatBuMenu, CommandsArePostedToTheWindow)
{
    CMessageSink window;
    auto *bar = new CChatBuMenu(&window);
    bar->resize(300, 30);
    // The last two ids, 3324 and 999, must not be posted, so the six before them are all the
    // window may receive.
    for (const int id : {1125, 1126, 1127, 1128, 3224, 3424, 3324, 999})
        bar->OnCommand(id);
    // The commands are posted and not sent, so the queue has to run before the window has seen
    // them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::vector<WPARAM> ids;
    for (const auto &posted : window.m_posted) {
        EXPECT_EQ(posted.msg, COM_CONTROL::UWM_CHATMENU_CLICK);
        EXPECT_EQ(posted.lParam, 0);
        ids.push_back(posted.wParam);
    }
    // Compares the order as well as the ids.
    EXPECT_EQ(ids, (std::vector<WPARAM>{1125, 1126, 1127, 1128, 3224, 3424}));
}

TEST(ChatBuMenu, AButtonClickReachesTheWindow)
{
    CMessageSink window;
    auto *bar = new CChatBuMenu(&window);
    bar->resize(300, 30);
    bar->AddButton(Item(1126));
    bar->Buttons().front()->button->click();
    // The click only posts its message, hence the wait instead of a direct check.
    EXPECT_TRUE(WaitFor([&] { return window.Count(COM_CONTROL::UWM_CHATMENU_CLICK) == 1; }));
    EXPECT_EQ(window.m_posted.back().wParam, WPARAM(1126));
}

TEST(ChatBuMenu, PaintsFillLinesAndStatus)
{
    CAppData data;
    CChatBuMenu bar;
    bar.resize(300, 30);
    QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(150, 15).rgba(), 0xFFDBEDFBu);
    // The half-pixel lines blend with the fill at the top and bottom rows.
    EXPECT_NE(image.pixelColor(150, 0).rgba(), 0xFFDBEDFBu);
    EXPECT_NE(image.pixelColor(150, 29).rgba(), 0xFFDBEDFBu);
    // Without a status text its colour does not occur in this area, which makes the count after
    // SetStatusText meaningful.
    EXPECT_EQ(ColourCount(image, QRect(112, 12, 150, 16), 0xFFA5A5A5, 40), 0);

    bar.SetStatusText(QStringLiteral("Una is typing"));
    image = bar.grab().toImage();
    EXPECT_GT(ColourCount(image, QRect(112, 12, 150, 16), 0xFFA5A5A5, 40), 10);
    // The text starts at x 112, so the slots to the left of it stay free of its colour.
    EXPECT_EQ(ColourCount(image, QRect(0, 12, 110, 16), 0xFFA5A5A5, 40), 0);
    bar.SetStatusText(QString());
    EXPECT_EQ(bar.GetStatusText(), QString());
    // Painted anew, to show that clearing the text also removes it from the picture.
    image = bar.grab().toImage();
    EXPECT_EQ(ColourCount(image, QRect(112, 12, 150, 16), 0xFFA5A5A5, 40), 0);
}

} // namespace kctest
