// Where the settings document is kept: the enciphered local file, the server
// copy on the groupware web server, and the passwords in the keyring.
#include "core/MainSetting.h"

#include "core/AcceptedCerts.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/DebugTrace.h"
#include "core/Keyring.h"
#include "core/MainData.h"
#include "core/Markup.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/HttpClient.h"
#include "platform/NetProxy.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using COM_ENCRYPTION::CAes;
using COM_TXT::CMarkup;

namespace {

// The first-run document, built into the program.
constexpr char kFirstRunResource[] = ":/Settings/save_set.xml";
// Suffix of the copy kept of a settings file that could not be read.
constexpr char kBadCopySuffix[] = ".bad";
// A settings file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxLocalFileBytes = 4 * 1024 * 1024;
// Bytes 1 to 3 of a plain (first-run) file.
constexpr char kPlainMarker[] = "XML";
// Highest TCP port a proxy may name.
constexpr int kMaxPort = 65535;
// Paths of the server copy.
constexpr char kUploadPath[] = "/cgi-bin/messsetsave.php";
constexpr char kDownloadFolder[] = "/messenger/settingfiles/";
// A downloaded text shorter than this is no settings document (an error
// page, an empty answer) and changes nothing.
constexpr int kMinDownloadBytes = 1000;
// Most bytes of a server copy that are read.
constexpr qint64 kMaxDownloadBytes = 20480;
// Time-outs of the server exchange: connection, silence, whole exchange.
constexpr int kServerConnectTimeoutMs = 5000;
constexpr int kServerIdleTimeoutMs = 5000;
constexpr int kServerTotalTimeoutMs = 15000;
// Key of the fields that find the server copy again in server mode.
constexpr char kRememberKey[] = "Software\\Kestrun\\ServerSettings";
// Suffix of the file beside the local copy that marks it as one the server
// has not taken yet.
constexpr char kPendingSuffix[] = ".pending";
// Lines of that file: the user and host the copy belongs to, a digest of its bytes.
constexpr int kPendingLines = 3;
// HTTP status of a server that has no copy for the ID.
constexpr int kStatusNotFound = 404;
// How long the uploader's destruction waits for a running upload it has cancelled.
constexpr int kUploadQuitMs = 1000;
// Owner read and write only: the files hold the user's settings.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

// The passwords of the record: keyring entry and document element share the name.
const std::pair<const char *, QString CMainSetting::*> kSecrets[] = {
    {"PASS", &CMainSetting::m_strPass},
    {"PROXYUSERPASS", &CMainSetting::m_strProxyUserPass},
};

// The remembered texts and numbers; value names as the document's elements.
const std::pair<const char *, QString CMainSetting::*> kRememberedTexts[] = {
    {"DOMAIN", &CMainSetting::m_strDomain},
    {"ID", &CMainSetting::m_strId},
    {"SAVEID", &CMainSetting::m_strSaveId},
};
const std::pair<const char *, int CMainSetting::*> kRememberedNumbers[] = {
    {"MSAVEID", &CMainSetting::m_nMSaveId},
};
constexpr char kRememberedAutoLogin[] = "AUTOLOGIN";

bool Encipher(const QString &xml, QByteArray &hex)
{
    CAes aes;
    return aes.SetKey(CCipherKeys::GetSettingsTextKey()) && aes.Encrypt(StringToUtf8(xml), hex);
}

bool Decipher(const QByteArray &hex, QString &xml)
{
    CAes aes;
    QByteArray utf8;
    if (!aes.SetKey(CCipherKeys::GetSettingsTextKey()) || !aes.Decrypt(hex, utf8))
        return false;
    xml = Utf8ToString(utf8);
    return true;
}

// Whether the file already holds exactly these bytes, readable by the owner
// only: writing it again would change nothing on disk and still wait for the
// disk, on the thread that saves (the user-interface thread).
bool HoldsAlready(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    constexpr QFile::Permissions kUserView = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    if (file.size() != bytes.size() || (file.permissions() & ~kUserView) != kPrivateFile
        || !file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == bytes;
}

// Replaces the file in one step (a crash leaves the old one or the new one),
// readable by the owner only. A file that already holds the bytes stays.
bool WritePrivateFile(const QString &path, const QByteArray &bytes, QString &error)
{
    if (HoldsAlready(path, bytes))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Whether the file holds exactly these bytes.
bool HoldsBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

QString Digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The mark of a local copy that is still to reach the server: a file beside
// it, written and removed with it, so that a save costs no write of the
// key-value store. The digest ties it to the copy's bytes: a copy written
// otherwise (a local-mode save, the first-run document) is never taken for it.
struct CPendingMark
{
    QString id;
    QString host;
    QString digest;

    static QString Path() { return CMainSetting::GetFilePath() + QLatin1String(kPendingSuffix); }
    static CPendingMark Read()
    {
        QFile file(Path());
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLocalFileBytes)
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (lines.size() != kPendingLines)
            return {};
        return {lines[0], lines[1], lines[2]};
    }
    bool Write() const
    {
        QString error;
        return WritePrivateFile(Path(), QStringList{id, host, digest}.join(u'\n').toUtf8(), error);
    }
    static void Remove() { QFile::remove(Path()); }
};

void LogSettingsFailure(const QString &text)
{
    DebugTrace(text);
    if (CMainData::Exists())
        g_MainData.WriteLog(text);
}

bool IsWellFormed(const QString &xml)
{
    CMarkup doc;
    return doc.SetDocument(xml);
}

// A host, with an optional port, that cannot change the rest of an address.
bool IsValidHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                             || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' || c == u']';
        if (!allowed)
            return false;
    }
    return true;
}

