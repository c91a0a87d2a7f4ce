// The transcript's bound on the items it holds: which rows leave memory and
// from which end, wherever the reader stands, what never leaves, and the
// pages, scroll position and selection after a trim.
#include "ChatTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace COM_CONTROL;
using kctest::CModelRig;
using kctest::MakeFileItem;
using kctest::MakeItem;

namespace {

constexpr int kBound = CChatViewModel::MAX_ITEMS;
constexpr int kAfterTrim = CChatViewModel::MAX_ITEMS - CChatViewModel::TRIM_STEP;
constexpr int kNear = CChatViewModel::TRIM_KEEP_NEAR;
// A wheel notch towards the end of the transcript.
constexpr int kWheelDown = -120;

QString Text(int number)
{
    return QStringLiteral("m%1").arg(number);
}

// A received row of the server, numbered.
CHATITEM *AddRow(CModelRig &rig, int number, int page = -1)
{
    return rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, Text(number), QString::number(number), QStringLiteral("u2")), page,
                   page == -1 ? 1 : 0);
}

// The numbers the transcript holds, in display order; -1 for an item without one.
std::vector<int> Numbers(const CChatViewModel &model)
{
    std::vector<int> numbers;
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const int number = model.GetItem(i)->mNumber.value_or(0);
        numbers.push_back(number > 0 ? number : -1);
    }
    return numbers;
}

// One stretch of the server's rows, in order.
bool OneStretch(const std::vector<int> &numbers, int from, int to)
{
    if (numbers.size() != size_t(to - from + 1))
        return false;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != from + int(i))
            return false;
    }
    return true;
}

int ItemTop(const CChatViewModel &model, int index)
{
    return model.GetmItemHight(index) - model.GetPaintPos();
}

} // namespace

TEST(ChatViewTrim, AStreamAtTheEndKeepsTheNewestRowsAndTheEnd)
{
    CModelRig rig;
    const int rows = 5 * kBound;
    int most = 0;
    std::vector<ChatItemId> ids;
    for (int number = 1; number <= rows; ++number) {
        ids.push_back(AddRow(rig, number)->Id());
        const CChatViewModel::CTrimmed trimmed = rig.model.TrimToBound();
        EXPECT_TRUE(trimmed.newest.empty());
        for (const auto &item : trimmed.oldest)
            EXPECT_EQ(rig.model.ItemById(item->Id()), nullptr);
        most = std::max(most, rig.model.GetItemCount());
        ASSERT_EQ(rig.model.GetScrollInfo().nPos, rig.model.GetScrollInfo().MaxPos()) << number;
    }
    EXPECT_EQ(most, kBound);
    const std::vector<int> numbers = Numbers(rig.model);
    ASSERT_FALSE(numbers.empty());
    EXPECT_TRUE(OneStretch(numbers, numbers.front(), rows));
    EXPECT_GE(int(numbers.size()), kAfterTrim);
    EXPECT_FALSE(rig.model.NewerLeft());
    EXPECT_EQ(rig.model.FindText(QString::number(numbers.front() - 1)), nullptr);
    EXPECT_EQ(rig.model.ItemById(ids.front()), nullptr);
    EXPECT_NE(rig.model.FindText(QString::number(rows)), nullptr);
    // The document is what is held: the items' heights and the slack.
    int height = 0;
    for (int i = 0; i < rig.model.GetItemCount(); ++i)
        height += rig.model.GetItem(i)->m_nHeight;
    EXPECT_EQ(rig.model.GetTotalHeight(), height + CChatViewModel::BOTTOM_SLACK);
}

// Wherever the reader stands, the rows around the view stay where they were
// on the screen; the oldest leave first, then the newest beyond the rows
// below the view.
struct CReaderCase
{
    const char *name;
    int topItem; // index of the item at the view's top; -1: the end
    bool oldestLeave;
    bool newestLeave;
};

class ReaderTrimTest : public ::testing::TestWithParam<CReaderCase>
{};

