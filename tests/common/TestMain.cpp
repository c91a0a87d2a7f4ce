// Shared main for every test binary: offscreen by default, the application
// object the binary asks for, a private KESTRUN_HOME, then GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(KC_TEST_APP_widgets)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(KC_TEST_APP_gui)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
using TestApplication = QCoreApplication;
#endif

namespace {

// The memory file system the tests' files go to, where the machine has one
// with room to spare (a container's is often a few megabytes).
constexpr char kMemoryFolder[] = "/dev/shm";
constexpr unsigned long long kMemoryFolderRoom = 2ULL << 30;
constexpr char kTestFolderPattern[] = "/kctest-XXXXXX";

std::string g_testFolder;

// Registered before anything else is, so it runs after every other exit
// handler: the file log writes what is still pending at exit, into this home.
void RemoveTestFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_testFolder, ignored);
}

bool HasRoom(const char *folder)
{
    struct statvfs info
    {};
    return ::access(folder, W_OK) == 0 && ::statvfs(folder, &info) == 0
           && static_cast<unsigned long long>(info.f_bavail) * info.f_frsize >= kMemoryFolderRoom;
}

// The test's files (its home, the folders it makes, the peer's data) on a
// memory file system: on a disk that parallel builds keep busy, each synced
// write of the client's settings waits for theirs, and a test that watches
// the user-interface thread would take the disk's queue for the client's
// stall. The whole folder goes at exit. Where TMPDIR is set, it is kept.
void UseMemoryTempFolder()
{
    if (std::getenv("TMPDIR") || !HasRoom(kMemoryFolder))
        return;
    std::string pattern = std::string(kMemoryFolder) + kTestFolderPattern;
    if (!::mkdtemp(pattern.data()))
        return;
    g_testFolder = pattern;
    ::setenv("TMPDIR", g_testFolder.c_str(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UseMemoryTempFolder();
    // Every test process gets its own home: no test touches the real one,
    // and parallel tests never share a lock file or a settings file.
    QTemporaryDir home;
    home.setAutoRemove(false);
    if (g_testFolder.empty())
        g_testFolder = home.path().toStdString();
    std::atexit(RemoveTestFolder);
    if (!std::getenv("KC_TEST_KEEP_HOME"))
        ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
