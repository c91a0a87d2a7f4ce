// The messenger connection over TLS 1.2 and 1.3 against an in-test server: the
// start text once after the handshake, ready only once the certificate is
// trusted or accepted, and the text rule of each framing on a TLS connection.
#include "transport/TcpSocketEx.h"

#include "common/TestUtil.h"
#include "transport/ConnTestUtil.h"
#include "transport/TlsPeer.h"
#include "transport/TlsTestUtil.h"
#include "transport/TlsTrickleServer.h"
#include "transport/ZipTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace COM_SOCKET;
using kctest::CipherHex;
using kctest::LengthFrame;
using kctest::SixCharFrame;

namespace {

// Handshakes and certificate making (a hang bound).
constexpr int kTlsWaitMs = kctest::kHangMs;
// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kTcpSocketExTlsQuietMs = 250;

const QByteArray kStart = "START........";
const QByteArray kLogin = "<ROOT><VER>20150915</VER><USER><LOGIN ID=\"kim\" ZIP=\"1\"/></USER></ROOT>";

class TcpSocketExTlsTest : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite()
    {
        s_certs = new kctest::CTestCertificates;
        s_made = s_certs->Make();
        // The TLS layer trusts the system's store; the test CA stands in for it.
        ::setenv("SSL_CERT_FILE", s_certs->Path("ca.pem").toLocal8Bit().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("SSL_CERT_FILE");
        delete s_certs;
        s_certs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "openssl could not make the test certificates"; }
    void TearDown() override
    {
        conn.reset();
        g_pMessengerSocket = nullptr;
    }

    // Starts the server with a certificate ("server": signed by the test CA for
    // 127.0.0.1, "self": self-signed) and connects as the login does.
    void Open(const QString &certificate, int framing = FRAMING_LENGTH)
    {
        ASSERT_TRUE(peer.Start(s_certs->Path(certificate + ".pem"), s_certs->Path(certificate + ".key"), GetParam()));
        Connect(peer.Port(), framing);
    }

    void Connect(std::uint16_t port, int framing = FRAMING_LENGTH)
    {
        conn = std::make_unique<CTcpSocketEx>(&owner, &trusted, 1);
        conn->m_nFraming = framing;
        g_pMessengerSocket = conn.get();
        ASSERT_TRUE(conn->AddLayer(conn->m_pSslLayer.get()));
        ASSERT_TRUE(conn->Create());
        ASSERT_TRUE(conn->m_pSslLayer->StartClientSession());
        const BOOL connected = conn->Connect(QStringLiteral("127.0.0.1"), port, 0);
        ASSERT_TRUE(connected || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    }

    bool WaitReceived(const QByteArray &bytes)
    {
        return kctest::WaitFor([&] { return peer.Received().size() >= bytes.size(); }, kTlsWaitMs)
               && peer.Received() == bytes;
    }

    static kctest::CTestCertificates *s_certs;
    static bool s_made;

    kctest::COwnerWindow owner;
    kctest::CMainWindowStub mainWindow;
    CTrustedCertList trusted;
    kctest::CTlsPeer peer;
    std::unique_ptr<CTcpSocketEx> conn;
};

kctest::CTestCertificates *TcpSocketExTlsTest::s_certs = nullptr;
bool TcpSocketExTlsTest::s_made = false;

TEST_P(TcpSocketExTlsTest, AVerifiedServerGetsTheStartTextOnceThenPlainDocuments)
{
    owner.m_onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == UWM_SOCKET_SSL_READY)
            conn->SendXml(QString::fromUtf8(kLogin));
    };
    Open("server");
    ASSERT_TRUE(WaitReceived(LengthFrame(kStart) + LengthFrame(kLogin)));
    EXPECT_EQ(peer.Version(), GetParam());
    EXPECT_EQ(LengthFrame(kStart).toHex(), QByteArray("0d000000") + kStart.toHex());
    QTest::qWait(kTcpSocketExTlsQuietMs);
    EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 1);
    EXPECT_EQ(owner.Count(UWM_SOCKET_CONNECT), 1);
    EXPECT_TRUE(mainWindow.m_records.empty());
    EXPECT_EQ(peer.Received(), LengthFrame(kStart) + LengthFrame(kLogin));

    // Received documents and compressed entries are plain on this connection.
    const QByteArray reply = "<ROOT><VER>20150915</VER><USER><LOGIN RESULT=\"1\"/></USER></ROOT>";
    const QByteArray zipped = kctest::DocumentZip(kLogin);
    peer.Send(LengthFrame(reply) + LengthFrame("<ZIP>" + zipped));
    ASSERT_TRUE(kctest::WaitFor([&] { return conn->GetReceivedCount() == 2; }, kTlsWaitMs));
    const std::vector<SData> records = kctest::Drain(*conn);
    EXPECT_EQ(records[0].strText, QString::fromUtf8(reply));
    EXPECT_EQ(records[1].strText, QString::fromUtf8(kLogin));
    EXPECT_EQ(kctest::DataOf(records[1]), zipped);
    EXPECT_EQ(owner.Count(UWM_SOCKET_RECEIVE), 2);
}

