// The chat window's send-side state without the window: the typing
// indicator, the flash run, client keys and send times, quick texts, the
// chat font's colour text, and matching the server's echo with the waiting
// item.
#include "ChatTestUtil.h"

#include "chat/ChatFlash.h"
#include "chat/ChatKeys.h"
#include "chat/ChatSendAck.h"
#include "chat/ChatTyping.h"
#include "core/MainSetting.h"
#include "core/TreeCtrlItem.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace DLG_UI;
using COM_CONTROL::CHATITEM;
using kctest::MakeItem;

namespace {

// Checks the state and texts a chat send passes through, on plain objects without a window. The
// typing and flash tests drive small state machines call by call and compare both the returned
// value and the fields left behind. The tests of texts and keys are mostly tables of input and
// expected result. The confirmation tests follow an echo: FindSentItem finds the waiting item by
// its client key, ApplyConfirmation fills it from the server's message, and RemovePending then
// ends the wait for it.
const QString kOwn = QStringLiteral("me");

} // namespace

// --- typing indicator

TEST(ChatTyping, KeyUpsTurnTheIndicatorOnAndOff)
{
    // One object runs through all the steps, so the order of the rows matters: each starts from
    // the state the row before left.
    DLG_UI::CChatTyping typing;
    const struct
    {
        const char *text;
        // What OnKeyUp must return: "1" when typing starts, "0" when the text is gone, and an
        // empty string when nothing changed. The last row shows that a single space counts as
        // text.
        const char *sent;
        int typingAfter;
    } steps[] = {
        {"", "", 0}, {"h", "1", 1}, {"hi", "", 1}, {"", "0", 0}, {"", "", 0}, {" ", "1", 1},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(typing.OnKeyUp(step.text), step.sent) << "text '" << step.text << "'";
        EXPECT_EQ(typing.mTyping, step.typingAfter) << "text '" << step.text << "'";
    }
}

TEST(ChatTyping, AfterASendTheFirstKeyUpStartsAfresh)
{
    DLG_UI::CChatTyping typing;
    // Turns the indicator on, so that OnSent has something to end.
    typing.OnKeyUp("hello");
    EXPECT_EQ(typing.OnSent(), "0");
    EXPECT_EQ(typing.mTyping, 0);
    EXPECT_EQ(typing.mJustSent, 1);
    // The Enter's own key up finds the emptied editor: nothing goes out.
    EXPECT_EQ(typing.OnKeyUp(""), "");
    EXPECT_EQ(typing.mJustSent, 0);
    EXPECT_EQ(typing.OnKeyUp("n"), "1");
    EXPECT_EQ(typing.mTyping, 1);
}

TEST(ChatTyping, AFirstKeyUpWithTextAfterASendLeavesTypingOff)
{
    DLG_UI::CChatTyping typing;
    // Nothing was typed before, but OnSent still sets mJustSent, and the next key up meets that
    // flag together with a text.
    typing.OnSent();
    EXPECT_EQ(typing.OnKeyUp("x"), "1");
    EXPECT_EQ(typing.mTyping, 0); // cleared by the third check
    EXPECT_EQ(typing.mJustSent, 0);
    EXPECT_EQ(typing.OnKeyUp("xy"), "1"); // so "1" goes out once more
    EXPECT_EQ(typing.mTyping, 1);
    EXPECT_EQ(typing.OnKeyUp("xyz"), "");
}

TEST(ChatTyping, AnEmptyEditorJustAfterASendSendsNoOff)
{
    DLG_UI::CChatTyping typing;
    // The fields are set by hand because OnSent clears mTyping and so would not leave both at 1.
    // Without mJustSent, an empty text while typing returns "0", as the first test shows; the flag
    // holds that back.
    typing.mTyping = 1;
    typing.mJustSent = 1;
    EXPECT_EQ(typing.OnKeyUp(""), "");
    EXPECT_EQ(typing.mTyping, 0);
    EXPECT_EQ(typing.mJustSent, 0);
}

// --- flashing

