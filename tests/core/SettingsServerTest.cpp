// The server copy of the settings against a real HTTP server on 127.0.0.1:
// the upload's exact request, the download path, the round trip with the
// passwords kept on this machine, and every failure of the exchange.
#include "platform/TestHttpServer.h"

#include "common/TestUtil.h"
#include "core/AcceptedCerts.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/MainSetting.h"
#include "core/SettingsTestUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Bodies of the error answers a web server may send.
constexpr int kLongPageBytes = 3000;
// The queued settings uploads to end against a local server (a hang bound).
constexpr int kUploadLimitMs = kctest::kHangMs;
// This body is made of hex digits and comes with status 200, so its length is what sets it apart
// from an ordinary answer. It is ten times the long page, which keeps the two cases apart.
constexpr int kOversizeBodyBytes = 30000;

// Turns a stored or uploaded body, which is hex text, back into the settings document with the key
// the client uses. If the key or the decryption fails the result is a null QString: a check that
// some text is present then fails, while a check that it is absent holds.
QString SettingsServerDecipher(const std::string &hex)
{
    COM_ENCRYPTION::CAes aes;
    QByteArray utf8;
    // The key has to be set before Decrypt runs; the short circuit skips the decryption when
    // SetKey fails.
    if (!aes.SetKey(CCipherKeys::GetSettingsTextKey()) || !aes.Decrypt(QByteArray::fromStdString(hex), utf8))
        return QString();
    return QString::fromUtf8(utf8);
}

// The groupware web server's settings pages: uploads stored by the QEV_EXE
// name, downloads served from the store; an answer may be forced.
class CSettingsWebServer
{
public:
    // Both routes are registered before Start. The handlers run on the HTTP server's own threads
    // while the test thread reads the results, so each one takes m_mutex first. They also capture
    // this, so the object must stay where it was built.
    CSettingsWebServer()
    {
        m_server.Server().Post("/cgi-bin/messsetsave.php", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted before the forced answer is looked at, so a refused upload counts as a
            // request too. Tests that compare Requests() before and after a step rely on this.
            ++m_nRequests;
            // A forced status answers without touching the store, so the copy from an earlier
            // upload survives, as it would on a host that failed to save.
            if (m_nForcedStatus) {
                res.status = m_nForcedStatus;
                return;
            }
            // The header value is the whole file name, for example "kim.xml", and the body is kept
            // as the hex text that arrived. A second upload under the same name replaces the
            // first.
            m_store[req.get_header_value("QEV_EXE")] = req.body;
            res.set_content("ok", "text/plain");
        });
        // The first group is the host as written inside the path, the second the file name. The
        // pattern is matched against the decoded path, so the second group equals the raw name the
        // upload put in its header, while req.target keeps the encoded form as sent.
        m_server.Server().Get(R"(/winapp/([^/]+)/messenger/settingfiles/(.+))",
                              [this](const httplib::Request &req, httplib::Response &res) {
                                  std::lock_guard<std::mutex> lock(m_mutex);
                                  ++m_nRequests;
                                  m_lastTarget = req.target;
                                  m_lastHost = req.matches[1];
                                  if (m_nForcedStatus) {
                                      res.status = m_nForcedStatus;
                                      res.set_content(m_forcedBody, "text/html");
                                      return;
                                  }
                                  // A forced body without a status goes out as a normal 200 answer
                                  // and hides the store. Uploads ignore m_forcedBody and are still
                                  // stored in that state.
                                  if (!m_forcedBody.empty()) {
                                      res.set_content(m_forcedBody, "text/plain");
                                      return;
                                  }
                                  const auto found = m_store.find(req.matches[2]);
                                  if (found == m_store.end()) {
                                      res.status = 404;
                                      res.set_content("not found", "text/plain");
                                      return;
                                  }
                                  res.set_content(found->second, "text/plain");
                              });
    }

    bool Start() { return m_server.Start(); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.Port()); }

    // Returns a copy made under the lock. An unknown name gives an empty string, the same as an
    // empty upload would.
    std::string Stored(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_store.find(name);
        return found == m_store.end() ? std::string() : found->second;
    }
    int Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nRequests;
    }
    // Stays in force until the next call. Force(500, "") fails uploads and downloads, Force(0,
    // text) serves the text to every download, and Force(0, "") goes back to the store.
    void Force(int status, std::string body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nForcedStatus = status;
        m_forcedBody = std::move(body);
    }

    // Public so that a test can put a copy straight into m_store; while requests may be running,
    // that has to be done under this lock.
    std::mutex m_mutex;
    std::map<std::string, std::string> m_store;
    // Set by the download route alone, so after an upload it still names the download before it.
    std::string m_lastTarget;
    std::string m_lastHost;

