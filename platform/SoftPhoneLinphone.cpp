#include "platform/SoftPhoneLinphone.h"

#include <linphone++/linphone.hh>
#include <linphone/api/c-call-stats.h>
#include <linphone/api/c-call.h>
#include <ortp/rtp.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The SIP core does its network and call work only inside iterate().
constexpr int kIterateIntervalMs = 20;
// One call per phone: a second invitation is answered busy by the core.
constexpr int kMaxCalls = 1;
// Invitation states as the call window numbers them.
constexpr int kInvCalling = 1;
constexpr int kInvEarly = 3;
constexpr int kInvConfirmed = 5;
constexpr int kInvDisconnected = 6;
// A failed registration the server gave no status for reads as a time-out.
constexpr int kRegistrationTimedOut = 408;
// The stand-in microphone of a machine without a sound card: a second of silence at 8 kHz,
// so that the call still carries RTP and the other side does not end it as dead.
constexpr quint32 kSilenceRate = 8000;
constexpr quint16 kSilenceBits = 16;
// The call window gives up on an unanswered call after 25 s; the core's own limit only
// ends an invitation no window is left to handle.
constexpr int kIncomingTimeoutS = 60;
// Ports the system picks, so that several phones share one machine.
constexpr int kRandomPort = -1;

// liblinphone's factory and logging service are one per process and count their
// references without atomics, and its SIP parser is not safe across threads either
// (two phones, one hanging up while the next one registers, crashed in it): every
// phone's thread touches the library only under this lock. It is recursive because
// the library's reports, given inside a job, may make addresses again.
QRecursiveMutex g_linphoneLock;

// Phones whose thread has not finished yet. The program's exit waits for them
// (within a bound): first while the application object still stands, since a
// phone's thread only runs its release while there is one, and again before
// liblinphone's own exit handlers release the factory.
std::mutex g_liveLock;
std::condition_variable g_liveDone;
int g_livePhones = 0;
constexpr auto kExitWait = std::chrono::seconds(10);

// The thread objects of phones whose thread has finished, freed here rather than
// by deleteLater: a phone is often made on a pool worker, which runs no event
// loop and may be gone by the time its thread ends, so a deletion posted there
// would never run.
std::vector<QThread *> g_endedThreads;

// On the application's thread, and at exit.
void FreeEndedThreads()
{
    std::vector<QThread *> ended;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        ended.swap(g_endedThreads);
    }
    for (QThread *thread : ended) {
        thread->wait(); // only the tail of its ending is left
        delete thread;
    }
}

void WaitForPhonesAtExit()
{
    {
        std::unique_lock<std::mutex> lock(g_liveLock);
        g_liveDone.wait_for(lock, kExitWait, [] { return g_livePhones == 0; });
    }
    FreeEndedThreads();
}

// Under g_linphoneLock, after liblinphone has set up its own exit handler, so that
// this one runs before it.
void WaitAtExitOnce()
{
    static bool registered = false;
    if (!registered)
        registered = std::atexit(WaitForPhonesAtExit) == 0;
}

// 16-bit mono PCM silence as a WAV file.
bool WriteSilence(const QString &path)
{
    const quint32 bytes = kSilenceRate * kSilenceBits / 8;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << kSilenceRate << quint32(bytes) << quint16(kSilenceBits / 8)
        << kSilenceBits;
    out.writeRawData("data", 4);
    out << bytes;
    wav.append(QByteArray(int(bytes), '\0'));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

QString JoinNames(const std::list<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list.join(u'|');
}

} // namespace

class CLinphoneSoftPhone::Impl : public linphone::CoreListener, public std::enable_shared_from_this<Impl>
{
public:
    Impl(const SoftPhoneModuleHost &host, const SoftPhoneFiles &files) : m_program(host), m_files(files) {}

