// The messenger connection with a SOCKS5 proxy layer under its TLS layer, end to
// end: a loopback SOCKS5 proxy in front of kestrun-peer's TLS port.
#include "common/TestUtil.h"
#include "peer/PeerProcess.h"
#include "transport/ConnTestUtil.h"
#include "transport/Socks5Fixture.h"

#include <gtest/gtest.h>

using namespace COM_SOCKET;

namespace {

// Sign-in through the proxy, the peer's own certificate question included (a
// hang bound).
constexpr int kSignInWaitMs = kctest::kHangMs;

// The id goes into the LOGIN attribute as it stands, without XML escaping, so callers must pass
// text that is valid there, such as "alice".
QString Login(const QString &id)
{
    return QStringLiteral(
               "<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n<LOGIN ID=\"%1\" PASS=\"demo\" DOMAIN=\"kestrun.test\" "
               "AUTOLOGINKEY=\"\" MODE=\"\" PUNCH=\"0\" DEVICE=\"WINDOWS\"/></USER></XML>")
        .arg(id);
}

// A messenger connection that keeps every layer notice it is given.
class CRecordingConnection : public CTcpSocketEx
{
public:
    CRecordingConnection(platform::MessageTarget *pOwner, CTrustedCertList *pTrusted)
        : CTcpSocketEx(pOwner, pTrusted, 1)
    {}
    // Notes layer-specific notices and then hands every notice to the real handler, returning its
    // answer, so recording does not change how the connection behaves. State changes and other
    // notice types are forwarded but not kept.
    int OnLayerCallback(CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam) override
    {
        if (nType == CAsyncSocketExLayer::LAYERCALLBACK_LAYERSPECIFIC)
            m_notices.push_back({pLayer, nCode});
        return CTcpSocketEx::OnLayerCallback(pLayer, nType, nCode, nParam);
    }
    // Layer and code, in order of arrival. The pointer serves as an identity to compare with the
    // connection's own layers; it is not owned here.
    std::vector<std::pair<CAsyncSocketExLayer *, int>> m_notices;
};

class ProxyTlsPeerTest : public ::testing::Test
{
protected:
    // Destroys the connection while the owner, the trusted list and the peer still exist, then
    // clears the global so that it does not keep a pointer to a destroyed socket.
    void TearDown() override
    {
        conn.reset();
        g_pMessengerSocket = nullptr;
    }

    // TLS layer first, the proxy layer under it at the wire, as the login builds them.
    void Open(std::uint16_t proxyPort, const char *target)
    {
        conn = std::make_unique<CRecordingConnection>(&owner, &trusted);
        conn->m_nFraming = FRAMING_LENGTH;
        g_pMessengerSocket = conn.get();
        conn->m_pProxyLayer->SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxyPort);
        ASSERT_TRUE(conn->AddLayer(conn->m_pSslLayer.get()));
        ASSERT_TRUE(conn->AddLayer(conn->m_pProxyLayer.get()));
        ASSERT_TRUE(conn->Create());
        ASSERT_TRUE(conn->m_pSslLayer->StartClientSession());
        // The connect is non-blocking: FALSE with WSAEWOULDBLOCK means it is under way, and any
        // other error fails the test.
        const BOOL connected = conn->Connect(QString::fromLatin1(target), peer.Port("messenger"), 0);
        ASSERT_TRUE(connected || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    }

    // The LOGIN answer's text, once the certificate was accepted and the login sent.
    QString SignIn()
    {
        // Installed before the first wait runs the event loop, because the login is sent from
        // here. The handler stays in place after SignIn returns, so it must use members and not
        // locals of this function.
        owner.m_onMessage = [&](UINT msg, WPARAM, LPARAM) {
            if (msg == UWM_SOCKET_SSL_READY)
                conn->SendXml(Login(QStringLiteral("alice")));
        };
        if (!kctest::WaitFor([&] { return !mainWindow.m_records.empty(); }, kSignInWaitMs))
            return QStringLiteral("no certificate question");
        // Takes the first record's id, so records of an earlier connection must be gone before
        // SignIn is called.
        conn->m_pSslLayer->AcceptPendingCertificate(mainWindow.m_records.front()->certNotifyId);
        QString answer;
        // The result of the wait is not needed: on a timeout the answer stays empty and the
        // caller's check for the LOGIN result fails.
        kctest::WaitFor(
            [&] {
                SData data;
                // Empties the queue on each poll, so messages that arrive ahead of the LOGIN
                // answer are dropped and cannot hold it back.
                while (conn->PopReceived(data)) {
                    if (data.strText.contains(QStringLiteral("<LOGIN ")))
                        answer = data.strText;
                }
                return !answer.isEmpty();
            },
            kSignInWaitMs);
        return answer;
    }

    kcpeer::CPeerProcess peer;
    kctest::COwnerWindow owner;
    kctest::CMainWindowStub mainWindow;
    CTrustedCertList trusted;
    std::unique_ptr<CRecordingConnection> conn;
};

TEST_F(ProxyTlsPeerTest, SignsInThroughTheProxyByAddressAndByName)
{
    ASSERT_TRUE(peer.Start({QStringLiteral("--tls"), QStringLiteral("--framing"), QStringLiteral("1")}));
    for (const char *target : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(target);
        // The fixture serves one client, so each target gets a fresh proxy. Its destructor stops
        // and joins the thread at the end of the round.
        kctest::CSocks5Fixture proxy;
        proxy.Start();
        Open(proxy.Port(), target);
        const QString answer = SignIn();
        EXPECT_TRUE(answer.contains(QStringLiteral("<LOGIN RESULT=\"1\""))) << answer.toStdString();
        EXPECT_EQ(proxy.TargetPort(), peer.Port("messenger"));
        // A count above zero shows that the client's bytes went through the relay and not straight
        // to the peer.
        EXPECT_GT(proxy.Relayed(), 0);
        EXPECT_EQ(owner.Count(UWM_SOCKET_CONNECT), 1);
        EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 1);
        EXPECT_EQ(owner.Count(UWM_SOCKET_CONNECT_FAILED), 0);
        // Ends this round before the next: with old messages left in place the second round would
        // count two connects instead of one, and with old records left SignIn would answer the
        // earlier certificate question.
        conn.reset();
        owner.m_messages.clear();
        mainWindow.m_records.clear();
    }
}

TEST_F(ProxyTlsPeerTest, ARefusedProxyIsReportedAndTheConnectFails)
{
    ASSERT_TRUE(peer.Start({QStringLiteral("--tls"), QStringLiteral("--framing"), QStringLiteral("1")}));
    // In refuse mode the proxy accepts the TCP connection and reads the whole CONNECT before it
    // refuses, so the failure comes from the SOCKS reply and not from the socket's own connect.
    kctest::CSocks5Fixture proxy(true);
    proxy.Start();
    Open(proxy.Port(), "127.0.0.1");
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.Count(UWM_SOCKET_CONNECT_FAILED) == 1; }, kSignInWaitMs));
    // The pair ties the code to the proxy layer, so the same number reported by the TLS layer
    // would not match.
    const std::pair<CAsyncSocketExLayer *, int> refused{conn->m_pProxyLayer.get(), PROXYERROR_REQUESTFAILED};
    EXPECT_NE(std::find(conn->m_notices.begin(), conn->m_notices.end(), refused), conn->m_notices.end());
    EXPECT_EQ(owner.Count(UWM_SOCKET_CONNECT), 0);
    EXPECT_EQ(owner.Count(UWM_SOCKET_SSL_READY), 0);
    EXPECT_TRUE(mainWindow.m_records.empty());
}

} // namespace
