// A certificate the user accepted is the server's identity on the web side as
// well: every HTTPS caller (the server description, the settings exchange)
// reaches a server whose certificate does not name the address it was reached
// by, as soon as one of the prints accepted for it matches, and no sooner.
#include "ServerInfoTestUtil.h"
#include "platform/TestHttpServer.h"

#include "core/AcceptedCerts.h"
#include "core/MainSetting.h"
#include "core/ServerPage.h"
#include "core/SettingsTestUtil.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

namespace {

struct CPrintCase
{
    const char *what;
    bool acceptRight; // the server's own print
    bool acceptOther; // another print, accepted after it (so the newer one)
    bool reached;
};

class AcceptedPrintTest : public kctest::CSettingsFixture, public ::testing::WithParamInterface<CPrintCase>
{
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = platform::GetConfigFolder().toStdString();
        // Named for another host only: 127.0.0.1 never matches it.
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "unnamed", "DNS:other.invalid", s_unnamed));
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "other", "IP:127.0.0.1", s_other));
    }

    // A TLS server with the unnamed certificate, its prints accepted as the case says.
    bool StartServer(const CPrintCase &c)
    {
        m_server.Server().Get(".*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kctest::ServerPageText(QStringLiteral("<title>Pinned</title>")).toStdString(), "text/xml");
        });
        m_server.Server().Post("/cgi-bin/messsetsave.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("ok", "text/plain");
        });
        if (!m_server.Start())
            return false;
        if (c.acceptRight && !CAcceptedCerts::Accept(Name(), s_unnamed.sha1))
            return false;
        return !c.acceptOther || CAcceptedCerts::Accept(Name(), s_other.sha1);
    }
    QString Name() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.Port()); }

    static kctest::CTestCertificate s_unnamed;
    static kctest::CTestCertificate s_other;
    kctest::CTestHttpServer m_server{s_unnamed.certFile, s_unnamed.keyFile};
};

kctest::CTestCertificate AcceptedPrintTest::s_unnamed;
kctest::CTestCertificate AcceptedPrintTest::s_other;

TEST_P(AcceptedPrintTest, EveryHttpsCallerTrustsTheAcceptedPrintAlone)
{
    const CPrintCase c = GetParam();
    ASSERT_TRUE(StartServer(c));

    const CServerPage page = CServerPageLoader::Download(Name());
    EXPECT_EQ(page.IsUsable(), c.reached) << page.m_strError.toStdString();
    if (c.reached) {
        EXPECT_EQ(page.m_strUrl, CServerPageLoader::PageUrl(QStringLiteral("https://"), Name()));
    }

    g_ServerInfo.m_bServerSetting = 1;
    g_ServerInfo.m_bHttps = 1;
    g_ServerInfo.m_strSetDomain = Name();
    CMainSetting setting;
    setting.m_strId = QStringLiteral("kim");
    EXPECT_EQ(setting.Upload(setting.BuildDocument(false)), c.reached ? TRUE : FALSE)
        << setting.GetLastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Prints, AcceptedPrintTest,
                         ::testing::Values(CPrintCase{"NotAccepted", false, false, false},
                                           CPrintCase{"Accepted", true, false, true},
                                           CPrintCase{"AcceptedBeforeAnother", true, true, true},
                                           CPrintCase{"OnlyAnotherAccepted", false, true, false}),
                         [](const ::testing::TestParamInfo<CPrintCase> &info) { return info.param.what; });

} // namespace
