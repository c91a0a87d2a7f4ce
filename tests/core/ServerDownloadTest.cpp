// Downloading the server description from real servers on 127.0.0.1: scheme
// order, accepted certificates, redirects, size limit and time-outs.
#include "ServerInfoTestUtil.h"
#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"
#include "platform/TestHttpServer.h"

#include "core/AcceptedCerts.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QThread>

#include <mutex>

using kctest::ServerPageText;

namespace {

// Short bounds for the cases that wait for a silent server.
const CServerPageOptions kShortOptions{1000, 1000, 2000, 6000};
// Longest wait of a test for an asynchronous download.
constexpr int kAsyncWaitMs = kctest::kHangMs;

using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

// A plain or TLS server on 127.0.0.1 answering every path with the handler,
// keeping the paths it was asked for.
class CPageServer
{
public:
    CPageServer() : m_server(std::make_unique<kctest::CTestHttpServer>()) {}
    explicit CPageServer(const kctest::CTestCertificate &cert)
        : m_server(std::make_unique<kctest::CTestHttpServer>(cert.certFile, cert.keyFile))
    {}

    // The registered lambda keeps this and its own copy of the handler, so the object must stay
    // where it is while the server runs. The owner holds it as a local or through a unique_ptr.
    bool Start(Handler handler)
    {
        m_server->Server().Get(".*", [this, handler](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_paths << QString::fromStdString(req.path);
                m_pragmas << QString::fromStdString(req.get_header_value("Pragma"));
            }
            handler(req, res);
        });
        return m_server->Start();
    }
    // The server name a user would configure for it.
    QString Name() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->Port()); }
    QString PagePath() const { return QStringLiteral("/winapp/%1/messenger/server.xml").arg(Name()); }
    QString Url(const char *scheme, const QString &path) const
    {
        return QStringLiteral("%1://%2%3").arg(QLatin1String(scheme), Name(), path);
    }
    // Returns a copy taken under the lock, because the server's threads may append to the list
    // while the test compares it.
    QStringList Paths()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }
    QStringList Pragmas()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pragmas;
    }
    kctest::CTestHttpServer &Server() { return *m_server; }

private:
    std::unique_ptr<kctest::CTestHttpServer> m_server;
    std::mutex m_mutex;
    QStringList m_paths;
    QStringList m_pragmas;
};

Handler Serve(const QByteArray &body, int status = 200)
{
    return [body, status](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(body.toStdString(), "text/xml");
    };
}

Handler RedirectTo(const QString &location)
{
    return [location](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", location.toStdString());
    };
}

// The marker, title and ssl element let a test tell from ServerInfo which page was read: the title
// names the server, and the ssl value 1 ends up in m_bSsl.
QByteArray TitledPage(const char *title)
{
    return ServerPageText(QStringLiteral("<title>%1</title><ssl port=\"17443\">1</ssl>").arg(QLatin1String(title)));
}

class ServerDownload : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = platform::GetConfigFolder().toStdString();
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "accepted", "IP:127.0.0.1", s_accepted));
        ASSERT_TRUE(kctest::MakeSelfSigned(folder, "unknown", "IP:127.0.0.1", s_unknown));
    }

    // A TLS server whose certificate the user accepted for its server name.
    static std::unique_ptr<CPageServer> AcceptedTlsServer(Handler handler)
    {
        // The server is started first because its name contains the port, and the acceptance is
        // stored under that name. Null means that either step failed, so callers assert the
        // pointer before using it.
        auto server = std::make_unique<CPageServer>(s_accepted);
        if (!server->Start(std::move(handler)) || !CAcceptedCerts::Accept(server->Name(), s_accepted.sha1))
            return nullptr;
        return server;
    }

    // Goes the way of the application: the name is read from the host and its normalised form is
    // written back there. Tests that need the attempted addresses call CServerPageLoader::Download
    // themselves, which makes a second download.
    BOOL GetFrom(const QString &server)
    {
        m_host.m_strServer = server;
        m_info.SetHost(&m_host);
        return m_info.GetServerInfo();
    }

    static kctest::CTestCertificate s_accepted;
    static kctest::CTestCertificate s_unknown;
    // Declared before m_info, which holds a pointer to it, so that it is destroyed after m_info.
    kctest::CFakeServerInfoHost m_host;
    ServerInfo m_info;
};

kctest::CTestCertificate ServerDownload::s_accepted;
kctest::CTestCertificate ServerDownload::s_unknown;

TEST_F(ServerDownload, PlainServerIsAskedOnlyAfterHttpsCannotBeHad)
{
    // A plain port cannot complete a TLS handshake, so the https attempt fails before a path is
    // sent. The server thus notes a single request although two addresses are tried.
    CPageServer plain;
    ASSERT_TRUE(plain.Start(Serve(TitledPage("Plain"))));
    ASSERT_TRUE(GetFrom(QStringLiteral("HTTP://") + plain.Name()));
    EXPECT_EQ(m_host.m_strServer, plain.Name());
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Plain"));
    EXPECT_EQ(m_info.m_bSsl, 1);
    EXPECT_EQ(plain.Paths(), QStringList{plain.PagePath()});
    EXPECT_EQ(plain.Pragmas(), QStringList{QStringLiteral("no-cache")});

    const CServerPage page = CServerPageLoader::Download(plain.Name());
    EXPECT_EQ(page.m_arrTried,
              (QStringList{plain.Url("https", plain.PagePath()), plain.Url("http", plain.PagePath())}));
    EXPECT_EQ(page.m_strUrl, plain.Url("http", plain.PagePath()));
}

