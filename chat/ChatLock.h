// A manual-reset event: unset when made, set once, then stays set. The chat
// window sets it when its first history page has been written; workers that
// must not write before that page wait on it from their own threads.
#pragma once

#include <condition_variable>
#include <mutex>

class Lock
{
public:
    Lock() = default;
    virtual ~Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void Set()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_bSet = true;
        }
        m_cond.notify_all();
    }
    bool IsSet() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_bSet;
    }
    // True once set; false when the time ran out first.
    bool Wait(int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_bSet; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_bSet = false;
};
