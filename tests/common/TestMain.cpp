// Shared main for every test binary: offscreen by default, the application
// object the binary asks for, a private KESTRUN_HOME, then GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>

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

std::string g_testHome;

// Registered before anything else is, so it runs after every other exit
// handler: the file log writes what is still pending at exit, into this home.
void RemoveTestHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_testHome, ignored);
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Every test process gets its own home: no test touches the real one,
    // and parallel tests never share a lock file or a settings file.
    QTemporaryDir home;
    home.setAutoRemove(false);
    g_testHome = home.path().toStdString();
    std::atexit(RemoveTestHome);
    if (!std::getenv("KC_TEST_KEEP_HOME"))
        ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