private:
    kctest::CTestHttpServer m_server;
    int m_nRequests = 0;
    int m_nForcedStatus = 0;
    std::string m_forcedBody;
};

// Runs each test in server mode against a web server of its own. GoogleTest builds a new fixture
// object for each test, so the store starts empty and no answer is forced.
class SettingsServer : public kctest::CSettingsFixture
{
protected:
    // The base fixture is set up first, and the server is started before its address is taken,
    // because Host() contains the port it listens on. Requests go to m_web only once both
    // g_ServerInfo fields are set.
    void SetUp() override
    {
        CSettingsFixture::SetUp();
        ASSERT_TRUE(m_web.Start());
        g_ServerInfo.m_bServerSetting = 1;
        g_ServerInfo.m_strSetDomain = m_web.Host();
    }

    // A record with every field set, saved to the server.
    CMainSetting SavedSource()
    {
        // A helper that returns a value cannot use the ASSERT macros, so failures here are
        // recorded with EXPECT and the caller goes on. The ID is set after the fields are filled,
        // so that "kim" is what the save uses.
        CMainSetting source;
        kctest::FillEveryField(source);
        source.m_strId = QStringLiteral("kim");
        EXPECT_TRUE(source.Save()) << source.GetLastError().toStdString();
        QString error;
        // Save only queues the upload, so its TRUE says nothing about the server. Without this
        // wait the caller could look at the store before the document has arrived.
        EXPECT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
        return source;
    }

    CSettingsWebServer m_web;
};

} // namespace

// Uses a raw server that hands back the request bytes, since an HTTP library would already have
// parsed the header lines checked here. It calls Upload directly, so the request has been made
// when the call returns and no wait for queued uploads is needed.
TEST(SettingsUpload, ExactRequestOnTheWire)
{
    kctest::CRawHttpServer raw;
    ASSERT_TRUE(raw.Start());
    const QString host = raw.Url("").mid(7);
    g_ServerInfo.m_bServerSetting = 1;
    g_ServerInfo.m_strSetDomain = host;
    CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(true));
    CMainSetting s;
    s.m_strId = QStringLiteral("kim.lee");
    s.m_strPass = QStringLiteral("never-on-the-wire");
    // The false argument builds the document without passwords; the test with an old server copy
    // passes true to get them in.
    const QString xml = s.BuildDocument(false);
    EXPECT_TRUE(s.Upload(xml)) << s.GetLastError().toStdString();
    // Done before the first ASSERT that follows the change of the switches, so that a failure
    // there does not leave server mode on for later tests.
    kctest::ResetSettingsSwitches();

    std::string head, body;
    ASSERT_TRUE(raw.Received(head, body));
    // A search backwards from position 0 can match only at the start, so this checks that the
    // request begins with exactly this line.
    EXPECT_EQ(head.rfind("POST /cgi-bin/messsetsave.php HTTP/1.0\r\n", 0), 0u) << head;
    // The header's name is repeated inside its value, and that is the exact text expected on the
    // wire. Each search starts with the line break before the header, so a match cannot begin in
    // the middle of another line.
    const size_t type = head.find("\r\nContent-Type: Content-Type: application/octet-stream\r\n");
    const size_t name = head.find("\r\nQEV_EXE: kim.lee.xml\r\n");
    EXPECT_NE(type, std::string::npos) << head;
    EXPECT_NE(name, std::string::npos) << head;
    const size_t length = head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
    EXPECT_NE(length, std::string::npos) << head;
    // In the order the upload gives them: type, length, name.
    EXPECT_LT(type, length) << head;
    EXPECT_LT(length, name) << head;
    EXPECT_NE(head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << head;
    // An AES block is 16 bytes, or 32 hex digits, so a body of whole blocks has a length divisible
    // by 32. The next check allows upper-case digits only.
    EXPECT_EQ(body.size() % 32, 0u);
    EXPECT_EQ(body.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(SettingsServerDecipher(body), xml);
    EXPECT_EQ(body.find("never-on-the-wire"), std::string::npos);
    // This test has no fixture to put the keyring back, so it leaves one that is not available in
    // place of the one it installed.
    CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(false));
}