// A request to the settings host; the path follows the host. With the
// server description's TLS switch the exchange is HTTPS, run through
// CAcceptedCerts::Perform: the certificate checked, or one the user accepted.
platform::CHttpRequest ServerRequest(const QString &host, const QString &path)
{
    platform::CHttpRequest request;
    request.m_strUrl = g_ServerInfo.GetHttpScheme() + host + path;
    request.m_bNoCache = true;
    // A redirect may lead from plain HTTP to TLS, never from TLS back to plain.
    request.m_bFollowRedirects = g_ServerInfo.m_bHttps != 1;
    request.m_nConnectTimeoutMs = kServerConnectTimeoutMs;
    request.m_nIdleTimeoutMs = kServerIdleTimeoutMs;
    request.m_nTotalTimeoutMs = kServerTotalTimeoutMs;
    return request;
}

// Uploads of the settings document, one at a time on a worker thread. A
// document queued while another waits replaces it: only the newest matters.
// Each upload's end is posted to the user-interface thread (CSaveWaiters).
class CSettingsUploads
{
public:
    struct CJob
    {
        platform::CHttpRequest request;
        QString localFile; // the local copy: goes once the server holds the document
        QByteArray bytes;  // the body, and what the local copy holds
        CPendingMark mark; // marks the copy as to be sent again
        bool kept = false; // whether the local copy was written and marked
        quint64 serial = 0;
    };
    struct COutcome
    {
        quint64 serial = 0; // of the newest save the outcome stands for
        bool ok = false;
        bool kept = false;
        QString error;
    };

    static CSettingsUploads &Instance()
    {
        static CSettingsUploads uploads;
        return uploads;
    }

    ~CSettingsUploads()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bQuit = true;
            m_pending.reset();
        }
        m_cancel.Cancel();
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Writes and marks the job's local copy and queues the job; its serial.
    // Both happen under the lock that the worker takes to remove a copy the
    // server took, so a copy written for a newer save is never taken for an
    // older one's.
    quint64 Queue(CJob job, QString &localError)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        job.kept = WritePrivateFile(job.localFile, job.bytes, localError) && job.mark.Write();
        // A mark left from before would name a copy that is not this save's.
        if (!job.kept)
            CPendingMark::Remove();
        job.serial = ++m_nLastSerial;
        const quint64 serial = job.serial;
        m_pending = std::move(job);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_wake.notify_all();
        return serial;
    }

    bool Wait(int timeoutMs, QString *error)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool idle =
            m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_pending && !m_bBusy; });
        if (error)
            *error = idle ? m_strLastError : QStringLiteral("the settings upload has not ended");
        return idle && m_bLastOk;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bQuit || m_pending.has_value(); });
            if (m_bQuit)
                return;
            CJob job = std::move(*m_pending);
            m_pending.reset();
            m_bBusy = true;
            lock.unlock();
            job.request.m_pCancel = &m_cancel;
            const platform::CHttpResponse response = CAcceptedCerts::Perform(job.request);
            COutcome outcome{job.serial, response.IsSuccess() != FALSE, job.kept, QString()};
            if (!outcome.ok)
                outcome.error = QStringLiteral("settings upload failed: %1").arg(response.m_strError);
            lock.lock();
            if (outcome.ok) {
                // A document queued meanwhile that is the one the server just
                // took need not go again.
                if (m_pending && m_pending->bytes == job.bytes) {
                    outcome.serial = m_pending->serial;
                    m_pending.reset();
                }
                if (HoldsBytes(job.localFile, job.bytes))
                    QFile::remove(job.localFile);
                // The server holds what the mark named: nothing is to be sent again.
                if (CPendingMark::Read().digest == job.mark.digest)
                    CPendingMark::Remove();
            }
            m_bBusy = false;
            m_bLastOk = outcome.ok;
            m_strLastError = outcome.error;
            m_done.notify_all();
            lock.unlock();
            Post(std::move(outcome));
            lock.lock();
        }
    }

    static void Post(COutcome outcome);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<CJob> m_pending;
    bool m_bBusy = false;
    bool m_bQuit = false;
    bool m_bLastOk = true;
    QString m_strLastError;
    quint64 m_nLastSerial = 0;
    platform::CHttpCancel m_cancel;
    std::thread m_thread;
};