TEST_F(ServerDownload, AcceptedCertificateServesOverHttpsAlone)
{
    auto tls = AcceptedTlsServer(Serve(TitledPage("Secure")));
    ASSERT_TRUE(tls);
    ASSERT_TRUE(GetFrom(tls->Name()));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Secure"));
    const CServerPage page = CServerPageLoader::Download(tls->Name());
    EXPECT_EQ(page.m_arrTried, QStringList{tls->Url("https", tls->PagePath())});
}

TEST_F(ServerDownload, UnknownCertificateIsNotTrusted)
{
    CPageServer tls(s_unknown);
    ASSERT_TRUE(tls.Start(Serve(TitledPage("Unverified"))));
    // A marker value: a failed download must leave the previous description as it was.
    m_info.m_strTitle = QStringLiteral("before");
    EXPECT_FALSE(GetFrom(tls.Name()));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("before"));
    // The handshake is broken off over the certificate, so no request, and no path, reaches the
    // server.
    EXPECT_TRUE(tls.Paths().isEmpty());
    const CServerPage page = CServerPageLoader::Download(tls.Name());
    EXPECT_FALSE(page.m_bAnswered);
    EXPECT_EQ(page.m_arrTried.size(), 2); // the plain attempt reaches a TLS port and fails too
}

