// HTTPS against a server on 127.0.0.1 with a self-signed certificate made by the test,
// and the trust store the client reads.
#include "TestHttpServer.h"

#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <QFile>
#include <QTemporaryDir>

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

} // namespace
