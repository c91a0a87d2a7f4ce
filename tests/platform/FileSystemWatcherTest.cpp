// The directory watcher on a real temporary folder: what each change of the
// file system is reported as, in folders made after the start too, and how a
// closed watcher behaves.
#include "platform/FileSystemWatcher.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using COM_CONTROL::cFileSystemWatcher;
using COM_CONTROL::FILESYSTEMEVENT;

namespace {

constexpr int kWaitLimitMs = kctest::kHangMs; // a change to show (a hang bound)
constexpr int kStepMs = 50;                   // one wait of the loop

// The events seen, as "kind:name[>new name]".
struct CSeen
{
    QStringList events;
    QStringList fullPaths;
};

void Note(FILESYSTEMEVENT *event)
{
    auto *seen = static_cast<CSeen *>(event->pUser);
    QString line = QString::number(event->nKind) + u':' + event->strName;
    if (event->nKind == FILESYSTEMEVENT::kRename)
        line += u'>' + event->strNewName;
    seen->events.append(line);
    seen->fullPaths.append(event->GetFullPath());
}

class FileSystemWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
    }

    void Watch(cFileSystemWatcher &watcher)
    {
        watcher.m_pfnCreated = &Note;
        watcher.m_pfnChanged = &Note;
        watcher.m_pfnDeleted = &Note;
        watcher.m_pfnRename = &Note;
        watcher.m_pUser = &m_seen;
    }

    // Reads changes until the event has been seen (bounded).
    bool WaitFor(cFileSystemWatcher &watcher, const QString &event)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_seen.events.contains(event) && timer.elapsed() < kWaitLimitMs)
            watcher.WaitForChanges(kStepMs);
        return m_seen.events.contains(event);
    }

    static bool Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_dir;
    QString m_root;
    CSeen m_seen;
};

} // namespace

TEST_F(FileSystemWatcherTest, ReportsEachKindOfChangeBelowTheDirectory)
{
    QDir(m_root).mkdir(QStringLiteral("old"));
    cFileSystemWatcher watcher(m_root);
    ASSERT_TRUE(watcher.IsOpen());
    EXPECT_EQ(watcher.m_strDirectory, m_root + u'/');
    Watch(watcher);

    struct Step
    {
        const char *what;
        std::function<bool()> act;
        const char *events; // expected, separated by blanks
    };
    const QString root = m_root;
    const Step steps[] = {
        {"file made", [&] { return Write(root + "/a.txt", "one"); }, "0:a.txt"},
        {"file written", [&] { return Write(root + "/a.txt", "two"); }, "1:a.txt"},
        {"renamed in its folder", [&] { return QFile::rename(root + "/a.txt", root + "/b.txt"); }, "3:a.txt>b.txt"},
        {"folder made", [&] { return QDir(root).mkdir("sub"); }, "0:sub"},
        // The folder made after the start is watched at once.
        {"file in the new folder", [&] { return Write(root + "/sub/c.txt", "x"); }, "0:sub/c.txt"},
        // A move between folders is a deletion where it left and a creation where it arrived.
        {"moved to another folder", [&] { return QFile::rename(root + "/b.txt", root + "/sub/b.txt"); },
         "2:b.txt 0:sub/b.txt"},
        {"file in an old folder", [&] { return Write(root + "/old/d.txt", "x"); }, "0:old/d.txt"},
        {"file removed", [&] { return QFile::remove(root + "/sub/c.txt"); }, "2:sub/c.txt"},
        // A renamed folder's watches follow its new name.
        {"folder renamed", [&] { return QDir(root).rename("sub", "sub2"); }, "3:sub>sub2"},
        {"file in the renamed folder", [&] { return Write(root + "/sub2/e.txt", "x"); }, "0:sub2/e.txt"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        m_seen.events.clear();
        ASSERT_TRUE(step.act());
        for (const QString &event : QString::fromLatin1(step.events).split(u' '))
            EXPECT_TRUE(WaitFor(watcher, event))
                << event.toStdString() << ": " << m_seen.events.join(u' ').toStdString();
    }
    EXPECT_TRUE(m_seen.fullPaths.contains(m_root + QStringLiteral("/sub2/e.txt")));
}

TEST_F(FileSystemWatcherTest, DepthBoundsTheFoldersWatched)
{
    QDir(m_root).mkpath(QStringLiteral("one/two"));
    cFileSystemWatcher watcher(m_root, 1);
    ASSERT_TRUE(watcher.IsOpen());
    EXPECT_EQ(watcher.WatchCount(), 2); // the directory and "one", not "one/two"
    Watch(watcher);
    ASSERT_TRUE(Write(m_root + QStringLiteral("/one/two/deep.txt"), "x"));
    ASSERT_TRUE(Write(m_root + QStringLiteral("/one/near.txt"), "x"));
    EXPECT_TRUE(WaitFor(watcher, QStringLiteral("0:one/near.txt")));
    EXPECT_FALSE(m_seen.events.contains(QStringLiteral("0:one/two/deep.txt")));
}

TEST_F(FileSystemWatcherTest, AClosedWatcherReportsNothing)
{
    cFileSystemWatcher missing(m_root + QStringLiteral("/not-there"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.m_strDirectory.isEmpty());
    EXPECT_EQ(missing.GetHandle(), -1);
    EXPECT_FALSE(missing.Rearm());
    EXPECT_FALSE(missing.WaitForChanges(0));

    cFileSystemWatcher watcher(m_root);
    Watch(watcher);
    watcher.Close();
    EXPECT_FALSE(watcher.Rearm());
    ASSERT_TRUE(Write(m_root + QStringLiteral("/late.txt"), "x"));
    EXPECT_FALSE(watcher.WaitForChanges(kStepMs));
    EXPECT_TRUE(m_seen.events.isEmpty());

    // Opened again on the folder, it reports again.
    ASSERT_TRUE(watcher.Open(m_root));
    ASSERT_TRUE(Write(m_root + QStringLiteral("/again.txt"), "x"));
    EXPECT_TRUE(WaitFor(watcher, QStringLiteral("0:again.txt")));
}

TEST(FileSystemEventTest, FullPathJoinsDirectoryAndName)
{
    FILESYSTEMEVENT event;
    event.strName = QStringLiteral("a/b");
    event.strDirectory = QStringLiteral("/tmp/x/");
    EXPECT_EQ(event.GetFullPath(), QStringLiteral("/tmp/x/a/b"));
    event.strDirectory = QStringLiteral("/tmp/x");
    EXPECT_EQ(event.GetFullPath(), QStringLiteral("/tmp/x/a/b"));
}