TEST_F(SettingsServer, RoundTripKeepsPasswordsOffTheServer)
{
    // Gives the test a local file whose removal can be seen; without it the check after the save
    // would hold even if nothing were deleted.
    ASSERT_TRUE(CSettingsFixture::WriteFile(CMainSetting::GetFilePath(), "old local copy"));
    const CMainSetting source = SavedSource();
    // The local file goes once the server holds the settings.
    EXPECT_FALSE(QFile::exists(CMainSetting::GetFilePath()));
    const QString stored = SettingsServerDecipher(m_web.Stored("kim.xml"));
    // The element is still written, but empty: the document keeps its shape and loses the
    // password.
    EXPECT_TRUE(stored.contains(QStringLiteral("<PASS/>"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("proxy-secret")));
    EXPECT_TRUE(stored.contains(QStringLiteral("<ID>kim</ID>")));

    CMainSetting loaded;
    loaded.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(loaded.Load()) << loaded.GetLastError().toStdString();
    kctest::ExpectSameStoredFields(source, loaded);
    EXPECT_EQ(m_web.m_lastTarget, "/winapp/" + m_web.Host().toStdString() + "/messenger/settingfiles/kim.xml");
    // A load in server mode never reads or writes the local file.
    EXPECT_FALSE(QFile::exists(CMainSetting::GetFilePath()));
}

TEST_F(SettingsServer, ASaveUnderAnotherIdNeverUploadsOverThatUsersUnreadCopy)
{
    SavedSource();
    // Plain text and no cipher text, so an upload of settings over it could not leave the same
    // bytes behind.
    const std::string leeCopy = "lee's own copy";
    {
        std::lock_guard lock(m_web.m_mutex);
        m_web.m_store["lee.xml"] = leeCopy;
    }
    CMainSetting record;
    record.m_strId = QStringLiteral("kim");
    ASSERT_TRUE(record.Load()) << record.GetLastError().toStdString();
    // The login window names another user and saves before that user's sign-in
    // has read their copy: kim's values must not land on lee's copy.
    record.m_strId = QStringLiteral("lee");
    // The save still reports success, and the wait below finds no failed upload, although nothing
    // was sent for lee. Only the stored copy shows that it was held back.
    EXPECT_TRUE(record.Save());
    QString error;
    EXPECT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
    EXPECT_EQ(m_web.Stored("lee.xml"), leeCopy);
    // Saved under the ID whose copy it holds, the record is uploaded again.
    record.m_strId = QStringLiteral("kim");
    record.m_strNickname = QStringLiteral("Kim again");
    EXPECT_TRUE(record.Save());
    EXPECT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
    EXPECT_TRUE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("Kim again")));
}

TEST_F(SettingsServer, WithoutAKeyringPasswordsStayInAPrivateLocalFile)
{
    // Has to come before the save, which then finds no keyring and puts the passwords into the
    // secret file.
    m_pKeyring->m_bAvailable = false;
    const CMainSetting source = SavedSource();
    EXPECT_FALSE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("proxy-secret")));
    const QString secretFile = CMainSetting::GetSecretFilePath();
    ASSERT_TRUE(QFile::exists(secretFile));
    EXPECT_TRUE(CSettingsFixture::IsPrivate(secretFile));
    // Beyond the private permissions, the password must not stand in the file as readable text.
    EXPECT_FALSE(CSettingsFixture::ReadFile(secretFile).contains("proxy-secret"));

    CMainSetting loaded;
    loaded.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(loaded.Load());
    kctest::ExpectSameStoredFields(source, loaded);
}

// A save that changes nothing writes neither the password file nor the
// fields kept for the server copy (each write of those puts the whole store
// to disk); a field that changes is written.
TEST_F(SettingsServer, SaveThatChangesNothingWritesNoLocalFileAgain)
{
    m_pKeyring->m_bAvailable = false;
    CMainSetting source = SavedSource();
    const QString secretFile = CMainSetting::GetSecretFilePath();
    const QString store = platform::GetConfigFolder() + QStringLiteral("/registry.ini");
    // Setting both files to a time long past makes a write visible: writing a file moves its time
    // to the present, so a file that still has the old time was left alone.
    ASSERT_TRUE(kctest::SetLongPastTime(secretFile));
    ASSERT_TRUE(kctest::SetLongPastTime(store));
    ASSERT_TRUE(source.Save()) << source.GetLastError().toStdString();
    QString error;
    EXPECT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
    EXPECT_TRUE(kctest::HasLongPastTime(secretFile));
    EXPECT_TRUE(kctest::HasLongPastTime(store));

    // Flips the flag whichever value the filled record holds, so the next save is certain to have
    // one changed field.
    source.m_bAutoLogin = source.m_bAutoLogin ? 0 : 1;
    ASSERT_TRUE(source.Save()) << source.GetLastError().toStdString();
    EXPECT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
    EXPECT_FALSE(kctest::HasLongPastTime(store));
    platform::CRegKey key;
    // Starts at 7, which the flag never takes here, so a query that left the variable alone would
    // fail the comparison below.
    DWORD autoLogin = 7;
    ASSERT_TRUE(key.Open(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\ServerSettings")));
    ASSERT_TRUE(key.QueryDword(QStringLiteral("AUTOLOGIN"), autoLogin));
    EXPECT_EQ(autoLogin, DWORD(source.m_bAutoLogin));
}

TEST_F(SettingsServer, PasswordInAnOldServerCopyIsUsedAndMovedToTheKeyring)
{
    // Builds the kind of copy that still holds a password: the document with passwords, encrypted
    // with the settings key and placed in the store without going through Save.
    CMainSetting old;
    old.m_strId = QStringLiteral("kim");
    old.m_strPass = QStringLiteral("from-old-server-copy");
    COM_ENCRYPTION::CAes aes;
    QByteArray hex;
    ASSERT_TRUE(aes.SetKey(CCipherKeys::GetSettingsTextKey()) && aes.Encrypt(old.BuildDocument(true).toUtf8(), hex));
    m_web.m_store["kim.xml"] = hex.toStdString();

    CMainSetting loaded;
    loaded.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.m_strPass, QStringLiteral("from-old-server-copy"));
    // Loading alone moves the password to the keyring, under the entry "PASS"; no save has run
    // yet.
    EXPECT_EQ(m_pKeyring->m_mapEntries.value(QStringLiteral("PASS")), QStringLiteral("from-old-server-copy"));
    // The next save replaces the server copy with one without it.
    ASSERT_TRUE(loaded.Save());
    ASSERT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs));
    EXPECT_FALSE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("from-old-server-copy")));
}

