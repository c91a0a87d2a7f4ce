// The transcript model: heights by kind, cutting long texts, placement in the
// live region and in history pages, removal, and laying out again after a
// width change (estimates first, exact once measured).
#include "ChatTestUtil.h"

#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::CModelRig;
using kctest::MakeFileItem;
using kctest::MakeItem;

namespace {

// The rig's client is 605 wide: texts wrap at 500, 71 characters of 7 px a line.
constexpr int kLine = 16;

// One row of the height table: gap is written to the item's mTopGap, height is the whole item with
// that gap included, and box is the text rectangle alone, so the gap and the padding around the
// text do not count towards it.
struct CHeightCase
{
    int kind;
    const char *text;
    int isImage;
    int gap;
    int height;
    QSizeF box;
};

} // namespace

// Texts and files take their box height plus 18 plus the gap, so "two\nlines" gives 32 + 18 + 18 =
// 68. System lines, offers and date lines take a fixed 38, 48 or 15 plus the gap, whatever the
// height of their box. The rows with gaps of 10 and 5 show that the item's own gap is used rather
// than a constant 18.
TEST(ChatViewModel, HeightOfEveryKind)
{
    const CHeightCase cases[] = {
        {CHATKIND_RECEIVE_TEXT, "hello", 0, 18, kLine + 18 + 18, {35, kLine}},
        {CHATKIND_SEND_TEXT, "hello", 0, 10, kLine + 18 + 10, {35, kLine}},
        {CHATKIND_SEND_TEXT, "two\nlines", 0, 18, 2 * kLine + 36, {35, 2 * kLine}},
        {CHATKIND_SYSTEM, "joined", 0, 18, 18 + 38, {160, 20}},
        {CHATKIND_SEND_FILE, "", 0, 18, 102 + 18 + 18, {160, 102}},
        {CHATKIND_SEND_FILE, "", 1, 18, 149 + 18 + 18, {160, 149}},
        {CHATKIND_RECEIVE_FILE, "", 0, 18, 102 + 18 + 18, {160, 102}},
        {CHATKIND_RECEIVE_FILE, "", 1, 18, 142 + 18 + 18, {160, 142}},
        {CHATKIND_REMOTE_OFFER, "offer", 0, 18, 18 + 48, {270, 30}},
        {CHATKIND_CAPTURE_OFFER, "offer", 0, 5, 5 + 48, {270, 30}},
        {CHATKIND_DATE_LINE, "date", 0, 18, 18 + 15, {160, 20}},
        {9, "abc", 0, 18, kLine + 18, {21, kLine}}, // unknown kinds: the text and the gap
    };
    for (const CHeightCase &c : cases) {
        // A new rig for each row keeps the live region at a single item, so mLiveHeight must equal
        // that item's height.
        CModelRig rig;
        auto itemOwned = c.kind == CHATKIND_SEND_FILE || c.kind == CHATKIND_RECEIVE_FILE
                             ? MakeFileItem(c.kind, c.isImage)
                             : MakeItem(c.kind, c.text);
        // Add takes the ownership away from itemOwned, so the plain pointer has to be fetched
        // before the move; it stays usable because the model holds the item.
        CHATITEM *item = itemOwned.get();
        // The gap goes in before Add because the live height checked below must already contain
        // it.
        item->mTopGap = c.gap;
        rig.Add(std::move(itemOwned));
        EXPECT_EQ(rig.model.MeasureItem(item), c.height) << c.kind << " " << c.text;
        EXPECT_EQ(rig.model.mLiveHeight, c.height) << c.kind;
        EXPECT_EQ(item->mTextRect.size(), c.box) << c.kind;
        EXPECT_EQ(rig.model.GetTotalHeight(), c.height + 5) << c.kind;
    }
}

