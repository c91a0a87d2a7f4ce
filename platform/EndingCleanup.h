// Files that must not outlive the program when a signal ends it (the local
// socket other instances look for): remembered here, removed by the ending
// signals' handler.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstring>

namespace platform {

// Names (paths, shared memory names) kept in fixed storage, so that a signal
// handler can walk them without allocating. Each slot is claimed before it
// is written or read, so a signal arriving while one is filled never sees
// half a name.
template <int Count, int Capacity>
class CSignalSafeNames
{
public:
    // FALSE when the name is empty, too long or every slot is taken.
    bool Add(const QByteArray &name)
    {
        if (name.isEmpty() || name.size() >= Capacity)
            return false;
        for (Slot &slot : m_slots) {
            int expected = kSlotFree;
            if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
                continue;
            std::memcpy(slot.name, name.constData(), size_t(name.size()) + 1);
            slot.state.store(kSlotReady);
            return true;
        }
        return false;
    }
    // Frees the slots that hold the name.
    void Forget(const QByteArray &name)
    {
        for (Slot &slot : m_slots) {
            int expected = kSlotReady;
            if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
                continue;
            const bool same = name == slot.name;
            if (same)
                slot.name[0] = '\0';
            slot.state.store(same ? kSlotFree : kSlotReady);
        }
    }
    // Hands every kept name to fn and frees its slot; safe in a signal
    // handler when fn is.
    template <class Fn>
    void TakeEach(Fn fn)
    {
        for (Slot &slot : m_slots) {
            int expected = kSlotReady;
            if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
                continue;
            fn(static_cast<const char *>(slot.name));
            slot.name[0] = '\0';
            slot.state.store(kSlotFree);
        }
    }

private:
    enum SlotState : int { kSlotFree, kSlotFilling, kSlotReady };
    struct Slot
    {
        std::atomic<int> state{kSlotFree};
        char name[Capacity] = {};
    };
    Slot m_slots[Count];
};

// Remembers a path to remove when SIGTERM or SIGINT ends the program. A few
// paths are kept; one more than that is not remembered.
void RemoveOnEndingSignal(const QByteArray &path);
// Forgets a path its owner removes itself.
void ForgetOnEndingSignal(const QByteArray &path);
// Removes every remembered path; safe to call from a signal handler (the
// crash handler calls it too).
void RemoveEndingSignalPaths();

} // namespace platform
