// The transcript model's searches by position, web addresses, scrolling and
// the strip, acknowledgement waits and the selected text.
#include "ChatTestUtil.h"

#include "chat/ChatLinks.h"

#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::CModelRig;
using kctest::MakeItem;

namespace {

// Items of one line in the rig: 52 high, text box 16, gap 18.
constexpr int kItem = 52;

void AddLines(CModelRig &rig, int count, int kind = CHATKIND_SEND_TEXT)
{
    for (int i = 0; i < count; ++i)
        rig.Add(MakeItem(kind, QStringLiteral("t%1").arg(i), QString::number(i + 1)));
}

} // namespace

// --- positions

TEST(ChatViewPositions, FirstVisibleItemAlwaysSetsItsOffset)
{
    CModelRig rig;
    int offset = 12345;
    EXPECT_EQ(rig.model.FirstVisibleItem(0, &offset), 0);
    EXPECT_EQ(offset, 0);

    AddLines(rig, 100);
    const struct
    {
        int pos;
        int index;
    } cases[] = {
        {0, 0},
        {kItem * 40 + 30, 39}, // one item early: it lies above the view and is drawn off screen
        {kItem * 40 + 10, 39},
        {kItem * 99 + 50, 98},
        {kItem * 100 + 500, 99}, // past the end: the search settles on the last item
    };
    for (const auto &c : cases) {
        offset = 12345;
        EXPECT_EQ(rig.model.FirstVisibleItem(c.pos, &offset), c.index) << c.pos;
        EXPECT_EQ(offset, rig.model.GetmItemHight(c.index) - c.pos) << c.pos;
        EXPECT_LE(offset, 0) << c.pos;
    }
}

TEST(ChatViewPositions, ItemFromY)
{
    CModelRig rig;
    EXPECT_EQ(rig.model.ItemFromY(100), -1);
    AddLines(rig, 5);
    // Item i's text starts at 52 i + 18 + 9.
    const struct
    {
        int y;
        int index;
    } cases[] = {
        {0, -1},                                 // in the gap above the first text
        {27, 0},                                 // exactly at a start
        {60, 0},   {100, 1}, {131, 2}, {240, 4}, // inside the last item
        {5000, 4},                               // below everything: the last item
        {-5, 4},                                 // compared unsigned: far below
    };
    for (const auto &c : cases)
        EXPECT_EQ(rig.model.ItemFromY(c.y), c.index) << c.y;
}

TEST(ChatViewPositions, PositionsStayRightAcrossThousandsOfPages)
{
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "live"));
    for (int page = 0; page < 2000; ++page)
        for (int i = 0; i < 3; ++i)
            rig.Add(MakeItem(page % 2 ? CHATKIND_SYSTEM : CHATKIND_SEND_TEXT, "p"), page);
    int y = 0;
    for (int i = 0; i < rig.model.GetItemCount(); ++i) {
        ASSERT_EQ(rig.model.GetmItemHight(i), y) << i;
        y += rig.model.MeasureItem(rig.model.GetItem(i));
    }
    EXPECT_EQ(rig.model.GetTotalHeight(), y + 5);
    EXPECT_EQ(rig.model.ItemFromY(rig.model.GetmItemHight(3001) + 27), 3001);
}

// --- web addresses