TEST_F(ServerDownload, AnyHttpsAnswerEndsTheAttempts)
{
    struct Case
    {
        const char *what;
        Handler handler;
        BOOL result;
    };
    // The first case carries a valid page under status 404, so the status must count and not just
    // the content. The next three fail on what they contain.
    const Case cases[] = {
        {"not found, even with a marker", Serve(TitledPage("404"), 404), FALSE},
        {"server error page", Serve("<html>error</html>", 500), FALSE},
        {"page without marker", Serve("<server><title>x</title></server>"), FALSE},
        {"empty page", Serve(QByteArray()), FALSE},
        {"good page", Serve(TitledPage("ok")), TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto tls = AcceptedTlsServer(c.handler);
        ASSERT_TRUE(tls);
        EXPECT_EQ(GetFrom(tls->Name()), c.result);
        // Checked before the direct download below, which asks the same server a second time.
        EXPECT_EQ(tls->Paths().size(), 1);
        const CServerPage page = CServerPageLoader::Download(tls->Name());
        // Answered is not the same as usable: a 404 or an empty page still counts as an answer,
        // and that is what keeps the loader from going on to plain http.
        EXPECT_TRUE(page.m_bAnswered);
        EXPECT_EQ(page.m_arrTried.size(), 1);
    }
}

TEST_F(ServerDownload, RedirectsAreFollowedButNeverFromHttpsToHttp)
{
    CPageServer plain;
    ASSERT_TRUE(plain.Start(Serve(TitledPage("Plain"))));
    auto target = AcceptedTlsServer(Serve(TitledPage("Target")));
    ASSERT_TRUE(target);

    // From https down to http: refused, and the plain page is never asked for.
    auto down = AcceptedTlsServer(RedirectTo(plain.Url("http", plain.PagePath())));
    ASSERT_TRUE(down);
    EXPECT_FALSE(GetFrom(down->Name()));
    EXPECT_TRUE(plain.Paths().isEmpty());
    // The refused redirect counts as the outcome of the https attempt, so the loader does not fall
    // back to http on the same server either.
    EXPECT_EQ(CServerPageLoader::Download(down->Name()).m_arrTried.size(), 1);

    // From https to another https server, and from http up to https: followed.
    auto across = AcceptedTlsServer(RedirectTo(target->Url("https", target->PagePath())));
    ASSERT_TRUE(across);
    ASSERT_TRUE(GetFrom(across->Name()));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Target"));

    // A plain server, so https fails here first and the redirect arrives over http. The target's
    // certificate is accepted under the target's own name and port.
    CPageServer up;
    ASSERT_TRUE(up.Start(RedirectTo(target->Url("https", QStringLiteral("/moved")))));
    // The step before left "Target" here, which would let the check below pass without a download.
    m_info.m_strTitle.clear();
    ASSERT_TRUE(GetFrom(up.Name()));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Target"));
    EXPECT_EQ(target->Paths().last(), QStringLiteral("/moved"));

    // A relative redirect on the same server, and a loop.
    auto relative = AcceptedTlsServer([](const httplib::Request &req, httplib::Response &res) {
        if (req.path == "/elsewhere")
            res.set_content(TitledPage("Relative").toStdString(), "text/xml");
        else
            RedirectTo(QStringLiteral("/elsewhere"))(req, res);
    });
    ASSERT_TRUE(relative);
    ASSERT_TRUE(GetFrom(relative->Name()));
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Relative"));

    auto loop = AcceptedTlsServer(RedirectTo(QStringLiteral("/again")));
    ASSERT_TRUE(loop);
    EXPECT_FALSE(GetFrom(loop->Name()));
    // The first request plus one for every redirect followed; the redirect after that is no longer
    // followed.
    EXPECT_EQ(loop->Paths().size(), kServerPageMaxRedirects + 1);
}

TEST_F(ServerDownload, PageLongerThanTheLimitIsRefused)
{
    // Size of a page around an empty comment. Filling the comment with size - frame one-byte
    // characters gives a page of exactly size bytes: with a frame of 80, the 20480 limit takes
    // 20400 of them.
    const qsizetype frame = ServerPageText(QStringLiteral("<!---->")).size();
    for (const qint64 size : {kServerPageMaxBytes, kServerPageMaxBytes + 1}) {
        SCOPED_TRACE(size);
        const QByteArray page =
            ServerPageText(QStringLiteral("<!--%1-->").arg(QString(size - frame, QLatin1Char('x'))));
        ASSERT_EQ(page.size(), size);
        CPageServer plain;
        ASSERT_TRUE(plain.Start(Serve(page)));
        // The limit is inclusive: 20480 bytes are accepted and 20481 refused.
        EXPECT_EQ(GetFrom(plain.Name()), size <= kServerPageMaxBytes ? TRUE : FALSE);
    }
}

TEST_F(ServerDownload, SilentServersEndWithinTheBounds)
{
    kctest::CLoopbackListener silent; // connections complete but nothing is ever read or written
    CPageServer slow;
    ASSERT_TRUE(slow.Start([&slow](const httplib::Request &, httplib::Response &res) {
        slow.Server().Hold();
        res.set_content(TitledPage("late").toStdString(), "text/xml");
    }));
    // The first server never answers a handshake or a request. The second refuses the handshake at
    // once, then takes the plain request and holds back the reply. Either way both schemes are
    // tried and neither gives an answer.
    for (const QString &name : {QStringLiteral("127.0.0.1:%1").arg(silent.Port()), slow.Name()}) {
        SCOPED_TRACE(name.toStdString());
        const CServerPage page = CServerPageLoader::Download(name, kShortOptions);
        EXPECT_FALSE(page.m_bAnswered);
        EXPECT_FALSE(page.IsUsable());
        EXPECT_EQ(page.m_arrTried.size(), 2);
    }
    // Lets the held handler finish, so that the server can shut down when slow is destroyed.
    slow.Server().Release();
}

TEST_F(ServerDownload, AsynchronousDownloadAnswersOnTheCallingThread)
{
    CPageServer plain;
    ASSERT_TRUE(plain.Start(Serve(TitledPage("Async"))));
    kctest::CLoopbackListener silent;
    struct Case
    {
        QString server;
        BOOL result;
    };
    const Case cases[] = {
        {QStringLiteral("HTTPS://") + plain.Name(), TRUE},
        {QStringLiteral("127.0.0.1:%1").arg(silent.Port()), FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        // Owns the callback's delivery and lives in this thread. It stays alive until the wait
        // below is over.
        QObject context;
        m_host.m_strServer = c.server;
        m_info.SetHost(&m_host);
        m_info.SetDownloadOptions(kShortOptions);
        m_info.m_strTitle.clear();
        bool called = false;
        // Neither TRUE nor FALSE, so a result that was never set matches no case.
        BOOL result = -1;
        QThread *thread = nullptr;
        m_info.GetServerInfoAsync(&context, [&](BOOL got) {
            called = true;
            result = got;
            thread = QThread::currentThread();
        });
        EXPECT_EQ(m_host.m_strServer, ServerInfo::NormaliseServerName(c.server)); // normalised at once
        // The wait has to let the event loop run, since the answer is delivered to this same
        // thread.
        ASSERT_TRUE(kctest::WaitFor([&] { return called; }, kAsyncWaitMs));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(thread, QThread::currentThread());
        EXPECT_EQ(m_info.m_strTitle, c.result ? QStringLiteral("Async") : QString());
    }
}

} // namespace

namespace {

// Pins the defaults, which the tests above partly replace with shorter bounds, so a change to them
// has to be made here too.
TEST(ServerPageBounds, FiveSecondTimeOutsAndTheReadLimit)
{
    const CServerPageOptions defaults;
    EXPECT_EQ(defaults.m_nConnectTimeoutMs, 5000);
    EXPECT_EQ(defaults.m_nReadTimeoutMs, 5000);
    // Each exchange ends within 5,000 ms whatever the server does, and a
    // download is two of them at most.
    EXPECT_EQ(defaults.m_nRequestLimitMs, 5000);
    // Two exchanges, one per scheme, come to at most 10,000 ms.
    EXPECT_LE(defaults.m_nTotalLimitMs, 2 * defaults.m_nRequestLimitMs);
    EXPECT_EQ(kServerPageMaxBytes, 20480);
}

} // namespace