TEST_P(ReaderTrimTest, RowsAroundTheViewStayPut)
{
    const CReaderCase &c = GetParam();
    CModelRig rig;
    for (int number = 1; number <= kBound + 1; ++number)
        AddRow(rig, number);
    if (c.topItem >= 0) {
        rig.model.SetScrollPos(rig.model.GetmItemHight(c.topItem));
        rig.model.UpdateScrolledUp();
    }
    // The rows the view shows, and those a reader scrolls to next.
    const int pos = rig.model.GetPaintPos();
    const int shownIndex = std::max(rig.model.FirstVisibleItem(pos, nullptr), 0);
    const CHATITEM *shown = rig.model.GetItem(shownIndex);
    const int shownTop = ItemTop(rig.model, shownIndex);
    std::vector<const CHATITEM *> near;
    for (int i = std::max(shownIndex - kNear + 1, 0); i <= std::min(shownIndex + kNear, kBound); ++i)
        near.push_back(rig.model.GetItem(i));

    const CChatViewModel::CTrimmed trimmed = rig.model.TrimToBound();
    EXPECT_EQ(!trimmed.oldest.empty(), c.oldestLeave);
    EXPECT_EQ(!trimmed.newest.empty(), c.newestLeave);
    EXPECT_EQ(rig.model.GetItemCount(), kAfterTrim);
    EXPECT_TRUE(
        OneStretch(Numbers(rig.model), 1 + int(trimmed.oldest.size()), kBound + 1 - int(trimmed.newest.size())));
    EXPECT_EQ(rig.model.NewerLeft(), c.newestLeave);
    // What the reader saw is where it was, and the rows around it are held.
    const int index = rig.model.IndexOf(shown);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ItemTop(rig.model, index), shownTop);
    for (const CHATITEM *item : near)
        EXPECT_GE(rig.model.IndexOf(item), 0) << item->mText.toStdString();
    if (c.topItem < 0) {
        EXPECT_EQ(rig.model.GetScrollInfo().nPos, rig.model.GetScrollInfo().MaxPos());
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderTrimTest,
                         ::testing::Values(CReaderCase{"at_the_end", -1, true, false},
                                           CReaderCase{"at_the_top", 0, false, true},
                                           CReaderCase{"a_little_way_up", kNear + 50, true, true},
                                           CReaderCase{"far_enough_up_for_the_oldest", 2 * kNear + 10, true, false}),
                         [](const ::testing::TestParamInfo<CReaderCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ChatViewTrim, AtTheEndOfATranscriptWhoseNewestLeftTheRowsAreWanted)
{
    CModelRig rig;
    for (int number = 1; number <= kBound + 1; ++number)
        AddRow(rig, number);
    rig.model.SetScrollPos(0);
    rig.model.UpdateScrolledUp();
    ASSERT_FALSE(rig.model.TrimToBound().newest.empty());
    // A row stored meanwhile only shows in the strip.
    auto later = MakeItem(CHATKIND_RECEIVE_TEXT, QStringLiteral("later"), QStringLiteral("999"), QStringLiteral("u2"));
    rig.model.ShowOnStrip(*later);
    EXPECT_EQ(rig.host.m_strShown, QStringLiteral("later"));
    EXPECT_EQ(rig.host.m_nNewerWanted, 0);
    const CScrollInfo &scroll = rig.model.GetScrollInfo();
    while (scroll.nPos < scroll.MaxPos()) {
        EXPECT_EQ(rig.host.m_nNewerWanted, 0);
        rig.model.OnMouseWheel(kWheelDown);
    }
    EXPECT_EQ(rig.host.m_nNewerWanted, 1);
    // Once the window has read them, the end wants nothing more.
    rig.model.ClearNewerLeft();
    const int wanted = rig.host.m_nNewerWanted;
    rig.model.OnMouseWheel(kWheelDown);
    EXPECT_EQ(rig.host.m_nNewerWanted, wanted);
}

TEST(ChatViewTrim, WhileNewerRowsAreReadInOnlyTheOldestLeave)
{
    CModelRig rig;
    for (int number = 1; number <= kBound + 1; ++number)
        AddRow(rig, number);
    rig.model.SetScrollPos(0);
    rig.model.UpdateScrolledUp();
    EXPECT_TRUE(rig.model.TrimToBound(false).Empty());
    EXPECT_EQ(rig.model.GetItemCount(), kBound + 1);
    EXPECT_FALSE(rig.model.NewerLeft());
    // Once they are in, the newest leave.
    EXPECT_FALSE(rig.model.TrimToBound().newest.empty());
}

// Rows written among the rows shown, as history answers fill what the window
// misses: one above the view moves the view on by its height, so that it
// keeps showing what it showed; one below leaves the view where it is, also
// at the end of the rows, where the user reads down; one inside a history
// page moves that page's rows below it down.
TEST(ChatViewTrim, RowsWrittenAmongTheRowsShownLeaveTheViewWhereTheUserReads)
{
    CModelRig rig;
    for (int number = 1; number <= 40; ++number)
        AddRow(rig, 2 * number, number <= 20 ? 0 : -1);
    const auto firstShown = [&rig] {
        return rig.model.GetItem(rig.model.FirstVisibleItem(rig.model.GetPaintPos(), nullptr))->mNumber;
    };
    rig.model.SetScrollPos(rig.model.GetmItemHight(25) + 1); // about row 52 at the top of the view
    rig.model.UpdateScrolledUp();
    const ChatNumber shown = firstShown();
    ASSERT_TRUE(shown.has_value());
    // Above the view: the live region's row 49, and row 3 inside page 0.
    rig.model.InsertItem(MakeItem(CHATKIND_RECEIVE_TEXT, Text(49), QStringLiteral("49"), QStringLiteral("u2")), -1, 24,
                         0);
    rig.model.InsertItem(MakeItem(CHATKIND_RECEIVE_TEXT, Text(3), QStringLiteral("3"), QStringLiteral("u2")), 0, 1, 0);
    EXPECT_EQ(firstShown(), shown);
    // Below it, and at the end.
    const int pos = rig.model.GetScrollInfo().nPos;
    rig.model.InsertItem(MakeItem(CHATKIND_RECEIVE_TEXT, Text(61), QStringLiteral("61"), QStringLiteral("u2")), -1,
                         rig.model.GetItemCount() - 5, 0);
    rig.model.AddItem(MakeItem(CHATKIND_RECEIVE_TEXT, Text(81), QStringLiteral("81"), QStringLiteral("u2")), -1, 0);
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, pos);
    EXPECT_EQ(firstShown(), shown);
    // In order, each where it was put, the page's rows below row 3 moved down.
    std::vector<int> wanted;
    for (int number = 1; number <= 40; ++number) {
        wanted.push_back(2 * number);
        if (number == 1)
            wanted.push_back(3);
        if (number == 24)
            wanted.push_back(49);
        if (number == 35)
            wanted.push_back(61);
    }
    wanted.push_back(81);
    EXPECT_EQ(Numbers(rig.model), wanted);
    EXPECT_EQ(rig.model.GetPage(0).count, 21);
    for (int i = 1; i < rig.model.GetItemCount(); ++i)
        EXPECT_GE(rig.model.GetmItemHight(i), rig.model.GetmItemHight(i - 1) + rig.model.GetItem(i - 1)->m_nHeight)
            << i;
}

