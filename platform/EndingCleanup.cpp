#include "platform/EndingCleanup.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxPaths = 4; // a program holds one or two such files

// Each slot is claimed before it is written, so a signal arriving while one is
// filled never reads half a path.
enum SlotState : int { kSlotFree, kSlotFilling, kSlotReady };
struct PathSlot
{
    std::atomic<int> state{kSlotFree};
    char path[PATH_MAX];
};
PathSlot g_paths[kMaxPaths];

} // namespace

void RemoveOnEndingSignal(const QByteArray &path)
{
    if (path.isEmpty() || path.size() >= PATH_MAX)
        return;
    for (PathSlot &slot : g_paths) {
        int expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        std::memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
        slot.state.store(kSlotReady);
        return;
    }
}

void ForgetOnEndingSignal(const QByteArray &path)
{
    for (PathSlot &slot : g_paths) {
        int expected = kSlotReady;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        const bool same = path == slot.path;
        slot.state.store(same ? kSlotFree : kSlotReady);
    }
}

void RemoveEndingSignalPaths()
{
    for (PathSlot &slot : g_paths) {
        int expected = kSlotReady;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        ::unlink(slot.path);
        slot.state.store(kSlotFree);
    }
}

} // namespace platform