// Each item is cut down to whole pixels before it joins the sum: 52.7 becomes 52 and two of them
// make 104. Adding the fractions first would give 105.4, and so 105.
TEST(ChatViewModel, HeightsAreSummedInFloatingPointAndTruncated)
{
    CModelRig rig;
    rig.measurer->m_extraHeight = 0.7;
    CHATITEM *a = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "a"));
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "b"));
    EXPECT_EQ(rig.model.MeasureItem(a), 52); // 16.7 + 18 + 18
    EXPECT_EQ(rig.model.mLiveHeight, 104);
}

// Every region keeps a height of its own: 52 for the live text, 52 for page 0, and 38 + 18 = 56
// for the system line in page 1. With the 5 at the bottom the total is 165.
TEST(ChatViewModel, TotalHeightIsPagesPlusLivePlusFive)
{
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "live"));
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "old"), 0);
    rig.Add(MakeItem(CHATKIND_SYSTEM, "older"), 1);
    EXPECT_EQ(rig.model.GetPage(0).height, 52);
    EXPECT_EQ(rig.model.GetPage(1).height, 56);
    EXPECT_EQ(rig.model.GetTotalHeight(), 52 + 56 + 52 + 5);
}

TEST(ChatViewModel, LongTextsAreCutAt500UnitsWithoutSplittingAPair)
{
    // One character outside the basic plane, which QString stores as two UTF-16 units; the limit
    // of 500 counts units, not characters.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const struct
    {
        QString text;
        int cut;
        QString shown;
    } cases[] = {
        {QString(500, 'a'), 0, QString(500, 'a')},
        {QString(501, 'a'), 1, QString(500, 'a') + "..."},
        {QString(499, 'a') + pair + "b", 1, QString(499, 'a') + "..."}, // unit 500 would be half a pair
        {QString(498, 'a') + pair + "b", 1, QString(498, 'a') + pair + "..."},
        {QString(), 0, "     "},
    };
    for (const auto &c : cases) {
        CModelRig rig;
        CHATITEM *item = rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, c.text));
        EXPECT_EQ(item->mCut, c.cut) << c.text.size();
        EXPECT_EQ(item->mText, c.shown) << c.text.size();
        // The whole text is kept apart only when something was cut off; otherwise mFullText stays
        // empty and mText is all there is.
        EXPECT_EQ(item->mFullText, c.cut ? c.text : QString()) << c.text.size();
    }
}

// The three dots count as text: 500 + 3 characters at 71 a line need 8 lines, so the box is 8 * 16
// + 20 = 148 high and the item 184. Relayout must neither lose the extra 20 nor add it a second
// time.
TEST(ChatViewModel, CutTextIsTwentyTallerAndKeepsItAfterRelayout)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, QString(501, 'a')));
    const int lines = 8; // 503 characters at 71 a line
    EXPECT_EQ(item->mTextRect.height(), lines * kLine + 20);
    EXPECT_EQ(rig.model.mLiveHeight, lines * kLine + 20 + 36);
    rig.model.Relayout();
    EXPECT_EQ(rig.model.mLiveHeight, lines * kLine + 20 + 36);
}

// The height is taken from the empty text, leaving only 18 + 18 = 36, and the blanks are stored in
// its place. A later relayout sees the blanks as one line and arrives at 52, so the item grows by
// 16 although nobody changed it.
TEST(ChatViewModel, EmptyTextIsMeasuredEmptyThenShownAsFiveBlanks)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, ""));
    EXPECT_EQ(item->mText, "     ");
    EXPECT_EQ(rig.model.mLiveHeight, 36);
    rig.model.Relayout(); // the blanks are measured now
    EXPECT_EQ(rig.model.mLiveHeight, kLine + 36);
}