    // On the phone's thread, like everything that touches the core.
    void Open()
    {
        // Until the core has started it reads the folders from the factory.
        QMutexLocker lock(&g_linphoneLock);
        auto factory = linphone::Factory::get();
        WaitAtExitOnce();
        // liblinphone's own log would carry the SIP traffic of the account.
        linphone::LoggingService::get()->setLogLevel(linphone::LogLevel::Error);
        // The core keeps its call history and settings here; nothing outlives the phone.
        factory->setDataDir(Utf8(m_dir.path()) + "/");
        factory->setConfigDir(Utf8(m_dir.path()) + "/");
        m_core = factory->createCore("", "", nullptr);
        m_core->addListener(shared_from_this());
        auto transports = factory->createTransports();
        transports->setUdpPort(kRandomPort);
        transports->setTcpPort(0);
        transports->setTlsPort(0);
        m_core->setTransports(transports);
        m_core->setAudioPort(kRandomPort);
        m_core->setVideoPort(kRandomPort);
        m_core->setMaxCalls(kMaxCalls);
        // The call window plays its own ring and ring-back.
        m_core->setRing("");
        m_core->setRingback("");
        m_core->setRemoteRingbackTone("");
        m_core->setIncTimeout(kIncomingTimeoutS);
        m_core->enableVideoPreview(false);
        UseFiles();
        m_core->start();
        factory.reset();
        lock.unlock();
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(kIterateIntervalMs);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            QMutexLocker lock(&g_linphoneLock);
            m_core->iterate();
            const rtp_stats_t rtp = AudioRtp();
            m_packetsReceived = rtp.packet_recv;
            m_packetsSent = rtp.packet_sent;
        });
        m_timer->start();
    }

    void Shut()
    {
        m_timer.reset();
        SetWindow(nullptr);
        if (!m_core)
            return;
        // Cores are made and released one at a time across the phones' threads.
        QMutexLocker lock(&g_linphoneLock);
        m_core->removeListener(shared_from_this());
        m_core->terminateAllCalls();
        m_core->stop();
        m_core.reset();
    }

    void UseFiles()
    {
        bool canPlay = false, canRecord = false;
        for (const auto &device : m_core->getAudioDevices()) {
            canPlay = canPlay || device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
            canRecord = canRecord || device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
        }
        // Without a sound card the call still runs, carrying the files (or silence).
        if (m_files.play.isEmpty() && m_files.record.isEmpty() && canPlay && canRecord)
            return;
        m_core->setUseFiles(true);
        QString play = m_files.play;
        if (play.isEmpty() && WriteSilence(m_dir.filePath(QStringLiteral("silence.wav"))))
            play = m_dir.filePath(QStringLiteral("silence.wav"));
        m_core->setPlayFile(Utf8(play));
        m_core->setRecordFile(Utf8(m_files.record));
    }

    // Any thread: the window stops hearing from the phone once this returns.
    void SetWindow(MessageTarget *window)
    {
        QMutexLocker lock(&m_windowLock);
        m_window = window;
    }

    void Post(UINT msg, int wParam, int lParam = 0)
    {
        QMutexLocker lock(&m_windowLock);
        if (m_window)
            m_program.post(m_window, msg, WPARAM(wParam), LPARAM(lParam));
    }

    // Runs the work on the phone's thread, in the order asked.
    void Run(std::function<void(Impl &)> work)
    {
        QMetaObject::invokeMethod(
            m_pContext,
            [self = shared_from_this(), work = std::move(work)] {
                QMutexLocker lock(&g_linphoneLock);
                work(*self);
            },
            Qt::QueuedConnection);
    }

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state, const std::string &) override
    {
        if (state == linphone::RegistrationState::Ok) {
            Post(UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneRegistered);
        } else if (state == linphone::RegistrationState::Failed) {
            const auto error = account->getErrorInfo();
            const int code = error ? error->getProtocolCode() : 0;
            Post(UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, code > 0 ? code : kRegistrationTimedOut);
        }
    }

    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        using State = linphone::Call::State;
        if (m_call && call != m_call)
            return; // refused as busy by the core; not this window's call
        switch (state) {
        case State::IncomingReceived:
            m_call = call;
            m_mediaUp = false;
            Post(UWM_PHONE_CALL_STATE, kPhoneCallIncoming);
            break;
        case State::OutgoingInit:
            m_call = call;
            m_mediaUp = false;
            Post(UWM_PHONE_CALL_STATE, kInvCalling);
            break;
        case State::OutgoingRinging:
        case State::OutgoingEarlyMedia:
        case State::IncomingEarlyMedia:
            Post(UWM_PHONE_CALL_STATE, kInvEarly);
            break;
        case State::Connected:
            Post(UWM_PHONE_CALL_STATE, kInvConfirmed);
            break;
        case State::StreamsRunning:
            if (!m_mediaUp) {
                m_mediaUp = true;
                Post(UWM_PHONE_MEDIA_STATE, kPhoneMediaConnected);
            }
            break;
        case State::End:
        case State::Error:
            if (!m_call)
                break;
            m_call.reset();
            m_mediaUp = false;
            Post(UWM_PHONE_CALL_STATE, kInvDisconnected);
            Post(UWM_PHONE_MEDIA_STATE, kPhoneMediaEnded);
            break;
        default:
            break;
        }
    }

    void Account()
    {
        if (!m_core)
            return;
        std::shared_ptr<linphone::Address> identity, server;
        std::shared_ptr<linphone::AuthInfo> auth;
        {
            QMutexLocker lock(&g_linphoneLock);
            auto factory = linphone::Factory::get();
            identity = factory->createAddress(Utf8(QStringLiteral("sip:") + m_number + u'@' + m_host));
            server = factory->createAddress(Utf8(QStringLiteral("sip:") + m_host + QStringLiteral(";transport=udp")));
            auth = factory->createAuthInfo(Utf8(m_number), "", Utf8(m_password), "", "", "");
        }
        if (!identity || !server || m_number.isEmpty()) {
            Post(UWM_PHONE_ACCOUNT_STATE, kPhoneAccountKind, kPhoneForbidden);
            return;
        }
        m_core->clearAccounts();
        m_core->clearAllAuthInfo();
        m_core->addAuthInfo(auth);
        auto params = m_core->createAccountParams();
        params->setIdentityAddress(identity);
        params->setServerAddress(server);
        params->enableRegister(true);
        const auto account = m_core->createAccount(params);
        m_core->addAccount(account);
        m_core->setDefaultAccount(account);
    }

    void Call(const QString &number, int video)
    {
        if (!m_core || m_call || number.isEmpty())
            return;
        std::shared_ptr<linphone::Address> address;
        {
            QMutexLocker lock(&g_linphoneLock);
            address = linphone::Factory::get()->createAddress(Utf8(QStringLiteral("sip:") + number + u'@' + m_host));
        }
        if (!address)
            return;
        auto params = m_core->createCallParams(nullptr);
        params->enableVideo(video != 0);
        m_core->enableVideoCapture(video != 0);
        m_core->enableVideoDisplay(video != 0);
        // The call is taken up by its first state report, inside the invitation.
        if (!m_core->inviteAddressWithParams(address, params))
            Post(UWM_PHONE_MEDIA_STATE, kPhoneMediaEnded);
    }

    // Through the C call: the C++ wrapper never frees the copy of the statistics it is handed.
    rtp_stats_t AudioRtp() const
    {
        rtp_stats_t rtp{};
        if (!m_call)
            return rtp;
        if (LinphoneCallStats *stats = linphone_call_get_audio_stats(m_call->cPtr())) {
            if (const rtp_stats_t *copy = linphone_call_stats_get_rtp_stats(stats))
                rtp = *copy;
            linphone_call_stats_unref(stats);
        }
        return rtp;
    }

    const SoftPhoneModuleHost m_program; // posts the reports
    SoftPhoneFiles m_files;
    QTemporaryDir m_dir;
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::Call> m_call;
    QMutex m_windowLock;
    MessageTarget *m_window = nullptr;
    QThread *m_pThread = nullptr;  // the phone's own; ends itself after Shut, freed once ended
    QObject *m_pContext = nullptr; // lives on that thread
    std::atomic<std::uint64_t> m_packetsReceived{0};
    std::atomic<std::uint64_t> m_packetsSent{0};
    QString m_host; // host:port of the SIP server
    QString m_number;
    QString m_password;
    bool m_mediaUp = false;
};

