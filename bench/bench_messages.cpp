// Message posting throughput: one thread posts, the target's thread drains.
#include "platform/Message.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>

namespace {

// Messages per benchmark iteration.
constexpr int kBatch = 10000;
constexpr UINT kBenchMessage = 1400;

class CCounter : public platform::MessageTarget
{
public:
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override
    {
        // Plain int is enough: the benchmark thread runs this from processEvents and is also the
        // one that resets and reads the count.
        ++m_count;
        return 0;
    }
    int m_count = 0;
};

void BM_PostFromOtherThread(benchmark::State &state)
{
    CCounter target;
    for (auto _ : state) {
        // Reset before the poster starts, or messages already handled would be wiped from the new
        // batch's count.
        target.m_count = 0;
        std::thread poster([&] {
            for (int i = 0; i < kBatch; ++i)
                platform::PostMessage(&target, kBenchMessage, static_cast<WPARAM>(i), 0);
        });
        // Ends only once all 10,000 posts have been handled, so the timing covers delivery as well
        // as posting.
        while (target.m_count < kBatch)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        poster.join();
    }
    // Counts messages, not batches: 5 iterations report 50,000 items.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostFromOtherThread)->Unit(benchmark::kMillisecond);

void BM_SendFromOtherThread(benchmark::State &state)
{
    CCounter target;
    constexpr int kSends = 1000;
    for (auto _ : state) {
        target.m_count = 0;
        // Atomic because the sender thread sets it while this thread polls it.
        std::atomic<bool> done{false};
        std::thread sender([&] {
            for (int i = 0; i < kSends; ++i)
                platform::SendMessage(&target, kBenchMessage, static_cast<WPARAM>(i), 0);
            done = true;
        });
        // Keep pumping until the last send has returned; joining first would block the thread
        // whose event loop the sends need.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * kSends);
}
BENCHMARK(BM_SendFromOtherThread)->Unit(benchmark::kMillisecond);

void BM_SendOnOwnThread(benchmark::State &state)
{
    CCounter target;
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::SendMessage(&target, kBenchMessage, 1, 2));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendOnOwnThread);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since they call processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