// Index order is document order: the highest page number comes first, page 0 lies right above the
// live region, and within a page items keep the order in which they were added.
TEST(ChatViewModel, HistoryPagesStackAboveTheLiveRegionNewestPageFirst)
{
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "x"));
    for (const char *text : {"a", "b", "c"})
        rig.Add(MakeItem(CHATKIND_SEND_TEXT, text), 0);
    for (const char *text : {"d", "e"})
        rig.Add(MakeItem(CHATKIND_SEND_TEXT, text), 1);
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "f"), 0); // a late item of page 0 stays in page 0
    EXPECT_EQ(rig.Texts(), QStringList({"d", "e", "a", "b", "c", "f", "x"}));
    EXPECT_EQ(rig.model.GetPage(0).count, 4);
    EXPECT_EQ(rig.model.GetPage(1).count, 2);
    for (int i = 0; i < rig.model.GetItemCount(); ++i) {
        // GetmItemHight gives the item's top in the document, not its height; with seven items of
        // 52 each, item i starts at 52 * i.
        EXPECT_EQ(rig.model.GetmItemHight(i), 52 * i) << i;
        // Indexes 0 and 1 belong to page 1, 2 to 5 to page 0, and the last one to the live region,
        // which is marked by -1.
        EXPECT_EQ(rig.model.GetItem(i)->mPage, i < 2 ? 1 : i < 6 ? 0 : -1) << i;
    }
}

// With no pages yet, the only places open are -1 for the live region and 0 for the first page.
// Page 1 would leave a hole, -2 is below the live mark, and a null item is refused too; none of
// the three calls may leave an item or an empty page behind.
TEST(ChatViewModel, APageMustExistOrBeTheNextOne)
{
    CModelRig rig;
    EXPECT_FALSE(rig.model.AddItem(MakeItem(CHATKIND_SEND_TEXT, "a"), 1, 0));
    EXPECT_FALSE(rig.model.AddItem(MakeItem(CHATKIND_SEND_TEXT, "a"), -2, 0));
    EXPECT_FALSE(rig.model.AddItem(nullptr, -1, 0));
    EXPECT_EQ(rig.model.GetItemCount(), 0);
    EXPECT_EQ(rig.model.GetPageCount(), 0);
}

TEST(ChatViewModel, LivePlacementByNumber)
{
    struct CArrival
    {
        int kind;
        const char *number;
    };
    // The number doubles as the text, so the order can be read from Texts(). In the last row 8
    // goes in before 9, and then 6 goes in between 5 and 8. The system line is 56 high rather than
    // 52, but it comes last, so the tops checked below still lie 52 apart.
    const struct
    {
        int chatSort;
        std::vector<CArrival> arrivals;
        QStringList order;
        // Expected mRelayout: 1 once an item went in ahead of an existing one, 0 when all were
        // appended.
        int relayout;
    } cases[] = {
        {1, {{0, "5"}, {0, "7"}, {0, "6"}}, {"5", "6", "7"}, 1},
        {2, {{0, "5"}, {0, "7"}, {0, "6"}}, {"5", "6", "7"}, 1}, // any switch but 0 sorts
        {0, {{0, "5"}, {0, "7"}, {0, "6"}}, {"5", "7", "6"}, 0},
        {1, {{0, "5"}, {0, "7"}, {0, "3"}}, {"5", "7", "3"}, 0}, // lower than all: appended
        {1, {{0, "5"}, {0, "7"}, {1, "6"}}, {"5", "7", "6"}, 0}, // own texts are appended
        {1, {{0, "5"}, {0, "7"}, {2, "6"}}, {"5", "7", "6"}, 0}, // and system lines
        {1, {{0, "5"}, {0, "9"}, {0, "8"}, {0, "6"}}, {"5", "6", "8", "9"}, 1},
    };
    for (const auto &c : cases) {
        // The switch has to be set before the items arrive, since their place is decided as they
        // are added.
        kctest::CChatSort sort(c.chatSort);
        CModelRig rig;
        for (const CArrival &a : c.arrivals)
            rig.Add(MakeItem(a.kind, a.number, a.number));
        EXPECT_EQ(rig.Texts(), c.order) << c.chatSort << " " << c.order.join(',').toStdString();
        EXPECT_EQ(rig.model.mRelayout, c.relayout) << c.order.join(',').toStdString();
        // The document positions follow the display order at once.
        for (int i = 1; i < rig.model.GetItemCount(); ++i)
            EXPECT_EQ(rig.model.GetmItemHight(i), rig.model.GetmItemHight(i - 1) + 52) << i;
    }
}

