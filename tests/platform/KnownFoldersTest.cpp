// Known folders follow KESTRUN_HOME and are private where they must be.
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

using namespace platform;

namespace {

// Sets KESTRUN_HOME for one test and puts the old value back afterwards.
class CHomeOverride
{
public:
    explicit CHomeOverride(const QString &home) : m_old(qgetenv(kKestrunHomeVariable))
    {
        qputenv(kKestrunHomeVariable, home.toLocal8Bit());
    }
    ~CHomeOverride() { qputenv(kKestrunHomeVariable, m_old); }

private:
    QByteArray m_old;
};

struct Folder
{
    const char *name;
    std::function<QString()> get;
    bool isPrivate;
};

const Folder kFolders[] = {
    {"documents", GetDocumentsFolder, false},
    {"config", GetConfigFolder, true},
    {"runtime", GetRuntimeFolder, true},
    {"cache", GetCacheFolder, true},
};

TEST(KnownFolders, AllPerUserFoldersLieUnderKestrunHomeAndAreDistinct)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CHomeOverride override(home.path());
    QSet<QString> seen;
    for (const Folder &folder : kFolders) {
        SCOPED_TRACE(folder.name);
        const QString path = folder.get();
        // The slash keeps a sibling with the same beginning from passing: for a home of /tmp/ab,
        // the path /tmp/abc/config is refused.
        EXPECT_TRUE(path.startsWith(QDir(home.path()).absolutePath() + QLatin1Char('/'))) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isDir());
        seen.insert(path);
        struct stat info
        {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
        if (folder.isPrivate) {
            // The mask drops the file type bits: a directory with mode 040700 gives 0700, full
            // access for the owner and none for group or others.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    // A set keeps equal paths once, so two getters sharing a folder would leave 3 entries against
    // the 4 in the table.
    EXPECT_EQ(seen.size(), static_cast<int>(std::size(kFolders)));
}

TEST(KnownFolders, ChangingKestrunHomeMovesEveryPerUserFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    for (const Folder &folder : kFolders) {
        SCOPED_TRACE(folder.name);
        QString before;
        {
            // The inner block ends this override before the next one starts, so the second saves
            // the value from outside the test and not the first home.
            CHomeOverride override(first.path());
            before = folder.get();
        }
        CHomeOverride override(second.path());
        const QString after = folder.get();
        EXPECT_NE(before, after);
        // The part of the path below the home must be the same under both homes.
        EXPECT_EQ(QDir(first.path()).relativeFilePath(before), QDir(second.path()).relativeFilePath(after));
    }
}

TEST(KnownFolders, ProgramFolderHoldsTheRunningProgram)
{
    const QString folder = GetProgramFolder();
    // The folder is expected as an absolute path without a trailing slash, the form absolutePath()
    // gives.
    EXPECT_TRUE(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() == folder);
    // KESTRUN_HOME moves the user's folders, never the program's resources.
    QTemporaryDir home;
    CHomeOverride override(home.path());
    EXPECT_EQ(GetProgramFolder(), folder);
}

} // namespace
