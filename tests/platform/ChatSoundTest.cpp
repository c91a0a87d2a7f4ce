// The sound player: a player program that never ends (a sound device that
// does not answer) is ended after the limit, and sounds do not pile up: one
// player at a time, ended players reaped, and a burst of the same sound
// starts one player only. The fake player notes its process id when its
// program gets going, which on a busy machine may be well after its start:
// only a player whose limit lies beyond the test is sure to note it.
#include "platform/ChatSound.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int kShortLimitMs = 400;            // the test's limit in place of the real one
constexpr int kLongLimitMs = kctest::kHangMs; // a limit no player reaches within the test
constexpr int kSoundCount = 4;
constexpr int kNoGap = 0;         // every sound starts a player
constexpr int kBurst = 200;       // sounds asked for at once, as a burst of messages does
constexpr int kLongGapMs = 60000; // no second start within the test

class ChatSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The first player the program looks for, found first on the path:
        // it notes its process id and waits for ever.
        const QString player = m_dir.filePath(QStringLiteral("paplay"));
        QFile script(player);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/pids\"\nexec sleep 600\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_sound = m_dir.filePath(QStringLiteral("message.wav"));
        QFile wav(m_sound);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_oldPath);
    }
    void TearDown() override
    {
        qputenv("PATH", m_oldPath);
        for (const qint64 pid : Pids())
            ::kill(pid_t(pid), SIGKILL);
    }

    QList<qint64> Pids() const
    {
        QFile file(m_dir.filePath(QStringLiteral("pids")));
        QList<qint64> pids;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    pids.append(line.trimmed().toLongLong());
            }
        }
        return pids;
    }
    // Players ended and reaped: no process left, not even a zombie.
    bool AllReaped() const
    {
        const QList<qint64> pids = Pids();
        return std::none_of(pids.begin(), pids.end(),
                            [](qint64 pid) { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); });
    }
    // No process of this test is left, not even a zombie, whether its player
    // noted its id or was ended before it could.
    static bool NoChildLeft()
    {
        const QByteArray self = QByteArray::number(qint64(::getpid()));
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state parent ...": the name may hold blanks.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == self)
                return false;
        }
        return true;
    }
    // Players still running: a process that exists and is not a zombie.
    int Alive() const
    {
        int n = 0;
        for (const qint64 pid : Pids()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            n += close > 0 && text.mid(close + 2, 1) != "Z" ? 1 : 0;
        }
        return n;
    }

    QTemporaryDir m_dir;
    QString m_sound;
    QByteArray m_oldPath;
};

TEST_F(ChatSoundTest, OnePlayerAtATimeNoneLeftBehind)
{
    CPlayerSound player(kLongLimitMs, kNoGap);
    for (int i = 0; i < kSoundCount; ++i) {
        player.PlayFile(m_sound);
        ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == i + 1; })) << i;
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 1; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return player.RunningCount() == 1; }));
    // A stop ends the last one; none is left behind as a zombie.
    player.Stop();
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 0; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return player.RunningCount() == 0; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return AllReaped(); }));
}

TEST_F(ChatSoundTest, APlayerThatNeverEndsIsEndedAfterTheLimit)
{
    CPlayerSound player(kShortLimitMs, kNoGap);
    player.PlayFile(m_sound);
    ASSERT_TRUE(kctest::WaitFor([&] { return player.StartedCount() == 1; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return player.RunningCount() == 0; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return NoChildLeft(); }));
}

TEST_F(ChatSoundTest, ABurstOfTheSameSoundStartsOnePlayer)
{
    CPlayerSound player(kLongLimitMs, kLongGapMs);
    for (int i = 0; i < kBurst; ++i)
        player.PlayFile(m_sound);
    ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == 1; }));
    // A stop ends it; a sound after a stop is heard again at once.
    player.Stop();
    EXPECT_TRUE(kctest::WaitFor([&] { return player.RunningCount() == 0 && AllReaped(); }));
    EXPECT_EQ(player.StartedCount(), 1);
    player.PlayFile(m_sound);
    EXPECT_TRUE(kctest::WaitFor([&] { return Pids().size() == 2; }));
    // Counted once its start returned, which may be after the player noted itself.
    EXPECT_TRUE(kctest::WaitFor([&] { return player.StartedCount() == 2; }));
}

TEST_F(ChatSoundTest, TheProgramsPlayerHasALimit)
{
    // The default player of the program (every chat, memo and ring sound).
    CPlayerSound player;
    EXPECT_GT(CPlayerSound::kPlayLimitMs, 0);
    player.PlayFile(m_sound);
    ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == 1; }));
    // Another file (a ring after a message) ends the first and plays.
    const QString ring = m_dir.filePath(QStringLiteral("ring.wav"));
    QFile(ring).open(QIODevice::WriteOnly);
    player.PlayFile(ring);
    ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == 2; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 1; }));
    player.Stop();
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 0; }));
}

} // namespace
