#include "platform/Message.h"

#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Messages a poster thread sends in one burst.
constexpr int kBurst = 2000;
// Long enough that a timer set to it never fires during a test.
constexpr UINT kNeverMs = 3600 * 1000;
// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kMessageQuietMs = 150;
// How often a blocked sender's thread is looked at.
constexpr int kSenderLookMs = 2;

struct CReceived
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    QThread *thread;
};

// A plain QObject that is also a message target (QObject base first).
class CRecorder : public QObject, public platform::MessageTarget
{
public:
    CRecorder() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back({msg, wParam, lParam, QThread::currentThread()});
        return static_cast<LRESULT>(wParam) * 2 + lParam;
    }
    void OnTimer(UINT_PTR id) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ticks.push_back(id);
    }

    std::vector<CReceived> Received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    std::vector<UINT_PTR> Ticks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ticks;
    }

private:
    std::mutex m_lock;
    std::vector<CReceived> m_received;
    std::vector<UINT_PTR> m_ticks;
};

void RunEventsFor(int ms)
{
    QTest::qWait(ms);
}

// Whether the thread of this process sleeps (its state in /proc is S): a
// thread that blocks only on one wait is then in it.
bool ThreadSleeps(pid_t id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(id));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[512];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0)
        return false;
    text[length] = '\0';
    // The state follows the name, which stands in parentheses and may hold any.
    const char *end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'S';
}

TEST(MessageTest, PostsFromOtherThreadsArriveInOrderOnTheTargetThread)
{
    CRecorder target;
    std::thread first([&] {
        for (int i = 0; i < kBurst; ++i)
            platform::PostMessage(&target, 1000, static_cast<WPARAM>(i), 1);
    });
    std::thread second([&] {
        for (int i = 0; i < kBurst; ++i)
            platform::PostMessage(&target, 1001, static_cast<WPARAM>(i), 2);
    });
    first.join();
    second.join();
    ASSERT_TRUE(kctest::WaitFor([&] { return target.Received().size() == 2 * kBurst; }));

    // Each poster's messages keep their order; all run on the target's (this) thread.
    WPARAM next[2] = {0, 0};
    for (const CReceived &r : target.Received()) {
        ASSERT_TRUE(r.msg == 1000 || r.msg == 1001);
        const int poster = static_cast<int>(r.msg - 1000);
        EXPECT_EQ(r.wParam, next[poster]);
        EXPECT_EQ(r.lParam, poster + 1);
        EXPECT_EQ(r.thread, QThread::currentThread());
        next[poster] = r.wParam + 1;
    }
}

TEST(MessageTest, SendMessageOnTheTargetThreadIsADirectCall)
{
    CRecorder target;
    EXPECT_EQ(platform::SendMessage(&target, 42, 5, 1), 11);
    // Already handled when SendMessage returned, without running the event loop.
    ASSERT_EQ(target.Received().size(), 1u);
    EXPECT_EQ(target.Received()[0].msg, 42u);

    // A post is not: it waits for the event loop.
    platform::PostMessage(&target, 43);
    EXPECT_EQ(target.Received().size(), 1u);
    ASSERT_TRUE(kctest::WaitFor([&] { return target.Received().size() == 2; }));
}

TEST(MessageTest, SendMessageFromAnotherThreadBlocksUntilHandledAndGivesTheResult)
{
    CRecorder target;
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        result = platform::SendMessage(&target, 7, 20, 3);
        returned = true;
    });
    // The sender cannot return before this thread runs its event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    ASSERT_TRUE(kctest::WaitFor([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(result, 43);
    ASSERT_EQ(target.Received().size(), 1u);
    EXPECT_EQ(target.Received()[0].thread, QThread::currentThread());
}

