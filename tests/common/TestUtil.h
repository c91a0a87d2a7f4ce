// Small helpers shared by the test binaries.
#pragma once

#include <QTest>
#include <functional>

namespace kctest {

// The bound of a wait for an event (a signal, an answer, a process, a file, a
// decode): reaching it ends a hang, it judges no speed. A loaded machine (a
// build, fuzzers and display clients beside the tests) holds a single event
// for many seconds; what a test judges as speed is the stall check's own
// measure (StallDetector.h). A wait that is short on purpose, because it shows
// that something does not happen, keeps its own bound.
inline constexpr int kHangMs = 60000;

// Spins the event loop until pred() holds or the time-out passes.
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = kHangMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

} // namespace kctest
