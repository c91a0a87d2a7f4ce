// A named pipe that tells whether anything opened it for reading. A reader is
// let go at once (the watch opens the writing end and closes it again, so the
// reader sees the end of the file): a program that wrongly reads the pipe
// stalls for a moment instead of for ever, and the test sees that it did.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kctest {

// How often the watch looks; a reader waits at most about this long.
inline constexpr std::chrono::milliseconds kFifoPoll{1};

class CFifoWatch
{
public:
    explicit CFifoWatch(const QString &path) : m_path(path.toLocal8Bit())
    {
        m_bMade = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] { Run(); });
    }
    ~CFifoWatch()
    {
        m_bStop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    CFifoWatch(const CFifoWatch &) = delete;
    CFifoWatch &operator=(const CFifoWatch &) = delete;

    bool IsMade() const { return m_bMade; }
    bool WasOpened() const { return m_bOpened.load(); }

private:
    void Run()
    {
        while (!m_bStop) {
            // Opening the writing end without waiting succeeds only while a reader has it open.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_bOpened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(kFifoPoll);
        }
    }

    QByteArray m_path;
    bool m_bMade = false;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace kctest
