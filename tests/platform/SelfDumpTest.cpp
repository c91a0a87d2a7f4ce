// The crash-dump writer: a child process that crashes leaves a dump and a log
// section (or nothing while the folder is missing), and the folder is trimmed
// to its size limit over the current prefix's dumps only.
#include "platform/SelfDump.h"
#include "platform/EndingCleanup.h"
#include "platform/SharedMemory.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::CSelfDump;
using platform::CSharedMemory;

namespace {

constexpr int kChildLimitMs = kctest::kHangMs; // the crashing child to end, its dump written
constexpr quint32 kStartUpLimit = 5242880;

// A real fault at address 0; the sanitizers are told to let it through, so
// that the writer's handler is what sees it in their builds too.
int *volatile g_pAddressZero = nullptr; // read at run time: the compiler cannot drop the store

__attribute__((noinline, no_sanitize("address", "undefined"))) void TouchAddressZero()
{
    *g_pAddressZero = 1;
}

// Recurses until the thread's stack is gone (the flag only hides that from the compiler).
volatile bool g_bGoDeeper = true;

__attribute__((noinline)) int Deeper(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    return g_bGoDeeper ? Deeper(depth + 1) + frame[0] : 0;
}

// Forks a child that installs the writer over folder and then crashes (by
// default: touches address 0); the signal that ended it, or 0.
int CrashChild(const QString &prefix, const QString &folder, pid_t &pid, void (*crash)() = TouchAddressZero)
{
    pid = ::fork();
    if (pid == 0) {
        CSelfDump::Install(prefix, kStartUpLimit, folder);
        crash();
        ::_exit(0);
    }
    int status = 0;
    for (int waited = 0; waited < kChildLimitMs; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return 0;
}

TEST(SelfDump, CrashLeavesADumpAndALogSection)
{
    QTemporaryDir dir;
    pid_t pid = 0;
    ASSERT_EQ(CrashChild(QStringLiteral("3.0.1.94"), dir.path(), pid), SIGSEGV);

    const QStringList dumps = QDir(dir.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3\\.0\\.1\\.94_\\d{14}\\.dmp$")).match(dumps[0]).hasMatch())
        << dumps[0].toStdString();
    QFile dump(QDir(dir.path()).filePath(dumps[0]));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    EXPECT_TRUE(text.contains("Signal: 11 (SIGSEGV)\n")) << text.constData();
    EXPECT_TRUE(text.contains("Fault address: 0x0000000000000000\n"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("Build id: [0-9a-f]{16,}\n")).match(QString::fromUtf8(text)).hasMatch());
    EXPECT_GT(text.mid(text.indexOf("Backtrace:\n")).count('\n'), 2);

    QFile log(QDir(dir.path()).filePath(QLatin1String(CSelfDump::kLogFileName)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString section = QString::fromUtf8(log.readAll());
    const QString stamp = dumps[0].mid(9, 8) + u'_' + dumps[0].mid(17, 6);
    const QRegularExpression form(QStringLiteral("^\\[%1\\d{3}\\]\nPrefix=3\\.0\\.1\\.94\nDumpPath=%2\nProcessId=%3\n"
                                                 "CrashModulePath=/.+\nSuccessWriteDump=yes\n$")
                                      .arg(stamp, QRegularExpression::escape(dump.fileName()), QString::number(pid)));
    EXPECT_TRUE(form.match(section).hasMatch()) << section.toStdString();
}

TEST(SelfDump, AStackOverflowOnAWorkerThreadLeavesADump)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own thread stacks and overflow reports";
#endif
    QTemporaryDir dir;
    pid_t pid = 0;
    const int signal = CrashChild(QStringLiteral("1.0"), dir.path(), pid, [] {
        std::thread worker([] { Deeper(0); });
        worker.join();
    });
    EXPECT_EQ(signal, SIGSEGV);
    const QStringList dumps = QDir(dir.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    QFile dump(QDir(dir.path()).filePath(dumps[0]));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_TRUE(dump.readAll().contains("Signal: 11 (SIGSEGV)\n"));
}

// What a signal that ends the program removes, a crash removes too: the
// shared memory blocks and the files (the local socket) the process made.
TEST(SelfDump, ACrashRemovesTheSharedMemoryBlocksAndFilesTheProcessMade)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("KCSELFDUMPTEST%1").arg(::getpid());
    const QByteArray path = "/dev/shm" + CSharedMemory::PosixName(name);
    static QString s_name;      // what the child creates (a captureless crash cannot carry it)
    static QByteArray s_socket; // the file the child leaves to the ending handlers
    s_name = name;
    s_socket = QFile::encodeName(dir.filePath(QStringLiteral("KestrunChat_App.1.1")));
    QFile socket(QFile::decodeName(s_socket));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    pid_t pid = 0;
    ASSERT_EQ(CrashChild(QStringLiteral("1.0"), dir.path(), pid,
                         [] {
                             static platform::CSharedMemory block;
                             if (!block.Create(s_name, 64))
                                 ::_exit(3);
                             platform::RemoveOnEndingSignal(s_socket);
                             TouchAddressZero();
                         }),
              SIGSEGV);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(path))) << path.constData();
    EXPECT_FALSE(QFile::exists(QFile::decodeName(s_socket)));
    CSharedMemory::Remove(name);
}

TEST(SelfDump, MissingFolderWritesNothing)
{
    QTemporaryDir dir;
    pid_t pid = 0;
    ASSERT_EQ(CrashChild(QStringLiteral("p"), dir.filePath(QStringLiteral("dump")), pid), SIGSEGV);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

void MakeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

TEST(SelfDump, TrimsTheOldestDumpsOfItsPrefixToTheLimit)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const char *const own[] = {"9.9_20260102000000.dmp", "9.9_20260101000000.dmp", "9.9_20260103000000.dmp"};
    for (const char *name : own)
        MakeFile(folder.filePath(QLatin1String(name)), 2000000);
    // Another version's dumps and files of other forms neither count nor go.
    for (const char *name : {"9.8_20200101000000.dmp", ".9.9_20190101000000.dmp", "9.9_20190101000000.txt"})
        MakeFile(folder.filePath(QLatin1String(name)), 3000000);

    ASSERT_TRUE(CSelfDump::Install(QStringLiteral("9.9"), kStartUpLimit, dir.path()));
    EXPECT_EQ(CSelfDump::GetSizeLimit(), kStartUpLimit);
    // The first limit's value keeps the one in force.
    ASSERT_TRUE(CSelfDump::Install(QStringLiteral("9.9"), CSelfDump::kDefaultSizeLimit, dir.path() + u'/'));
    EXPECT_EQ(CSelfDump::GetSizeLimit(), kStartUpLimit);
    EXPECT_EQ(CSelfDump::GetFolder(), dir.path());

    EXPECT_EQ(CSelfDump::TrimFolder(), 1); // 6,000,000 bytes: the oldest goes, 4,000,000 stay
    EXPECT_FALSE(folder.exists(QLatin1String(own[1])));
    EXPECT_TRUE(folder.exists(QLatin1String(own[0])));
    EXPECT_TRUE(folder.exists(QLatin1String(own[2])));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 5);

    ASSERT_TRUE(CSelfDump::Install(QStringLiteral("9.9"), 1000, dir.path()));
    EXPECT_EQ(CSelfDump::TrimFolder(), 2);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The handlers stay installed for this process: send later crashes nowhere.
    CSelfDump::Install(QStringLiteral("9.9"), kStartUpLimit, dir.filePath(QStringLiteral("gone")));
}

TEST(SelfDump, DefaultsNameTheProgramAndItsTempFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(CSelfDump::Install());
    EXPECT_EQ(CSelfDump::GetPrefix(), QStringLiteral("UnKnown")); // the test program's name has no "."
    EXPECT_TRUE(CSelfDump::GetFolder().endsWith(QStringLiteral("/Temp")));
    CSelfDump::Install(QStringLiteral("9.9"), kStartUpLimit, dir.filePath(QStringLiteral("gone")));
}

} // namespace