CLinphoneSoftPhone::CLinphoneSoftPhone(const SoftPhoneModuleHost &host, const SoftPhoneFiles &files)
    : d(std::make_shared<Impl>(host, files))
{
    // Making, iterating and releasing the core take from a tenth of a second to
    // seconds (a SIP server that does not answer): all of it runs on the phone's
    // own thread, and the window hears of it by posted messages.
    d->m_pThread = new QThread;
    d->m_pThread->setObjectName(QStringLiteral("softphone"));
    d->m_pContext = new QObject;
    d->m_pContext->moveToThread(d->m_pThread);
    QCoreApplication *const app = QCoreApplication::instance();
    // Freed on the application's thread, whichever thread made the phone.
    if (app)
        d->m_pThread->moveToThread(app->thread());
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        ++g_livePhones;
        static bool waitsWithTheApplication = false;
        if (!waitsWithTheApplication && app) {
            waitsWithTheApplication = true;
            qAddPostRoutine(WaitForPhonesAtExit);
        }
    }
    QObject::connect(d->m_pThread, &QThread::finished, d->m_pContext, &QObject::deleteLater);
    // Emitted on the phone's thread as it ends, after the core is released.
    QThread *const thread = d->m_pThread;
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            std::lock_guard<std::mutex> lock(g_liveLock);
            g_endedThreads.push_back(thread);
            --g_livePhones;
            g_liveDone.notify_all();
            // Posted under the lock: the exit's wait, run while the application
            // object ends, cannot return meanwhile.
            if (QCoreApplication *const app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, &FreeEndedThreads, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    d->m_pThread->start();
    d->Run([](Impl &impl) { impl.Open(); });
}