TEST(ChatFlash, TimerNumbers)
{
    // The u suffix keeps both sides of the comparison unsigned.
    EXPECT_EQ(CChatFlash::TIMER_FLASH, 2u);
    EXPECT_EQ(CChatFlash::FLASH_INTERVAL, 1300u);
}

TEST(ChatFlash, ARunFlashesElevenTimesThenEnds)
{
    CChatFlash flash;
    flash.Restart();
    // Each inverting tick adds one to mFlashCount. The twelfth call finds 11, returns FLASH_END,
    // sets the count back to 0 and marks the run as stopped.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(flash.OnFlashTimer(1, 0), CChatFlash::FLASH_INVERT) << i;
    EXPECT_EQ(flash.mFlashCount, 11);
    EXPECT_EQ(flash.OnFlashTimer(1, 0), CChatFlash::FLASH_END);
    EXPECT_EQ(flash.mFlashCount, 0);
    EXPECT_EQ(flash.mFlashStopped, 1);
    // The count is 0 again by now, so it is mFlashStopped that keeps a late tick from starting
    // another run. Restart lifts it.
    EXPECT_EQ(flash.OnFlashTimer(1, 0), CChatFlash::FLASH_NONE);
    flash.Restart();
    EXPECT_EQ(flash.OnFlashTimer(1, 0), CChatFlash::FLASH_INVERT);
}

TEST(ChatFlash, KeepFlashingGoesOnUntilStopped)
{
    CChatFlash flash;
    // With the second argument set, 40 ticks go far past the 11 at which a normal run ends.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(flash.OnFlashTimer(1, 1), CChatFlash::FLASH_INVERT) << i;
    EXPECT_TRUE(flash.StopFlash());
    // StopFlash leaves the count at 12, one more than the inverting ticks of a full run, however
    // many ticks came before.
    EXPECT_EQ(flash.mFlashCount, 12);
    EXPECT_EQ(flash.mFlashStopped, 1);
    EXPECT_FALSE(flash.StopFlash()); // once per run
    EXPECT_EQ(flash.OnFlashTimer(1, 1), CChatFlash::FLASH_NONE);
}

TEST(ChatFlash, AlertsOffKillTheTimerWhatever)
{
    CChatFlash flash;
    // A first argument of 0 decides before anything else: neither the keep-flashing argument nor a
    // stopped run changes the result.
    EXPECT_EQ(flash.OnFlashTimer(0, 0), CChatFlash::FLASH_KILLTIMER);
    EXPECT_EQ(flash.OnFlashTimer(0, 1), CChatFlash::FLASH_KILLTIMER);
    flash.StopFlash();
    EXPECT_EQ(flash.OnFlashTimer(0, 0), CChatFlash::FLASH_KILLTIMER);
    EXPECT_EQ(flash.mFlashCount, 12); // the count is not touched
}

// --- texts of a send

TEST(ChatSendTexts, ClientKeysAndSendTime)
{
    EXPECT_EQ(ClientKeyText(1), "WINDOW_1");
    EXPECT_EQ(ClientKeyText(2), "WINDOW_2");
    EXPECT_EQ(ClientKeyText(1234), "WINDOW_1234");
    EXPECT_EQ(ClientSendTimeText(1700000000), "1700000000000");
    // The three zeros of the milliseconds are appended as text, so 0 seconds gives "0000" and not
    // "0".
    EXPECT_EQ(ClientSendTimeText(0), "0000");
}

