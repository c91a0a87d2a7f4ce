/*
 * Plays sound files by running an external player program from a worker thread. PlayFile() and
 * Stop() only push commands into a queue under the mutex; Run() takes the whole queue at once,
 * ends the current player and starts the next, and it alone handles child processes. The first
 * command starts the thread, and the destructor stops and joins it. PlayFile() and Stop() share
 * the repeat check's fields without a lock, so they belong on one thread.
 */
#include "platform/ChatSound.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// Players tried in this order: PulseAudio/PipeWire, then plain ALSA.
constexpr const char *kPlayers[] = {"paplay", "pw-play", "aplay"};
// How often the player thread looks whether a running player ended.
constexpr std::chrono::milliseconds kReapPoll(50);
constexpr char kNullDevice[] = "/dev/null";

IChatSound *g_pSound = nullptr;

// Starts the first player found with the file as its one argument (never
// through a shell), its output thrown away; -1 when none could start.
pid_t StartPlayer(const QString &path)
{
    // Only a missing program moves the search on to the next name; one that is found but cannot be
    // started ends it with -1.
    for (const char *name : kPlayers) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(name));
        if (program.isEmpty())
            continue;
        const QByteArray programBytes = program.toLocal8Bit();
        const QByteArray pathBytes = path.toLocal8Bit();
        char *argv[] = {const_cast<char *>(programBytes.constData()), const_cast<char *>(pathBytes.constData()),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNullDevice, O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kNullDevice, O_WRONLY, 0);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, programBytes.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return error == 0 ? pid : -1;
    }
    return -1;
}

} // namespace

IChatSound *GetChatSound()
{
    static CPlayerSound player;
    return g_pSound ? g_pSound : &player;
}

void SetChatSound(IChatSound *sound)
{
    g_pSound = sound;
}

CPlayerSound::CPlayerSound(int limitMs, int gapMs) : m_nLimitMs(limitMs), m_nGapMs(gapMs)
{}

// Run() looks at the quit flag before the commands, so sounds still queued are dropped and a
// running player is killed and reaped before the join returns.
CPlayerSound::~CPlayerSound()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

void CPlayerSound::PlayFile(const QString &path)
{
    if (path.isEmpty())
        return;
    // A refused repeat does not move the start time. With a gap of 1000 ms, requests for one file
    // at 0, 600 and 1100 ms play at 0 and 1100. A gap of 0 turns the check off.
    if (m_nGapMs > 0 && path == m_strLastPath && m_lastStart.isValid() && m_lastStart.elapsed() < m_nGapMs)
        return;
    m_strLastPath = path;
    m_lastStart.start();
    Post({true, path});
}

void CPlayerSound::Stop()
{
    // Lets the same file be played again right after a stop, without waiting for the gap to pass.
    m_lastStart.invalidate();
    Post({false, QString()});
}

void CPlayerSound::Post(CCommand command)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_commands.push_back(std::move(command));
        if (!m_worker.joinable())
            m_worker = std::thread([this] { Run(); });
    }
    m_wake.notify_one();
}

void CPlayerSound::Run()
{
    pid_t child = -1;
    auto deadline = std::chrono::steady_clock::now();
    // The wait blocks until the child is gone, which SIGKILL keeps short; it is retried on EINTR
    // so that no zombie is left.
    const auto end = [&](bool kill) {
        if (child <= 0)
            return;
        if (kill)
            ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        child = -1;
        --m_nRunning;
    };
    for (;;) {
        std::deque<CCommand> commands;
        bool quit = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto due = [this] { return m_bQuit || !m_commands.empty(); };
            // A running player has to be polled for its end and its deadline; with none, the
            // thread sleeps until a command or quit arrives.
            if (child > 0)
                m_wake.wait_for(lock, kReapPoll, due);
            else
                m_wake.wait(lock, due);
            commands.swap(m_commands);
            quit = m_bQuit;
        }
        // Ended by itself (or reaped already elsewhere): gone either way.
        const pid_t ended = child > 0 ? ::waitpid(child, nullptr, WNOHANG) : 0;
        if (child > 0 && (ended == child || (ended < 0 && errno == ECHILD))) {
            child = -1;
            --m_nRunning;
        }
        if (quit) {
            end(true);
            return;
        }
        // Of the sounds asked for meanwhile only the newest is heard.
        for (size_t i = 0; i < commands.size(); ++i) {
            const CCommand &command = commands[i];
            // For play A, stop, play B, A is skipped, the stop ends the old sound and B starts. A
            // play whose file is missing is skipped before end(), so the sound still running goes
            // on.
            const bool later = std::any_of(commands.begin() + qsizetype(i) + 1, commands.end(),
                                           [](const CCommand &next) { return next.play; });
            if (command.play && (later || !QFileInfo(command.path).isFile()))
                continue;
            end(true);
            if (!command.play)
                continue;
            child = StartPlayer(command.path);
            if (child > 0) {
                ++m_nRunning;
                ++m_nStarted;
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nLimitMs);
            }
        }
        if (child > 0 && std::chrono::steady_clock::now() >= deadline)
            end(true);
    }
}