// A keyring that answers late: a save made before its answer keeps, in the
// secret file, the passwords the record does not hold yet; the answer then
// fills the record without undoing what was typed meanwhile.
TEST_F(SettingsServer, ASaveBeforeASlowKeyringAnswersKeepsThePasswordsItHasNotGivenYet)
{
    // Answers only once the test lets it, and then has no keyring to offer.
    class CSlowMissingKeyring : public kctest::CFakeKeyring
    {
    public:
        CSlowMissingKeyring() : CFakeKeyring(false) {}
        // Tells the record not to wait for the keyring, so Load can return while the passwords are
        // still missing.
        bool AnswersAtOnce() const override { return false; }
        bool IsAvailable() override
        {
            // Blocks until the test fulfils its promise. The time limit keeps a test that ended
            // early from hanging here, and the answer is "no keyring" either way.
            m_gate.wait_for(std::chrono::milliseconds(kctest::kHangMs));
            return false;
        }
        // Must be given a valid future before the keyring is installed, because waiting on an
        // empty one is undefined behaviour.
        std::shared_future<void> m_gate;
    };
    // With no keyring, this first save puts the passwords into the secret file, the place the slow
    // record must later get them from.
    m_pKeyring->m_bAvailable = false;
    const CMainSetting source = SavedSource();
    // If the source had no proxy password, the wait for it further down could never end well and
    // its absence after Load would prove nothing.
    ASSERT_FALSE(source.m_strProxyUserPass.isEmpty());
    auto slow = std::make_unique<CSlowMissingKeyring>();
    std::promise<void> answer;
    slow->m_gate = answer.get_future().share();
    CKeyring::SetInstance(std::move(slow));
    // The fixture's pointer belonged to the keyring just replaced, so it must not be used from
    // here on.
    m_pKeyring = nullptr;

    CMainSetting record;
    record.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(record.Load());
    EXPECT_TRUE(record.m_strProxyUserPass.isEmpty()); // on its way
    record.m_strPass = QStringLiteral("typed-meanwhile");
    // The risky moment: the record holds the typed password but an empty proxy password. Writing
    // that empty value to the secret file would lose the stored one, which the second record below
    // would then miss.
    EXPECT_TRUE(record.Save());
    answer.set_value();
    // The late answer may fill the proxy password, which was still empty, but must leave the typed
    // password as it is.
    ASSERT_TRUE(kctest::WaitFor([&] { return !record.m_strProxyUserPass.isEmpty(); }));
    EXPECT_EQ(record.m_strPass, QStringLiteral("typed-meanwhile"));
    EXPECT_EQ(record.m_strProxyUserPass, source.m_strProxyUserPass);

    // Replaces the slow keyring so that a fresh record gets its passwords within Load and shows
    // what the secret file really holds.
    CKeyring::SetInstance(std::make_unique<kctest::CFakeKeyring>(false));
    CMainSetting reread;
    reread.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(reread.Load());
    EXPECT_EQ(reread.m_strPass, QStringLiteral("typed-meanwhile"));
    EXPECT_EQ(reread.m_strProxyUserPass, source.m_strProxyUserPass);
}