TEST(ChatSendTexts, QuickTextsBecomeOneParagraph)
{
    // Each newline becomes one line break, so an empty line gives two in a row. The characters
    // that mean something in HTML are escaped, so they show up as typed.
    const struct
    {
        const char *text;
        const char *html;
    } rows[] = {
        {"a\nb", "<p>a<br>b</p>"},
        {"", "<p></p>"},
        {"one\n\nthree", "<p>one<br><br>three</p>"},
        {"x < y & z > 0", "<p>x &lt; y &amp; z &gt; 0</p>"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(QuickTextHtml(row.text), row.html) << row.text;
}

TEST(ChatSendTexts, ChatFontColourText)
{
    EXPECT_EQ(ChatFontColorText(0, 0, 0), "RGB(0,0,0)");
    EXPECT_EQ(ChatFontColorText(255, 0, 128), "RGB(255,0,128)");
    const struct
    {
        const char *text;
        // Parts that are missing or are not numbers come out as 0. A part too large for a byte
        // keeps its low eight bits: 300 - 256 = 44.
        int r, g, b;
    } rows[] = {
        {"RGB(10,20,30)", 10, 20, 30}, {"RGB(255,255,255)", 255, 255, 255}, {"", 0, 0, 0},
        {"RGB(1,2)", 1, 2, 0},         {"RGB(300,0,0)", 44, 0, 0},          {"RGB(a,b,c)", 0, 0, 0},
    };
    for (const auto &row : rows) {
        // The 9s make a part the parser does not write visible, since it would otherwise look like
        // a parsed 0.
        BYTE rgb[3] = {9, 9, 9};
        ParseChatFontColor(row.text, rgb);
        EXPECT_EQ(rgb[0], row.r) << row.text;
        EXPECT_EQ(rgb[1], row.g) << row.text;
        EXPECT_EQ(rgb[2], row.b) << row.text;
    }
}

TEST(ChatSendTexts, SentTimeAndNumberWindow)
{
    // Local time goes in and local time is shown, so the expected text holds in every zone. The 59
    // seconds and the 999 ms added below are cut off, not rounded up to 09:08.
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 7, 59), Qt::LocalTime);
    EXPECT_EQ(SentTimeText(when.toMSecsSinceEpoch() + 999), "03-05 09:07");
    const struct
    {
        int number;
        // Up to 20 the lower bound is 0. Above that the rows fit number - 19, for example 100 - 19
        // = 81, so that 81 to 100 are 20 numbers with both ends counted.
        int min;
    } rows[] = {{0, 0}, {1, 0}, {20, 0}, {21, 2}, {100, 81}};
    for (const auto &row : rows)
        EXPECT_EQ(MinNumberFor(row.number), row.min) << row.number;
}

// --- matching the echo

namespace {

struct CItemRow
{
    int kind;
    int clientKey;
    const char *userKey;
};

// A transcript of those items; the index of the found item, or -1.
int Find(std::initializer_list<CItemRow> items, int clientKey)
{
    // The rig and its items end with this call, so the result is given as an index and not as a
    // pointer that would dangle.
    kctest::CModelRig rig;
    std::vector<CHATITEM *> added;
    for (const CItemRow &row : items) {
        auto itemOwned = MakeItem(row.kind, "t", "0", row.userKey);
        CHATITEM *item = itemOwned.get();
        item->mClientKey = row.clientKey;
        added.push_back(rig.Add(std::move(itemOwned)));
    }
    // When nothing is found this is null, which equals none of the added items, and the loop falls
    // through to -1.
    const CHATITEM *found = FindSentItem(rig.model, clientKey, kOwn);
    for (size_t i = 0; i < added.size(); ++i)
        if (added[i] == found)
            return int(i);
    return -1;
}

constexpr int kSendStateSend = COM_CONTROL::CHATKIND_SEND_TEXT;
constexpr int kSendStateReceive = COM_CONTROL::CHATKIND_RECEIVE_TEXT;
constexpr int kSystem = COM_CONTROL::CHATKIND_SYSTEM;

} // namespace

TEST(ChatConfirm, EachEchoFindsItsOwnItemInAnyOrder)
{
    EXPECT_EQ(Find({{kSendStateSend, 1, "me"}, {kSendStateSend, 2, "me"}}, 2), 1);
    EXPECT_EQ(Find({{kSendStateSend, 1, "me"}, {kSendStateSend, 2, "me"}}, 1), 0);
    // Items of other kinds with client key 0 lie between the own ones and must not end the search.
    EXPECT_EQ(
        Find({{kSendStateSend, 1, "me"}, {kSendStateReceive, 0, "kim"}, {kSendStateSend, 2, "me"}, {kSystem, 0, ""}},
             1),
        0);
}

