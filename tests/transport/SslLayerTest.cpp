/*
 * Drives the TLS socket layer as a client against real TLS servers on the loopback and checks
 * handshakes, certificate decisions, back-pressure, small reads and the shared OpenSSL count; the
 * last test reads certificate time texts without any socket. The fixture makes the certificates
 * once per suite and points the trust store at the test CA before any client opens. A test then
 * starts a server with one certificate, opens a client with the layer stacked on its socket, and
 * waits for the notices, closes and bytes the client records. The slow server runs on its own
 * thread and shares only two atomics and a buffer with the test.
 */
#include "transport/AsyncSslSocketLayer.h"

#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"
#include "transport/SocketOwner.h"
#include "transport/TlsPeer.h"
#include "transport/TlsTestUtil.h"

#include <QSslCertificate>
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace COM_SOCKET;

namespace {

// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kSslLayerQuietMs = 200;
// Handshakes against a separate process, and their answers (a hang bound).
constexpr int kHandshakeWaitMs = kctest::kHangMs;
// Bytes the slow-reader test pushes through while its peer does not read.
constexpr int kSlowReaderBytes = 6 * 1024 * 1024;
// Larger than the 16384 plaintext bytes a TLS record may hold, so one full Send spans several
// records; the whole payload is 96 such chunks.
constexpr int kSendChunk = 64 * 1024;
// Bytes (many records) the server sends to a reader that takes little a notice,
// and what that reader takes each time.
constexpr int kSippingBytes = 256 * 1024;
// Does not divide the payload: 262144 bytes take at least 263 reads, the last of 144 bytes if the
// others are full.
constexpr int kSip = 1000;

// A TLS client as the messenger connection builds one: layer added before Create,
// session started before Connect, the socket closed before the layer goes.
class CTlsClient : public kctest::CSocketOwner
{
public:
    CTlsClient()
    {
        // Picks the codes whose param points to text, so that they are recorded as text; other
        // codes keep a plain number, such as the 0 that Established looks for.
        m_textCodes = [](CAsyncSocketExLayer *, int code) {
            return code == SSL_VERBOSE_WARNING || code == SSL_VERBOSE_INFO;
        };
    }
    // Must close here: m_ssl is destroyed before the base class is, and the socket would still
    // have the layer in its chain.
    ~CTlsClient() override { Close(); }

    bool Open(const char *host, std::uint16_t port)
    {
        // The short-circuit keeps the order and stops at the first failure. Would-block counts as
        // success because the connect is asynchronous, so true means only that connecting has
        // begun.
        return AddLayer(&m_ssl) && Create() && m_ssl.StartClientSession()
               && (Connect(host, port) || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    }
    // Looks at the first SSL_INFO notice only; param 0 there means the session is up. The
    // emptiness check comes first because the index needs an element.
    bool Established() const { return !Notices(1, SSL_INFO).empty() && Notices(1, SSL_INFO)[0].param == 0; }
    bool WaitEstablished()
    {
        return kctest::WaitFor([&] { return Established(); }, kHandshakeWaitMs);
    }

    CAsyncSslSocketLayer m_ssl;
};

// The certificates are static, shared by a suite's tests. The parameterized suite derived from
// this fixture runs the set-up and tear-down again for itself, so both must leave the statics
// ready for another round.
class SslLayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_certs = new kctest::CTestCertificates;
        // Kept instead of asserted here, so that SetUp can fail each test with the reason; a fatal
        // failure in SetUp also keeps the test body from running.
        s_made = s_certs->Make();
        // The layer's trust store is the system's; the test CA is put in its place.
        ::setenv("SSL_CERT_FILE", s_certs->Path("ca.pem").toLocal8Bit().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("SSL_CERT_FILE");
        delete s_certs;
        s_certs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "openssl could not make the test certificates"; }

    // The name selects a matching pair: "self" gives self.pem and self.key. The version is passed
    // on as an option text with its leading dash.
    static bool StartServer(kctest::CTlsEchoServer &server, const QString &name, const QString &version = "-tls1_3")
    {
        return server.Start(s_certs->Path(name + ".pem"), s_certs->Path(name + ".key"), version);
    }