// A failed upload keeps the document as the local copy, and the next load of
// that user's settings from that host sends it in place of reading the
// server's older copy.
TEST_F(SettingsServer, FailedUploadIsKeptAndTheNextLoadSendsItAgain)
{
    SavedSource(); // the server's copy, TREEITEMVIEW 3
    ASSERT_TRUE(CSettingsFixture::WriteFile(CMainSetting::GetFilePath(), "old local copy"));
    CMainSetting s;
    s.m_strId = QStringLiteral("kim");
    ASSERT_TRUE(s.Load());
    s.m_nTreeItemView = 7;
    m_web.Force(500, "");
    // The upload runs on a worker: its end is told to whoever waits for it.
    EXPECT_TRUE(s.Save());
    QString error;
    EXPECT_FALSE(CMainSetting::WaitForUploads(kUploadLimitMs, &error));
    EXPECT_FALSE(error.isEmpty());
    std::optional<CMainSetting::CSaveOutcome> outcome;
    // Asked for after the upload has already ended, the outcome is still delivered. KeptLocally
    // means that the upload failed but the document was written to the local file.
    s.WhenSaved(QCoreApplication::instance(), [&](const CMainSetting::CSaveOutcome &o) { outcome = o; });
    ASSERT_TRUE(kctest::WaitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->result, CMainSetting::SaveResult::KeptLocally);
    EXPECT_FALSE(outcome->error.isEmpty());
    // The kept file has the same form as the server copy, hex cipher text without passwords, so it
    // can be sent later as it stands. It has also replaced the "old local copy" text.
    EXPECT_EQ(SettingsServerDecipher(CSettingsFixture::ReadFile(CMainSetting::GetFilePath()).toStdString()),
              s.BuildDocument(false));
    EXPECT_FALSE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("<TREEITEMVIEW>7<")));

    // The host takes uploads again: the next start's load sends the copy.
    m_web.Force(0, "");
    CMainSetting next;
    next.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(next.Load()) << next.GetLastError().toStdString();
    // The server still held 3 at this point, so 7 can only have come from the kept copy.
    EXPECT_EQ(next.m_nTreeItemView, 7);
    ASSERT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs, &error)) << error.toStdString();
    EXPECT_TRUE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("<TREEITEMVIEW>7</")));
    EXPECT_FALSE(QFile::exists(CMainSetting::GetFilePath()));
    // Sent once: the load after that reads the server's copy.
    const int requests = m_web.Requests();
    CMainSetting third;
    third.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(third.Load());
    EXPECT_EQ(third.m_nTreeItemView, 7);
    EXPECT_EQ(m_web.Requests(), requests + 1);
    EXPECT_EQ(m_web.m_lastTarget, "/winapp/" + m_web.Host().toStdString() + "/messenger/settingfiles/kim.xml");
}

// A kept copy is sent only for the user and host it belongs to, and only as
// it was written; any other load reads the server's copy and leaves every
// copy there alone.
TEST_F(SettingsServer, AKeptCopyNeverGoesOverAnotherUsersOrHostsCopy)
{
    const struct
    {
        const char *name;
        const char *loadId;
        bool otherHost;
        bool rewritten; // the local file written since, by a local-mode save
    } cases[] = {
        {"another user", "lee", false, false},
        {"another host", "kim", true, false},
        {"the file written since", "kim", false, true},
    };
    // Each round first stores TREEITEMVIEW 5 for both users and then lets an upload of 7 for kim
    // fail, which leaves a kept copy that belongs to kim and to m_web's host.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *id : {"kim", "lee"}) {
            CMainSetting onServer;
            onServer.m_strId = QString::fromLatin1(id);
            onServer.m_nTreeItemView = 5;
            ASSERT_TRUE(onServer.Save());
            ASSERT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs));
        }
        const std::string kimCopy = m_web.Stored("kim.xml");
        const std::string leeCopy = m_web.Stored("lee.xml");
        m_web.Force(500, "");
        CMainSetting s;
        s.m_strId = QStringLiteral("kim");
        s.m_nTreeItemView = 7;
        ASSERT_TRUE(s.Save());
        ASSERT_FALSE(CMainSetting::WaitForUploads(kUploadLimitMs));
        // Read after the failed upload, which is counted too, so that the difference at the end
        // covers the load alone.
        const int requests = m_web.Requests();
        m_web.Force(0, "");
        // A save in local mode writes the same file, so its content is no longer the document that
        // was kept for sending.
        if (c.rewritten) {
            g_ServerInfo.m_bServerSetting = 0;
            ASSERT_TRUE(s.Save());
            g_ServerInfo.m_bServerSetting = 1;
        }
        // Has no routes, so it answers a download with an error and the record keeps its own
        // values.
        kctest::CTestHttpServer other;
        if (c.otherHost) {
            ASSERT_TRUE(other.Start());
            g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:%1").arg(other.Port());
        }
        CMainSetting next;
        next.m_strId = QString::fromLatin1(c.loadId);
        // The starting value tells three results apart: 5 is the server's copy, 7 the kept copy,
        // and 1 means that nothing was read. The result of Load is not checked because it depends
        // on the case.
        next.m_nTreeItemView = 1;
        next.Load();
        EXPECT_EQ(next.m_nTreeItemView, c.otherHost ? 1 : 5); // the other host has no copy
        g_ServerInfo.m_strSetDomain = m_web.Host();
        // No upload went anywhere: the last one is still the failed one.
        EXPECT_FALSE(CMainSetting::WaitForUploads(kUploadLimitMs));
        EXPECT_EQ(m_web.Requests(), requests + (c.otherHost ? 0 : 1));
        EXPECT_EQ(m_web.Stored("kim.xml"), kimCopy);
        EXPECT_EQ(m_web.Stored("lee.xml"), leeCopy);
        // Clears the local files so that the next round does not start with this round's kept
        // copy.
        RemoveFiles();
    }
}