// Going by numbers alone, 10 would belong right after "1", in the middle of page 0. It goes to the
// start of the live region instead, at index 2 and top 2 * 52 = 104, ahead of the live "20" and
// with page -1.
TEST(ChatViewModel, SortedInsertNeverLandsInsideHistoryPages)
{
    kctest::CChatSort sort(1);
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "20", "20"));
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "1", "1"), 0);
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "30", "30"), 0);
    rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "10", "10")); // lower page item "1" is found first
    EXPECT_EQ(rig.Texts(), QStringList({"1", "30", "10", "20"}));
    EXPECT_EQ(rig.model.GetItem(2)->mPage, -1);
    EXPECT_EQ(rig.model.GetmItemHight(2), 104);
}

// Texts and files are looked up separately: 42 belongs to a file, so FindText does not return it.
TEST(ChatViewModel, ItemsAreFoundByNumber)
{
    CModelRig rig;
    CHATITEM *text = rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "hi", "41"));
    auto fileOwned = MakeFileItem(CHATKIND_RECEIVE_FILE, 0);
    CHATITEM *file = fileOwned.get();
    // MakeFileItem is given no number, so it is set here through the plain pointer before the item
    // is handed over.
    file->mNumber = 42;
    rig.Add(std::move(fileOwned));
    CHATITEM *pending = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "mine", ""));
    EXPECT_EQ(rig.model.FindText("41"), text);
    EXPECT_EQ(rig.model.FindFile("42"), file);
    EXPECT_EQ(rig.model.FindText("42"), nullptr);
    EXPECT_EQ(rig.model.FindText(""), nullptr); // no number, no entry
    EXPECT_EQ(rig.model.GetLastItem(), pending);
}

TEST(ChatViewModel, AnIdFindsItsItemOnlyWhileTheTranscriptHoldsIt)
{
    CModelRig rig;
    CHATITEM *text = rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "hi", "1"));
    CHATITEM *page = rig.Add(MakeItem(CHATKIND_SYSTEM, "older"), 0);
    const COM_CONTROL::ChatItemId id = text->Id();
    // 0 is kept free as the id of no item; ItemById(0) below relies on that.
    EXPECT_NE(id, COM_CONTROL::ChatItemId(0));
    EXPECT_NE(id, page->Id());
    EXPECT_EQ(rig.model.ItemById(id), text);
    EXPECT_EQ(rig.model.ItemById(page->Id()), page);
    EXPECT_EQ(rig.model.ItemById(0), nullptr);
    // A refused item never joins the transcript, and is gone at once.
    std::unique_ptr<CHATITEM> refused = MakeItem(CHATKIND_SEND_TEXT, "x");
    // The id must be read before the move, because afterwards refused is null and the item itself
    // is destroyed by the refusal.
    const COM_CONTROL::ChatItemId refusedId = refused->Id();
    // Only page 0 exists here, so page 5 is neither an existing page nor the next one.
    EXPECT_EQ(rig.model.AddItem(std::move(refused), 5, 0), nullptr);
    EXPECT_EQ(rig.model.ItemById(refusedId), nullptr);
    // Removed, the item is handed back and its id names nothing here any more,
    // not even an item made after it (which may take its memory).
    rig.model.RemoveItem(text).reset();
    EXPECT_EQ(rig.model.ItemById(id), nullptr);
    CHATITEM *next = rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, "hi", "1"));
    EXPECT_NE(next->Id(), id);
    EXPECT_EQ(rig.model.ItemById(id), nullptr);
    EXPECT_EQ(rig.model.ItemById(next->Id()), next);
}