    static kctest::CTestCertificates *s_certs;
    static bool s_made;
};

kctest::CTestCertificates *SslLayerTest::s_certs = nullptr;
bool SslLayerTest::s_made = false;

struct CVersionCase
{
    const char *version;
    const char *host;
};

class SslVersionTest : public SslLayerTest, public ::testing::WithParamInterface<CVersionCase>
{};

// Runs for both protocol versions, each by host name and by IP address, so the certificate must
// match either way of naming the server.
TEST_P(SslVersionTest, EstablishesAgainstATrustedServerAndCarriesData)
{
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(StartServer(server, "server", GetParam().version));
    CTlsClient client;
    ASSERT_TRUE(client.Open(GetParam().host, server.Port()));
    ASSERT_TRUE(client.WaitEstablished());
    EXPECT_EQ(client.Notices(1, SSL_INFO).size(), 1u);
    // A verified chain and host need no decision from the owner.
    EXPECT_TRUE(client.Notices(1, SSL_VERIFY_CERT).empty());
    EXPECT_TRUE(client.Notices(1, SSL_FAILURE).empty());
    const auto steps = client.Notices(1, SSL_VERBOSE_INFO);
    ASSERT_FALSE(steps.empty());
    for (const kctest::CLayerNotice &step : steps)
        EXPECT_TRUE(step.text.startsWith("SSL_connect:")) << step.text.constData();
    // Exactly one connect report, with error 0: separate reports for the TCP connection and the
    // TLS session would fail here.
    EXPECT_EQ(client.m_connects, std::vector<int>{0});

    // The server answers with the line reversed and its newline still last, so "hello\n" returns
    // as "olleh\n". The 6 counts the newline.
    EXPECT_EQ(client.Send("hello\n", 6), 6);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == "olleh\n"; }, kHandshakeWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Versions, SslVersionTest,
                         ::testing::Values(CVersionCase{"-tls1_2", "localhost"}, CVersionCase{"-tls1_3", "localhost"},
                                           CVersionCase{"-tls1_2", "127.0.0.1"}, CVersionCase{"-tls1_3", "127.0.0.1"}),
                         [](const ::testing::TestParamInfo<CVersionCase> &info) {
                             std::string name = std::string(info.param.version + 1) + "_" + info.param.host;
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(SslLayerTest, AnUnknownCertificateIsHeldUntilAccepted)
{
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(StartServer(server, "self"));
    CTlsClient client;
    // Only the certificate question is answered with pending; every other notice gets 1.
    client.m_answer = [](const kctest::CLayerNotice &n) { return n.code == SSL_VERIFY_CERT ? SSL_CERT_PENDING : 1; };
    ASSERT_TRUE(client.Open("localhost", server.Port()));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.Notices(1, SSL_VERIFY_CERT).empty(); }, kHandshakeWaitMs));
    EXPECT_EQ(client.Notices(1, SSL_VERIFY_CERT)[0].param, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    EXPECT_EQ(client.m_ssl.m_bPendingCertificate, 1);

    // Held: nothing goes either way.
    EXPECT_EQ(client.Send("x\n", 2), SOCKET_ERROR);
    // Read straight after the failed call, before another socket call can replace the error.
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    char buffer[8];
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer)), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);

    SSLCERTINFO info;
    ASSERT_TRUE(client.m_ssl.GetPeerCertInfo(&info));
    EXPECT_STREQ(info.subject.CommonName, "localhost");
    EXPECT_STREQ(info.subject.Organization, "Self Signed");
    EXPECT_STREQ(info.issuer.CommonName, "localhost");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(info.hash), 20), s_certs->Sha1("self.pem"));
    // Qt reads the same certificate file, so the expected SHA-256 does not come from the layer
    // under test.
    const QList<QSslCertificate> self = QSslCertificate::fromPath(s_certs->Path(QStringLiteral("self.pem")));
    ASSERT_EQ(self.size(), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(info.hash256), 32), self[0].digest(QCryptographicHash::Sha256));
    // This id ties the certificate to its session; the answer below must carry it to count.
    EXPECT_EQ(info.certNotifyId, client.m_ssl.GetNotifyId());
    EXPECT_GE(info.validUntil.y, 2026);

    // An answer for an older session does nothing.
    client.m_ssl.AcceptPendingCertificate(info.certNotifyId - 1);
    // Nothing happening can only be seen by letting the event loop run for a while.
    QTest::qWait(kSslLayerQuietMs);
    EXPECT_FALSE(client.Established());

    // Accepting finishes the session inside the call: the next line checks it without running the
    // event loop, and data can be sent at once.
    client.m_ssl.AcceptPendingCertificate(info.certNotifyId);
    EXPECT_TRUE(client.Established());
    EXPECT_EQ(client.Send("abc\n", 4), 4);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == "cba\n"; }, kHandshakeWaitMs));
}

