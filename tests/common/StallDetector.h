// Measures how long the user-interface thread's event loop went without a
// turn while a scenario runs: a zero-interval timer fires on every pass of the
// loop, and the longest gap between two of its ticks is the longest stall.
// Time the thread spent ready but waiting for a core (other processes' load, as
// in a parallel test run on a small machine) is not the client's stall: the
// kernel's count of it is taken off each gap. Time blocked on the network, a
// lock or a file, and time spent computing, stay in.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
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

class StallDetector : public QObject
{
public:
    // Starts measuring at once; the detector lives on the calling thread,
    // which must be the user-interface thread.
    StallDetector()
    {
        m_schedStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        Reset();
        m_timer.start();
    }

    ~StallDetector() override
    {
        if (m_schedStat >= 0)
            ::close(m_schedStat);
    }

    StallDetector(const StallDetector &) = delete;
    StallDetector &operator=(const StallDetector &) = delete;

    // Forgets what was measured so far (for a scenario's second stretch).
    void Reset()
    {
        m_longestMs = 0;
        m_clock.start();
        m_lastTickNs = 0;
        m_lastQueuedNs = QueuedNs();
    }

    // The longest gap between two turns of the loop since the start or Reset,
    // the stretch up to now included.
    qint64 LongestMs()
    {
        Tick();
        return m_longestMs;
    }

private:
    void Tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 queued = QueuedNs();
        m_longestMs =
            std::max(m_longestMs, (now - m_lastTickNs - (queued - m_lastQueuedNs)) / 1000000 / kInstrumentedSlowdown);
        m_lastTickNs = now;
        m_lastQueuedNs = queued;
    }

    // The thread's total time ready to run but not running (the second field);
    // 0 where the kernel does not count it, and then nothing is taken off.
    qint64 QueuedNs() const
    {
        if (m_schedStat < 0)
            return 0;
        char text[128];
        const ssize_t length = ::pread(m_schedStat, text, sizeof text - 1, 0);
        if (length <= 0)
            return 0;
        text[length] = '\0';
        unsigned long long running = 0, queued = 0;
        return std::sscanf(text, "%llu %llu", &running, &queued) == 2 ? static_cast<qint64>(queued) : 0;
    }

    int m_schedStat = -1;
    qint64 m_lastQueuedNs = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_longestMs = 0;
};

} // namespace kctest
