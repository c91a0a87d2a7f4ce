// Laying a long transcript out again: every item keeps a place that follows
// the heights above it, found alike by index, by item and by a point, whatever
// came before (history pages, inserts inside the live region, removals, width
// changes, a text changed later); measuring after a width change keeps what
// the view shows, and a click lands on the item painted under it. Heights
// stay right at any layout width, the widest and narrowest an int holds too.
#include "ChatTestUtil.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <climits>

using namespace COM_CONTROL;
using kctest::CModelRig;
using kctest::MakeFileItem;
using kctest::MakeItem;

namespace {

// An item's text starts this far below its gap: a point there finds the item.
constexpr int kTextInset = 9;
// Texts wrap in the client width less this.
constexpr int kLayoutMargin = 105;
// A text far wider than any window: 5000 characters of 7 on one line.
constexpr int kWideTextLength = 5000;

// Texts that wrap at some widths and not at others, one-liners, two lines.
QString MixedText(int i)
{
    switch (i % 4) {
    case 0:
        return QString(40 + i % 150, 'w');
    case 1:
        return QStringLiteral("short %1").arg(i);
    case 2:
        return QStringLiteral("two\nlines %1").arg(i);
    default:
        return QString(90, 'x');
    }
}

std::unique_ptr<CHATITEM> MixedItem(int i, int number)
{
    if (i % 11 == 5) {
        std::unique_ptr<CHATITEM> item = MakeFileItem(i % 2 ? CHATKIND_RECEIVE_FILE : CHATKIND_SEND_FILE, i % 3 == 0);
        item->mNumber = number;
        return item;
    }
    if (i % 7 == 3)
        return MakeItem(CHATKIND_SYSTEM, QStringLiteral("joined %1").arg(i), QString::number(number));
    return MakeItem(i % 2 ? CHATKIND_RECEIVE_TEXT : CHATKIND_SEND_TEXT, MixedText(i), QString::number(number));
}

// Every item starts where the one above ends; its index, the item itself and
// a point inside its text all give that place.
void ExpectPlacesFollowHeights(const CChatViewModel &model, const char *step)
{
    int y = 0;
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const CHATITEM *item = model.GetItem(i);
        ASSERT_EQ(model.GetmItemHight(i), y) << step << " " << i;
        ASSERT_EQ(model.GetmItemHight(item), y) << step << " " << i;
        ASSERT_EQ(model.ItemFromY(y + item->mTopGap + kTextInset), i) << step << " " << i;
        y += item->m_nHeight;
    }
    EXPECT_EQ(model.GetTotalHeight(), y + CChatViewModel::BOTTOM_SLACK) << step;
}

// The height a transcript of its own gives a copy of the item at that width.
int FreshHeight(const CHATITEM &item, int width)
{
    CModelRig fresh(width, 400);
    auto copyOwned = item.mFileInfo ? MakeFileItem(item.mKind, item.mFileInfo->mIsImage)
                                    : MakeItem(item.mKind, item.mText, ChatNumberText(item.mNumber));
    CHATITEM *copy = copyOwned.get();
    copy->mTopGap = item.mTopGap;
    fresh.Add(std::move(copyOwned));
    return copy->m_nHeight;
}

// As FreshHeight, the text set after adding as a text changed later is, so
// that one longer than a message keeps every character.
int FreshHeightOfWholeText(const CHATITEM &item, int width)
{
    CModelRig fresh(width, 400);
    auto copyOwned = item.mFileInfo ? MakeFileItem(item.mKind, item.mFileInfo->mIsImage)
                                    : MakeItem(item.mKind, QString(), ChatNumberText(item.mNumber));
    CHATITEM *copy = copyOwned.get();
    copy->mTopGap = item.mTopGap;
    fresh.Add(std::move(copyOwned));
    if (copy->mText != item.mText) {
        copy->mText = item.mText;
        copy->ResetLayout();
        fresh.model.Relayout();
    }
    return copy->m_nHeight;
}

void MeasureAll(CChatViewModel &model)
{
    for (int steps = 0; model.MeasureSome(0);)
        ASSERT_LT(++steps, 10000);
}