// What only this window has stops a trim at its end: an own message waiting
// or failed, a file on its way, an offer, the selection.
struct CKeptCase
{
    const char *name;
    std::function<void(CModelRig &, int index)> make; // puts the kept item at index
};

class KeptItemTest : public ::testing::TestWithParam<CKeptCase>
{};

TEST_P(KeptItemTest, ATrimStopsAtIt)
{
    constexpr int kAt = 30;
    CModelRig rig;
    for (int number = 1; number <= kBound + 1; ++number) {
        if (number == kAt + 1)
            GetParam().make(rig, kAt);
        else
            AddRow(rig, number);
    }
    const CHATITEM *kept = rig.model.GetItem(kAt);
    const QString selected = rig.model.mSelection.mSelectedText;
    const CChatViewModel::CTrimmed trimmed = rig.model.TrimToBound();
    EXPECT_EQ(int(trimmed.oldest.size()), kAt);
    EXPECT_EQ(rig.model.GetItem(0), kept);
    EXPECT_EQ(rig.model.GetItemCount(), kBound + 1 - kAt);
    if (!selected.isEmpty()) {
        // The selection names the same items as before.
        EXPECT_EQ(rig.model.mSelection.UpperItem(), 0);
        rig.model.BuildSelectedText();
        EXPECT_EQ(rig.model.mSelection.mSelectedText, selected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptItemTest,
    ::testing::Values(
        CKeptCase{"own_message_waiting",
                  [](CModelRig &rig, int) {
                      rig.model.AddPending(rig.Add(MakeItem(CHATKIND_SEND_TEXT, QStringLiteral("mine"), QString())));
                  }},
        CKeptCase{"own_message_failed",
                  [](CModelRig &rig, int) {
                      rig.Add(MakeItem(CHATKIND_SEND_TEXT, QStringLiteral("mine"), QString()))->mSendState = 2;
                  }},
        CKeptCase{"file_on_its_way",
                  [](CModelRig &rig, int index) {
                      auto file = MakeFileItem(CHATKIND_RECEIVE_FILE, 0, new kctest::CFakeTransfer(5000, 0));
                      file->mNumber = index + 1;
                      rig.Add(std::move(file));
                  }},
        CKeptCase{"offer", [](CModelRig &rig, int) { rig.Add(MakeItem(CHATKIND_CAPTURE_OFFER, QStringLiteral("o"))); }},
        CKeptCase{"selection",
                  [](CModelRig &rig, int index) {
                      AddRow(rig, index + 1);
                      CChatSelection &sel = rig.model.mSelection;
                      sel.mSelectMode = SELECTMODE_RELEASED;
                      sel.SelectItem(index, int(rig.model.GetItem(index)->mText.size()));
                      rig.model.BuildSelectedText();
                  }}),
    [](const ::testing::TestParamInfo<CKeptCase> &info) { return std::string(info.param.name); });

TEST(ChatViewTrim, PagesEmptiedAtTheTopGoAndTheNextOlderPageGoesOnTop)
{
    CModelRig rig;
    // The trim takes the oldest page whole and ten rows of the next.
    constexpr int kPageRows = kAfterTrim / 2;
    // Three older pages above the live rows: page 2 holds the oldest.
    for (int page = 0; page < 3; ++page) {
        for (int n = 1; n <= kPageRows; ++n)
            AddRow(rig, (2 - page) * kPageRows + n, page);
    }
    for (int n = 1; n <= 10; ++n)
        AddRow(rig, 3 * kPageRows + n);
    rig.model.SetScrollPos(rig.model.GetTotalHeight());
    const int last = 3 * kPageRows + 10;
    ASSERT_TRUE(OneStretch(Numbers(rig.model), 1, last));
    const CChatViewModel::CTrimmed trimmed = rig.model.TrimToBound();
    EXPECT_EQ(rig.model.GetItemCount(), kAfterTrim);
    EXPECT_TRUE(OneStretch(Numbers(rig.model), last - kAfterTrim + 1, last));
    EXPECT_EQ(rig.model.GetPageCount(), 2);
    EXPECT_EQ(rig.model.GetPage(1).count, kPageRows - 10);
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, rig.model.GetScrollInfo().MaxPos());
    // The next older page the window asks for is the next index.
    AddRow(rig, last - kAfterTrim, rig.model.GetPageCount());
    EXPECT_TRUE(OneStretch(Numbers(rig.model), last - kAfterTrim, last));
}