TEST_F(SslLayerTest, ARefusedCertificateClosesWithConnectionAborted)
{
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(StartServer(server, "self", "-tls1_2"));
    CTlsClient client;
    client.m_answer = [](const kctest::CLayerNotice &n) { return n.code == SSL_VERIFY_CERT ? SSL_CERT_REFUSE : 1; };
    ASSERT_TRUE(client.Open("localhost", server.Port()));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_closes.empty(); }, kHandshakeWaitMs));
    EXPECT_EQ(client.m_closes, std::vector<int>{WSAECONNABORTED});
    ASSERT_EQ(client.Notices(1, SSL_FAILURE).size(), 1u);
    EXPECT_EQ(client.Notices(1, SSL_FAILURE)[0].param, SSL_FAILURE_VERIFYCERT);
    EXPECT_FALSE(client.Established());
    // After a refusal the error is connection-aborted, not would-block, so a sender does not wait
    // for a chance to retry.
    EXPECT_EQ(client.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNABORTED);
}

TEST_F(SslLayerTest, AnAcceptedCertificateEstablishesAtOnce)
{
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(StartServer(server, "self"));
    CTlsClient client;
    // Accepts from within the notice itself, so the session is never held; the count below shows
    // that the owner is asked once.
    client.m_answer = [](const kctest::CLayerNotice &) { return SSL_CERT_ACCEPT; };
    ASSERT_TRUE(client.Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(client.WaitEstablished());
    EXPECT_EQ(client.Notices(1, SSL_VERIFY_CERT).size(), 1u);
}

TEST_F(SslLayerTest, AHostNameMismatchIsReportedForDecision)
{
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(StartServer(server, "other"));
    CTlsClient client;
    client.m_answer = [](const kctest::CLayerNotice &n) { return n.code == SSL_VERIFY_CERT ? SSL_CERT_REFUSE : 1; };
    ASSERT_TRUE(client.Open("localhost", server.Port()));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.Notices(1, SSL_VERIFY_CERT).empty(); }, kHandshakeWaitMs));
    // A wrong name has its own code, so the owner can tell it from the self-signed case above.
    EXPECT_EQ(client.Notices(1, SSL_VERIFY_CERT)[0].param, X509_V_ERR_HOSTNAME_MISMATCH);
}

TEST_F(SslLayerTest, GarbageDuringTheHandshakeEndsTheConnection)
{
    kctest::CLoopbackListener listener;
    CTlsClient client;
    ASSERT_TRUE(client.Open("127.0.0.1", listener.Port()));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    QByteArray hello; // the client's first flight
    // Waits until the client has begun its handshake. The zero timeout makes each look return at
    // once, so the event loop that the client needs for sending keeps running.
    ASSERT_TRUE(kctest::WaitFor([&] {
        hello += kctest::ReceiveSome(peer, 5, 0);
        return hello.size() >= 5;
    }));
    // A TLS record starts with a content type, and 'H' is none, so OpenSSL fails on the first
    // byte.
    ASSERT_TRUE(kctest::SendAll(peer, "HTTP/1.1 400 Bad Request\r\n\r\nnot a handshake at all"));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_closes.empty(); }, kHandshakeWaitMs));
    EXPECT_EQ(client.m_closes, std::vector<int>{WSAECONNABORTED});
    ASSERT_FALSE(client.Notices(1, SSL_FAILURE).empty());
    // A broken handshake is reported as a failure to establish, distinct from the verification
    // failure of a refused certificate.
    EXPECT_EQ(client.Notices(1, SSL_FAILURE)[0].param, SSL_FAILURE_ESTABLISH);
    EXPECT_FALSE(client.Notices(1, SSL_VERBOSE_WARNING).empty());
    EXPECT_FALSE(client.Established());
    ::close(peer);
}

