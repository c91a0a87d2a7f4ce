/*
 * Loads the softphone module with dlopen, checks its version and makes phones through its entry
 * point. CreateSoftPhone gives a real phone once the module is loaded; before that it gives a
 * deferred one that starts the load on a pool thread, queues the calls made on it and replays them
 * on the real phone. The load's result reaches the waiters through the event loop. A maker set
 * with SetSoftPhoneMaker comes before all of this, and a build without KC_HAVE_LINPHONE makes no
 * phone of its own.
 */
#include "platform/SoftPhone.h"

#include "platform/Message.h"
#include "platform/SoftPhoneModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThreadPool>

#include <dlfcn.h>

namespace platform {

namespace {

// The module's file under the program folder, as the build places and installs it.
constexpr char kModuleFile[] = KC_SOFTPHONE_MODULE;

// A function-local static is built on first use, so a maker can be set even during static
// initialisation. An empty maker means the module is used.
SoftPhoneMaker &Maker()
{
    static SoftPhoneMaker maker;
    return maker;
}

// The folder of this program's own file: /proc names it whatever the current
// folder or the environment say.
QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// Handed to the module in the host table, so that its messages go through the program's own
// PostMessage.
BOOL PostFromModule(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(target, msg, wParam, lParam);
}

#ifdef KC_HAVE_LINPHONE
// Stands for the module's phone until the module is loaded: keeps what the
// window asks, in order, and hands it to the phone made once the load is done.
class CDeferredSoftPhone : public ISoftPhone
{
public:
    explicit CDeferredSoftPhone(CSoftPhoneModule &module) : m_module(module)
    {
        // The answer comes through the event loop and not inside LoadAsync, so OnLoaded finds this
        // object fully built.
        m_module.LoadAsync(&m_context, [this](bool loaded) { OnLoaded(loaded); });
    }

    void Q_Phone_Start(MessageTarget *window) override
    {
        // Kept besides the queued call because a failed load drops the queue and still has to tell
        // this window.
        m_pWindow = window;
        Do([window](ISoftPhone &phone) { phone.Q_Phone_Start(window); });
    }
    void SetServerInfo(const QString &address, const QString &port, const QString &number,
                       const QString &password) override
    {
        Do([=](ISoftPhone &phone) { phone.SetServerInfo(address, port, number, password); });
    }
    void Q_Phone_Account() override
    {
        Do([](ISoftPhone &phone) { phone.Q_Phone_Account(); });
    }
    void SetDeviceInfo(const QString &speaker, const QString &microphone) override
    {
        Do([=](ISoftPhone &phone) { phone.SetDeviceInfo(speaker, microphone); });
    }
    void SetDeviceVideoInfo(const QString &camera) override
    {
        Do([=](ISoftPhone &phone) { phone.SetDeviceVideoInfo(camera); });
    }
    void Q_Phone_Call(const QString &number, int video) override
    {
        Do([=](ISoftPhone &phone) { phone.Q_Phone_Call(number, video); });
    }
    void Q_Phone_Answer(int video) override
    {
        Do([=](ISoftPhone &phone) { phone.Q_Phone_Answer(video); });
    }
    void Q_Phone_Decline() override
    {
        Do([](ISoftPhone &phone) { phone.Q_Phone_Decline(); });
    }
    void Q_Phone_Close() override
    {
        m_pWindow = nullptr;
        if (m_pPhone) {
            m_pPhone->Q_Phone_Close();
            return;
        }
        // Nothing was registered yet: no phone needs to be made only to end.
        m_bClosed = true;
        m_pending.clear();
    }
    void GetDeviceNameInfo(QString &outputs, QString &inputs) override
    {
        // Until the real phone exists the lists come back empty: a question needs its answer now
        // and cannot be queued.
        outputs.clear();
        inputs.clear();
        if (m_pPhone)
            m_pPhone->GetDeviceNameInfo(outputs, inputs);
    }
    void GetVideoDeviceNameInfo(QString &cameras) override
    {
        cameras.clear();
        if (m_pPhone)
            m_pPhone->GetVideoDeviceNameInfo(cameras);
    }

private:
    // Runs the work at once when the phone exists, queues it while the load is out, and drops it
    // after an early close or a failed load. Queued work must hold its arguments by value, since
    // the caller has returned by the time it runs.
    void Do(std::function<void(ISoftPhone &)> work)
    {
        if (m_pPhone)
            work(*m_pPhone);
        else if (!m_bClosed)
            m_pending.push_back(std::move(work));
    }

    void OnLoaded(bool loaded)
    {
        if (m_bClosed)
            return;
        if (loaded)
            m_pPhone = m_module.Create();
        if (!m_pPhone) {
            m_bClosed = true;
            m_pending.clear();
            if (m_pWindow)
                PostMessage(m_pWindow, UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, LPARAM(kPhoneNotAvailable));
            return;
        }
        // The queue is emptied before the replay: m_pPhone is set by now, so a call made from
        // within a replayed one goes straight to the phone and cannot change the list being
        // walked.
        for (const auto &work : std::exchange(m_pending, {}))
            work(*m_pPhone);
    }