// Those waiting for a save's end, on the user-interface thread only; an
// upload's end answers every save up to the one it carried.
struct CSaveWaiters
{
    struct CWaiter
    {
        quint64 serial = 0;
        QPointer<QObject> context;
        std::function<void(const CMainSetting::CSaveOutcome &)> done;
    };
    std::vector<CWaiter> waiting;
    quint64 endedSerial = 0; // of the newest upload whose end was delivered
    CMainSetting::CSaveOutcome ended;

    static CSaveWaiters &Instance()
    {
        static CSaveWaiters waiters;
        return waiters;
    }

    void Deliver(const CSettingsUploads::COutcome &outcome)
    {
        using Result = CMainSetting::SaveResult;
        if (!outcome.ok) {
            LogSettingsFailure(outcome.kept ? outcome.error + QStringLiteral("; kept to be sent at the next sign-in")
                                            : outcome.error);
        }
        endedSerial = std::max(endedSerial, outcome.serial);
        ended = {outcome.ok ? Result::Saved : outcome.kept ? Result::KeptLocally : Result::Failed, outcome.error};
        std::vector<CWaiter> answered;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->serial <= outcome.serial) {
                answered.push_back(std::move(*it));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        const CMainSetting::CSaveOutcome told = ended;
        for (const CWaiter &waiter : answered) {
            if (waiter.context)
                waiter.done(told);
        }
    }
};

void CSettingsUploads::Post(COutcome outcome)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [outcome = std::move(outcome)] { CSaveWaiters::Instance().Deliver(outcome); }, Qt::QueuedConnection);
}

// The settings download of the newest sign-in, on the user-interface thread
// only. A sign-in that asks for the copy already on its way takes over that
// download's answer instead of asking again; one that asks for another copy
// (or none) outdates it, and its late answer is dropped unread.
struct CSettingsDownload
{
    quint64 serial = 0; // of the download on its way; 0 when none is
    QString url;
    QPointer<QObject> context;
    std::function<void(BOOL loaded)> done;

    static CSettingsDownload &Current()
    {
        static CSettingsDownload current;
        return current;
    }
};

} // namespace

