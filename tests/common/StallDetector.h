// Measures how long the user-interface thread's event loop went without a
// turn while a scenario runs: a zero-interval timer fires on every pass of the
// loop, and the longest gap between two of its ticks is the longest stall.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace kctest {

class StallDetector : public QObject
{
public:
    // Starts measuring at once; the detector lives on the calling thread,
    // which must be the user-interface thread.
    StallDetector()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        Reset();
        m_timer.start();
    }

    // Forgets what was measured so far (for a scenario's second stretch).
    void Reset()
    {
        m_longestMs = 0;
        m_clock.start();
        m_lastTickNs = 0;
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
        m_longestMs = std::max(m_longestMs, (now - m_lastTickNs) / 1000000);
        m_lastTickNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_longestMs = 0;
};

} // namespace kctest
