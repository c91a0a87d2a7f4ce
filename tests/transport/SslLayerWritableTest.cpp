// The TLS layer tells its owner when a send it refused may be tried again, as a
// socket reports FD_WRITE after a send that would block.
#include "transport/AsyncSslSocketLayer.h"

#include "common/TestUtil.h"
#include "transport/SocketOwner.h"
#include "transport/TlsTestUtil.h"

#include <gtest/gtest.h>

using namespace COM_SOCKET;

namespace {

constexpr int kSslLayerWritableHandshakeWaitMs = kctest::kHangMs;
constexpr int kSslLayerWritableQuietMs = 200;

class CHeldClient : public kctest::CSocketOwner
{
public:
    // Closes while m_ssl still exists, as the member is destroyed before the base class.
    ~CHeldClient() override { Close(); }
    CAsyncSslSocketLayer m_ssl;
};

TEST(SslLayerWritableTest, ARefusedSenderHearsWhenTheCertificateIsAccepted)
{
    kctest::CTestCertificates certs;
    ASSERT_TRUE(certs.Make());
    kctest::CTlsEchoServer server;
    ASSERT_TRUE(server.Start(certs.Path("self.pem"), certs.Path("self.key"), "-tls1_3"));
    CHeldClient client;
    client.m_answer = [](const kctest::CLayerNotice &n) { return n.code == SSL_VERIFY_CERT ? SSL_CERT_PENDING : 1; };
    ASSERT_TRUE(client.AddLayer(&client.m_ssl) && client.Create() && client.m_ssl.StartClientSession());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()) || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    // Waits for the held state itself, so that the send below is refused for the undecided
    // certificate.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return client.m_ssl.m_bPendingCertificate == 1; }, kSslLayerWritableHandshakeWaitMs));

    EXPECT_EQ(client.Send("held\n", 5), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    // Lets earlier write notices arrive before they are counted; a higher count afterwards then
    // comes from the acceptance.
    QTest::qWait(kSslLayerWritableQuietMs);
    const size_t before = client.m_sends.size();

    // The answer must carry the current session's id.
    client.m_ssl.AcceptPendingCertificate(client.m_ssl.GetNotifyId());
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_sends.size() > before; }, kSslLayerWritableHandshakeWaitMs));
    // The notice reports error 0, as a plain writable socket would.
    EXPECT_EQ(client.m_sends.back(), 0);
    // The refused send took nothing, so the owner has to pass the same bytes again; the single
    // reversed line "dleh\n" is the answer to this one.
    EXPECT_EQ(client.Send("held\n", 5), 5);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == "dleh\n"; }, kSslLayerWritableHandshakeWaitMs));
}

} // namespace