CLinphoneSoftPhone::~CLinphoneSoftPhone()
{
    d->SetWindow(nullptr);
    d->Run([](Impl &impl) {
        impl.Shut();
        impl.m_pThread->quit();
    });
}

void CLinphoneSoftPhone::Q_Phone_Start(MessageTarget *window)
{
    d->SetWindow(window);
}

void CLinphoneSoftPhone::SetServerInfo(const QString &address, const QString &, const QString &number,
                                       const QString &password)
{
    d->Run([address, number, password](Impl &impl) {
        impl.m_host = address;
        impl.m_number = number;
        impl.m_password = password;
    });
}

void CLinphoneSoftPhone::Q_Phone_Account()
{
    d->Run([](Impl &impl) { impl.Account(); });
}

void CLinphoneSoftPhone::SetDeviceInfo(const QString &speaker, const QString &microphone)
{
    d->Run([speaker, microphone](Impl &impl) {
        // Unknown or empty names keep the system's default devices.
        if (!impl.m_core || impl.m_core->getUseFiles())
            return;
        if (!speaker.isEmpty())
            impl.m_core->setPlaybackDevice(Utf8(speaker));
        if (!microphone.isEmpty())
            impl.m_core->setCaptureDevice(Utf8(microphone));
    });
}

void CLinphoneSoftPhone::SetDeviceVideoInfo(const QString &camera)
{
    d->Run([camera](Impl &impl) {
        if (impl.m_core && !camera.isEmpty())
            impl.m_core->setVideoDevice(Utf8(camera));
    });
}

void CLinphoneSoftPhone::Q_Phone_Call(const QString &number, int video)
{
    d->Run([number, video](Impl &impl) { impl.Call(number, video); });
}