TEST(ChatConfirm, AnOlderOwnKeyEndsTheSearch)
{
    // Key 5 was cancelled: the walk passes 7 and stops at the own 2.
    EXPECT_EQ(Find({{kSendStateSend, 1, "me"}, {kSendStateSend, 2, "me"}, {kSendStateSend, 7, "me"}}, 5), -1);
    // Another member's item with a smaller key does not stop it.
    EXPECT_EQ(Find({{kSendStateSend, 3, "me"}, {kSendStateReceive, 1, "kim"}}, 3), 0);
    EXPECT_EQ(Find({}, 1), -1);
    EXPECT_EQ(Find({{kSendStateSend, 0, "me"}}, 0), -1); // no key matches nothing
}

TEST(ChatConfirm, AnOwnMessageFromAnotherDeviceDoesNotHideTheWaitingOne)
{
    // The own message without a client key (sent elsewhere) arrived after
    // the waiting item: the echo still finds the item.
    EXPECT_EQ(Find({{kSendStateSend, 1, "me"}, {kSendStateSend, 0, "me"}}, 1), 0);
    // Going back from the end, the search passes two own items with key 0 before it reaches key 4
    // at index 1. Key 0 therefore must not count as an older own key, although it is smaller than
    // 4.
    EXPECT_EQ(Find({{kSendStateSend, 0, "me"},
                    {kSendStateSend, 4, "me"},
                    {kSendStateSend, 0, "me"},
                    {kSendStateSend, 0, "me"}},
                   4),
              1);
}

TEST(ChatConfirm, TheEchoFillsTheItem)
{
    CHATITEM item;
    item.mKind = kSendStateSend;
    item.mSendState = 0;
    // The item starts as a waiting one: no number yet and send state 0.
    item.mNumber = "";
    CHATMESSAGE msg;
    msg.mTime = 1700000000123;
    msg.mNumber = 57;
    msg.mColor[0] = 10;
    msg.mColor[1] = 20;
    msg.mColor[2] = 30;
    msg.mRead = 1;
    msg.mUnreadKeys = {"kim", "lee"};
    TreeCtrlItem kim("Kim");
    // The lookup knows only "kim". "lee" must still enter the map, with a null node, because it is
    // the key that says who has not read the message.
    ApplyConfirmation(&item, msg, kOwn, [&kim](const QString &key) { return key == "kim" ? &kim : nullptr; });
    EXPECT_EQ(item.mTime, 1700000000123);
    EXPECT_EQ(item.mNumber, "57");
    EXPECT_EQ(item.mColor[0], 10);
    EXPECT_EQ(item.mColor[1], 20);
    EXPECT_EQ(item.mColor[2], 30);
    EXPECT_EQ(item.mReadByMe, 1);
    EXPECT_EQ(item.mUserKey, kOwn);
    EXPECT_EQ(item.mKind, kSendStateSend);
    EXPECT_EQ(item.mSendState, 1);
    ASSERT_EQ(item.mUnreadMap.GetCount(), 2);
    TreeCtrlItem *node = nullptr;
    EXPECT_TRUE(item.mUnreadMap.Lookup("kim", node));
    EXPECT_EQ(node, &kim);
    // The variable still holds the node of "kim", so the null check after this proves that Lookup
    // overwrote it with the stored null.
    EXPECT_TRUE(item.mUnreadMap.Lookup("lee", node));
    EXPECT_EQ(node, nullptr);
}

TEST(ChatConfirm, AConfirmedItemLeavesItsWaitUnderItsNumber)
{
    kctest::CModelRig rig;
    auto itemOwned = MakeItem(kSendStateSend, "hello", "", kOwn);
    CHATITEM *item = itemOwned.get();
    item->mClientKey = 1;
    rig.Add(std::move(itemOwned));
    rig.model.AddPending(item);
    // A waiting item has no number, so it is asked for by the text of its client key.
    ASSERT_TRUE(rig.model.IsPendingMessage("1", ""));
    CHATMESSAGE msg;
    msg.mNumber = 88;
    msg.mTime = 1000;
    CHATITEM *found = FindSentItem(rig.model, 1, kOwn);
    ASSERT_EQ(found, item);
    // The message lists no unread members, so there is no key to look up and a null function will
    // do.
    ApplyConfirmation(found, msg, kOwn, nullptr);
    rig.model.RemovePending(found);
    EXPECT_FALSE(rig.model.IsPendingMessage("1", ""));
    EXPECT_EQ(rig.model.FindText("88"), item);
    // The wait is over: its time-out no longer marks the item failed.
    rig.now += COM_CONTROL::ACK_WAIT_MS;
    rig.model.ExpireAckTimers();
    EXPECT_EQ(item->mSendState, 1);
}