    CSoftPhoneModule &m_module;
    QObject m_context; // the load's answer is dropped once this phone is gone
    std::unique_ptr<ISoftPhone> m_pPhone;
    MessageTarget *m_pWindow = nullptr;
    std::vector<std::function<void(ISoftPhone &)>> m_pending;
    bool m_bClosed = false;
};
#endif

} // namespace

CSoftPhoneModule::CSoftPhoneModule(const QString &programFolder)
    : m_path(QDir(programFolder).absoluteFilePath(QLatin1String(kModuleFile)))
{}

CSoftPhoneModule &CSoftPhoneModule::Program()
{
    // Never destroyed: phones and their exit handlers may outlive static destruction.
    static CSoftPhoneModule *const module = new CSoftPhoneModule(ProgramFolder());
    return *module;
}

bool CSoftPhoneModule::Exists() const
{
    return QFileInfo(m_path).isFile();
}

QString CSoftPhoneModule::Error() const
{
    std::lock_guard<std::mutex> lock(m_loadLock);
    return m_error;
}

// Loads once under m_loadLock: a second caller waits for the first and gets its result. After a
// failure later calls return false without another dlopen.
bool CSoftPhoneModule::Load()
{
    std::lock_guard<std::mutex> lock(m_loadLock);
    if (m_state != kNotLoaded)
        return m_state == kLoaded;
    // Not unloaded again (RTLD_NODELETE): the phones' threads run its code and
    // the exit handlers it registers run after main returns.
    void *handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *error = dlerror();
        m_error = error ? QString::fromLocal8Bit(error) : m_path;
        m_state = kFailed;
        return false;
    }
    const auto version = reinterpret_cast<SoftPhoneModuleVersion>(dlsym(handle, kSoftPhoneModuleVersionName));
    const auto entry = reinterpret_cast<SoftPhoneModuleEntry>(dlsym(handle, kSoftPhoneModuleEntry));
    // The version is compared before the entry is kept, since Create passes it structures whose
    // layout both sides must agree on.
    if (!version || !entry || version() != kSoftPhoneModuleVersion) {
        m_error = m_path + QStringLiteral(": not a softphone module of this program");
        m_state = kFailed;
        return false;
    }
    m_entry = entry;
    m_state = kLoaded;
    return true;
}

void CSoftPhoneModule::LoadAsync(QObject *context, std::function<void(bool)> done)
{
    m_waiters.push_back({context, std::move(done)});
    // With the outcome known the answer is still queued, so done does not run inside this call.
    if (m_state != kNotLoaded) {
        QMetaObject::invokeMethod(
            context, [this] { NotifyWaiters(); }, Qt::QueuedConnection);
        return;
    }
    if (m_loading)
        return;
    m_loading = true;
    QObject *const home = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([this, home] {
        Load();
        QMetaObject::invokeMethod(
            home, [this] { NotifyWaiters(); }, Qt::QueuedConnection);
    });
}

void CSoftPhoneModule::NotifyWaiters()
{
    if (m_state == kNotLoaded)
        return;
    m_loading = false;
    const bool loaded = m_state == kLoaded;
    // Taking the list first lets a callback call LoadAsync again: its waiter lands in the fresh
    // list and gets a notification of its own.
    for (Waiter &waiter : std::exchange(m_waiters, {})) {
        if (waiter.context)
            waiter.done(loaded);
    }
}

std::unique_ptr<ILinphoneSoftPhone> CSoftPhoneModule::Create(const SoftPhoneFiles &files) const
{
    if (m_state != kLoaded)
        return nullptr;
    // Static, so the table's address stays valid after this call returns.
    static const SoftPhoneModuleHost host{kSoftPhoneModuleVersion, &PostFromModule};
    return std::unique_ptr<ILinphoneSoftPhone>(m_entry(&host, &files));
}

std::unique_ptr<ISoftPhone> CreateSoftPhone(CSoftPhoneModule &module)
{
#ifdef KC_HAVE_LINPHONE
    if (module.IsLoaded())
        return module.Create();
    if (module.HasFailed() || !module.Exists())
        return nullptr;
    // The file is there but may still fail to load; the deferred phone then posts
    // kPhoneNotAvailable to its window.
    return std::make_unique<CDeferredSoftPhone>(module);
#else
    // No SIP stack in this build: calls are not available.
    Q_UNUSED(module);
    return nullptr;
#endif
}

std::unique_ptr<ISoftPhone> CreateSoftPhone()
{
    if (Maker())
        return Maker()();
    return CreateSoftPhone(CSoftPhoneModule::Program());
}

// Blocks the calling thread until the load is done; a failed load shows as the null that Create
// returns.
std::unique_ptr<ISoftPhone> CreateSoftPhoneLoaded()
{
    if (Maker())
        return Maker()();
#ifdef KC_HAVE_LINPHONE
    CSoftPhoneModule &module = CSoftPhoneModule::Program();
    module.Load();
    return module.Create();
#else
    return nullptr;
#endif
}

void SetSoftPhoneMaker(SoftPhoneMaker maker)
{
    Maker() = std::move(maker);
}

// Judged without loading: with no maker set, it is true while the module's file is there and no
// load has failed.
bool IsSoftPhoneAvailable()
{
    if (Maker())
        return true;
#ifdef KC_HAVE_LINPHONE
    const CSoftPhoneModule &module = CSoftPhoneModule::Program();
    return !module.HasFailed() && module.Exists();
#else
    return false;
#endif
}

} // namespace platform