struct CMainSetting::CSecretsState
{
    CMainSetting *owner = nullptr; // null once the record is gone or replaced
    int restoring = 0;             // restores on their way
    quint64 saveSerial = 0;        // of the newest save
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

struct CMainSetting::CRestoreAnswer
{
    bool available = false;
    QHash<QString, QString> found; // the record's passwords when asked, by key
    QHash<QString, bool> written;  // passwords found in the document, moved
    QHash<QString, QString> read;  // entries the keyring holds
};

// ------------------------------------------------------------------ save

void CMainSetting::ApplyProxy() const
{
    platform::CProxySettings proxy;
    if (m_bProxy == 1) {
        proxy.m_kind = platform::ProxyKindFromName(m_strProxyKind);
        proxy.m_strHost = m_strProxyServer.trimmed();
        proxy.m_nPort = m_strProxyServerPort.trimmed().toInt();
        if (proxy.m_nPort < 0 || proxy.m_nPort > kMaxPort)
            proxy.m_nPort = 0;
        proxy.m_strUser = m_strProxyUser;
        proxy.m_strPass = m_strProxyUserPass;
    }
    platform::SetProxySettings(proxy);
}

BOOL CMainSetting::Save()
{
    m_strLastError.clear();
    m_nUploadSerial = 0;
    // What is saved is what the next connection and request use, the upload below included.
    ApplyProxy();
    const bool serverMode = g_ServerInfo.m_bServerSetting == 1;
    const std::shared_ptr<CSecretsState> state = Secrets();
    const quint64 serial = ++state->saveSerial;
    // Until the keyring has taken the passwords, they stay where they are
    // kept without one: a keyring that fails or never answers loses nothing.
    const bool inKeyring = SecretsInKeyring();
    BOOL saved = TRUE;
    if (serverMode) {
        // The server copy never carries a password: they stay on this machine.
        // While the keyring is still asked for them, the record may lack
        // them: the secret file keeps what it has for those.
        if (inKeyring)
            QFile::remove(GetSecretFilePath());
        else if (!WriteSecretFile(state->restoring > 0))
            return FALSE;
        RememberServerFields();
        saved = SaveServer(BuildDocument(false));
    } else {
        if (!WriteLocalFile(BuildDocument(!inKeyring)))
            return FALSE;
        ForgetServerFields();
        // In local mode the document or the keyring holds the passwords.
        QFile::remove(GetSecretFilePath());
    }
    if (inKeyring)
        return saved;
    // The passwords read at the start may still be on their way: stored only
    // once they are in, so that a save before then does not clear them.
    const QString withoutSecrets = serverMode ? QString() : BuildDocument(false);
    WhenSecretsReady(QCoreApplication::instance(), [this, state, serial, serverMode, withoutSecrets] {
        if (state->owner != this)
            return;
        StoreSecrets([this, state, serial, serverMode, withoutSecrets](bool stored) {
            // A newer save has its own answer coming.
            if (state->owner != this || state->saveSerial != serial)
                return;
            if (!stored) {
                if (serverMode)
                    WriteSecretFile();
            } else if (serverMode) {
                QFile::remove(GetSecretFilePath());
            } else {
                WriteLocalFile(withoutSecrets);
            }
        });
    });
    return saved;
}

BOOL CMainSetting::SaveServer(const QString &xml)
{
    // Without an ID there is no server copy to write, and the local file is
    // all there is: it stays.
    if (m_strId.isEmpty())
        return TRUE;
    // What this machine had must not replace the server copy before that
    // copy was read: the load at sign-in reads it, later saves upload.
    if (m_bServerCopyUnread || (!m_strServerCopyId.isEmpty() && m_strServerCopyId != m_strId)) {
        // Signed in, yet that user's copy could not be read: the change can
        // neither replace it nor be kept to be sent later.
        if (m_bServerCopyUnread && m_strUnreadCopyId == m_strId)
            return Fail(QStringLiteral("the server copy of the settings could not be read: not replaced"));
        return TRUE;
    }
    QByteArray hex;
    if (!Encipher(xml, hex))
        return Fail(QStringLiteral("the settings document could not be enciphered"));
    platform::CHttpRequest request;
    if (!BuildUploadOf(hex, request))
        return FALSE;
    QueueUpload(std::move(request), hex);
    return TRUE;
}

void CMainSetting::QueueUpload(platform::CHttpRequest request, const QByteArray &hex)
{
    QString localError;
    CSettingsUploads::CJob job{std::move(request), GetFilePath(), hex, {m_strId, GetServerHost(), Digest(hex)}};
    // The user-interface thread never waits on the settings host.
    m_nUploadSerial = CSettingsUploads::Instance().Queue(std::move(job), localError);
    if (!localError.isEmpty()) {
        // The server copy is the one used: a local copy that cannot be
        // written only means a failed upload has no copy to fall back on.
        LogSettingsFailure(QStringLiteral("settings: no local copy kept while uploading: ") + localError);
    }
}

void CMainSetting::WhenSaved(QObject *context, std::function<void(const CSaveOutcome &)> done)
{
    CSaveWaiters &waiters = CSaveWaiters::Instance();
    if (m_nUploadSerial == 0) {
        done(CSaveOutcome());
        return;
    }
    if (m_nUploadSerial <= waiters.endedSerial) {
        done(waiters.ended);
        return;
    }
    waiters.waiting.push_back({m_nUploadSerial, context, std::move(done)});
}

BOOL CMainSetting::SendPendingCopy()
{
    const CPendingMark mark = CPendingMark::Read();
    if (mark.digest.isEmpty() || mark.id != m_strId || mark.host != GetServerHost())
        return FALSE;
    QFile file(GetFilePath());
    QByteArray hex;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxLocalFileBytes)
        hex = file.readAll();
    QString xml;
    platform::CHttpRequest request;
    // A file written since (or gone) is not the copy the mark names.
    if (Digest(hex) != mark.digest || !Decipher(hex, xml) || !IsWellFormed(xml) || !BuildUploadOf(hex, request)) {
        CPendingMark::Remove();
        return FALSE;
    }
    Parse(xml);
    m_bServerCopyUnread = false;
    m_strServerCopyId = m_strId;
    QueueUpload(std::move(request), hex);
    return TRUE;
}

void CMainSetting::MarkServerCopyUnread()
{
    m_bServerCopyUnread = true;
    m_strServerCopyId.clear();
    m_strUnreadCopyId.clear();
}