// The middle item is 8 * 16 + 20 + 36 = 184 high, unlike its neighbours at 52, so taking off a
// wrong height would show. The total drops from 293 to 109 and "c" moves up to 52.
TEST(ChatViewModel, RemovingAnItemClosesTheGapAndKeepsIt)
{
    CModelRig rig;
    CHATITEM *a = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "a", "1"));
    CHATITEM *b = rig.Add(MakeItem(CHATKIND_SEND_TEXT, QString(501, 'b'), "2")); // cut: 20 taller
    CHATITEM *c = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "c", "3"));
    // The twin has the same number as "c", so a removal that went by number instead of by the item
    // itself would take out "c".
    const std::unique_ptr<CHATITEM> twin = MakeItem(CHATKIND_SEND_TEXT, "twin", "3"); // not in this view
    rig.model.Relayout();
    // Height and total are read while the item is still in the transcript; they are the reference
    // for the checks after the removal.
    const int bHeight = rig.model.MeasureItem(b);
    const int total = rig.model.GetTotalHeight();
    const std::unique_ptr<CHATITEM> removed = rig.model.RemoveItem(b);
    EXPECT_EQ(removed.get(), b); // removal hands the item back
    EXPECT_EQ(rig.Texts(), QStringList({"a", "c"}));
    EXPECT_EQ(rig.model.GetTotalHeight(), total - bHeight);
    EXPECT_EQ(c->mTop, 52);
    EXPECT_EQ(rig.model.FindText("2"), nullptr);
    EXPECT_EQ(rig.model.FindText("1"), a);
    EXPECT_GE(rig.host.m_nErases, 1);

    EXPECT_EQ(rig.model.RemoveItem(twin.get()), nullptr); // unknown: nothing changes
    EXPECT_EQ(rig.model.RemoveItem(nullptr), nullptr);
    EXPECT_EQ(rig.Texts(), QStringList({"a", "c"}));
    EXPECT_EQ(rig.model.FindText("3"), c);
    // Removal adjusts the kept sums; laying everything out again must come to the same total.
    rig.model.Relayout();
    EXPECT_EQ(rig.model.GetTotalHeight(), total - bHeight); // no drift
}

// The page's height and its item count must both go down. A count left at 2 would put the next
// item of page 0 one place too far, behind the live text.
TEST(ChatViewModel, RemovingAPageItemShrinksOnlyItsPage)
{
    CModelRig rig;
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "live"));
    CHATITEM *old = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "old"), 0);
    CHATITEM *older = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "older"), 0);
    const std::unique_ptr<CHATITEM> removed = rig.model.RemoveItem(old);
    EXPECT_EQ(removed.get(), old);
    EXPECT_EQ(rig.model.GetPage(0).height, 52);
    EXPECT_EQ(rig.model.GetPage(0).count, 1);
    EXPECT_EQ(rig.model.mLiveHeight, 52);
    EXPECT_EQ(older->mTop, 0);
    rig.Add(MakeItem(CHATKIND_SEND_TEXT, "next"), 0); // goes after "older", still above live
    EXPECT_EQ(rig.Texts(), QStringList({"older", "next", "live"}));
}

// A transfer runs while its position lies above 0 and below 10000 and it has not ended: 1 already
// counts, 10000 no longer does, and the ended flag wins over a position of 5000.
TEST(ChatViewModel, RunningTransfers)
{
    const struct
    {
        int pos;
        int ended;
        bool running;
    } cases[] = {{0, 0, false}, {5000, 0, true}, {10000, 0, false}, {5000, 1, false}, {1, 0, true}};
    for (const auto &c : cases) {
        CModelRig rig;
        rig.Add(MakeFileItem(CHATKIND_SEND_FILE, 0)); // without a transfer: skipped
        rig.Add(MakeFileItem(CHATKIND_RECEIVE_FILE, 0, new kctest::CFakeTransfer(c.pos, c.ended)));
        EXPECT_EQ(rig.model.HasRunningTransfer() == TRUE, c.running) << c.pos << " " << c.ended;
    }
}

