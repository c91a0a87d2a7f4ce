// HTTPS against a server on 127.0.0.1 with a self-signed certificate made by the test.
#include "TestHttpServer.h"

#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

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