BOOL CMainSetting::WaitForUploads(int timeoutMs, QString *error)
{
    return CSettingsUploads::Instance().Wait(timeoutMs, error) ? TRUE : FALSE;
}

// Each value is written only when it changes: every write puts the whole
// store to disk, and a sign-in saves the same values again.
void CMainSetting::RememberServerFields() const
{
    platform::CRegKey key;
    if (!key.Create(platform::RegRoot::CurrentUser, QString::fromLatin1(kRememberKey)))
        return;
    const auto setText = [&key](const QString &name, const QString &value) {
        QString kept;
        if (!key.QueryString(name, kept) || kept != value)
            key.SetString(name, value);
    };
    const auto setNumber = [&key](const QString &name, DWORD value) {
        DWORD kept = 0;
        if (!key.QueryDword(name, kept) || kept != value)
            key.SetDword(name, value);
    };
    for (const auto &[name, field] : kRememberedTexts)
        setText(QString::fromLatin1(name), this->*field);
    for (const auto &[name, field] : kRememberedNumbers)
        setNumber(QString::fromLatin1(name), DWORD(this->*field));
    setNumber(QString::fromLatin1(kRememberedAutoLogin), m_bAutoLogin);
}

void CMainSetting::ForgetServerFields()
{
    // The local file is the settings now, not a copy on its way to a server.
    CPendingMark::Remove();
    platform::CRegKey key;
    if (!key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kRememberKey)))
        return;
    for (const auto &[name, field] : kRememberedTexts)
        key.DeleteValue(QString::fromLatin1(name));
    for (const auto &[name, field] : kRememberedNumbers)
        key.DeleteValue(QString::fromLatin1(name));
    key.DeleteValue(QString::fromLatin1(kRememberedAutoLogin));
}

BOOL CMainSetting::ApplyRememberedFields()
{
    platform::CRegKey key;
    QString id;
    if (!key.Open(platform::RegRoot::CurrentUser, QString::fromLatin1(kRememberKey))
        || !key.QueryString(QStringLiteral("ID"), id))
        return FALSE;
    for (const auto &[name, field] : kRememberedTexts)
        key.QueryString(QString::fromLatin1(name), this->*field);
    for (const auto &[name, field] : kRememberedNumbers) {
        DWORD value = 0;
        if (key.QueryDword(QString::fromLatin1(name), value))
            this->*field = int(value);
    }
    DWORD autoLogin = 0;
    if (key.QueryDword(QString::fromLatin1(kRememberedAutoLogin), autoLogin))
        m_bAutoLogin = autoLogin != 0 ? 1 : 0;
    return TRUE;
}

BOOL CMainSetting::WriteLocalFile(const QString &xml)
{
    return WriteEnciphered(GetFilePath(), xml);
}

BOOL CMainSetting::WriteEnciphered(const QString &path, const QString &xml)
{
    QByteArray hex;
    if (!Encipher(xml, hex))
        return Fail(QStringLiteral("%1: the text could not be enciphered").arg(path));
    QString error;
    return WritePrivateFile(path, hex, error) ? TRUE : Fail(error);
}

BOOL CMainSetting::GetServerTarget(QString &host)
{
    if (!IsValidId(m_strId))
        return Fail(QStringLiteral("the ID cannot name a settings file"));
    host = GetServerHost();
    if (!IsValidHost(host))
        return Fail(QStringLiteral("the settings host \"%1\" is not a host name").arg(host));
    return TRUE;
}

QString CMainSetting::ReadSecretFile(const QString &key)
{
    QString fileXml;
    QFile file(GetSecretFilePath());
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxLocalFileBytes)
        Decipher(file.readAll(), fileXml);
    CMarkup reader(fileXml);
    if (reader.FindElement() && reader.IntoElement() && reader.FindElement(key))
        return reader.GetElementData();
    return {};
}

BOOL CMainSetting::WriteSecretFile(bool keepUnknown)
{
    CMarkup xml;
    xml.AddElement("XML");
    xml.IntoElement();
    bool any = false;
    for (const auto &[name, field] : kSecrets) {
        const QString &value = this->*field;
        const QString kept = value.isEmpty() && keepUnknown ? ReadSecretFile(QString::fromLatin1(name)) : value;
        xml.AddElement(name, kept);
        any = any || !kept.isEmpty();
    }
    if (!any) {
        QFile::remove(GetSecretFilePath());
        return TRUE;
    }
    return WriteEnciphered(GetSecretFilePath(), xml.GetDocument());
}