// The certificate goes to the main window; nothing is sent and no ready is posted
// until the decision, even for a document the owner sent early.
TEST_P(TcpSocketExTlsTest, AnUnknownCertificateHoldsEverythingUntilAccepted)
{
    owner.m_onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == UWM_SOCKET_CONNECT) {
            EXPECT_EQ(conn->SendXml(QString::fromUtf8(kLogin)), LengthFrame(kLogin).size());
        }
    };
    Open("self");
    ASSERT_TRUE(kctest::WaitFor([&] { return !mainWindow.m_records.empty(); }, kTlsWaitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return peer.Accepted(); }, kTlsWaitMs));
    QTest::qWait(kTcpSocketExTlsQuietMs);
    EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 0);
    EXPECT_TRUE(peer.Received().isEmpty());
    ASSERT_EQ(mainWindow.m_records.size(), 1u);
    const SSLCERTINFO &info = *mainWindow.m_records[0];
    const QByteArray hash(reinterpret_cast<const char *>(info.hash), 20);
    EXPECT_EQ(hash, s_certs->Sha1("self.pem"));
    EXPECT_STREQ(info.subject.Organization, "Self Signed");

    // The main window's answer: trust it for the session, then resume.
    EXPECT_EQ(AddTrustedCertificate(info.hash), 1);
    EXPECT_EQ(AddTrustedCertificate(info.hash), 0);
    conn->m_pSslLayer->AcceptPendingCertificate(info.certNotifyId);
    ASSERT_TRUE(WaitReceived(LengthFrame(kStart) + LengthFrame(kLogin)));
    QTest::qWait(kTcpSocketExTlsQuietMs);
    EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 1);
    EXPECT_EQ(peer.Received(), LengthFrame(kStart) + LengthFrame(kLogin));
    ASSERT_EQ(trusted.size(), 1u);
}

TEST_P(TcpSocketExTlsTest, ATrustedFingerprintNeedsNoQuestion)
{
    const QByteArray sha1 = s_certs->Sha1("self.pem");
    ASSERT_EQ(sha1.size(), 20);
    CERTFINGERPRINT fingerprint;
    std::memcpy(fingerprint.data(), sha1.constData(), 20);
    trusted.push_back(fingerprint);
    Open("self");
    ASSERT_TRUE(WaitReceived(LengthFrame(kStart)));
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_SSL_READY) == 1; }, kTlsWaitMs));
    EXPECT_TRUE(mainWindow.m_records.empty());
}

TEST_P(TcpSocketExTlsTest, WithoutAMainWindowAnUnknownCertificateIsRefused)
{
    COM_SOCKET::CTcpSocketEx::SetMainWindow(nullptr);
    Open("self");
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_CLOSE) == 1; }, kTlsWaitMs));
    QTest::qWait(kTcpSocketExTlsQuietMs);
    EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 0);
    EXPECT_TRUE(peer.Received().isEmpty());
    EXPECT_EQ(conn->SendXml(QString::fromUtf8(kLogin)), -1);
}