// A TLS server on its own thread that does not read until told to.
class CSlowTlsReader
{
public:
    // The thread starts last, once the context is complete, because Run uses it. On failure no
    // thread exists, and the destructor frees whatever context was made.
    bool Start(const QString &cert, const QString &key)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_file(m_ctx, cert.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(m_ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
            return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    ~CSlowTlsReader()
    {
        // Releases a thread still waiting to read. The join must come before the context is freed
        // and the listener goes, since Run uses both; it can last as long as Run's own timeouts.
        m_go = true;
        if (m_thread.joinable())
            m_thread.join();
        SSL_CTX_free(m_ctx);
    }
    std::uint16_t Port() const { return m_listener.Port(); }

    std::atomic<bool> m_go{false};
    std::atomic<bool> m_done{false};
    // Not guarded by a lock: the server thread appends to it, so the test may read it only after
    // seeing m_done true.
    QByteArray m_received;

private:
    void Run()
    {
        const int fd = m_listener.Accept(kHandshakeWaitMs);
        if (fd < 0)
            return;
        // Bounds the blocking handshake and reads, so the thread can be joined. The division keeps
        // whole seconds: a bound under 1000 ms would become 0, which means no timeout.
        const timeval wait{kHandshakeWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        SSL *ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // Leaves the data unread until told to go, but gives up waiting after about
            // kHandshakeWaitMs so that the thread ends.
            for (int i = 0; i < kHandshakeWaitMs / 10 && !m_go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            char buffer[16384];
            // Stops at the expected size, so the client need not close for the thread to finish; a
            // close, an error or a timeout ends it early.
            while (m_received.size() < kSlowReaderBytes) {
                const int n = SSL_read(ssl, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                m_received.append(buffer, n);
            }
        }
        SSL_free(ssl);
        ::close(fd);
        // Set last, after the final append, also when the handshake failed; only a failed accept
        // returns without it.
        m_done = true;
    }

    kctest::CLoopbackListener m_listener;
    SSL_CTX *m_ctx = nullptr;
    std::thread m_thread;
};

TEST_F(SslLayerTest, CiphertextHeldBackForASlowReaderLeavesInOrder)
{
    CSlowTlsReader server;
    ASSERT_TRUE(server.Start(s_certs->Path("server.pem"), s_certs->Path("server.key")));
    CTlsClient client;
    ASSERT_TRUE(client.Open("localhost", server.Port()));
    ASSERT_TRUE(client.WaitEstablished());

    QByteArray payload(kSlowReaderBytes, '\0');
    // The first term repeats every 256 bytes, and the second adds one per 4096: index 0 gives 0
    // and index 4096 gives 1. Neighbouring blocks therefore differ, and a swap or loss shows in
    // the comparison.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    int sent = 0;
    // Sends until everything is taken or a send is refused. Progress stays in sent, so calling it
    // again resumes at the first byte not taken, even after a partial send.
    const auto push = [&] {
        while (sent < payload.size()) {
            const int n = client.Send(payload.constData() + sent, std::min(kSendChunk, int(payload.size()) - sent));
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    };
    // The peer reads nothing: the socket fills, ciphertext is held back behind it, and
    // once the pair is full too the layer pushes back with would-block.
    EXPECT_FALSE(push());
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_GT(sent, 0);
    server.m_go = true;
    // Each retry of push resumes the sending, while the wait lets the event loop move held-back
    // ciphertext to the socket.
    ASSERT_TRUE(kctest::WaitFor(push, kHandshakeWaitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return server.m_done.load(); }, kHandshakeWaitMs));
    EXPECT_EQ(server.m_received.size(), payload.size());
    EXPECT_TRUE(server.m_received == payload);
}

// A reader that takes one small piece a notice and never reads to would-block
// still hears of what is left, until every record is taken.
TEST_F(SslLayerTest, AReaderTakingLittleANoticeGetsEveryRecord)
{
    class CSippingClient : public CTlsClient
    {
    public:
        // Takes at most 1000 bytes per call and never loops. Since a full record holds 16384, the
        // layer must notify again for decrypted bytes it still has, even when the socket has
        // nothing new.
        void OnReceive(int nErrorCode) override
        {
            m_receives.push_back(nErrorCode);
            char buffer[kSip];
            const int n = Receive(buffer, sizeof(buffer));
            if (n > 0)
                m_received.append(buffer, n);
        }
    };
    kctest::CTlsPeer server;
    ASSERT_TRUE(server.Start(s_certs->Path("server.pem"), s_certs->Path("server.key"), TLS1_3_VERSION));
    CSippingClient client;
    client.m_readOnReceive = false;
    ASSERT_TRUE(client.Open("localhost", server.Port()));
    ASSERT_TRUE(client.WaitEstablished());
    QByteArray payload(kSippingBytes, '\0');
    // The quotient moves by 16 or 17 over a 16384-byte record while the first term repeats, so a
    // swapped or missing record is noticed.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 13 + i / 997) & 0xFF);
    server.Send(payload);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received.size() >= payload.size(); }, kHandshakeWaitMs))
        << client.m_received.size();
    EXPECT_TRUE(client.m_received == payload);
}

TEST_F(SslLayerTest, LayersShareOneOpenSslContextWhileAnyHoldsIt)
{
    // Needs every layer of earlier tests to be gone, as the count is shared by the whole process.
    EXPECT_EQ(CAsyncSslSocketLayer::GetOpenSslLoadCount(), 0);
    {
        auto first = std::make_unique<CAsyncSslSocketLayer>();
        auto second = std::make_unique<CAsyncSslSocketLayer>();
        EXPECT_TRUE(first->LoadOpenSsl());
        EXPECT_TRUE(first->LoadOpenSsl()); // a layer holds at most one count
        EXPECT_TRUE(second->LoadOpenSsl());
        EXPECT_EQ(CAsyncSslSocketLayer::GetOpenSslLoadCount(), 2);
        // Destroying a layer gives its count back; the second still holds the context.
        first.reset();
        EXPECT_EQ(CAsyncSslSocketLayer::GetOpenSslLoadCount(), 1);
    }
    EXPECT_EQ(CAsyncSslSocketLayer::GetOpenSslLoadCount(), 0);
    // Loading must work again after the count has fallen to zero.
    CAsyncSslSocketLayer third;
    EXPECT_TRUE(third.LoadOpenSsl());
    EXPECT_EQ(CAsyncSslSocketLayer::GetOpenSslLoadCount(), 1);
}

TEST(SslCertTimeTest, ValidityTextsAreReadAsTheCertificateWritesThem)
{
    struct Case
    {
        const char *text;
        bool fourDigitYear;
        bool ok;
        SSLCERTTIME expected;
    };
    // Two-digit years split at 50: "49" is 2049 and "50" is 1950. Missing seconds read as 0. The
    // refused texts have month 13, month 00, too few digits and a letter among the digits.
    const Case cases[] = {
        {"141231123059Z", false, true, {2014, 12, 31, 12, 30, 59}},
        {"1412311230Z", false, true, {2014, 12, 31, 12, 30, 0}},
        {"491231235959Z", false, true, {2049, 12, 31, 23, 59, 59}},
        {"500101000000Z", false, true, {1950, 1, 1, 0, 0, 0}},
        {"20510102030405Z", true, true, {2051, 1, 2, 3, 4, 5}},
        {"141331123059Z", false, false, {}},
        {"140031123059Z", false, false, {}},
        {"141231123", false, false, {}},
        {"14123X123059Z", false, false, {}},
    };
    for (const Case &c : cases) {
        SSLCERTTIME time{};
        EXPECT_EQ(ParseCertTime(c.text, c.fourDigitYear, &time), c.ok) << c.text;
        // After a refusal the fields are not checked, so nothing is promised about their contents.
        if (!c.ok)
            continue;
        EXPECT_EQ(time.y, c.expected.y) << c.text;
        EXPECT_EQ(time.M, c.expected.M) << c.text;
        EXPECT_EQ(time.d, c.expected.d) << c.text;
        EXPECT_EQ(time.h, c.expected.h) << c.text;
        EXPECT_EQ(time.m, c.expected.m) << c.text;
        EXPECT_EQ(time.s, c.expected.s) << c.text;
    }
}

} // namespace