BOOL CMainSetting::Upload(const QString &xml)
{
    if (m_strId.isEmpty())
        return TRUE;
    platform::CHttpRequest request;
    if (!BuildUpload(xml, request))
        return FALSE;
    const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
    if (!response.IsSuccess())
        return Fail(QStringLiteral("settings upload failed: %1").arg(response.m_strError));
    return TRUE;
}

BOOL CMainSetting::BuildUpload(const QString &xml, platform::CHttpRequest &out)
{
    QByteArray hex;
    if (!Encipher(xml, hex))
        return Fail(QStringLiteral("the settings document could not be enciphered"));
    return BuildUploadOf(hex, out);
}

BOOL CMainSetting::BuildUploadOf(const QByteArray &hex, platform::CHttpRequest &out)
{
    QString host;
    if (!GetServerTarget(host))
        return FALSE;
    platform::CHttpRequest request = ServerRequest(host, QLatin1String(kUploadPath));
    request.m_method = platform::HttpMethod::Post;
    request.m_bHttp10 = true;
    request.m_arrHeaders = {
        QByteArray("Content-Type: Content-Type: application/octet-stream"),
        "Content-Length: " + QByteArray::number(hex.size()),
        "QEV_EXE: " + m_strId.toUtf8() + ".xml",
        QByteArray("Connection: Keep-Alive"),
    };
    request.m_body.AddBytes(hex);
    out = std::move(request);
    return TRUE;
}

// ------------------------------------------------------------------ load

BOOL CMainSetting::Load()
{
    m_strLastError.clear();
    const bool serverMode = g_ServerInfo.m_bServerSetting == 1;
    BOOL loaded = TRUE;
    if (serverMode) {
        if (!SendPendingCopy())
            loaded = Download();
    } else {
        QString xml;
        const bool hadFile = QFile::exists(GetFilePath());
        const bool fromFile = ReadLocal(xml) && hadFile;
        Parse(xml);
        // Fields kept for the server copy, or the first-run document of a new
        // installation: not what a server copy may hold, so not uploaded over it.
        const bool remembered = ApplyRememberedFields();
        m_bServerCopyUnread = remembered || !fromFile;
        m_strServerCopyId = m_bServerCopyUnread ? QString() : m_strId;
    }
    // The proxy's password may come later, from the keyring.
    RestoreSecrets(serverMode, [this] { ApplyProxy(); });
    ApplyProxy();
    return loaded;
}

BOOL CMainSetting::ReadLocal(QString &xml)
{
    const QString path = GetFilePath();
    QFile file(path);
    if (!file.exists()) {
        xml = LoadDefault();
        return TRUE;
    }
    bool readable = file.open(QIODevice::ReadOnly) && file.size() <= kMaxLocalFileBytes;
    if (readable) {
        const QByteArray bytes = file.readAll();
        file.close();
        if (bytes.mid(1, 3) == kPlainMarker)
            xml = Utf8ToString(bytes);
        else
            readable = Decipher(bytes, xml);
        readable = readable && IsWellFormed(xml);
    }
    if (readable)
        return TRUE;
    // Keep what was there for the user to recover, then start afresh.
    const QString badCopy = path + QLatin1String(kBadCopySuffix);
    QFile::remove(badCopy);
    if (QFile::copy(path, badCopy))
        QFile::setPermissions(badCopy, kPrivateFile);
    xml = LoadDefault();
    return FALSE;
}

QString CMainSetting::LoadDefault()
{
    QFile resource(QString::fromLatin1(kFirstRunResource));
    QByteArray bytes;
    if (resource.open(QIODevice::ReadOnly))
        bytes = resource.readAll();
    QString error;
    if (!WritePrivateFile(GetFilePath(), bytes, error))
        m_strLastError = error;
    return AnsiToString(bytes);
}

BOOL CMainSetting::Download()
{
    platform::CHttpRequest request;
    BOOL ok = TRUE;
    if (!BuildDownload(request, ok))
        return ok;
    return ApplyDownload(CAcceptedCerts::Perform(request));
}

BOOL CMainSetting::BuildDownload(platform::CHttpRequest &out, BOOL &ok)
{
    ok = TRUE;
    if (m_strId.isEmpty())
        return FALSE;
    QString host;
    if (!GetServerTarget(host)) {
        ok = FALSE;
        return FALSE;
    }
    const QString path = QLatin1String("/winapp/") + host + QLatin1String(kDownloadFolder)
                         + QString::fromLatin1(QUrl::toPercentEncoding(m_strId)) + QLatin1String(".xml");
    out = ServerRequest(host, path);
    out.m_nMaxResponseBytes = kMaxDownloadBytes;
    return TRUE;
}

