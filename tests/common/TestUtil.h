// Small helpers shared by the test binaries.
#pragma once

#include <QTest>
#include <functional>

namespace kctest {

// Spins the event loop until pred() holds or the time-out passes.
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 5000)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

} // namespace kctest
