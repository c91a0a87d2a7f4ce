// The transcript with many items: live appends (in order and sorted worst
// case), history pages prepended, laying out again after a width change
// (the part that blocks input and the whole incremental pass), laying out
// again at the same width at 1,000, 10,000 and 100,000 items beside the least
// such a pass does (its yardstick: one height read per item) and its growth
// from 10,000 to 100,000 items timed in alternating rounds, painting a
// 600 x 800 view at the top, middle and end, the position searches, copying
// everything, and the memory an item takes. Text mix: 70 % short, 20 % on
// several lines, 5 % over 500 characters, 5 % with a web address.
#include "chat/ChatPainter.h"
#include "chat/ChatViewModel.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace COM_CONTROL;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr int kNarrowWidth = 420;
constexpr int kStepMs = 6;      // one measuring step after a width change (as the view)
constexpr int kPageItems = 20;  // items of one history page
constexpr int kPages = 5000;    // history pages of the prepend run
constexpr int kTailPages = 100; // pages timed at the end of the prepend run
constexpr int kMixPeriod = 20;  // the text mix repeats every 20 items
// Transcript sizes of the relayout's growth rows, and the most the largest may
// take beside the middle one (ten times the items).
constexpr int kGrowthItems[] = {1000, 10000, 100000};
constexpr double kLargestGrowthGoal = 12;
// The growth row's alternating rounds (odd: the median is one of them), and
// the items each size goes through in a round: 1-2 ms of relayouts at any size.
constexpr int kGrowthRounds = 101;
constexpr long kItemsPerRound = 5000000;

QString MixedText(int i)
{
    const int slot = i % kMixPeriod;
    if (slot < 14)
        return QStringLiteral("Message %1: see you at the meeting").arg(i);
    if (slot < 18)
        return QStringLiteral("Line one of %1\nline two goes a little further than the first\nand a third").arg(i);
    if (slot < 19)
        return QStringLiteral("A long report %1. ").arg(i).repeated(30);
    return QStringLiteral("the build log is at http://ci.example.com/run/%1").arg(i);
}

std::unique_ptr<CHATITEM> MixedItem(int i, int number)
{
    auto item = std::make_unique<CHATITEM>();
    item->mKind = i % 3 == 0 ? CHATKIND_SEND_TEXT : CHATKIND_RECEIVE_TEXT;
    item->mText = MixedText(i);
    item->mNumber = number;
    item->mUserKey = i % 2 ? QStringLiteral("kim") : QStringLiteral("lee");
    item->mName = item->mUserKey;
    item->mTimeText = QStringLiteral("AM 09:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
    item->mSendState = 1;
    return item;
}

std::vector<std::unique_ptr<CHATITEM>> MakeItems(int count, bool descending = false)
{
    std::vector<std::unique_ptr<CHATITEM>> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back(MixedItem(i, descending ? count - i : i + 1));
    return items;
}

std::unique_ptr<CChatViewModel> MakeModel()
{
    auto model = std::make_unique<CChatViewModel>();
    model->OnSize(kWidth, kHeight);
    return model;
}

std::unique_ptr<CChatViewModel> FilledModel(int count, int pages = 0)
{
    auto model = MakeModel();
    const int live = count - pages * kPageItems;
    int i = 0;
    for (; i < live; ++i)
        model->AddItem(MixedItem(i, i + 1), -1, 1);
    for (int page = 0; page < pages; ++page)
        for (int k = 0; k < kPageItems; ++k, ++i)
            model->AddItem(MixedItem(i, i + 1), page, 0);
    return model;
}

// --- 1. live appends

void BM_LiveAppend(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool sorted = state.range(1) != 0;
    g_ServerInfo.m_nChatRoomSort = sorted ? 1 : 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = MakeModel();
        std::vector<std::unique_ptr<CHATITEM>> items = MakeItems(count, sorted);
        state.ResumeTiming();
        for (std::unique_ptr<CHATITEM> &item : items)
            model->AddItem(std::move(item), -1, 1);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    g_ServerInfo.m_nChatRoomSort = 0;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LiveAppend)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// --- 2. history pages

void BM_HistoryPrepend(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto model = MakeModel();
        for (int i = 0; i < kPageItems; ++i)
            model->AddItem(MixedItem(i, 1000000 + i), -1, 1);
        std::vector<std::unique_ptr<CHATITEM>> items = MakeItems(kPages * kPageItems);
        state.ResumeTiming();
        QElapsedTimer tail;
        for (int page = 0; page < kPages; ++page) {
            if (page == kPages - kTailPages)
                tail.start();
            for (int k = 0; k < kPageItems; ++k)
                model->AddItem(std::move(items[size_t(page * kPageItems + k)]), page, 0);
        }
        state.counters["ms_per_page_at_end"] = double(tail.nsecsElapsed()) / 1e6 / kTailPages;
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageItems);
}
BENCHMARK(BM_HistoryPrepend)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- 3. width change