// The server copy is the one used: a local copy that cannot be written (a
// folder stands in its place) neither blocks the upload nor is left marked.
TEST_F(SettingsServer, ALocalCopyThatCannotBeWrittenDoesNotBlockTheUpload)
{
    // The folder is given a subfolder because one that is not empty can neither be replaced by a
    // file nor removed by a simple delete.
    ASSERT_TRUE(QDir().mkpath(CMainSetting::GetFilePath() + QStringLiteral("/kept")));
    const struct
    {
        int status; // the host's answer to the upload; 0: it stores it
        CMainSetting::SaveResult result;
    } cases[] = {{0, CMainSetting::SaveResult::Saved}, {500, CMainSetting::SaveResult::Failed}};
    for (const auto &c : cases) {
        m_web.Force(c.status, "");
        CMainSetting s;
        s.m_strId = QStringLiteral("kim");
        // The nickname marks which round a stored copy came from; "status 500" does not contain
        // "status 0", so the check after the loop cannot mix them up.
        s.m_strNickname = QStringLiteral("status %1").arg(c.status);
        EXPECT_TRUE(s.Save()) << s.GetLastError().toStdString();
        std::optional<CMainSetting::CSaveOutcome> outcome;
        s.WhenSaved(QCoreApplication::instance(), [&](const CMainSetting::CSaveOutcome &o) { outcome = o; });
        ASSERT_TRUE(kctest::WaitFor([&] { return outcome.has_value(); }));
        // With status 500 the outcome is Failed and not KeptLocally, because the folder also
        // prevents the local copy that would otherwise be kept.
        EXPECT_EQ(outcome->result, c.result) << c.status;
    }
    m_web.Force(0, "");
    EXPECT_TRUE(SettingsServerDecipher(m_web.Stored("kim.xml")).contains(QStringLiteral("status 0")));
    EXPECT_TRUE(QFileInfo(CMainSetting::GetFilePath()).isDir());
}

TEST_F(SettingsServer, UploadToAServerThatIsNotThereFails)
{
    // Nothing is expected to listen on port 1, so the connection itself fails. Save still returns
    // TRUE, as it only queues the upload, and the error comes out of the wait.
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:1");
    CMainSetting s;
    s.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(s.Save());
    QString error;
    EXPECT_FALSE(CMainSetting::WaitForUploads(kUploadLimitMs, &error));
    EXPECT_FALSE(error.isEmpty());
}

// An empty ID is no error: Save and Load both report success, but there is no file name to send or
// fetch, so the request count stays at zero.
TEST_F(SettingsServer, WithoutAnIdNothingIsSentAndTheLocalFileStays)
{
    ASSERT_TRUE(CSettingsFixture::WriteFile(CMainSetting::GetFilePath(), "local copy"));
    CMainSetting s;
    EXPECT_TRUE(s.Save());
    EXPECT_TRUE(s.Load());
    EXPECT_EQ(m_web.Requests(), 0);
    EXPECT_TRUE(QFile::exists(CMainSetting::GetFilePath()));
}

// The ID becomes part of a header value and of a URL path. A line break would start another
// header, and slashes, backslashes or ".." would change the folder. Such an ID makes Save itself
// fail, before an upload is queued.
TEST_F(SettingsServer, UnsafeIdsNeverReachTheServer)
{
    for (const QString &id : {QStringLiteral("../admin"), QStringLiteral("kim\r\nX-Evil: 1"), QStringLiteral("a/b"),
                              QStringLiteral("a\\b")}) {
        CMainSetting s;
        s.m_strId = id;
        EXPECT_FALSE(s.Save()) << id.toStdString();
        EXPECT_FALSE(s.Load()) << id.toStdString();
    }
    EXPECT_EQ(m_web.Requests(), 0);
}