void ExpectFreshHeights(const CChatViewModel &model, int width, const std::string &step)
{
    ExpectPlacesFollowHeights(model, step.c_str());
    for (int i = 0; i < model.GetItemCount(); ++i)
        ASSERT_EQ(model.GetItem(i)->m_nHeight, FreshHeightOfWholeText(*model.GetItem(i), width)) << step << " " << i;
}

// Changes a text while the view lays out at its width; the next relayout measures it.
void ChangeText(CChatViewModel &model, int index, const QString &text)
{
    CHATITEM *item = model.GetItem(index);
    ASSERT_TRUE(item->mKind == CHATKIND_SEND_TEXT || item->mKind == CHATKIND_RECEIVE_TEXT) << index;
    item->mText = text;
    item->ResetLayout();
}

} // namespace

TEST(ChatViewRelayout, PlacesFollowHeightsThroughPagesInsertsRemovalsAndWidthChanges)
{
    kctest::CChatSort sort(1);
    CModelRig rig;
    for (int i = 0; i < 600; ++i)
        rig.Add(MixedItem(i, 10000 + 10 * i), -1, 1);
    for (int page = 0; page < 40; ++page)
        for (int k = 0; k < 20; ++k)
            rig.Add(MixedItem(page * 20 + k, 1 + page * 20 + k), page);
    ExpectPlacesFollowHeights(rig.model, "filled");

    // Received texts out of order land inside the live region.
    for (int j = 0; j < 30; ++j)
        rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, MixedText(j), QString::number(10000 + 170 * j + 5)));
    EXPECT_EQ(rig.model.mRelayout, 1);
    rig.model.Relayout();
    ExpectPlacesFollowHeights(rig.model, "inserted");

    for (const int index : {5, 400, 810, 1200, 1400}) {
        rig.model.RemoveItem(rig.model.GetItem(index));
    }
    ExpectPlacesFollowHeights(rig.model, "removed");

    for (const int width : {305, 905, 405}) {
        rig.model.OnSize(width, 400);
        ExpectPlacesFollowHeights(rig.model, "estimated");
        rig.model.MeasureSome(0); // part of the way
        ExpectPlacesFollowHeights(rig.model, "measuring");
    }
    for (int steps = 0; rig.model.MeasureSome(0);)
        ASSERT_LT(++steps, 10000);
    ExpectPlacesFollowHeights(rig.model, "measured");
    for (int i = 0; i < rig.model.GetItemCount(); ++i)
        ASSERT_EQ(rig.model.GetItem(i)->m_nHeight, FreshHeight(*rig.model.GetItem(i), 405)) << i;
}

TEST(ChatViewRelayout, TextChangedLaterIsMeasuredAgainByTheNextRelayout)
{
    constexpr int kLine = 16;
    CModelRig rig;
    for (int i = 0; i < 100; ++i)
        rig.Add(MakeItem(CHATKIND_SEND_TEXT, QStringLiteral("live %1").arg(i)));
    for (int page = 0; page < 5; ++page)
        for (int k = 0; k < 20; ++k)
            rig.Add(MakeItem(CHATKIND_RECEIVE_TEXT, QStringLiteral("page %1").arg(k)), page);
    CHATITEM *paged = rig.model.GetItem(30);
    CHATITEM *live = rig.model.GetItem(150);
    for (CHATITEM *item : {paged, live}) {
        item->mText = QString(300, 'x'); // 2100 px of text at 500: five lines
        item->ResetLayout();
    }
    rig.model.Relayout();
    for (CHATITEM *item : {paged, live})
        EXPECT_EQ(item->m_nHeight, 5 * kLine + 18 + 18);
    ExpectPlacesFollowHeights(rig.model, "changed");
}