TEST(ChatViewLinks, IsLinkOnly)
{
    const struct
    {
        const char *text;
        bool linkOnly;
    } cases[] = {
        {"word http://a", true},
        {"http://a word", false},
        {"no address here", false},
        {"HTTP://A.EXAMPLE", true},
        {"see WWW.a.example  ", true},
        {"https://a.example\n", true},
        {"http://a\n\n  \n", true},
        {"http://a\nword", false},
        {"http://a \nword", false},
        {"www.first then http://second", true}, // "http://" is looked for first
        {"http://first then www.second", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLinkOnly(c.text) == TRUE, c.linkOnly) << c.text;
}

TEST(ChatViewLinks, AddressesMarkedInABubble)
{
    const struct
    {
        const char *text;
        QList<QPair<int, int>> ranges;
    } cases[] = {
        {"go to http://a.example/x now", {{6, 18}}},
        {"http://a\nnext line", {{0, 8}}},
        {"www.first and http://second", {{14, 13}}}, // the earlier "www." stays unmarked
        {"http://one http://two", {{0, 10}, {11, 10}}},
        {"https://s.example and www.w.example", {{0, 17}, {22, 13}}},
        {"HTTP://upper", {}}, // marking is case-sensitive
        // Each pass starts at the first pattern again, from the end of the last address.
        {"www.x https://y www.z http://w https://v www.u", {{22, 8}, {31, 9}, {41, 5}}},
        {"plain", {}},
    };
    for (const auto &c : cases) {
        QList<QPair<int, int>> found;
        for (const CTextRange &range : FindWebAddresses(c.text))
            found.append({range.start, range.length});
        EXPECT_EQ(found, c.ranges) << c.text;
    }
}

// A long message of many addresses from another user is marked at every
// paint: each address once, without reading the rest of the text again for
// each (which took minutes for this text).
TEST(ChatViewLinks, EveryAddressOfALongTextIsMarked)
{
    constexpr int kAddresses = 400000;
    const QVector<CTextRange> ranges = FindWebAddresses(QStringLiteral("www.a ").repeated(kAddresses));
    ASSERT_EQ(ranges.size(), kAddresses);
    EXPECT_EQ(ranges.last().start, (kAddresses - 1) * 6);
    EXPECT_EQ(ranges.last().length, 5);
    EXPECT_TRUE(IsLinkOnly(QStringLiteral("x").repeated(kAddresses) + QStringLiteral(" www.a \n")));
}

// --- scrolling and the strip

TEST(ChatViewScrolling, WheelMovesAQuarterOfTheDeltaAndAsksForHistoryAtTheTop)
{
    CModelRig rig;
    AddLines(rig, 50);
    rig.model.SetScrollPos(10);
    EXPECT_FALSE(rig.model.OnMouseWheel(-120));
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, 40);
    rig.model.SetScrollPos(10);
    EXPECT_TRUE(rig.model.OnMouseWheel(120)); // 10 - 30 = -20: below 1
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, 0);
    rig.model.SetScrollPos(31);
    EXPECT_FALSE(rig.model.OnMouseWheel(120)); // 31 - 30 = 1: not below 1
    EXPECT_FALSE(rig.model.OnMouseWheel(3));   // 3 / 4 is 0 (towards zero)
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, 1);
}

TEST(ChatViewScrolling, ScrollBarActions)
{
    const struct
    {
        int action;
        int track;
        int from;
        int to;
        bool top;
    } cases[] = {
        {SB_LINEDOWN, 0, 100, 160, false},
        {SB_LINEUP, 0, 100, 40, false},
        {SB_PAGEDOWN, 0, 100, 100, false},
        {SB_PAGEUP, 0, 100, 100, false},
        {SB_THUMBPOSITION, 700, 100, 100, false},
        {SB_THUMBTRACK, 700, 100, 700, false},
        {SB_LINEUP, 0, 0, 0, true},
        {SB_PAGEDOWN, 0, 0, 0, true},
        {SB_LINEDOWN, 0, 0, 60, true},
    };
    for (const auto &c : cases) {
        CModelRig rig;
        AddLines(rig, 50);
        rig.model.SetScrollPos(c.from);
        EXPECT_EQ(rig.model.OnVScroll(c.action, c.track) == TRUE, c.top) << c.action << " " << c.from;
        EXPECT_EQ(rig.model.GetScrollInfo().nPos, c.to) << c.action << " " << c.from;
        EXPECT_EQ(rig.model.mScrolledOnce, c.action == SB_LINEUP ? 1 : 0) << c.action;
    }
}

TEST(ChatViewScrolling, ScrollRangeFollowsTheContent)
{
    CModelRig rig(605, 400);
    AddLines(rig, 3);
    const CScrollInfo few = rig.model.GetScrollInfo();
    EXPECT_EQ(few.nPage, 400);
    EXPECT_EQ(few.nMax, 400); // shorter than the client
    EXPECT_FALSE(few.bVisible);
    AddLines(rig, 20);
    const CScrollInfo many = rig.model.GetScrollInfo();
    EXPECT_EQ(many.nMax, rig.model.GetTotalHeight() + 1);
    EXPECT_TRUE(many.bVisible);
    EXPECT_EQ(rig.model.GetPaintPos(), many.nPos);
}