TEST_F(SettingsServer, IdGoesUnchangedIntoTheHeaderAndEncodedIntoThePath)
{
    // Holds a space, a plus sign and a character outside ASCII, three things that header and path
    // treat differently.
    const QString id = QStringLiteral("kim lee+김");
    CMainSetting source;
    source.m_strId = id;
    source.m_strNickname = QStringLiteral("spaces and signs");
    ASSERT_TRUE(source.Save()) << source.GetLastError().toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs));
    EXPECT_FALSE(m_web.Stored(id.toStdString() + ".xml").empty());

    CMainSetting loaded;
    loaded.m_strId = id;
    EXPECT_TRUE(loaded.Load()) << loaded.GetLastError().toStdString();
    EXPECT_EQ(loaded.m_strNickname, QStringLiteral("spaces and signs"));
    const std::string target = m_web.m_lastTarget;
    // In the path the space becomes %20, the plus sign %2B, and the last character its three UTF-8
    // bytes EA B9 80. The load above succeeded, so the server decoded this back to the name used
    // in the upload's header.
    EXPECT_NE(target.find("/settingfiles/kim%20lee%2B%EA%B9%80.xml"), std::string::npos) << target;
}

TEST_F(SettingsServer, DownloadsThatChangeNothing)
{
    struct CCase
    {
        const char *name;
        int status; // 0: the store's answer (nothing stored)
        std::string body;
        bool result;
        bool notified;
    };
    // A short body with status 200 counts as success without settings, even at 900 characters,
    // while longer ones must be a real document. The 2048 hex digits have the length of 64 whole
    // AES blocks, so their form alone does not rule them out. None of these answers calls the
    // error notifier.
    const CCase cases[] = {
        {"unknown ID: short 404", 0, "", false, false},
        {"short body", 200, "saved", true, false},
        {"short body, 900 bytes", 200, std::string(900, 'A'), true, false},
        {"long error page with status", 503, std::string(kLongPageBytes, 'x'), false, false},
        {"long page that is not cipher text", 200, "<html>" + std::string(kLongPageBytes, 'x') + "</html>", false,
         false},
        {"long hex that is no document", 200, std::string(2048, 'F'), false, false},
        {"body over the limit", 200, std::string(kOversizeBodyBytes, 'A'), false, false},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Status 200 serves the body as it stands, another status with it.
        if (c.status)
            m_web.Force(c.status == 200 ? 0 : c.status, c.body);
        CMainSetting s;
        s.m_strId = QStringLiteral("nobody");
        // Set before the load so that a failed or empty answer which still wrote to the record
        // would show.
        s.m_nTreeItemView = 7;
        int notices = 0;
        s.SetErrorNotifier([&notices](const QString &) { ++notices; });
        EXPECT_EQ(s.Load(), c.result ? TRUE : FALSE) << s.GetLastError().toStdString();
        EXPECT_EQ(s.m_nTreeItemView, 7);
        EXPECT_EQ(notices > 0, c.notified);
        m_web.Force(0, "");
    }
}

// Unlike an error answer from a server that was reached, a failed connection is passed to the
// error notifier. The text is checked right after Load, so the notifier has to run before Load
// returns.
TEST_F(SettingsServer, NetworkFailureOfTheDownloadIsShownToTheUser)
{
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:1");
    CMainSetting s;
    s.m_strId = QStringLiteral("kim");
    s.m_nTreeItemView = 7;
    QString shown;
    s.SetErrorNotifier([&shown](const QString &text) { shown = text; });
    EXPECT_FALSE(s.Load());
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(s.m_nTreeItemView, 7);
}

