// The chat window's message sound: a small interface so that tests put a
// silent recorder in place of the player, and the default player, which hands
// the sound file to the desktop's sound player program without waiting.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class IChatSound
{
public:
    virtual ~IChatSound() = default;
    // Starts playing the file and returns at once; a missing file or player
    // plays nothing.
    virtual void PlayFile(const QString &path) = 0;
    // Stops what this sound started and is still playing (a ring on answer).
    virtual void Stop() {}
};

// The sound in force: the default player unless one was set.
IChatSound *GetChatSound();
// Sets the sound (not owned); null goes back to the default player.
void SetChatSound(IChatSound *sound);

// Plays through the first sound player program found on the path, one sound
// at a time: a new sound ends the one still playing, and the same sound asked
// for again moments after it started is not started again, so that a burst of
// messages costs one player. The players are started, ended and reaped by a
// thread of their own: the caller never waits for a process. A player that
// does not end by itself (a sound device that never answers) is ended after a
// limit.
class CPlayerSound : public IChatSound
{
public:
    // Longest a message, alarm or ring sound may play.
    static constexpr int kPlayLimitMs = 15000;
    // The same file asked for within this time of its start is heard already.
    static constexpr int kQuietGapMs = 1000;

    explicit CPlayerSound(int limitMs = kPlayLimitMs, int gapMs = kQuietGapMs);
    ~CPlayerSound() override;
    CPlayerSound(const CPlayerSound &) = delete;
    CPlayerSound &operator=(const CPlayerSound &) = delete;

    void PlayFile(const QString &path) override;
    void Stop() override;
    // Players started and not yet ended and reaped.
    int RunningCount() const { return m_nRunning; }
    // Players started so far.
    int StartedCount() const { return m_nStarted; }

private:
    struct CCommand
    {
        bool play = false; // else stop
        QString path;
    };
    void Post(CCommand command);
    void Run();

    const int m_nLimitMs;
    const int m_nGapMs;
    // The caller's side: the last sound asked for and when.
    QString m_strLastPath;
    QElapsedTimer m_lastStart;
    // The player thread's side.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CCommand> m_commands;
    bool m_bQuit = false;
    std::thread m_worker;
    std::atomic<int> m_nRunning{0};
    std::atomic<int> m_nStarted{0};
};