void CLinphoneSoftPhone::Q_Phone_Answer(int video)
{
    d->Run([video](Impl &impl) {
        if (!impl.m_core || !impl.m_call || impl.m_call->getState() != linphone::Call::State::IncomingReceived)
            return;
        auto params = impl.m_core->createCallParams(impl.m_call);
        params->enableVideo(video != 0);
        impl.m_core->enableVideoCapture(video != 0);
        impl.m_core->enableVideoDisplay(video != 0);
        impl.m_call->acceptWithParams(params);
    });
}

void CLinphoneSoftPhone::Q_Phone_Decline()
{
    d->Run([](Impl &impl) {
        if (!impl.m_call)
            return;
        if (impl.m_call->getState() == linphone::Call::State::IncomingReceived)
            impl.m_call->decline(linphone::Reason::Declined);
        else
            impl.m_call->terminate();
    });
}

void CLinphoneSoftPhone::Q_Phone_Close()
{
    // No report follows: the window may already be going.
    d->SetWindow(nullptr);
    d->Run([](Impl &impl) {
        if (!impl.m_core)
            return;
        impl.m_core->terminateAllCalls();
        impl.m_call.reset();
        if (const auto account = impl.m_core->getDefaultAccount()) {
            auto params = account->getParams()->clone();
            params->enableRegister(false);
            account->setParams(params);
        }
    });
}

void CLinphoneSoftPhone::GetDeviceNameInfo(QString &outputs, QString &inputs)
{
    // The settings page asks once and waits for the answer (the core is made first).
    QMetaObject::invokeMethod(
        d->m_pContext,
        [impl = d, &outputs, &inputs] {
            QMutexLocker lock(&g_linphoneLock);
            std::list<std::string> play, record;
            if (impl->m_core) {
                for (const auto &device : impl->m_core->getAudioDevices()) {
                    if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
                        play.push_back(device->getId());
                    if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
                        record.push_back(device->getId());
                }
            }
            outputs = JoinNames(play);
            inputs = JoinNames(record);
        },
        Qt::BlockingQueuedConnection);
}

void CLinphoneSoftPhone::GetVideoDeviceNameInfo(QString &cameras)
{
    QMetaObject::invokeMethod(
        d->m_pContext,
        [impl = d, &cameras] {
            QMutexLocker lock(&g_linphoneLock);
            cameras = impl->m_core ? JoinNames(impl->m_core->getVideoDevicesList()) : QString();
        },
        Qt::BlockingQueuedConnection);
}

void CLinphoneSoftPhone::GetDefaultDeviceInfo(QString &output, QString &input)
{
    QMetaObject::invokeMethod(
        d->m_pContext,
        [impl = d, &output, &input] {
            QMutexLocker lock(&g_linphoneLock);
            output.clear();
            input.clear();
            // A phone on files has no sound card whose devices could be chosen.
            if (!impl->m_core || impl->m_core->getUseFiles())
                return;
            if (const auto device = impl->m_core->getDefaultOutputAudioDevice())
                output = QString::fromStdString(device->getId());
            if (const auto device = impl->m_core->getDefaultInputAudioDevice())
                input = QString::fromStdString(device->getId());
        },
        Qt::BlockingQueuedConnection);
}

std::uint64_t CLinphoneSoftPhone::AudioPacketsReceived() const
{
    return d->m_packetsReceived;
}

std::uint64_t CLinphoneSoftPhone::AudioPacketsSent() const
{
    return d->m_packetsSent;
}

} // namespace platform

// The module's boundary: plain C names, the only symbols it exports.
extern "C" {

__attribute__((visibility("default"))) int KcSoftPhoneModuleVersion()
{
    return platform::kSoftPhoneModuleVersion;
}

__attribute__((visibility("default"))) platform::ILinphoneSoftPhone *KcCreateSoftPhone(
    const platform::SoftPhoneModuleHost *host, const platform::SoftPhoneFiles *files)
{
    if (!host || host->version != platform::kSoftPhoneModuleVersion || !host->post)
        return nullptr;
    return new platform::CLinphoneSoftPhone(*host, files ? *files : platform::SoftPhoneFiles{});
}

} // extern "C"