BOOL CMainSetting::ApplyDownload(const platform::CHttpResponse &response)
{
    if (response.m_nStatus == kStatusNotFound) {
        m_bServerCopyUnread = false; // the server holds none: the next save makes it
        m_strServerCopyId = m_strId;
    }
    if (!response.IsSuccess()) {
        Fail(QStringLiteral("settings download failed: %1").arg(response.m_strError));
        if (m_bServerCopyUnread)
            m_strUnreadCopyId = m_strId;
        // An error status or an oversize answer is the server's word, not a
        // network failure (a new user simply has no copy yet): not shown.
        const bool answered =
            response.m_error == platform::HttpError::Status || response.m_error == platform::HttpError::TooLarge;
        if (!answered && m_fnNotifyError)
            m_fnNotifyError(response.m_strError);
        return FALSE;
    }
    const QByteArray body = response.m_body.left(response.m_body.indexOf('\0') < 0 ? response.m_body.size()
                                                                                   : response.m_body.indexOf('\0'));
    if (body.size() < kMinDownloadBytes) {
        m_bServerCopyUnread = false;
        m_strServerCopyId = m_strId;
        return TRUE;
    }
    QString xml;
    if (!Decipher(body, xml) || !IsWellFormed(xml)) {
        if (m_bServerCopyUnread)
            m_strUnreadCopyId = m_strId;
        return Fail(QStringLiteral("the server copy is not a settings document"));
    }
    Parse(xml);
    m_bServerCopyUnread = false;
    m_strServerCopyId = m_strId;
    return TRUE;
}

// Only the newest call's load counts: a call for the copy already on its way
// joins that download (its done replaces the older one), and a call for
// another copy, or for none, drops the older download's answer when it comes.
void CMainSetting::LoadInBackground(QObject *context, std::function<void(BOOL loaded)> done)
{
    CSettingsDownload &current = CSettingsDownload::Current();
    if (g_ServerInfo.m_bServerSetting != 1) {
        current = CSettingsDownload();
        done(Load());
        return;
    }
    m_strLastError.clear();
    platform::CHttpRequest request;
    BOOL ok = TRUE;
    if (!BuildDownload(request, ok)) {
        current = CSettingsDownload();
        RestoreSecrets(true, [this] { ApplyProxy(); });
        ApplyProxy();
        done(ok);
        return;
    }
    // A change the server did not take yet stands over its older copy.
    if (SendPendingCopy()) {
        current = CSettingsDownload();
        RestoreSecrets(true, [this] { ApplyProxy(); });
        ApplyProxy();
        done(TRUE);
        return;
    }
    if (current.serial != 0 && current.url == request.m_strUrl) {
        current.context = context;
        current.done = std::move(done);
        return;
    }
    static quint64 lastSerial = 0;
    const quint64 serial = ++lastSerial;
    current = CSettingsDownload{serial, request.m_strUrl, context, std::move(done)};
    // The record outlives the exchange (it is the application data's); the
    // context may not, and the answer is then dropped.
    QThreadPool::globalInstance()->start([this, request = std::move(request), serial] {
        const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, response, serial] {
                CSettingsDownload &newest = CSettingsDownload::Current();
                if (newest.serial != serial)
                    return; // a newer sign-in's load outdated it
                const QPointer<QObject> guard = newest.context;
                const std::function<void(BOOL)> finish = std::move(newest.done);
                newest = CSettingsDownload();
                if (!guard)
                    return;
                const BOOL loaded = ApplyDownload(response);
                // The sign-in does not wait for the keyring: the password it
                // uses is the one typed, and the proxy's follows when it comes.
                RestoreSecrets(true, [this] { ApplyProxy(); });
                ApplyProxy();
                finish(loaded);
            },
            Qt::QueuedConnection);
    });
}

QString CMainSetting::GetServerHost() const
{
    return g_ServerInfo.WebHostOf(m_strDomain);
}

// ------------------------------------------------------------------ passwords

CMainSetting::CSecretsHandle::CSecretsHandle() : m_pState(std::make_shared<CSecretsState>())
{}

CMainSetting::CSecretsHandle::CSecretsHandle(const CSecretsHandle &) : CSecretsHandle()
{}

CMainSetting::CSecretsHandle &CMainSetting::CSecretsHandle::operator=(const CSecretsHandle &other)
{
    // The answers on their way belong to the values being replaced: they are
    // dropped, and those waiting for them run as when a load has ended.
    if (this != &other) {
        const std::shared_ptr<CSecretsState> old = std::exchange(m_pState, std::make_shared<CSecretsState>());
        old->owner = nullptr;
    }
    return *this;
}

CMainSetting::CSecretsHandle::~CSecretsHandle()
{
    m_pState->owner = nullptr;
}