TEST(ChatViewScrolling, ScrolledUpStateAndTheStrip)
{
    CModelRig rig;
    AddLines(rig, 50);
    rig.model.SetScrollPos(rig.model.GetTotalHeight());
    rig.model.UpdateScrolledUp();
    EXPECT_EQ(rig.model.mScrolledUp, 0);
    const int cleared = rig.host.m_nCleared;
    rig.model.OnMouseWheel(240);
    EXPECT_EQ(rig.model.mScrolledUp, 1);
    EXPECT_EQ(rig.host.m_nCleared, cleared);

    // While scrolled up, a received live text shows in the strip and does not scroll.
    const int pos = rig.model.GetScrollInfo().nPos;
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "news", "100", "u1"), -1, 1);
    EXPECT_EQ(rig.host.m_strShown, "news");
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, pos);
    rig.Add(MakeItem(CHATKIND_SYSTEM, "joined"), -1, 1); // other kinds leave the strip
    EXPECT_EQ(rig.host.m_strShown, "news");
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "mine"), -1, 1); // an own text clears it and scrolls down
    EXPECT_TRUE(rig.host.m_strShown.isEmpty());
    EXPECT_EQ(rig.model.mScrolledUp, 0);
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, rig.model.GetScrollInfo().MaxPos());
    rig.model.UpdateScrolledUp();
    EXPECT_EQ(rig.model.mScrolledUp, 0);
}

// --- acknowledgement waits

TEST(ChatViewAck, TimerIdsRunFrom15001To30001AndRepeat)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "x"));
    rig.model.AddPending(item);
    EXPECT_EQ(rig.model.GetSendLine().last().timerId, 15001);
    for (int id = 15002; id <= 30001; ++id)
        rig.model.AddPending(item);
    EXPECT_EQ(rig.model.GetSendLine().last().timerId, 30001);
    rig.model.AddPending(item);
    EXPECT_EQ(rig.model.GetSendLine().last().timerId, 15001);
    EXPECT_EQ(rig.model.RunningAckTimers().size(), 15001); // the repeated id replaced its timer
}

TEST(ChatViewAck, AnUnansweredMessageFailsAfter330Seconds)
{
    CModelRig rig;
    CHATITEM *waiting = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "waiting", ""));
    CHATITEM *confirmed = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "confirmed", ""));
    rig.model.AddPending(waiting);
    rig.model.AddPending(confirmed);
    EXPECT_EQ(rig.model.NextAckDeadline(), rig.now + 330000);

    confirmed->mNumber = 77;
    rig.model.RemovePending(confirmed);
    EXPECT_EQ(rig.model.FindText("77"), confirmed);
    EXPECT_EQ(rig.model.RunningAckTimers(), QList<int>({15001, 15002})); // its timer keeps running

    rig.now += 329999;
    rig.model.ExpireAckTimers();
    EXPECT_EQ(waiting->mSendState, 0);
    const int erases = rig.host.m_nErases;
    rig.now += 1;
    rig.model.ExpireAckTimers();
    EXPECT_EQ(waiting->mSendState, 2);
    EXPECT_EQ(confirmed->mSendState, 0); // its expiry found no entry
    EXPECT_TRUE(rig.model.GetSendLine().isEmpty());
    EXPECT_TRUE(rig.model.RunningAckTimers().isEmpty());
    EXPECT_EQ(rig.model.NextAckDeadline(), -1);
    EXPECT_EQ(rig.host.m_nErases, erases + 1);
}

TEST(ChatViewAck, IsPendingMessage)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "hello", ""));
    item->mClientKey = 12;
    CHATITEM *longOne = rig.Add(MakeItem(CHATKIND_SEND_TEXT, QString(600, 'z'), ""));
    rig.model.AddPending(item);
    rig.model.AddPending(longOne);
    const struct
    {
        const char *clientKey;
        QString text;
        bool pending;
    } cases[] = {
        {"12", "", true},    {"13", "", false},
        {"", "hello", true}, {"12", "other", false},        // text wins when given
        {"", "hell", false}, {"", QString(600, 'z'), true}, // a cut text by its whole text
    };
    for (const auto &c : cases)
        EXPECT_EQ(rig.model.IsPendingMessage(c.clientKey, c.text) == TRUE, c.pending)
            << c.clientKey << " " << c.text.left(8).toStdString();
    rig.model.RemovePending(item);
    EXPECT_FALSE(rig.model.IsPendingMessage("12", ""));
}