TEST_F(SettingsServer, SilentServerTimesOut)
{
    kctest::CTestHttpServer silent;
    // Accepts the request and then holds the answer back, so the client's own time limit is what
    // ends the load.
    silent.Server().Get(".*", [&silent](const httplib::Request &, httplib::Response &res) {
        silent.Hold();
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(silent.Start());
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:%1").arg(silent.Port());
    CMainSetting s;
    s.m_strId = QStringLiteral("kim");
    EXPECT_FALSE(s.Load());
    // Shows that the request did reach the handler, so the load failed on the missing answer and
    // not on the connection.
    EXPECT_TRUE(silent.WaitHeld(0));
    // Lets the held handler finish; it would otherwise still be waiting when the server is taken
    // down.
    silent.Release();
}

TEST_F(SettingsServer, SettingsHost)
{
    platform::CRegKey key;
    ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
    struct CCase
    {
        QString setDomain;
        int https;
        QString sslPort;
        QString port;
        QString expected;
    };
    // A set domain wins and is used as it is, port included. Otherwise the record's domain gets
    // the port for the scheme in use: sslWebPort with HTTPS, giving corp.example:8443, and WebPort
    // without. If that port is missing none is added, and the other scheme's port is not borrowed,
    // as the last row shows.
    const CCase cases[] = {
        {QStringLiteral("web.corp:8080"), 1, QStringLiteral("443"), QStringLiteral("80"),
         QStringLiteral("web.corp:8080")},
        {QString(), 1, QStringLiteral("8443"), QStringLiteral("8080"), QStringLiteral("corp.example:8443")},
        {QString(), 0, QStringLiteral("8443"), QStringLiteral("8080"), QStringLiteral("corp.example:8080")},
        {QString(), 0, QStringLiteral("8443"), QString(), QStringLiteral("corp.example")},
        {QString(), 1, QString(), QStringLiteral("8080"), QStringLiteral("corp.example")},
    };
    for (const CCase &c : cases) {
        g_ServerInfo.m_strSetDomain = c.setDomain;
        g_ServerInfo.m_bHttps = c.https;
        // Both values are removed first, since the rows with an empty port need the value to be
        // absent and not left over from the row before.
        key.DeleteValue(QStringLiteral("sslWebPort"));
        key.DeleteValue(QStringLiteral("WebPort"));
        if (!c.sslPort.isEmpty())
            key.SetString(QStringLiteral("sslWebPort"), c.sslPort);
        if (!c.port.isEmpty())
            key.SetString(QStringLiteral("WebPort"), c.port);
        CMainSetting s;
        s.m_strDomain = QStringLiteral("corp.example");
        EXPECT_EQ(s.GetServerHost(), c.expected);
    }
    key.DeleteValue(QStringLiteral("sslWebPort"));
    key.DeleteValue(QStringLiteral("WebPort"));
}

TEST_F(SettingsServer, HostThatWouldChangeTheAddressIsRefused)
{
    // Each host has a character that would make a URL parser read it differently: a slash and
    // question mark start path and query, an at sign splits off a user name, a number sign starts
    // a fragment, and a space is not allowed in a host.
    for (const QString &host : {QStringLiteral("evil.example/x?"), QStringLiteral("user@host"),
                                QStringLiteral("host name"), QStringLiteral("host#frag")}) {
        g_ServerInfo.m_strSetDomain = host;
        CMainSetting s;
        s.m_strId = QStringLiteral("kim");
        EXPECT_FALSE(s.Save()) << host.toStdString();
        EXPECT_FALSE(s.Load()) << host.toStdString();
    }
}

TEST_F(SettingsServer, TlsSwitchUsesHttpsWithTheCertificateChecked)
{
    QTemporaryDir folder;
    kctest::CTestCertificate cert;
    // Self-signed, so no known authority vouches for it; the address entry matches the host the
    // client connects to.
    ASSERT_TRUE(kctest::MakeSelfSigned(folder.path().toStdString(), "settings", "IP:127.0.0.1", cert));
    kctest::CTestHttpServer tls(cert.certFile, cert.keyFile);
    std::string stored;
    std::mutex mutex;
    tls.Server().Post("/cgi-bin/messsetsave.php", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex);
        stored = req.body;
        res.set_content("ok", "text/plain");
    });
    tls.Server().Get(R"(/winapp/.*)", [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex);
        res.set_content(stored, "text/plain");
    });
    ASSERT_TRUE(tls.Start());
    g_ServerInfo.m_bHttps = 1;
    g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:%1").arg(tls.Port());

    CMainSetting source;
    kctest::FillEveryField(source);
    source.m_strId = QStringLiteral("kim");
    // An unknown certificate is refused...
    EXPECT_TRUE(source.Save());
    EXPECT_FALSE(CMainSetting::WaitForUploads(kUploadLimitMs));
    // ...and one the user accepted for that server passes.
    ASSERT_TRUE(CAcceptedCerts::Accept(g_ServerInfo.m_strSetDomain, cert.sha1));
    ASSERT_TRUE(source.Save()) << source.GetLastError().toStdString();
    ASSERT_TRUE(CMainSetting::WaitForUploads(kUploadLimitMs));
    CMainSetting loaded;
    loaded.m_strId = QStringLiteral("kim");
    EXPECT_TRUE(loaded.Load()) << loaded.GetLastError().toStdString();
    kctest::ExpectSameStoredFields(source, loaded);
}
