// Small helpers shared by the test binaries.
#pragma once

#include <QTest>
#include <functional>

namespace kctest {

// The bound of a wait for an event (a signal, an answer, a process, a file, a
// decode): reaching it ends a hang, it judges no speed. A loaded machine (a
// build, fuzzers and display clients beside the tests) holds a single event
// for many seconds. A wait that is short on purpose, because it shows that
// something does not happen, keeps its own bound.
inline constexpr int kHangMs = 60000;

// The longest turn of the event loop a test lets pass (StallDetector.h): a
// hang bound, not a speed goal. The goal of 100 ms a turn is held by the
// benches, beside a yardstick timed in the same run; the faults these tests
// catch held the window for 9 s to 22 minutes (a name measured again for each
// blank, a popup laying out megabytes, a wait for a silent party). Twenty
// times the goal: a machine several times slower or busier than a
// developer's stays far below it, and the shortest of those faults still
// lasts four times as long.
inline constexpr qint64 kHangTurnMs = 2000;

// Spins the event loop until pred() holds or the time-out passes.
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = kHangMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

} // namespace kctest
