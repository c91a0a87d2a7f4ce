#include "core/Keyring.h"

#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace {

// Service name of the entries in the desktop keyring.
constexpr char kServiceName[] = "Kestrun Messenger";
// Longest wait for one keyring call; the Secret Service may have to start or
// ask the user to unlock, but the user-interface thread must not hang on it.
constexpr int kKeyringCallTimeoutMs = 15000;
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

// Starts the job and waits for it within the time-out. The job deletes itself
// when it finishes, also after a time-out; its late answer then goes nowhere.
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

std::unique_ptr<CKeyring> &Slot()
{
    static std::unique_ptr<CKeyring> keyring;
    return keyring;
}

} // namespace

CKeyring &CKeyring::Instance()
{
    std::unique_ptr<CKeyring> &keyring = Slot();
    if (!keyring)
        keyring = std::make_unique<CDesktopKeyring>();
    return *keyring;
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
    if (m_probe == Probe::Unknown) {
        auto *job = new QKeychain::ReadPasswordJob(m_strService);
        job->setKey(QString::fromLatin1(kProbeKey));
        const CJobResult result = RunJob(job, false);
        const bool answered =
            result.bDone && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
        m_probe = answered ? Probe::Available : Probe::Missing;
    }
    return m_probe == Probe::Available;
}

bool CDesktopKeyring::Read(const QString &key, QString &value)
{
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
    auto *job = new QKeychain::WritePasswordJob(m_strService);
    job->setKey(key);
    job->setTextData(value);
    const CJobResult result = RunJob(job, false);
    return result.bDone && result.error == QKeychain::NoError;
}

bool CDesktopKeyring::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_strService);
    job->setKey(key);
    const CJobResult result = RunJob(job, false);
    return result.bDone && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
}
