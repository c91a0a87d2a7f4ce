// The softphone module: found in the program's own folder, loaded on a worker
// while a phone made before the load keeps what it is asked, and a missing or
// broken module that ends in "not available" rather than a crash.
#ifdef KC_HAVE_LINPHONE

#include "platform/SoftPhoneModule.h"
#include "platform/Message.h"

#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>

using namespace platform;

namespace {

// A load of the module from the loopback build (a hang bound).
constexpr int kLoadMs = kctest::kHangMs;
// A phone's thread releasing its core and ending (a hang bound).
constexpr int kPhoneEndMs = kctest::kHangMs;

class CSoftPhoneModuleReportWindow : public QObject, public MessageTarget
{
public:
    CSoftPhoneModuleReportWindow() : MessageTarget(this) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        reports.append({msg, int(wParam), int(lParam)});
        return 0;
    }
    struct Report
    {
        UINT msg;
        int wParam;
        int lParam;
        bool operator==(const Report &) const = default;
    };
    QList<Report> reports;
};

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

// The phone's reports are handed to the program on the phone's own thread: the
// stand-in below sees that thread's object there, and hears when it is freed.
std::atomic<bool> g_phoneThreadSeen{false};
std::atomic<bool> g_phoneThreadFreed{false};

BOOL WatchPhoneThread(MessageTarget *, UINT, WPARAM, LPARAM)
{
    if (!g_phoneThreadSeen.exchange(true))
        QObject::connect(QThread::currentThread(), &QObject::destroyed, [] { g_phoneThreadFreed = true; });
    return TRUE;
}

TEST(SoftPhoneModule, LivesInTheProgramsOwnFolderAndLoadsFromThere)
{
    // Wherever the program is started from.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString path = CSoftPhoneModule::Program().Path();
    QDir::setCurrent(before);
    EXPECT_TRUE(path.startsWith(ProgramFolder() + u'/')) << path.toStdString();

    CSoftPhoneModule module(ProgramFolder());
    EXPECT_EQ(module.Path(), path);
    ASSERT_TRUE(module.Exists()) << path.toStdString();
    ASSERT_TRUE(module.Load()) << module.Error().toStdString();
    EXPECT_TRUE(module.IsLoaded());
    EXPECT_TRUE(module.Error().isEmpty());
    EXPECT_TRUE(module.Load()); // once is enough
    EXPECT_NE(module.Create(), nullptr);
}

TEST(SoftPhoneModule, AMissingOrBrokenModuleMakesNoPhoneAndSaysWhy)
{
    struct Row
    {
        const char *name;
        QByteArray content; // null: no file at all
    } rows[] = {{"missing", QByteArray()}, {"not a library", QByteArray("#!/bin/sh\necho not a module\n")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        CSoftPhoneModule module(folder.path());
        EXPECT_TRUE(module.Path().startsWith(folder.path() + u'/'));
        if (!row.content.isNull()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(module.Path()).absolutePath()));
            QFile file(module.Path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.content);
        }
        EXPECT_EQ(module.Exists(), !row.content.isNull());
        EXPECT_FALSE(module.Load());
        EXPECT_TRUE(module.HasFailed());
        EXPECT_FALSE(module.Error().isEmpty());
        EXPECT_EQ(module.Create(), nullptr);
        // Known to have failed: the window's phone is refused at once.
        EXPECT_EQ(CreateSoftPhone(module), nullptr);
    }
}

TEST(SoftPhoneModule, APhoneOfAMissingModuleIsRefusedWithoutALoad)
{
    QTemporaryDir folder;
    CSoftPhoneModule module(folder.path());
    EXPECT_EQ(CreateSoftPhone(module), nullptr);
    EXPECT_FALSE(module.HasFailed()); // a look at the folder, no load
}