void BM_WidthChange(benchmark::State &state)
{
    const int count = int(state.range(0));
    auto model = FilledModel(count);
    CChatPainter painter(*model);
    QImage picture(kNarrowWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        const int width = narrow ? kNarrowWidth : kWidth;
        QElapsedTimer clock;
        clock.start();
        model->OnSize(width, kHeight); // the part that holds the thread at once
        const double relayoutMs = double(clock.nsecsElapsed()) / 1e6;
        {
            QPainter dc(&picture);
            model->MeasureVisible(model->GetPaintPos(), kHeight);
            painter.Paint(dc, QSize(width, kHeight), {});
        }
        const double shownMs = double(clock.nsecsElapsed()) / 1e6;
        double longestStep = 0;
        int steps = 0;
        for (bool more = model->GetEstimatedCount() > 0; more; ++steps) {
            QElapsedTimer step;
            step.start();
            more = model->MeasureSome(kStepMs);
            longestStep = std::max(longestStep, double(step.nsecsElapsed()) / 1e6);
        }
        state.counters["relayout_ms"] = relayoutMs;
        state.counters["resize_and_paint_ms"] = shownMs;
        state.counters["longest_step_ms"] = longestStep;
        state.counters["steps"] = steps;
        state.counters["total_ms"] = double(clock.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_WidthChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

CChatViewModel &PaintModel()
{
    static std::unique_ptr<CChatViewModel> model = FilledModel(100000);
    return *model;
}

// The lazy relayout after an insert inside the live region: same width.
void BM_RelayoutSameWidth(benchmark::State &state)
{
    CChatViewModel &model = PaintModel();
    for (auto _ : state)
        model.Relayout();
}
BENCHMARK(BM_RelayoutSameWidth)->Unit(benchmark::kMillisecond);

// The same relayout at 1,000, 10,000 and 100,000 items, for its growth.
void BM_RelayoutItems(benchmark::State &state)
{
    auto model = FilledModel(int(state.range(0)));
    for (auto _ : state)
        model->Relayout();
}
BENCHMARK(BM_RelayoutItems)
    ->Arg(kGrowthItems[0])
    ->Arg(kGrowthItems[1])
    ->Arg(kGrowthItems[2])
    ->Unit(benchmark::kMillisecond);

// The yardstick of the same sizes: the least a relayout does, each item's
// height read once from one contiguous array and added to the total height.
std::vector<int> YardstickHeights(int count)
{
    std::vector<int> heights(static_cast<size_t>(count));
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = MixedText(int(i)).size(); // any values: only the reading counts
    return heights;
}

void ReadHeights(const std::vector<int> &heights)
{
    benchmark::ClobberMemory();
    int total = 0;
    for (const int height : heights)
        total += height;
    benchmark::DoNotOptimize(total);
}

void BM_RelayoutYardstick(benchmark::State &state)
{
    const std::vector<int> heights = YardstickHeights(int(state.range(0)));
    for (auto _ : state)
        ReadHeights(heights);
}
BENCHMARK(BM_RelayoutYardstick)
    ->Arg(kGrowthItems[0])
    ->Arg(kGrowthItems[1])
    ->Arg(kGrowthItems[2])
    ->Unit(benchmark::kMillisecond);

// The growth from 10,000 to 100,000 items, of the relayout and of its
// yardstick: the median seconds of one pass at each size.
struct CGrowth
{
    double relayout[2] = {-1, -1};
    double yardstick[2] = {-1, -1};
};
CGrowth g_growth;

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds of one of passes passes, run back to back.
template <class Pass>
double SecondsPerPass(long passes, const Pass &pass)
{
    const double start = ThreadSeconds();
    for (long i = 0; i < passes; ++i)
        pass();
    return (ThreadSeconds() - start) / double(passes);
}

// The two sizes are timed in alternating rounds, not one after the other: this
// machine is shared and moves between speed levels within seconds, and a 10,000
// item relayout takes microseconds, so with the sizes timed in turn a shift
// between the two runs decided the ratio. Alternating rounds of a millisecond
// or two see the same shifts at both sizes, and the medians leave out the
// rounds a shift or a stall landed in. The yardstick is timed the same way.
void BM_RelayoutGrowth(benchmark::State &state)
{
    const int sizes[2] = {kGrowthItems[1], kGrowthItems[2]};
    std::unique_ptr<CChatViewModel> models[2] = {FilledModel(sizes[0]), FilledModel(sizes[1])};
    const std::vector<int> heights[2] = {YardstickHeights(sizes[0]), YardstickHeights(sizes[1])};
    std::vector<double> relayout[2];
    std::vector<double> yardstick[2];
    for (auto _ : state) {
        for (int round = -1; round < kGrowthRounds; ++round) { // round -1 only warms up
            for (int turn = 0; turn < 2; ++turn) {
                const int k = (round + turn) % 2 == 0 ? 0 : 1; // each size first in every other round
                const long passes = kItemsPerRound / sizes[k];
                CChatViewModel &model = *models[k];
                const double seconds = SecondsPerPass(passes, [&model] { model.Relayout(); });
                const double yardSeconds = SecondsPerPass(passes, [&heights, k] { ReadHeights(heights[k]); });
                if (round >= 0) {
                    relayout[k].push_back(seconds);
                    yardstick[k].push_back(yardSeconds);
                }
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        g_growth.relayout[k] = benchratio::SpreadOf(relayout[k]).median;
        g_growth.yardstick[k] = benchratio::SpreadOf(yardstick[k]).median;
    }
    state.counters["growth"] = g_growth.relayout[1] / g_growth.relayout[0];
    state.counters["yardstick_growth"] = g_growth.yardstick[1] / g_growth.yardstick[0];
}
BENCHMARK(BM_RelayoutGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- 4. painting

void BM_Paint(benchmark::State &state)
{
    CChatViewModel &model = PaintModel();
    const int where = int(state.range(0)); // 0 top, 1 middle, 2 end
    const bool dragging = state.range(1) != 0;
    const int total = model.GetTotalHeight();
    model.SetScrollPos(where == 0 ? 0 : where == 1 ? total / 2 : total);
    CChatPainter painter(model);
    CChatSelection &sel = model.mSelection;
    sel.Restart();
    sel.mSelectMode = dragging ? SELECTMODE_DRAG : SELECTMODE_NONE;
    if (dragging) {
        const int first = model.ItemFromY(model.GetPaintPos() + 40);
        sel.mAnchorItem = first < 0 ? 0 : first;
        sel.mEndItem = sel.mAnchorItem + 6;
        sel.mSStart = QPoint(20, 40);
        sel.mSEnd = QPoint(500, 600);
        sel.mDragPos = model.GetScrollInfo().nPos;
    }
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter dc(&picture);
        painter.Paint(dc, QSize(kWidth, kHeight), {});
    }
    sel.Restart();
    sel.mSelectMode = SELECTMODE_NONE;
}
BENCHMARK(BM_Paint)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1})->Unit(
    benchmark::kMillisecond);

// --- 5. position searches

CChatViewModel &SearchModel(int pages)
{
    static std::unique_ptr<CChatViewModel> onePage;
    static std::unique_ptr<CChatViewModel> manyPages;
    std::unique_ptr<CChatViewModel> &model = pages > 1 ? manyPages : onePage;
    if (!model)
        model = FilledModel(100000, pages);
    return *model;
}

void BM_FirstVisibleItem(benchmark::State &state)
{
    CChatViewModel &model = SearchModel(int(state.range(0)));
    const int total = model.GetTotalHeight();
    int pos = 0;
    for (auto _ : state) {
        int offset = 0;
        benchmark::DoNotOptimize(model.FirstVisibleItem(pos, &offset));
        pos = (pos + 7919) % total;
    }
}
BENCHMARK(BM_FirstVisibleItem)->Arg(1)->Arg(kPages);

void BM_ItemFromY(benchmark::State &state)
{
    CChatViewModel &model = SearchModel(int(state.range(0)));
    const int total = model.GetTotalHeight();
    int y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.ItemFromY(y));
        y = (y + 7919) % total;
    }
}
BENCHMARK(BM_ItemFromY)->Arg(1)->Arg(kPages);

// --- 6. copying everything

void BM_CopyAll(benchmark::State &state)
{
    CChatViewModel &model = PaintModel();
    g_MainData.m_Setting.m_bTalkUserCopy = 1;
    const int last = model.GetItemCount() - 1;
    for (auto _ : state) {
        model.mSelection.SelectAll(int(model.GetItem(0)->mText.size()), last, int(model.GetItem(last)->mText.size()));
        model.BuildSelectedText();
        benchmark::DoNotOptimize(model.mSelection.mSelectedText.size());
    }
    state.counters["copied_kchars"] = double(model.mSelection.mSelectedText.size()) / 1000;
    model.mSelection.Restart();
    g_MainData.m_Setting.m_bTalkUserCopy = 0;
}
BENCHMARK(BM_CopyAll)->Unit(benchmark::kMillisecond);

// --- 7. memory

void BM_MemoryPerItem(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto model = FilledModel(count);
        const size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_item"] = double(after - before) / count;
        model.reset();
    }
}
BENCHMARK(BM_MemoryPerItem)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_LOGGING_RULES", "kestrun.trace=false", 0);
    QApplication app(argc, argv);
    CMainData::Create();
    benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        double below = -1;
        for (const int items : kGrowthItems) {
            const double seconds = reporter.Seconds("BM_RelayoutItems/" + std::to_string(items));
            if (seconds <= 0)
                break;
            std::printf("relayout, %d items: %.3g ms (%.3g ns an item)", items, seconds * 1e3, seconds * 1e9 / items);
            if (below > 0)
                std::printf(", %.2f times the size below", seconds / below);
            const double yardstick = reporter.Seconds("BM_RelayoutYardstick/" + std::to_string(items));
            if (yardstick > 0)
                std::printf("; yardstick %.3g ms", yardstick * 1e3);
            std::printf("\n");
            below = seconds;
        }
        if (g_growth.relayout[0] > 0) {
            const double growth = g_growth.relayout[1] / g_growth.relayout[0];
            std::printf("relayout growth in alternating rounds (medians of %d): %d items %.3g ms, %d items %.3g ms, "
                        "%.2f times; yardstick %.3g ms, %.3g ms, %.2f times\n",
                        kGrowthRounds, kGrowthItems[1], g_growth.relayout[0] * 1e3, kGrowthItems[2],
                        g_growth.relayout[1] * 1e3, growth, g_growth.yardstick[0] * 1e3, g_growth.yardstick[1] * 1e3,
                        g_growth.yardstick[1] / g_growth.yardstick[0]);
            benchratio::CReporter::PrintValueGoal(
                "GOAL transcript relayout, 100,000 items beside 10,000 (ratio >= 1.00)", growth, kLargestGrowthGoal,
                "times");
        }
        const std::string largest = std::to_string(kGrowthItems[2]);
        reporter.PrintResult("transcript relayout, 100,000 items, vs one height read per item",
                             "BM_RelayoutItems/" + largest, {"BM_RelayoutYardstick/" + largest}, 1e3, "ms");
    });
    CMainData::Destroy();
    return 0;
}
