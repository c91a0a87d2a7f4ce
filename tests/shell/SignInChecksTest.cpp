// What follows a sign-in: the crash dumps of earlier runs go to the server and
// only those it took are deleted; a newer version on offer is noted and the
// client runs on, starting nothing. And the version comparison itself.
#include "shell/ShellTestUtil.h"

#include "core/AcceptedCerts.h"
#include "platform/Process.h"
#include "shell/DumpUpload.h"
#include "shell/UpdateCheck.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using kcshell::CShellFixture;

namespace {

// A hang bound for the waits on an upload or an update check, not the time either is expected to
// take.
constexpr int kUploadLimitMs = kctest::kHangMs;

TEST(UpdateCheck, VersionsCompareComponentByComponent)
{
    const struct
    {
        const char *own;
        const char *server;
        BOOL newer;
    } cases[] = {
        {"1, 0, 0, 9", "1.0.1.0", TRUE},
        {"1.0.0.10", "1.0.1.0", TRUE},  // field by field, not as one number
        {"2.0.0.0", "1.10.0.0", FALSE}, // the joined digits would call 2000 older than 11000
        {"1.10.0.0", "2.0.0.0", TRUE},
        {"1, 0, 2, 15", "1.0.2.15", FALSE}, // separators alone make no difference
        {"12", "12b", FALSE},
        {"11", "12b", TRUE},
        {"1.0", "", FALSE},
        {"", "0.0.1", TRUE},
        {"0.1", "0,0,0,0", FALSE},
        {"0.1", "0.1.0.0", FALSE},
        {"0.1", "0.1.0.1", TRUE},
        {"99999999999999999999.1", "99999999999999999999.2", TRUE}, // no overflow
        {"007", "7", FALSE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsNewVersionAvailable(QLatin1String(c.own), QLatin1String(c.server)), c.newer)
            << c.own << " / " << c.server;
}

// The SHA-1 fingerprint of a PEM certificate file, as hex; empty when unreadable.
QString CertificateSha1(const QString &path)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "r");
    if (!file)
        return {};
    // Gives null when the file holds no readable certificate; the file is closed either way,
    // before the result is looked at.
    X509 *cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The null test must come first, since X509_digest needs a certificate. On success length is
    // 20 for SHA-1, so the text returned has 40 hex digits; the rest of the larger buffer stays
    // unset and must not be read.
    const bool ok = cert && X509_digest(cert, EVP_sha1(), digest, &length) == 1;
    // X509_free accepts null, so the failed read needs no branch of its own.
    X509_free(cert);
    return ok ? QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex())
              : QString();
}

// Records programs the client asks to start.
class CSignInChecksRecordingStarter : public platform::CProcessStarter
{
public:
    // Starts nothing and reports success, so a caller goes on as if the program ran. Only the
    // program is kept; arguments and folder are dropped.
    BOOL StartDetached(const QString &program, const QStringList &, const QString &) override
    {
        m_arrStarted.append(program);
        return TRUE;
    }
    QStringList m_arrStarted;
};

