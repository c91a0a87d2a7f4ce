// Measures how long the user-interface thread went without a turn of its
// event loop while a scenario runs, counted in what the thread itself did in
// that time, so that a freeze shows and a busy machine does not:
// - the time it ran on a core;
// - the time it slept in a wait inside the turn (network, lock, child
//   process, blocking open), less the time this process's other threads
//   stood ready for a core meanwhile (the painter hands large fills to a
//   thread pool and waits for them; on a loaded machine they wait for a core);
// - not the time it stood ready while other processes had the cores, nor the
//   time the test itself holds the loop (CTestHoldsTheLoop: the test's own
//   blocking exchanges with a peer, or writes to a file the client reads).
// A timer ticks every few milliseconds; a gap between two ticks, less that
// interval, is one stretch in which the loop did not turn. Tests hold the
// longest stretch to kHangTurnMs (TestUtil.h): a hang, never a speed.
#pragma once

#include "tests/common/TestUtil.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kctest {

// A build with AddressSanitizer runs the same code about three times slower;
// its stalls are given as the plain build would take them, so one bound
// serves both builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr qint64 kInstrumentedSlowdown = 3;
#else
inline constexpr qint64 kInstrumentedSlowdown = 1;
#endif

inline constexpr int kStallTickMs = 2; // the watch's own timer: a wait for its next tick is not a stall
constexpr qint64 kNsPerMs = 1'000'000;