TEST(ChatViewRelayout, MeasuringAfterAWidthChangeKeepsWhatTheViewShows)
{
    for (const bool atEnd : {false, true}) {
        CModelRig rig(605, 400);
        for (int i = 0; i < 2000; ++i)
            rig.Add(MixedItem(i, i + 1), -1, 1);
        if (!atEnd)
            rig.model.SetScrollPos(rig.model.GetTotalHeight() / 2);
        rig.model.OnSize(305, 400);
        rig.model.MeasureVisible(rig.model.GetPaintPos(), 400); // as the paint does
        int offset = 0;
        const int first = rig.model.FirstVisibleItem(rig.model.GetPaintPos(), &offset);
        ASSERT_GT(rig.model.GetEstimatedCount(), 0);
        for (int steps = 0; rig.model.MeasureSome(0); ++steps) {
            ASSERT_LT(steps, 10000);
            int now = 0;
            ASSERT_EQ(rig.model.FirstVisibleItem(rig.model.GetPaintPos(), &now), first) << atEnd << " " << steps;
            ASSERT_EQ(now, offset) << atEnd << " " << steps;
        }
        const CScrollInfo &scroll = rig.model.GetScrollInfo();
        EXPECT_EQ(scroll.nPos >= scroll.MaxPos(), atEnd);
        ExpectPlacesFollowHeights(rig.model, atEnd ? "at the end" : "in the middle");
    }
}

TEST(ChatViewRelayout, AClickOnAFileBoxFindsItsItemRightAfterAWidthChange)
{
    kctest::CChatTexts texts;
    CChatViewModel model;
    model.OnSize(600, 800);
    for (int i = 0; i < 1500; ++i)
        model.AddItem(MixedItem(i, i + 1), -1, 1);
    model.SetScrollPos(model.GetTotalHeight() / 3);
    model.OnSize(420, 800); // items above the view keep estimates for now
    ASSERT_GT(model.GetEstimatedCount(), 0);
    model.MeasureVisible(model.GetPaintPos(), 800);
    CChatPainter painter(model);
    QImage picture(420, 800, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter dc(&picture);
        painter.Paint(dc, picture.size(), {});
    }
    ASSERT_FALSE(painter.mFileBoxes.empty());
    const int pos = model.GetScrollInfo().nPos;
    for (const FILEINFOBOX &box : painter.mFileBoxes) {
        const int y = (box.rect.top + box.rect.bottom) / 2;
        EXPECT_EQ(model.ItemFromY(y + pos), model.IndexOf(model.ItemById(box.itemId))) << y;
    }
}

TEST(ChatViewRelayout, HeightsStayRightAtWidthsFromTheNarrowestToTheWidestAnIntHolds)
{
    struct CASE
    {
        int first; // layout widths: the client width less the margin
        int later;
    };
    const CASE cases[] = {
        {300, 65836},
        {65836, 300},
        {40000, 1000},
        {32766, 40000},
        {32766, 32767},
        {32767, 32766},
        {32768, 32767},
        {40000, 32766},
        {-32767, 32767},
        {1000, -32768},
        {-32768, 1000},
        {-32769, 500},
        {500, -32767},
        {500, 0},
        {0, -50},
        {-50, 500},
        {500, INT_MIN},
        {INT_MIN, 500},
        {INT_MAX - kLayoutMargin, 300},
        {300, INT_MAX - kLayoutMargin},
    };
    for (const CASE &c : cases) {
        const std::string name = std::to_string(c.first) + " to " + std::to_string(c.later);
        const int first = c.first + kLayoutMargin;
        const int later = c.later + kLayoutMargin;
        CModelRig rig(first, 400);
        for (int i = 0; i < 60; ++i)
            rig.Add(MixedItem(i, i + 1), -1, 1);
        ChangeText(rig.model, 12, QString(kWideTextLength, 'g'));
        rig.model.Relayout();
        MeasureAll(rig.model);
        ExpectFreshHeights(rig.model, first, name + ", first");

        ChangeText(rig.model, 20, QString(300, 'c'));
        rig.model.OnSize(later, 400);
        MeasureAll(rig.model);
        ExpectFreshHeights(rig.model, later, name + ", resized");

        ChangeText(rig.model, 30, QStringLiteral("now short"));
        ChangeText(rig.model, 12, QString(kWideTextLength / 2, 'h'));
        rig.model.Relayout(); // at the same width
        MeasureAll(rig.model);
        ExpectFreshHeights(rig.model, later, name + ", same width");
    }
}