TEST(SoftPhoneModule, ABrokenModuleFoundOnlyByTheLoadIsReportedToTheWindow)
{
    QTemporaryDir folder;
    CSoftPhoneModule module(folder.path());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(module.Path()).absolutePath()));
    QFile file(module.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x7f'));
    file.close();

    CSoftPhoneModuleReportWindow window;
    auto phone = CreateSoftPhone(module);
    ASSERT_NE(phone, nullptr); // made before anyone knows the load will fail
    phone->Q_Phone_Start(&window);
    phone->SetServerInfo(QStringLiteral("127.0.0.1:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                         QStringLiteral("pw"));
    phone->Q_Phone_Account();
    const CSoftPhoneModuleReportWindow::Report notAvailable{UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind,
                                                            kPhoneNotAvailable};
    ASSERT_TRUE(kctest::WaitFor([&] { return window.reports.contains(notAvailable); }, kLoadMs));
    EXPECT_EQ(window.reports.size(), 1);
    EXPECT_TRUE(module.HasFailed());
    // Asked on, the phone stays quiet and lists nothing.
    phone->Q_Phone_Call(QStringLiteral("1002"));
    QString outputs = QStringLiteral("x"), inputs = QStringLiteral("x");
    phone->GetDeviceNameInfo(outputs, inputs);
    EXPECT_TRUE(outputs.isEmpty() && inputs.isEmpty());
    phone->Q_Phone_Close();
    phone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.reports.size(), 1);
}

TEST(SoftPhoneModule, APhoneClosedAndGoneBeforeTheLoadEndsIsForgotten)
{
    // Its own module object, loaded by the phone below: it lives as long as the load may.
    static CSoftPhoneModule *const module = new CSoftPhoneModule(ProgramFolder());
    CSoftPhoneModuleReportWindow window;
    bool answered = false;
    QObject waiter;
    {
        auto phone = CreateSoftPhone(*module);
        ASSERT_NE(phone, nullptr);
        phone->Q_Phone_Start(&window);
        phone->Q_Phone_Account();
        phone->Q_Phone_Close();
        module->LoadAsync(&waiter, [&answered](bool) { answered = true; });
    }
    ASSERT_TRUE(kctest::WaitFor([&] { return answered; }, kLoadMs));
    EXPECT_TRUE(module->IsLoaded()) << module->Error().toStdString();
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST(SoftPhoneModule, APhoneMadeAndDroppedOnAPoolWorkerLeavesNoThreadObjectBehind)
{
    // As the settings look up the default devices: a worker of a pool, which runs
    // no event loop and stays for the next task, makes a phone, asks it and drops it.
    CSoftPhoneModule &module = CSoftPhoneModule::Program();
    ASSERT_TRUE(module.Load()) << module.Error().toStdString();
    void *const handle = dlopen(module.Path().toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto entry = reinterpret_cast<SoftPhoneModuleEntry>(dlsym(handle, kSoftPhoneModuleEntry));
    dlclose(handle); // the module itself stays loaded
    ASSERT_NE(entry, nullptr);
    static const SoftPhoneModuleHost host{kSoftPhoneModuleVersion, &WatchPhoneThread};
    g_phoneThreadSeen = false;
    g_phoneThreadFreed = false;
    CSoftPhoneModuleReportWindow window;
    QThreadPool pool;
    pool.setExpiryTimeout(-1); // the worker outlasts the check
    pool.start([entry, &window] {
        std::unique_ptr<ILinphoneSoftPhone> phone(entry(&host, nullptr));
        phone->Q_Phone_Start(&window);
        phone->Q_Phone_Account(); // no number: refused at once, on the phone's thread
        QString speaker, microphone;
        phone->GetDefaultDeviceInfo(speaker, microphone); // answered after the refusal
    });
    EXPECT_TRUE(kctest::WaitFor([] { return g_phoneThreadFreed.load(); }, kPhoneEndMs))
        << "seen: " << g_phoneThreadSeen.load();
    EXPECT_TRUE(pool.waitForDone(kPhoneEndMs));
}

} // namespace

#endif // KC_HAVE_LINPHONE
