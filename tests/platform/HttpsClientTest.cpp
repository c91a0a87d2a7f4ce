// HTTPS against a server on 127.0.0.1 with a self-signed certificate made by the test,
// and the trust store the client reads.
#include "TestHttpServer.h"

#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>

using namespace platform;

namespace {

class HttpsClientTest : public ::testing::Test
{
protected:
    // One server whose certificate names 127.0.0.1, one whose certificate names another host.
    static void SetUpTestSuite()
    {
        const std::string folder = GetConfigFolder().toStdString();
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "loopback", "IP:127.0.0.1", s_rightName));
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "other", "DNS:other.invalid", s_wrongName));
    }

    static CHttpResponse Fetch(const kctest::CTestCertificate &cert, const QString &trusted)
    {
        kctest::CTestHttpServer server(cert.certFile, cert.keyFile);
        server.Server().Get(
            "/ok", [](const httplib::Request &, httplib::Response &res) { res.set_content("secret", "text/plain"); });
        if (!server.Start())
            return {};
        CHttpRequest request;
        request.m_strUrl = server.Url("/ok", "https");
        request.m_strTrustedSha1 = trusted;
        return CHttpClient::Perform(request);
    }

    static kctest::CTestCertificate s_rightName;
    static kctest::CTestCertificate s_wrongName;
};

kctest::CTestCertificate HttpsClientTest::s_rightName;
kctest::CTestCertificate HttpsClientTest::s_wrongName;

TEST_F(HttpsClientTest, SelfSignedCertificateNeedsItsFingerprint)
{
    const QString otherSha1 = QString(s_wrongName.sha1);
    struct Case
    {
        const char *what;
        const kctest::CTestCertificate *cert;
        QString trusted;
        HttpError error;
    };
    const Case cases[] = {
        {"not trusted", &s_rightName, QString(), HttpError::Certificate},
        {"trusted", &s_rightName, s_rightName.sha1, HttpError::None},
        {"trusted, plain lower-case hex", &s_rightName, s_rightName.sha1.toLower().remove(QLatin1Char(':')),
         HttpError::None},
        {"another certificate trusted", &s_rightName, otherSha1, HttpError::Certificate},
        // The accepted print is the identity: the names in the certificate are not asked.
        {"trusted but named for another host", &s_wrongName, s_wrongName.sha1, HttpError::None},
        {"named for another host, not trusted", &s_wrongName, QString(), HttpError::Certificate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CHttpResponse response = Fetch(*c.cert, c.trusted);
        EXPECT_EQ(response.m_error, c.error) << response.m_strError.toStdString();
        EXPECT_EQ(response.m_body, c.error == HttpError::None ? QByteArray("secret") : QByteArray());
    }
}

} // namespace

namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class CScopedEnv
{
public:
    CScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_bHad(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~CScopedEnv()
    {
        if (m_bHad)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_bHad;
    QByteArray m_old;
};

// The trust store libcurl is given is the one the messenger's own connections
// read: a folder of hashed names alone, the bundle where no folder has such
// names, and the bundle the environment names whatever the folders hold.
TEST(SystemTrustStoreTest, BundleOnlyWhereNoFolderHasHashedNamesOrTheEnvironmentNamesOne)
{
    QTemporaryDir hashed;
    QTemporaryDir plain;
    ASSERT_TRUE(hashed.isValid() && plain.isValid());
    QFile name(hashed.filePath(QStringLiteral("1a2b3c4d.0")));
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.close();
    QFile other(plain.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QByteArray hashedPath = QFile::encodeName(hashed.path());
    const QByteArray plainPath = QFile::encodeName(plain.path());
    const QByteArray defaultBundle = X509_get_default_cert_file();
    struct Case
    {
        const char *what;
        QByteArray folders;
        QByteArray bundle;
        QByteArray wantBundle;
        bool hashed;
    };
    const Case cases[] = {
        {"hashed folder", hashedPath, QByteArray(), QByteArray(), true},
        {"hashed folder among others", plainPath + ':' + hashedPath, QByteArray(), QByteArray(), true},
        {"no hashed names", plainPath, QByteArray(), defaultBundle, false},
        {"bundle named", hashedPath, "/chosen/bundle.pem", "/chosen/bundle.pem", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CScopedEnv folders(X509_get_default_cert_dir_env(), c.folders);
        CScopedEnv bundle(X509_get_default_cert_file_env(), c.bundle);
        const CTrustStore store = SystemTrustStore();
        EXPECT_EQ(store.folders, c.folders);
        EXPECT_EQ(store.bundle, c.wantBundle);
        EXPECT_EQ(HasHashedNames(c.folders), c.hashed);
    }
}

// The trust store is read once in a process, so each environment below is a
// process of its own: a copy of this binary runs the side's fetches.
constexpr char kSideTrusted[] = "KC_TEST_TRUST_TRUSTED";     // cert and key files, ':' between
constexpr char kSideUntrusted[] = "KC_TEST_TRUST_UNTRUSTED"; // the same for another certificate
constexpr char kSideWanted[] = "KC_TEST_TRUST_WANTED";       // "1" when the first is to be trusted
constexpr int kSideLimitMs = 60000;

HttpError FetchFrom(const QByteArray &files)
{
    const QList<QByteArray> parts = files.split(':');
    if (parts.size() != 2)
        return HttpError::InvalidRequest;
    kctest::CTestHttpServer server(parts[0].toStdString(), parts[1].toStdString());
    server.Server().Get("/ok",
                        [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    if (!server.Start())
        return HttpError::InvalidRequest;
    CHttpRequest request;
    request.m_strUrl = server.Url("/ok", "https");
    return CHttpClient::Perform(request).m_error;
}

// One environment's side: the certificate the environment names is trusted
// (when it is to be), the other one is refused, request after request, by
// the one store every TLS context of the process checks chains against.
TEST(SharedTrustStoreSide, DISABLED_FetchWithTheEnvironmentsStore)
{
    const bool wanted = qgetenv(kSideWanted) == "1";
    const HttpError trusted = wanted ? HttpError::None : HttpError::Certificate;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FetchFrom(qgetenv(kSideTrusted)), trusted);
        EXPECT_EQ(FetchFrom(qgetenv(kSideUntrusted)), HttpError::Certificate);
    }
    EXPECT_NE(SharedTrustStore(), nullptr);
    EXPECT_EQ(SharedTrustStore(), SharedTrustStore());
}

// libcurl's connections check chains against the program's shared trust
// store: a certificate in the bundle the environment names is trusted, as is
// one under its subject hash in the folder it names where it names no bundle;
// a certificate in neither is refused.
TEST(SharedTrustStoreTest, TrustsWhatTheEnvironmentNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    kctest::CTestCertificate trusted;
    kctest::CTestCertificate untrusted;
    ASSERT_TRUE(kctest::MakeSelfSigned(folder, "trusted", "IP:127.0.0.1", trusted));
    ASSERT_TRUE(kctest::MakeSelfSigned(folder, "untrusted", "IP:127.0.0.1", untrusted));
    const QString hashed = dir.filePath(QStringLiteral("hashed"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(hashed) && QDir().mkpath(empty));
    {
        FILE *file = std::fopen(trusted.certFile.c_str(), "r");
        ASSERT_NE(file, nullptr);
        X509 *cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        ASSERT_NE(cert, nullptr);
        char name[16];
        std::snprintf(name, sizeof(name), "%08lx.0",
                      X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, nullptr));
        X509_free(cert);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(trusted.certFile), hashed + u'/' + QLatin1String(name)));
    }
    const QByteArray trustedBundle = QByteArray::fromStdString(trusted.certFile);
    struct Case
    {
        const char *what;
        QByteArray bundle; // null: none named
        QString folders;
        bool wanted;
    };
    const Case cases[] = {
        {"bundle named", trustedBundle, empty, true},
        {"hashed folder named, no bundle", QByteArray(), hashed, true},
        {"named in neither", QByteArray(), empty, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.bundle.isNull())
            env.remove(QString::fromLatin1(X509_get_default_cert_file_env()));
        else
            env.insert(QString::fromLatin1(X509_get_default_cert_file_env()), QFile::decodeName(c.bundle));
        env.insert(QString::fromLatin1(X509_get_default_cert_dir_env()), c.folders);
        env.insert(QLatin1String(kSideTrusted), QString::fromStdString(trusted.certFile + ':' + trusted.keyFile));
        env.insert(QLatin1String(kSideUntrusted), QString::fromStdString(untrusted.certFile + ':' + untrusted.keyFile));
        env.insert(QLatin1String(kSideWanted), c.wanted ? QStringLiteral("1") : QStringLiteral("0"));
        QProcess side;
        side.setProcessEnvironment(env);
        side.setProcessChannelMode(QProcess::MergedChannels);
        side.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SharedTrustStoreSide.DISABLED_FetchWithTheEnvironmentsStore"),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
        const bool finished = side.waitForFinished(kSideLimitMs);
        if (!finished) {
            side.kill();
            side.waitForFinished();
        }
        const std::string output = side.readAll().toStdString();
        EXPECT_TRUE(finished) << output;
        EXPECT_EQ(side.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(side.exitCode(), 0) << output;
    }
}

} // namespace