// Adds to the shell fixture an emptied dump folder and a process starter that only records, so a
// test controls exactly which dumps a sign-in finds and can show that no program was started.
class SignInChecksTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        // Dumps left by an earlier run would be uploaded too and upset the counts. The folder is
        // made again at once because MakeDump creates files, not folders.
        QDir(GetDumpFolder()).removeRecursively();
        QDir().mkpath(GetDumpFolder());
        platform::SetProcessStarter(&m_starter);
    }
    void TearDown() override
    {
        // The starter is a member of this fixture, so the pointer to it is withdrawn before the
        // fixture is destroyed.
        platform::SetProcessStarter(nullptr);
        QDir(GetDumpFolder()).removeRecursively();
        CShellFixture::TearDown();
    }

    // A dump of distinct bytes; its contents.
    QByteArray MakeDump(const QString &name, int size)
    {
        // Byte i is (i * 31 + size) mod 256. As 31 is odd, any 256 bytes in a row all differ, and
        // a lost or shifted piece shows. Size 10 begins 10, 41, 72. Two dumps of one size are
        // identical, so tests that compare contents use different sizes.
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + size) & 0xFF);
        QFile file(QDir(GetDumpFolder()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return bytes;
    }

    // Sorted by name, so tests can compare the whole list whatever order the file system gives.
    QStringList DumpsLeft() const { return QDir(GetDumpFolder()).entryList(QDir::Files, QDir::Name); }

    // What the peer stored under this name; a missing file gives empty bytes, so a non-empty
    // result proves that the dump arrived.
    QByteArray Stored(const QString &name)
    {
        QFile file(m_peer.DataDir() + QStringLiteral("/dumps/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Signs alice in and waits for the dump upload the sign-in starts.
    void SignInAndWaitForUpload()
    {
        // Taken before the sign-in because the upload may finish before WaitSignedIn returns; a
        // count read later could already include it, and the wait would run out.
        const int before = GetFinishedDumpUploads();
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        ASSERT_TRUE(kctest::WaitFor([&] { return GetFinishedDumpUploads() > before; }, kUploadLimitMs));
    }

    CSignInChecksRecordingStarter m_starter;
};

} // namespace

TEST_F(SignInChecksTest, SendsEveryDumpAndDeletesThemOnceTaken)
{
    ASSERT_TRUE(StartPeer());
    const QByteArray first = MakeDump(QStringLiteral("0.1_20261201101010.dmp"), 70000);
    const QByteArray second = MakeDump(QStringLiteral("0.0.9_20261130090909.dmp"), 10);
    // Not a .dmp file: it must be neither sent nor deleted.
    MakeDump(QStringLiteral("notes.txt"), 5);
    SignInAndWaitForUpload();
    EXPECT_EQ(Stored(QStringLiteral("alice_0.1_20261201101010.dmp")), first);
    EXPECT_EQ(Stored(QStringLiteral("alice_0.0.9_20261130090909.dmp")), second);
    EXPECT_EQ(DumpsLeft(), QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

TEST_F(SignInChecksTest, KeepsTheDumpsTheServerDidNotTake)
{
    ASSERT_TRUE(StartPeer());
    // Set before the sign-in, which starts the upload by itself.
    ASSERT_EQ(m_peer.Control(QStringLiteral("dumpmode fail 1")).last(), QStringLiteral("OK"));
    for (const char *name : {"0.1_20261201000001.dmp", "0.1_20261201000002.dmp", "0.1_20261201000003.dmp"})
        MakeDump(QLatin1String(name), 100);
    SignInAndWaitForUpload();
    // The first went; the second failed and stopped the third.
    EXPECT_FALSE(Stored(QStringLiteral("alice_0.1_20261201000001.dmp")).isEmpty());
    EXPECT_EQ(DumpsLeft(),
              (QStringList{QStringLiteral("0.1_20261201000002.dmp"), QStringLiteral("0.1_20261201000003.dmp")}));
}

TEST_F(SignInChecksTest, ARedirectedUploadIsNotTakenForSent)
{
    ASSERT_TRUE(StartPeer());
    ASSERT_EQ(m_peer.Control(QStringLiteral("dumpmode redirect")).last(), QStringLiteral("OK"));
    MakeDump(QStringLiteral("0.1_20261201000009.dmp"), 500);
    SignInAndWaitForUpload();
    EXPECT_EQ(DumpsLeft(), QStringList{QStringLiteral("0.1_20261201000009.dmp")});
    // The peer's own count shows that the dump was not stored by way of the redirect either.
    EXPECT_EQ(m_peer.Control(QStringLiteral("dumps")).last(), QStringLiteral("OK 0"));
}

TEST_F(SignInChecksTest, UploadsCloseTogetherSendEachDumpOnce)
{
    ASSERT_TRUE(StartPeer());
    // No sign-in happens here, so the server and the user for the upload are set by hand.
    g_MainData.m_strDomain = PeerServer();
    g_MainData.m_strUserId = QStringLiteral("alice");
    for (const char *name : {"0.1_20261201000011.dmp", "0.1_20261201000012.dmp"})
        MakeDump(QLatin1String(name), 200000);
    QList<int> results;
    // The event loop does not turn between these calls, so the second and third come while the
    // first is under way. One call reports kAllSent, the other two kNothing, and the peer holds 2
    // dumps rather than 6.
    for (int i = 0; i < 3; ++i)
        UploadCrashDumps([&results](int result) { results.append(result); });
    ASSERT_TRUE(kctest::WaitFor([&] { return results.size() == 3; }, kUploadLimitMs));
    EXPECT_EQ(results.count(COM_CONTROL::CDlgProgress::kAllSent), 1);
    EXPECT_EQ(results.count(COM_CONTROL::CDlgProgress::kNothing), 2);
    EXPECT_EQ(m_peer.Control(QStringLiteral("dumps")).last(), QStringLiteral("OK 2"));
    EXPECT_TRUE(DumpsLeft().isEmpty());
    // Once it has ended, the next call uploads again.
    MakeDump(QStringLiteral("0.1_20261201000013.dmp"), 10);
    results.clear();
    UploadCrashDumps([&results](int result) { results.append(result); });
    ASSERT_TRUE(kctest::WaitFor([&] { return results.size() == 1; }, kUploadLimitMs));
    EXPECT_EQ(results.first(), COM_CONTROL::CDlgProgress::kAllSent);
}

TEST_F(SignInChecksTest, NoDumpsSendNothing)
{
    ASSERT_TRUE(StartPeer());
    SignInAndWaitForUpload();
    EXPECT_FALSE(QDir(m_peer.DataDir() + QStringLiteral("/dumps")).exists());
}

TEST_F(SignInChecksTest, NewerVersionIsNotedAndTheClientRunsOn)
{
    const struct
    {
        const char *mode;
        const char *offered;
    } cases[] = {{"normal", ""}, {"update 99", "99,0,0,0"}};
    ASSERT_TRUE(StartPeer());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(m_peer.Control(QStringLiteral("serverxml ") + QLatin1String(c.mode)).last(), QStringLiteral("OK"));
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn());
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetUpdateChecks() == 1; }, kUploadLimitMs));
        EXPECT_EQ(m_pOwner->GetOfferedVersion(), QLatin1String(c.offered));
        EXPECT_EQ(RunUpdater(), FALSE);
        // Leaves time for an unwanted exit or program start to happen before the checks that
        // neither did.
        QTest::qWait(200);
        EXPECT_EQ(m_pOwner->GetEndResult(), -1);
        EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
        EXPECT_TRUE(m_pOwner->isVisible());
        m_pOwner->Logout(1);
        // MakeOwner builds the new window before it lets go of the old one, so without this reset
        // two owners would exist at once in the next round.
        m_pOwner.reset();
    }
    EXPECT_TRUE(m_starter.m_arrStarted.isEmpty()) << m_starter.m_arrStarted.join(u' ').toStdString();
}

