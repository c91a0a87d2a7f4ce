// The chat window's message sound: a small interface so that tests put a
// silent recorder in place of the player, and the default player, which hands
// the sound file to the desktop's sound player program without waiting.
#pragma once

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>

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
// at a time: a new sound ends the one still playing. A player that does not
// end by itself (a sound device that never answers) is ended after a limit.
class CPlayerSound : public IChatSound
{
public:
    // Longest a message, alarm or ring sound may play.
    static constexpr int kPlayLimitMs = 15000;

    explicit CPlayerSound(int limitMs = kPlayLimitMs) : m_nLimitMs(limitMs) {}
    ~CPlayerSound() override;
    void PlayFile(const QString &path) override;
    void Stop() override;
    // Players started and not yet ended.
    int RunningCount() const;

private:
    int m_nLimitMs;
    QList<QPointer<QProcess>> m_arrPlaying;
};