TEST(MessageTest, TargetMovedToAWorkerThreadGetsItsMessagesThere)
{
    QThread worker;
    worker.start();
    auto *target = new CRecorder;
    target->moveToThread(&worker);
    // The port is a child of the object: it followed.
    EXPECT_EQ(target->MessagePort()->thread(), &worker);
    EXPECT_EQ(platform::SendMessage(target, 9, 1, 1), 3);
    ASSERT_EQ(target->Received().size(), 1u);
    EXPECT_EQ(target->Received()[0].thread, &worker);
    QMetaObject::invokeMethod(
        target, [target] { delete target; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

TEST(MessageTest, MessagesQueuedForADestroyedTargetAreDropped)
{
    int cleanups = 0;
    auto target = std::make_unique<CRecorder>();
    CRecorder *raw = target.get();
    for (int i = 0; i < 10; ++i)
        platform::PostMessage(raw, 500);
    EXPECT_TRUE(platform::PostMessageWithCleanup(raw, 501, 0, 0, [&] { ++cleanups; }));
    target.reset();
    RunEventsFor(kMessageQuietMs);
    EXPECT_EQ(cleanups, 1);

    // Posting to it now fails, and the cleanup still runs once.
    EXPECT_FALSE(platform::PostMessage(raw, 502));
    EXPECT_FALSE(platform::PostMessageWithCleanup(raw, 503, 0, 0, [&] { ++cleanups; }));
    EXPECT_EQ(cleanups, 2);
    EXPECT_EQ(platform::SendMessage(raw, 504), 0);
}

TEST(MessageTest, ABlockedSenderIsReleasedWhenTheTargetGoesAway)
{
    auto target = std::make_unique<CRecorder>();
    CRecorder *raw = target.get();
    std::atomic<pid_t> senderId{0};
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        senderId = pid_t(::syscall(SYS_gettid));
        result = platform::SendMessage(raw, 8, 100, 0);
        returned = true;
    });
    // Until the send is queued and the sender asleep on it (it cannot be
    // handled: this thread does not run its loop meanwhile).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kctest::kHangMs);
    while (!(senderId != 0 && ThreadSleeps(senderId)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSenderLookMs));
    ASSERT_TRUE(ThreadSleeps(senderId)) << "the sender never waited";
    target.reset();
    sender.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 0);
}

TEST(MessageTest, CleanupRunsAfterTheMessageWasHandled)
{
    CRecorder target;
    bool handledBeforeCleanup = false;
    bool cleaned = false;
    platform::PostMessageWithCleanup(&target, 600, 0, 0, [&] {
        handledBeforeCleanup = target.Received().size() == 1;
        cleaned = true;
    });
    ASSERT_TRUE(kctest::WaitFor([&] { return cleaned; }));
    EXPECT_TRUE(handledBeforeCleanup);
}

TEST(TimerTest, ATimerTicksWithItsIdUntilKilled)
{
    CRecorder target;
    EXPECT_EQ(target.SetTimer(7, 5), 7u);
    ASSERT_TRUE(kctest::WaitFor([&] { return target.Ticks().size() >= 2; }));
    EXPECT_TRUE(target.KillTimer(7));
    const size_t ticks = target.Ticks().size();
    RunEventsFor(kMessageQuietMs);
    EXPECT_EQ(target.Ticks().size(), ticks);
    for (UINT_PTR id : target.Ticks())
        EXPECT_EQ(id, 7u);
    EXPECT_FALSE(target.KillTimer(7));
}

TEST(TimerTest, SettingAnIdAgainReplacesItsTimer)
{
    CRecorder target;
    target.SetTimer(3, kNeverMs);
    // The replacement ticks; the hour-long original would not have.
    target.SetTimer(3, 5);
    ASSERT_TRUE(kctest::WaitFor([&] { return !target.Ticks().empty(); }));
    // Only one timer exists under the id: one kill stops the ticks.
    EXPECT_TRUE(target.KillTimer(3));
    const size_t ticks = target.Ticks().size();
    RunEventsFor(kMessageQuietMs);
    EXPECT_EQ(target.Ticks().size(), ticks);
}

TEST(TimerTest, IdsAreIndependent)
{
    CRecorder target;
    target.SetTimer(1, 5);
    target.SetTimer(2, kNeverMs);
    ASSERT_TRUE(kctest::WaitFor([&] { return target.Ticks().size() >= 2; }));
    for (UINT_PTR id : target.Ticks())
        EXPECT_EQ(id, 1u);
    EXPECT_TRUE(target.KillTimer(2));
    EXPECT_TRUE(target.KillTimer(1));
}

TEST(TimerTest, SetTimerOffTheTargetThreadFails)
{
    CRecorder target;
    UINT_PTR result = 1;
    std::thread other([&] { result = target.SetTimer(4, 5); });
    other.join();
    EXPECT_EQ(result, 0u);
}

} // namespace