// The first 100 items fill pages 0 to 4 with 20 each, the other 300 go to the live region. The
// same items are then added to a rig that has the narrow width from the start, and both must agree
// in every place, text rectangle and total.
TEST(ChatViewModel, RelayoutAfterAWidthChangeEndsExactlyAsAFreshLayout)
{
    CModelRig rig;
    for (int i = 0; i < 400; ++i) {
        const QString text = i % 3 == 0 ? QString(40 + i % 200, 'w') : i % 3 == 1 ? "short" : "two\nlines";
        rig.Add(MakeItem(i % 2, text, QString::number(i)), i < 100 ? i / 20 : -1);
    }
    // Taken before the resize, so that only the measuring caused by the new width is counted.
    const int callsBefore = rig.measurer->m_nCalls;
    rig.model.OnSize(305, 400); // texts now wrap at 200
    // What is on screen is exact at once; the rest waits for its turn.
    EXPECT_GT(rig.model.GetEstimatedCount(), 0);
    EXPECT_GE(rig.host.m_nLayoutPending, 1);
    int steps = 0;
    // MeasureSome does part of the work and tells whether more is left. The step limit turns a
    // loop that makes no progress into a failure instead of a hang.
    while (rig.model.MeasureSome(0))
        ASSERT_LT(++steps, 1000);
    EXPECT_EQ(rig.model.GetEstimatedCount(), 0);

    CModelRig fresh(305, 400);
    for (int i = 0; i < 400; ++i) {
        const QString text = i % 3 == 0 ? QString(40 + i % 200, 'w') : i % 3 == 1 ? "short" : "two\nlines";
        fresh.Add(MakeItem(i % 2, text, QString::number(i)), i < 100 ? i / 20 : -1);
    }
    // An assertion that ends the test, because the loop below uses the same index in both models.
    ASSERT_EQ(rig.model.GetItemCount(), fresh.model.GetItemCount());
    for (int i = 0; i < fresh.model.GetItemCount(); ++i) {
        EXPECT_EQ(rig.model.GetmItemHight(i), fresh.model.GetmItemHight(i)) << i;
        EXPECT_EQ(rig.model.GetItem(i)->mTextRect, fresh.model.GetItem(i)->mTextRect) << i;
    }
    EXPECT_EQ(rig.model.GetTotalHeight(), fresh.model.GetTotalHeight());
    // Texts that were not wrapped and still fit were not measured again.
    const int wrappedTexts = 134; // the "w" texts
    // Each "w" text has at least 40 characters, 280 px, and so must wrap anew at 200; one
    // measurement each is allowed. "short" and "two\nlines" are at most 35 px wide and keep the
    // size they had.
    EXPECT_LE(rig.measurer->m_nCalls - callsBefore, wrappedTexts);
}

// At 200 px a line holds 28 characters, so 100 of them take 4 lines where 2 were enough at 500. An
// estimate left on screen would be likely to show as another height.
TEST(ChatViewModel, ItemsOnScreenAreExactRightAfterAWidthChange)
{
    CModelRig rig(605, 200);
    for (int i = 0; i < 300; ++i)
        rig.Add(MakeItem(CHATKIND_SEND_TEXT, QString(100, 'w')), -1, 1);
    rig.model.OnSize(305, 200);
    // Read after the resize, since changed heights above the view can move the scroll position.
    const int pos = rig.model.GetPaintPos();
    int offset = 0;
    const int first = rig.model.FirstVisibleItem(pos, &offset);
    for (int i = first; i < rig.model.GetItemCount() && rig.model.GetmItemHight(i) < pos + 200; ++i)
        EXPECT_EQ(rig.model.GetItem(i)->mTextRect.height(), 4 * kLine) << i; // 700 px of text at 200
    // Estimates must remain elsewhere; otherwise the check above would also pass if the resize had
    // measured the whole transcript.
    EXPECT_GT(rig.model.GetEstimatedCount(), 0);
}

// Writing mText does not by itself drop the layout held for the old text, so ResetLayout has to
// follow. The 200 characters then take 3 lines at 71 each, which makes 48 + 36 = 84.
TEST(ChatViewModel, ChangedTextIsMeasuredAgainWhenAskedTo)
{
    CModelRig rig;
    CHATITEM *item = rig.Add(MakeItem(CHATKIND_SEND_TEXT, "short"));
    item->mText = QString(200, 'x');
    item->ResetLayout();
    EXPECT_EQ(rig.model.MeasureItem(item), 3 * kLine + 36);
}