// CPU time the calling thread has used.
inline qint64 ThreadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The time a thread stood ready to run but not running, from its schedstat
// file (the second field); 0 where the kernel does not count it.
inline qint64 ReadQueuedNs(int schedStat)
{
    if (schedStat < 0)
        return 0;
    char text[128];
    const ssize_t length = ::pread(schedStat, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    unsigned long long running = 0, queued = 0;
    return std::sscanf(text, "%llu %llu", &running, &queued) == 2 ? static_cast<qint64>(queued) : 0;
}

// The time this process's threads other than the calling one have stood
// ready for a core, summed since the first call; a thread that started
// between two calls counts from its start.
class COtherThreadsQueue
{
public:
    COtherThreadsQueue() : m_nOwnId(int(::syscall(SYS_gettid))) {}
    ~COtherThreadsQueue()
    {
        for (const auto &thread : m_threads)
            ::close(thread.second.schedStat);
    }
    COtherThreadsQueue(const COtherThreadsQueue &) = delete;
    COtherThreadsQueue &operator=(const COtherThreadsQueue &) = delete;

    qint64 TotalNs()
    {
        DIR *tasks = ::opendir("/proc/self/task");
        if (!tasks)
            return m_totalNs;
        std::map<int, CThread> seen;
        while (const dirent *entry = ::readdir(tasks)) {
            const int id = std::atoi(entry->d_name);
            if (id <= 0 || id == m_nOwnId)
                continue;
            auto known = m_threads.find(id);
            if (known == m_threads.end()) {
                char path[64];
                std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", id);
                const int schedStat = ::open(path, O_RDONLY | O_CLOEXEC);
                if (schedStat < 0)
                    continue;
                // The threads there before the first call bring no history.
                known = m_threads.emplace(id, CThread{schedStat, m_bStarted ? 0 : ReadQueuedNs(schedStat)}).first;
            }
            CThread thread = known->second;
            m_threads.erase(known);
            const qint64 queued = ReadQueuedNs(thread.schedStat);
            m_totalNs += std::max<qint64>(0, queued - thread.queuedNs);
            thread.queuedNs = queued;
            seen.emplace(id, thread);
        }
        ::closedir(tasks);
        for (const auto &gone : m_threads)
            ::close(gone.second.schedStat);
        m_threads.swap(seen);
        m_bStarted = true;
        return m_totalNs;
    }

private:
    struct CThread
    {
        int schedStat;
        qint64 queuedNs;
    };

    int m_nOwnId;
    bool m_bStarted = false;
    std::map<int, CThread> m_threads;
    qint64 m_totalNs = 0;
};

class StallDetector : public QObject
{
public:
    // Starts measuring at once; the detector lives on the calling thread,
    // which must be the user-interface thread.
    StallDetector()
    {
        m_schedStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_pNext = t_pFirst;
        t_pFirst = this;
        m_nHeld = t_nHeld;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kStallTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_clock.start();
        Reset();
        m_timer.start();
    }

    ~StallDetector() override
    {
        for (StallDetector **link = &t_pFirst; *link; link = &(*link)->m_pNext) {
            if (*link == this) {
                *link = m_pNext;
                break;
            }
        }
        if (m_schedStat >= 0)
            ::close(m_schedStat);
    }

    StallDetector(const StallDetector &) = delete;
    StallDetector &operator=(const StallDetector &) = delete;

    // Forgets what was measured so far (for a scenario's second stretch).
    void Reset()
    {
        m_longestMs = 0;
        m_strLongest.clear();
        m_last = Now();
    }

    // The longest stretch without a turn of the loop since the start or
    // Reset, the stretch up to now included.
    qint64 LongestMs()
    {
        Tick();
        return m_longestMs;
    }

    // What the longest stretch was made of, for a failure's message.
    QString LongestTurn()
    {
        Tick();
        return m_strLongest.isEmpty() ? QStringLiteral("no stretch") : m_strLongest;
    }

private:
    friend class CTestHoldsTheLoop;

    struct CMark
    {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 queuedNs = 0;
        long waits = 0; // the thread's voluntary context switches
        qint64 othersQueuedNs = 0;
    };

    CMark Now()
    {
        CMark mark;
        mark.wallNs = m_clock.nsecsElapsed();
        mark.cpuNs = ThreadCpuNs();
        mark.queuedNs = ReadQueuedNs(m_schedStat);
        rusage usage{};
        if (::getrusage(RUSAGE_THREAD, &usage) == 0)
            mark.waits = usage.ru_nvcsw;
        mark.othersQueuedNs = m_others.TotalNs();
        return mark;
    }

    void Tick()
    {
        const CMark now = Now();
        if (m_nHeld > 0) {
            m_last = now;
            return;
        }
        const qint64 cpu = now.cpuNs - m_last.cpuNs;
        const qint64 queued = now.queuedNs - m_last.queuedNs;
        // What is neither on a core nor ready for one is asleep; without a
        // single voluntary switch the thread never slept, and the rest is the
        // host's (a virtual machine's stolen time) or the clocks' difference.
        const qint64 asleep =
            now.waits != m_last.waits ? std::max<qint64>(0, now.wallNs - m_last.wallNs - cpu - queued) : 0;
        const qint64 helpersQueued = std::min(asleep, now.othersQueuedNs - m_last.othersQueuedNs);
        const qint64 ownNs = cpu + asleep - helpersQueued - qint64(kStallTickMs) * kNsPerMs;
        m_last = now;
        const qint64 counted = std::max<qint64>(0, ownNs) / kInstrumentedSlowdown / kNsPerMs;
        if (counted <= m_longestMs)
            return;
        m_longestMs = counted;
        m_strLongest = QStringLiteral("%1 ms: %2 ms on a core, %3 ms asleep (%4 ms of it while this process's other "
                                      "threads waited for a core), %5 ms waiting for a core")
                           .arg(counted)
                           .arg(cpu / kNsPerMs)
                           .arg(asleep / kNsPerMs)
                           .arg(helpersQueued / kNsPerMs)
                           .arg(queued / kNsPerMs);
    }

    // The detectors alive on this thread, and how many holds are open on it.
    static inline thread_local StallDetector *t_pFirst = nullptr;
    static inline thread_local int t_nHeld = 0;

    int m_schedStat = -1;
    StallDetector *m_pNext = nullptr;
    int m_nHeld = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    COtherThreadsQueue m_others;
    CMark m_last;
    qint64 m_longestMs = 0;
    QString m_strLongest;
};

// While one lives, the test itself holds the user-interface thread (a
// blocking exchange with the peer, its own write to a file the client
// reads): every detector on the thread closes its stretch before and starts
// afresh after, so the test's wait is not taken for the client's stall.
class CTestHoldsTheLoop
{
public:
    CTestHoldsTheLoop()
    {
        for (StallDetector *detector = StallDetector::t_pFirst; detector; detector = detector->m_pNext) {
            detector->Tick();
            ++detector->m_nHeld;
        }
        ++StallDetector::t_nHeld;
    }
    ~CTestHoldsTheLoop()
    {
        --StallDetector::t_nHeld;
        for (StallDetector *detector = StallDetector::t_pFirst; detector; detector = detector->m_pNext) {
            if (detector->m_nHeld > 0 && --detector->m_nHeld == 0)
                detector->m_last = detector->Now();
        }
    }
    CTestHoldsTheLoop(const CTestHoldsTheLoop &) = delete;
    CTestHoldsTheLoop &operator=(const CTestHoldsTheLoop &) = delete;
};

} // namespace kctest