TEST_F(SignInChecksTest, WebViewRuntimeCheckNeverEndsTheProgram)
{
    // The offered 9.0 is newer than 0.1, so there is an update to act on; with the groupware view
    // on or off, RunUpdater must still return FALSE and start nothing.
    g_ServerInfo.m_bGroupwareView = 1;
    g_ServerInfo.m_strClientVersion = QStringLiteral("0.1");
    g_ServerInfo.m_strUpdateVersion = QStringLiteral("9.0");
    EXPECT_EQ(RunUpdater(), FALSE);
    g_ServerInfo.m_bGroupwareView = 0;
    EXPECT_EQ(RunUpdater(), FALSE);
    // g_ServerInfo is global, so the offer would otherwise last into later tests.
    g_ServerInfo.m_strUpdateVersion.clear();
    EXPECT_TRUE(m_starter.m_arrStarted.isEmpty());
}

TEST_F(SignInChecksTest, UpdateBlockIsTakenOnlyFromAGenuinePage)
{
    ASSERT_TRUE(StartPeer());
    const struct
    {
        const char *mode;
        BOOL read;
        const char *version;
    } cases[] = {
        {"normal", TRUE, "0,0,0,0"}, {"update 5", TRUE, "5,0,0,0"}, {"big", TRUE, "0,0,0,0"},
        {"nomarker", FALSE, "kept"}, {"marker0", FALSE, "kept"},    {"html404", FALSE, "kept"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(m_peer.Control(QStringLiteral("serverxml ") + QLatin1String(c.mode)).last(), QStringLiteral("OK"));
        // The starting value shows whether a refused page leaves the caller's version untouched.
        QString version = QStringLiteral("kept"), fileName, fileSize;
        EXPECT_EQ(GetServerUpdateInfo(QStringLiteral("http://"), PeerServer(), version, fileName, fileSize), c.read)
            << c.mode;
        EXPECT_EQ(version, QLatin1String(c.version)) << c.mode;
        if (c.read) {
            EXPECT_EQ(fileName, QStringLiteral("KestrunChatSetup.exe")) << c.mode;
        }
    }
}

TEST_F(SignInChecksTest, DumpsGoOverHttpsToACertificateTheUserAccepted)
{
    ASSERT_TRUE(StartPeer());
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("https"));
    g_ServerInfo.m_bHttps = 1;
    g_MainData.m_strDomain = server;
    g_MainData.m_strUserId = QStringLiteral("alice");
    const QByteArray dump = MakeDump(QStringLiteral("0.1_20261205050505.dmp"), 4000);
    // Runs one upload and returns its result; 0 means that no result came in time, so the helper
    // relies on real results being nonzero.
    const auto upload = [] {
        int result = 0;
        UploadCrashDumps([&result](int r) { result = r; });
        return kctest::WaitFor([&] { return result != 0; }, kUploadLimitMs) ? result : 0;
    };
    // The peer's own certificate does not verify: nothing is sent, nothing lost.
    EXPECT_EQ(upload(), COM_CONTROL::CDlgProgress::kStopped);
    EXPECT_EQ(DumpsLeft().size(), 1);
    const QString print = CertificateSha1(m_peer.DataDir() + QStringLiteral("/peer-cert.pem"));
    ASSERT_FALSE(print.isEmpty());
    // Accepted under the same host and port text as m_strDomain. This is the only change between
    // the two uploads, so it alone accounts for the second one succeeding.
    ASSERT_TRUE(CAcceptedCerts::Accept(server, print));
    EXPECT_EQ(upload(), COM_CONTROL::CDlgProgress::kAllSent);
    EXPECT_EQ(Stored(QStringLiteral("alice_0.1_20261205050505.dmp")), dump);
    EXPECT_TRUE(DumpsLeft().isEmpty());
    g_ServerInfo.m_bHttps = 0;
}