// The six-character framing enciphers documents also over TLS; received frames
// follow their header digit, deciphered once.
TEST_P(TcpSocketExTlsTest, TheSixCharacterFramingFollowsTheDigit)
{
    Open("server", FRAMING_SIXCHAR);
    const QByteArray startFrame = QByteArray::fromHex("20000000") + CipherHex(kStart);
    ASSERT_TRUE(WaitReceived(startFrame));
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_SSL_READY) == 1; }, kTlsWaitMs));
    EXPECT_EQ(conn->SendXml(QString::fromUtf8(kLogin)), 4 + CipherHex(kLogin).size());
    ASSERT_TRUE(WaitReceived(startFrame + LengthFrame(CipherHex(kLogin))));

    const QByteArray block = "<A>tls frame</A>";
    ASSERT_EQ(CipherHex(block).size(), 32);
    const QByteArray enciphered = SixCharFrame(CipherHex(block), '1');
    ASSERT_TRUE(enciphered.startsWith("000331"));
    peer.Send(enciphered + SixCharFrame(CipherHex(block), '0'));
    ASSERT_TRUE(kctest::WaitFor([&] { return conn->GetReceivedCount() == 2; }, kTlsWaitMs));
    const std::vector<SData> records = kctest::Drain(*conn);
    EXPECT_EQ(records[0].strText, QString::fromUtf8(block));
    EXPECT_EQ(records[1].strText, QString::fromLatin1(CipherHex(block)));
}

// On a slow link a record takes long to come whole, and its plaintext goes up
// only then: the connection counts the record's bytes as they are read, and
// shows a frame arriving while any of them is held, wherever a read ends (in
// a record's header, in its body, at its end with the frame not whole yet).
TEST_P(TcpSocketExTlsTest, ARecordComingSlowlyCountsAsReceivedAndAsAFrameArriving)
{
    constexpr int kRecordBytes = 1000;
    struct Step
    {
        int record; // let out up to the end of this many records of the frame
        int offset; // and this many bytes more (fewer when negative)
    };
    const Step steps[] = {{0, 2}, {0, 5}, {1, -1}, {1, 3}, {2, 0}};
    kctest::CTlsTrickleServer server;
    ASSERT_TRUE(server.Start(s_certs->Path("self.pem"), s_certs->Path("self.key"), GetParam()));
    trusted.push_back(server.Fingerprint());
    ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
    const auto allRead = [&] { return server.Acknowledged() && conn->GetUnreadBytes() == 0; };
    ASSERT_TRUE(server.Handshake([&] { return owner.Count(UWM_SOCKET_SSL_READY) == 1 && allRead(); }));
    EXPECT_EQ(conn->GetReceivedBytes(), server.Sent());
    EXPECT_FALSE(conn->IsFrameArriving());

    const QByteArray document = "<ROOT>" + QByteArray(2 * kRecordBytes, 'x') + "</ROOT>";
    const qint64 start = server.Sent();
    ASSERT_EQ(server.Held(), 0);
    server.Hold(LengthFrame(document), kRecordBytes);
    ASSERT_EQ(server.RecordEnds().size(), 3U);
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "record " << step.record << ", offset " << step.offset);
        const qint64 at = (step.record == 0 ? start : server.RecordEnds()[step.record - 1]) + step.offset;
        ASSERT_TRUE(server.Release(at - server.Sent()));
        ASSERT_TRUE(kctest::WaitFor(allRead, kTlsWaitMs));
        EXPECT_EQ(conn->GetReceivedBytes(), server.Sent());
        EXPECT_TRUE(conn->IsFrameArriving());
    }
    ASSERT_TRUE(server.Release(-1));
    ASSERT_TRUE(kctest::WaitFor([&] { return conn->GetReceivedCount() == 1; }, kTlsWaitMs));
    EXPECT_EQ(conn->GetReceivedBytes(), server.Sent());
    EXPECT_FALSE(conn->IsFrameArriving());
    const std::vector<SData> records = kctest::Drain(*conn);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].strText, QString::fromUtf8(document));
}

INSTANTIATE_TEST_SUITE_P(Versions, TcpSocketExTlsTest, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == TLS1_2_VERSION ? "tls1_2" : "tls1_3");
                         });

} // namespace