// --- keys

TEST(ChatKeys, ActionsByKeyAndModifiers)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct
    {
        // Press and release of the same key are separate cases: Ctrl+3 is passed on when pressed
        // and picks the quick text when released. For Enter it is the press that sends.
        bool down;
        int key;
        // Alt and the keypad flag do not stop Enter from sending, while Shift and Ctrl do.
        Qt::KeyboardModifiers modifiers;
        CHATKEYACTION action;
        const char *name;
    } rows[] = {
        {true, Qt::Key_Return, none, CHATKEY_SEND, "Enter"},
        {true, Qt::Key_Enter, Qt::KeypadModifier, CHATKEY_SEND, "keypad Enter"},
        {true, Qt::Key_Return, Qt::AltModifier, CHATKEY_SEND, "Alt+Enter"},
        {true, Qt::Key_Return, Qt::ShiftModifier, CHATKEY_PASS, "Shift+Enter"},
        {true, Qt::Key_Return, Qt::ControlModifier, CHATKEY_PASS, "Ctrl+Enter"},
        {true, Qt::Key_Escape, none, CHATKEY_ESC, "Esc down"},
        {false, Qt::Key_Escape, none, CHATKEY_ESC_UP, "Esc up"},
        {true, Qt::Key_A, none, CHATKEY_PASS, "a down"},
        {true, Qt::Key_3, Qt::ControlModifier, CHATKEY_PASS, "Ctrl+3 down"},
        {false, Qt::Key_3, Qt::ControlModifier, CHATKEY_QUICKTEXT, "Ctrl+3 up"},
        {false, Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier, CHATKEY_QUICKTEXT, "Ctrl+Shift+0 up"},
        {false, Qt::Key_3, none, CHATKEY_TYPING, "3 up"},
        {false, Qt::Key_Return, none, CHATKEY_TYPING, "Enter up"},
        {false, Qt::Key_A, Qt::ControlModifier, CHATKEY_TYPING, "Ctrl+a up"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ChatKeyAction(row.down, row.key, row.modifiers), row.action) << row.name;
    // Starts outside the digits, so a call that wrote nothing would fail the check. The fourth
    // argument is optional, as the table's calls show.
    int digit = -1;
    ChatKeyAction(false, Qt::Key_7, Qt::ControlModifier, &digit);
    EXPECT_EQ(digit, 7);
}

TEST(ChatKeys, QuickTextsByDigit)
{
    CMainSetting setting;
    // Each slot names its own index, which makes the shift between digit and slot visible below:
    // digits 1 to 9 use slots 0 to 8.
    for (int slot = 0; slot < CMainSetting::AUTOTEXT_COUNT; ++slot)
        setting.m_strAutoText[slot] = QStringLiteral("slot %1").arg(slot);
    EXPECT_EQ(QuickTextOf(setting, 1), "slot 0"); // S1
    EXPECT_EQ(QuickTextOf(setting, 9), "slot 8"); // S9
    EXPECT_EQ(QuickTextOf(setting, 0), "slot 9"); // S0 comes last
    // Values that are not a digit give an empty text instead of reaching outside the array.
    EXPECT_EQ(QuickTextOf(setting, 10), "");
    EXPECT_EQ(QuickTextOf(setting, -1), "");
    // Slot 2 belongs to digit 3, and its line break passes through to the HTML of the paragraph.
    setting.m_strAutoText[2] = "a\nb";
    EXPECT_EQ(QuickTextHtml(QuickTextOf(setting, 3)), "<p>a<br>b</p>");
}