TEST(ChatViewAck, RemovedItemsLeaveTheirWait)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "gone", ""));
    rig.model.AddPending(item);
    rig.model.RemoveItem(item).reset(); // the chat window may destroy what it removed
    rig.now += 330000;
    rig.model.ExpireAckTimers(); // must not touch the deleted item
    EXPECT_TRUE(rig.model.GetSendLine().isEmpty());
}

// --- selected text

namespace {

struct CSelectionCase
{
    const char *name;
    int anchorItem, anchorFrom, anchorTo, endItem, endFrom, endTo;
    int talkUserCopy;
    QString text;
};

// The text the case's selection copies, with its name setting.
QString SelectedText(CModelRig &rig, const CSelectionCase &c)
{
    g_MainData.m_Setting.m_bTalkUserCopy = BYTE(c.talkUserCopy);
    CChatSelection &sel = rig.model.mSelection;
    sel.mAnchorItem = c.anchorItem;
    sel.mAnchorFrom = c.anchorFrom;
    sel.mAnchorTo = c.anchorTo;
    sel.mEndItem = c.endItem;
    sel.mEndFrom = c.endFrom;
    sel.mEndTo = c.endTo;
    rig.model.BuildSelectedText();
    return sel.mSelectedText;
}

} // namespace

TEST(ChatViewSelection, BuildSelectedText)
{
    kctest::CAppData appData;
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "hello world", "1", "kim"));
    rig.Add(MakeItem(CHATKIND_DATE_LINE, QStringLiteral(u"날짜표시 되었습니다.")));
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "second line", "2", "me"));
    rig.Add(MakeItem(CHATKIND_SYSTEM, "lee joined"));
    const CSelectionCase cases[] = {
        {"one item, inside", 0, 2, 4, 0, 0, 4, 0, "llo\n"},
        {"one item, backwards", 0, 6, 2, 0, 0, 2, 0, "llo w\n"},
        {"down across items", 0, 6, 10, 2, 0, 5, 0, "world\nsecond\n"},
        {"up across items", 2, 5, 0, 0, 6, 6, 0, "world\nsecond\n"},
        {"with names", 0, 0, 4, 2, 0, 5, 1, "Name kim: hello world\nName me: second\n"},
        {"names only from the first character", 0, 6, 10, 2, 0, 5, 1, "world\nName me: second\n"},
        {"upper item left out at 0, 0", 0, 0, 0, 2, 0, 5, 0, "second\n"},
        {"system lines are copied", 2, 0, 11, 3, 0, 9, 0, "second line\nlee joined\n"},
        {"double click: 0 to length - 1", 2, 0, 11, 2, 0, 10, 0, "second line\n"},
        {"select all", 0, 0, 11, 3, 0, 9, 0, "hello world\nsecond line\nlee joined\n"},
        {"range past the text is held in it", 0, 6, 99, 0, 0, 99, 0, "world\n"},
    };
    for (const CSelectionCase &c : cases)
        EXPECT_EQ(SelectedText(rig, c), c.text) << c.name;
}

