// The softphone's SIP stack lives in a module of its own beside the program, so
// that the program starts without loading liblinphone and the hundred and more
// libraries behind it: the module is loaded the first time a call, the call
// settings page or a registration needs it, on a worker thread.
#pragma once

#include "platform/SoftPhone.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Sound files used in place of the sound card (machines without one, tests):
// the microphone reads `play`, the speaker writes `record`.
struct SoftPhoneFiles
{
    QString play;
    QString record;
};

// The phone the module makes: the softphone, and the RTP counts of its call.
class ILinphoneSoftPhone : public ISoftPhone
{
public:
    // RTP packets the current call's audio stream has received and sent, as of
    // the core's last turn; 0 without a call.
    virtual std::uint64_t AudioPacketsReceived() const = 0;
    virtual std::uint64_t AudioPacketsSent() const = 0;
};

// What the program lends the module: the module keeps no copy of the program's
// message layer, whose event type is registered once per process.
struct SoftPhoneModuleHost
{
    int version;
    BOOL (*post)(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Raised whenever the boundary below changes, so that a stale module is refused
// instead of called through the wrong layout.
inline constexpr int kSoftPhoneModuleVersion = 2;
// The module's exported functions: its boundary version, and the maker of phones.
inline constexpr char kSoftPhoneModuleVersionName[] = "KcSoftPhoneModuleVersion";
inline constexpr char kSoftPhoneModuleEntry[] = "KcCreateSoftPhone";
using SoftPhoneModuleVersion = int (*)();
using SoftPhoneModuleEntry = ILinphoneSoftPhone *(*)(const SoftPhoneModuleHost *host, const SoftPhoneFiles *files);

// One module file, loaded at most once and never unloaded: its phones' threads
// and the exit handlers it registers must outlive every phone.
class CSoftPhoneModule
{
public:
    // The module in `programFolder`'s library folder.
    explicit CSoftPhoneModule(const QString &programFolder);
    CSoftPhoneModule(const CSoftPhoneModule &) = delete;
    CSoftPhoneModule &operator=(const CSoftPhoneModule &) = delete;

    // The module beside this program (found from the program's own file, never
    // from the current folder or the environment). Lives until the process ends.
    static CSoftPhoneModule &Program();

    QString Path() const { return m_path; }
    // Whether the file is there (a look at the folder, no load).
    bool Exists() const;
    bool IsLoaded() const { return m_state == kLoaded; }
    bool HasFailed() const { return m_state == kFailed; }
    // Why the load failed; empty otherwise.
    QString Error() const;

    // Loads the module on the calling thread, once; may take a tenth of a second
    // and more: never call it on the user-interface thread.
    bool Load();
    // On the user-interface thread: loads on a worker and calls `done` (with the
    // outcome) on the user-interface thread, unless `context` is gone by then.
    // The module object must outlive the load (Program() does).
    void LoadAsync(QObject *context, std::function<void(bool)> done);

    // A new phone; null unless loaded.
    std::unique_ptr<ILinphoneSoftPhone> Create(const SoftPhoneFiles &files = {}) const;

private:
    enum State : int { kNotLoaded, kLoaded, kFailed };
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    void NotifyWaiters();

    QString m_path;
    std::atomic<int> m_state{kNotLoaded};
    mutable std::mutex m_loadLock; // held across the load; guards m_error and m_entry
    QString m_error;
    SoftPhoneModuleEntry m_entry = nullptr;
    // The user-interface thread's own: its waiters and whether a worker is loading.
    std::vector<Waiter> m_waiters;
    bool m_loading = false;
};

// A phone of `module` for the user-interface thread, as CreateSoftPhone makes
// them from the program's module: never waits on the load.
std::unique_ptr<ISoftPhone> CreateSoftPhone(CSoftPhoneModule &module);

// A phone made now, loading the module first where needed (a maker set for
// tests is used as CreateSoftPhone uses it). For workers: it may wait on the load.
std::unique_ptr<ISoftPhone> CreateSoftPhoneLoaded();

} // namespace platform
