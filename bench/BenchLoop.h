// What the benches that drive the signed-in client share: the calling
// thread's own CPU time, and an event loop turned until something holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <functional>

namespace benchloop {

// Longest single wait of the event loop while something is awaited.
inline constexpr int kWakeMs = 50;

// The calling thread's CPU time, in milliseconds.
inline double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until pred() holds or limitMs pass; false on the time-out.
inline bool Spin(const std::function<bool()> &pred, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(kWakeMs);
    while (!pred()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace benchloop
