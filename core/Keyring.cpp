#include "core/Keyring.h"

#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <deque>
#include <functional>
#include <mutex>

namespace {

// Service name of the entries in the desktop keyring.
constexpr char kServiceName[] = "Kestrun Messenger";
// Longest wait for one keyring call on the worker; the Secret Service may have
// to start or ask the user to unlock. No answer by then counts as no keyring.
constexpr int kKeyringCallTimeoutMs = 15000;
// How long the program's end waits for the worker to leave a call it cancelled.
constexpr unsigned long kWorkerStopWaitMs = 1000;
// Entry read once to learn whether a keyring answers at all.
constexpr char kProbeKey[] = "probe";
// Hex digits of the home folder's hash kept in a test or demo service name.
constexpr int kHomeTagLength = 12;

struct CJobResult
{
    bool bDone = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString strText;
};

// Starts the job and waits for it within the time-out, on the keyring's worker
// thread only. The job deletes itself when it finishes, also after a
// time-out; its late answer then goes nowhere.
CJobResult RunJob(QKeychain::Job *job, bool keepText)
{
    auto result = std::make_shared<CJobResult>();
    if (!QCoreApplication::instance()) {
        delete job;
        return *result;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [result, keepText, &loop](QKeychain::Job *done) {
        result->bDone = true;
        result->error = done->error();
        if (keepText && done->error() == QKeychain::NoError)
            result->strText = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
        loop.quit();
    });
    QTimer::singleShot(kKeyringCallTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!result->bDone)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The connection dies with the loop; a late answer must not touch it.
    return *result;
}

std::shared_ptr<CKeyring> &Slot()
{
    static std::shared_ptr<CKeyring> keyring;
    return keyring;
}

std::shared_ptr<CKeyring> Current()
{
    std::shared_ptr<CKeyring> &keyring = Slot();
    if (!keyring)
        keyring = std::make_shared<CDesktopKeyring>();
    return keyring;
}

// The one thread that talks to the keyring. Work runs one piece at a time in
// the order it was posted, also when a call's wait turns the thread's loop
// (which would otherwise start the next piece inside the current one).
class CKeyringWorker
{
public:
    static CKeyringWorker &Instance()
    {
        static CKeyringWorker worker;
        return worker;
    }

    void Add(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(work));
        if (!m_pThread) {
            m_pThread = new QThread;
            m_pThread->setObjectName(QStringLiteral("keyring"));
            m_pReceiver = new QObject;
            m_pReceiver->moveToThread(m_pThread);
            QObject::connect(m_pThread, &QThread::finished, m_pReceiver, &QObject::deleteLater);
            m_pThread->start();
            // The thread ends with the application object, not after it: a
            // call still waiting on the keyring turns the thread's loop, and
            // the keyring library's events need the application to exist.
            qAddPostRoutine([] { Instance().Stop(); });
        }
        QMetaObject::invokeMethod(
            m_pReceiver, [this] { Drain(); }, Qt::QueuedConnection);
    }

    ~CKeyringWorker() { Stop(); }

    // Ends the thread; work posted after it runs at once on its own thread.
    void Stop()
    {
        QThread *thread = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::swap(thread, m_pThread);
        }
        if (!thread)
            return;
        // Ends a call's wait at once; what is still queued finds no loop and fails.
        thread->quit();
        if (thread->wait(kWorkerStopWaitMs))
            delete thread;
        // A thread still inside a call is left to the program's end.
    }

private:
    void Drain()
    {
        if (m_bDraining)
            return;
        m_bDraining = true;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_queue.empty())
                    break;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
        m_bDraining = false;
    }

    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
    QThread *m_pThread = nullptr;
    QObject *m_pReceiver = nullptr;
    bool m_bDraining = false; // worker thread only
};

} // namespace

void CKeyring::Post(QObject *context, std::function<void(CKeyring &)> work, std::function<void()> done)
{
    std::shared_ptr<CKeyring> keyring = Current();
    if (keyring->AnswersAtOnce() || !QCoreApplication::instance()) {
        work(*keyring);
        if (done)
            done();
        return;
    }
    CKeyringWorker::Instance().Add(
        [keyring, work = std::move(work), context = QPointer<QObject>(context), done = std::move(done)] {
            work(*keyring);
            // The context is asked on its own thread, where it may go away.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [context, done] {
                    if (context && done)
                        done();
                },
                Qt::QueuedConnection);
        });
}

CKeyring &CKeyring::Instance()
{
    return *Current();
}

void CKeyring::SetInstance(std::unique_ptr<CKeyring> keyring)
{
    Slot() = std::move(keyring);
}

CDesktopKeyring::CDesktopKeyring() : m_strService(QString::fromLatin1(kServiceName))
{
    const QString home = qEnvironmentVariable(platform::kKestrunHomeVariable);
    if (!home.isEmpty()) {
        const QByteArray tag = QCryptographicHash::hash(QDir(home).absolutePath().toUtf8(), QCryptographicHash::Sha256);
        m_strService += QStringLiteral(" (%1)").arg(QString::fromLatin1(tag.toHex().left(kHomeTagLength)));
    }
}

bool CDesktopKeyring::IsAvailable()
{
    if (m_probe.load() == Probe::Unknown) {
        auto *job = new QKeychain::ReadPasswordJob(m_strService);
        job->setKey(QString::fromLatin1(kProbeKey));
        const CJobResult result = RunJob(job, false);
        const bool answered =
            result.bDone && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
        m_probe = answered ? Probe::Available : Probe::Missing;
    }
    return m_probe.load() == Probe::Available;
}

bool CDesktopKeyring::Read(const QString &key, QString &value)
{
    if (m_probe.load() == Probe::Missing)
        return false;
    auto *job = new QKeychain::ReadPasswordJob(m_strService);
    job->setKey(key);
    const CJobResult result = RunJob(job, true);
    if (!result.bDone || result.error != QKeychain::NoError)
        return false;
    value = result.strText;
    return true;
}

bool CDesktopKeyring::Write(const QString &key, const QString &value)
{
    if (m_probe.load() == Probe::Missing)
        return false;
    auto *job = new QKeychain::WritePasswordJob(m_strService);
    job->setKey(key);
    job->setTextData(value);
    const CJobResult result = RunJob(job, false);
    return result.bDone && result.error == QKeychain::NoError;
}

bool CDesktopKeyring::Remove(const QString &key)
{
    if (m_probe.load() == Probe::Missing)
        return false;
    auto *job = new QKeychain::DeletePasswordJob(m_strService);
    job->setKey(key);
    const CJobResult result = RunJob(job, false);
    return result.bDone && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
}