std::shared_ptr<CMainSetting::CSecretsState> CMainSetting::Secrets()
{
    m_secrets.m_pState->owner = this;
    return m_secrets.m_pState;
}

void CMainSetting::WhenSecretsReady(QObject *context, std::function<void()> fn)
{
    const std::shared_ptr<CSecretsState> state = Secrets();
    if (state->restoring == 0) {
        fn();
        return;
    }
    state->waiting.emplace_back(context, std::move(fn));
}

bool CMainSetting::SecretsInKeyring() const
{
    for (const auto &[name, field] : kSecrets) {
        const auto known = m_mapKeyringSecrets.constFind(QString::fromLatin1(name));
        if (known == m_mapKeyringSecrets.cend() || *known != this->*field)
            return false;
    }
    return true;
}

void CMainSetting::StoreSecrets(std::function<void(bool inKeyring)> done)
{
    struct CStoreAnswer
    {
        bool available = false;
        QHash<QString, bool> done; // by key, for the entries asked to change
    };
    QHash<QString, QString> values;
    for (const auto &[name, field] : kSecrets)
        values.insert(QString::fromLatin1(name), this->*field);
    const QHash<QString, QString> known = m_mapKeyringSecrets;
    auto answer = std::make_shared<CStoreAnswer>();
    const std::shared_ptr<CSecretsState> state = Secrets();
    CKeyring::Post(
        QCoreApplication::instance(),
        [answer, values, known](CKeyring &keyring) {
            answer->available = keyring.IsAvailable();
            if (!answer->available)
                return;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                const auto was = known.constFind(it.key());
                if (was != known.cend() && *was == it.value())
                    continue;
                answer->done.insert(it.key(), it.value().isEmpty() ? keyring.Remove(it.key())
                                                                   : keyring.Write(it.key(), it.value()));
            }
        },
        [this, state, answer, values, done = std::move(done)] {
            if (state->owner != this)
                return;
            bool stored = answer->available;
            for (auto it = answer->done.cbegin(); it != answer->done.cend(); ++it) {
                if (it.value())
                    m_mapKeyringSecrets.insert(it.key(), values.value(it.key()));
                else
                    m_mapKeyringSecrets.remove(it.key());
                stored = stored && it.value();
            }
            done(stored);
        });
}

void CMainSetting::RestoreSecrets(bool serverMode, std::function<void()> then)
{
    auto answer = std::make_shared<CRestoreAnswer>();
    for (const auto &[name, field] : kSecrets)
        answer->found.insert(QString::fromLatin1(name), this->*field);
    const std::shared_ptr<CSecretsState> state = Secrets();
    ++state->restoring;
    CKeyring::Post(
        QCoreApplication::instance(),
        [answer](CKeyring &keyring) {
            answer->available = keyring.IsAvailable();
            if (!answer->available)
                return;
            for (auto it = answer->found.cbegin(); it != answer->found.cend(); ++it) {
                QString stored;
                if (!it.value().isEmpty())
                    answer->written.insert(it.key(), keyring.Write(it.key(), it.value()));
                else if (keyring.Read(it.key(), stored))
                    answer->read.insert(it.key(), stored);
            }
        },
        [this, state, answer, serverMode, then = std::move(then)] {
            if (state->owner == this) {
                ApplyRestoredSecrets(*answer, serverMode);
                if (then)
                    then();
            }
            if (--state->restoring > 0)
                return;
            const auto waiting = std::exchange(state->waiting, {});
            for (const auto &[context, fn] : waiting) {
                if (context)
                    fn();
            }
        });
}

void CMainSetting::ApplyRestoredSecrets(const CRestoreAnswer &answer, bool serverMode)
{
    bool moved = false;
    for (const auto &[name, field] : kSecrets) {
        const QString key = QString::fromLatin1(name);
        QString &value = this->*field;
        const QString found = answer.found.value(key);
        if (!found.isEmpty()) {
            // Found in the document: used, and kept in the keyring from now on.
            if (answer.written.value(key)) {
                m_mapKeyringSecrets.insert(key, found);
                moved = true;
            }
            continue;
        }
        // Typed or saved while the keyring was asked: the newer value stays.
        if (!value.isEmpty())
            continue;
        if (answer.available) {
            const auto stored = answer.read.constFind(key);
            if (stored != answer.read.cend()) {
                value = *stored;
                m_mapKeyringSecrets.insert(key, value);
            }
        } else {
            value = ReadSecretFile(key);
        }
    }
    // The local document no longer needs to hold what the keyring now keeps.
    if (moved && !serverMode)
        WriteLocalFile(BuildDocument(false));
}
