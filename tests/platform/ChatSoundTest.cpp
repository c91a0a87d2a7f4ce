// The sound player: a player program that never ends (a sound device that
// does not answer) is ended after the limit, and sounds do not pile up: one
// player at a time.
#include "platform/ChatSound.h"

#include "common/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kShortLimitMs = 400; // the test's limit in place of the real one
constexpr int kSoundCount = 4;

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

TEST_F(ChatSoundTest, OnePlayerAtATimeEachEndedAfterTheLimit)
{
    CPlayerSound player(kShortLimitMs);
    for (int i = 0; i < kSoundCount; ++i) {
        player.PlayFile(m_sound);
        ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == i + 1; })) << i;
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 1; }));
    EXPECT_EQ(player.RunningCount(), 1);
    // The last one too, once its time is up.
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 0; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return player.RunningCount() == 0; }));
}

TEST_F(ChatSoundTest, TheProgramsPlayerHasALimit)
{
    // The default player of the program (every chat, memo and ring sound).
    CPlayerSound player;
    EXPECT_GT(CPlayerSound::kPlayLimitMs, 0);
    player.PlayFile(m_sound);
    ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == 1; }));
    player.PlayFile(m_sound);
    ASSERT_TRUE(kctest::WaitFor([&] { return Pids().size() == 2; }));
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 1; }));
    player.Stop();
    EXPECT_TRUE(kctest::WaitFor([&] { return Alive() == 0; }));
}

} // namespace