// A text past the transcript's length shows its start and "...": a
// selection that reaches the "..." copies the rest of the whole text with
// it, as it was sent; one inside the start copies what it covers. A cut
// before a surrogate pair keeps the pair whole in the copy.
TEST(ChatViewSelection, CopyOfACutTextTakesTheWholeText)
{
    kctest::CAppData appData;
    CModelRig rig;
    constexpr int kShown = CChatViewModel::MAX_TEXT_LENGTH;
    const QString whole =
        QString(kShown - 2, u'a') + QStringLiteral("bcDEF") + QString(2000, u'z') + u'\n' + QStringLiteral("the end");
    const QString pair = QStringLiteral("\U0001F600");
    const QString wholeWithPair = QString(kShown - 1, u'p') + pair + QStringLiteral(" after the pair");
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "before", "1", "kim"));
    CHATITEM *cut = rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, whole, "2", "kim"));
    CHATITEM *cutAtPair = rig.Add(MakeItem(CHATKIND_SEND_TEXT, wholeWithPair, "3", "me"));
    ASSERT_EQ(cut->mCut, 1);
    ASSERT_EQ(cut->mText.size(), kShown + 3);
    ASSERT_EQ(cutAtPair->mText.size(), kShown - 1 + 3);
    const int lastShown = kShown + 2; // the "..."'s last dot
    const CSelectionCase cases[] = {
        {"double click", 1, 0, lastShown + 1, 1, 0, lastShown, 0, whole + "\n"},
        {"inside the start", 1, 10, 19, 1, 0, 19, 0, QString(10, u'a') + "\n"},
        {"to the last shown character", 1, kShown - 5, kShown - 1, 1, 0, kShown - 1, 0, "aaabc\n"},
        {"to the first dot", 1, kShown - 5, kShown, 1, 0, kShown, 0, whole.mid(kShown - 5) + "\n"},
        {"inside the dots", 1, kShown + 1, kShown + 2, 1, 0, kShown + 2, 0, whole.mid(kShown) + "\n"},
        {"with names", 1, 0, lastShown + 1, 1, 0, lastShown, 1, "Name kim: " + whole + "\n"},
        {"select all", 0, 0, 6, 2, 0, kShown + 1, 0, "before\n" + whole + "\n" + wholeWithPair + "\n"},
        {"across items into a cut one", 0, 3, 6, 1, 0, 4, 0, "ore\naaaaa\n"},
        {"cut before a pair", 2, 0, kShown + 2, 2, 0, kShown + 1, 0, wholeWithPair + "\n"},
        {"the start before a pair", 2, 0, kShown - 2, 2, 0, kShown - 2, 0, QString(kShown - 1, u'p') + "\n"},
    };
    for (const CSelectionCase &c : cases)
        EXPECT_EQ(SelectedText(rig, c), c.text) << c.name;
}

// A two-line message as a peer writes it (CR LF) is copied with the
// platform's line ends, also when the selection ends on the line's CR.
TEST(ChatViewSelection, CopyTakesThePlatformLineEnds)
{
    kctest::CAppData appData;
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "first\r\nsecond", "1", "kim"));
    const CSelectionCase cases[] = {
        {"the whole message", 0, 0, 13, 0, 0, 12, 0, "first\nsecond\n"},
        {"up to the CR", 0, 0, 5, 0, 0, 5, 0, "first\n"},
    };
    for (const CSelectionCase &c : cases) {
        const QString copied = SelectedText(rig, c);
        EXPECT_EQ(copied, c.text) << c.name;
        EXPECT_FALSE(copied.contains(u'\r')) << c.name;
    }
}

TEST(ChatViewSelection, WholeItemAndEverythingSelections)
{
    // Double click and Ctrl+A set different last characters for the anchor;
    // both give the whole texts.
    CChatSelection sel;
    sel.SelectItem(3, 5);
    EXPECT_EQ(sel.mAnchorTo, 5);
    EXPECT_EQ(sel.mEndTo, 4);
    int from = 0;
    int to = 0;
    ASSERT_TRUE(sel.RangeOf(3, 5, from, to));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 4);
    sel.SelectAll(1, 7, 3);
    EXPECT_EQ(sel.mAnchorTo, 1); // a first text of one character still takes part
    EXPECT_EQ(sel.mEndTo, 2);
    ASSERT_TRUE(sel.RangeOf(0, 1, from, to));
    EXPECT_EQ(to, 0);
    EXPECT_FALSE(sel.RangeOf(8, 3, from, to));
}

TEST(ChatViewSelection, EmptyTranscriptSelectsNothing)
{
    CModelRig rig;
    rig.model.mSelection.SelectAll(4, 0, 4);
    rig.model.BuildSelectedText();
    EXPECT_TRUE(rig.model.mSelection.mSelectedText.isEmpty());
}
