/*
 * Runs the proxy layer against a scripted proxy on the loopback address and checks the exact bytes
 * sent, the notices given and the result of the connect. The script runs on a thread of its own:
 * it reads a request, records it, sends the canned reply, and after the last step echoes what
 * arrives, playing the target. The client connects asynchronously, so tests set the proxy, start
 * the connect and then wait for the recorded events. Failures and the SOCKS4 bind are covered the
 * same way.
 */
#include "transport/AsyncProxySocketLayer.h"

#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"
#include "transport/SocketOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace COM_SOCKET;

namespace {

// The target port every request names (the fixture itself plays the target).
constexpr std::uint16_t kTargetPort = 4321;
// Request length that means "an HTTP head, up to its empty line".
constexpr int kHttpHead = -1;
// Longest HTTP head the fixture reads.
constexpr int kMaxHead = 16384;
// How long the fixture waits for the client at each step (a hang bound).
constexpr int kStepWaitMs = kctest::kHangMs;

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// One exchange of the script. A request length of 0 reads nothing and sends the reply at once; an
// empty reply leaves the client waiting for its answer.
struct CProxyStep
{
    int requestLength;
    QByteArray reply;
    bool closeAfter = false;
};

// A proxy on 127.0.0.1 that speaks a fixed script, records the requests, then echoes
// whatever comes next as if it were the target.
class CScriptedProxy
{
public:
    explicit CScriptedProxy(std::vector<CProxyStep> steps) : m_steps(std::move(steps))
    {
        // Started in the constructor's body, when every member the thread uses has been
        // initialised.
        m_thread = std::thread([this] { Run(); });
    }
    ~CScriptedProxy()
    {
        // Must be set before the join, as the echo loop otherwise runs until the client closes its
        // end.
        m_stop = true;
        m_thread.join();
    }
    std::uint16_t Port() const { return m_listener.Port(); }
    std::vector<QByteArray> Requests()
    {
        // The script's thread may be adding a request at this moment, so callers get a copy made
        // under the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    // Returns what arrived, which is shorter than asked if the client closes or stays silent for
    // the step's wait. The test then sees the shortfall when it compares the requests.
    QByteArray ReadRequest(int fd, int length)
    {
        QByteArray got;
        while (!m_stop
               && (length == kHttpHead ? !got.endsWith("\r\n\r\n") && got.size() < kMaxHead : got.size() < length)) {
            // A head has no length known beforehand, so it is read byte by byte up to the empty
            // line; a larger read could swallow data that belongs to the echo. Otherwise just the
            // missing bytes are asked for.
            const QByteArray more = kctest::ReceiveSome(fd, length == kHttpHead ? 1 : length - got.size(), kStepWaitMs);
            if (more.isEmpty())
                break;
            got += more;
        }
        return got;
    }

    // Serves a single connection: all steps in order, then the echo until the client closes or the
    // fixture stops.
    void Run()
    {
        const int fd = m_listener.Accept(kStepWaitMs);
        if (fd < 0)
            return;
        for (const CProxyStep &step : m_steps) {
            const QByteArray request = ReadRequest(fd, step.requestLength);
            {
                // Recorded before the reply goes out, so a client that has reacted to a reply
                // implies that its request is already in the list. The lock is released before
                // sending.
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
            }
            kctest::SendAll(fd, step.reply);
            if (step.closeAfter) {
                ::close(fd);
                return;
            }
        }
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            // The poll waits 20 ms at most, so a stop request is noticed soon even when no data
            // comes.
            if (::poll(&p, 1, 20) != 1)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            kctest::SendAll(fd, QByteArray(buffer, n));
        }
        ::close(fd);
    }

    kctest::CLoopbackListener m_listener;
    std::vector<CProxyStep> m_steps;
    std::mutex m_lock;
    std::vector<QByteArray> m_requests;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A socket owner with the proxy layer as a member. Tests declare it after the scripted proxy, so
// it is destroyed first and its socket is closed before the proxy's thread is joined.
class CProxyClient : public kctest::CSocketOwner
{
public:
    CProxyClient()
    {
        // Marks the one code whose notices are checked for a text. In the bind test the parameter
        // of another code points to a struct, which must not be read as a string.
        m_textCodes = [](CAsyncSocketExLayer *, int code) { return code == PROXYERROR_REQUESTFAILED; };
    }
    // Closes while m_proxy still exists: members of this class are destroyed before the base class
    // destructor runs.
    ~CProxyClient() override { Close(); }

    // True means the connect has started, since WSAEWOULDBLOCK is the normal answer of a socket
    // that connects asynchronously. The outcome appears later in m_connects.
    bool Open(const char *host)
    {
        return AddLayer(&m_proxy) && Create()
               && (Connect(host, kTargetPort) || platform::WSAGetLastError() == WSAEWOULDBLOCK);
    }

    CAsyncProxySocketLayer m_proxy;
};

// A complete successful handshake. Requests and replies pair up by index, and the requests serve
// both as the expected bytes and as the script's read lengths.
struct CHandshakeCase
{
    const char *name;
    int kind;
    bool logon;
    const char *target;
    std::vector<QByteArray> requests;
    std::vector<QByteArray> replies;
    QByteArray early; // bytes the proxy sends right after its last reply
};

class ProxyHandshakeTest : public ::testing::TestWithParam<CHandshakeCase>
{};

TEST_P(ProxyHandshakeTest, SendsTheExactRequestsAndConnectsAfterTheReplies)
{
    const CHandshakeCase &c = GetParam();
    std::vector<CProxyStep> steps;
    for (size_t i = 0; i < c.requests.size(); ++i) {
        const bool http = c.kind == PROXYTYPE_HTTP11;
        QByteArray reply = c.replies[i];
        // Sent in one piece with the last reply, so the layer may read both together and has to
        // pass the surplus on to the owner.
        if (i + 1 == c.requests.size())
            reply += c.early;
        // An HTTP request is read to its empty line, others by the expected size. Surplus bytes
        // from the client would then show up in the next request or in the echo.
        steps.push_back({http ? kHttpHead : int(c.requests[i].size()), reply});
    }
    CScriptedProxy proxy(steps);
    CProxyClient client;
    if (c.logon)
        client.m_proxy.SetProxy(c.kind, "127.0.0.1", proxy.Port(), "user", "pass");
    else
        client.m_proxy.SetProxy(c.kind, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(client.Open(c.target));

    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_connects.empty(); }));
    // The whole list is compared, so a second connect event would fail as well as an error code.
    EXPECT_EQ(client.m_connects, std::vector<int>{0});
    EXPECT_EQ(proxy.Requests(), c.requests);
    EXPECT_TRUE(client.Notices(1, PROXYERROR_REQUESTFAILED).empty());
    // Bytes after the proxy's answer belong to the owner; then data flows both ways.
    if (!c.early.isEmpty()) {
        ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == c.early; }));
    }
    EXPECT_EQ(client.Send("ping", 4), 4);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == c.early + "ping"; }));
    QString address;
    UINT port = 0;
    // Comparing with a std::string compares the characters, not the pointers. The peer reported
    // must be the target with port 4321, although the socket itself is connected to the proxy's
    // port.
    if (c.target == std::string("127.0.0.1")) {
        EXPECT_TRUE(client.m_proxy.GetPeerName(address, port));
        EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(port, kTargetPort);
    }
}

const QByteArray kSocks4Granted = Hex("005a000000000000");
const QByteArray kSocks5Done = Hex("05000001000000000000");
const QByteArray kHttpRequest = "CONNECT 127.0.0.1:4321 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\n\r\n";
const QByteArray kHttpOk = "HTTP/1.1 200 Connection established\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyHandshakeTest,
    ::testing::Values(
        CHandshakeCase{
            "Socks4ByAddress", PROXYTYPE_SOCKS4, false, "127.0.0.1", {Hex("040110e17f00000100")}, {kSocks4Granted}, {}},
        CHandshakeCase{"Socks4ResolvesAName",
                       PROXYTYPE_SOCKS4,
                       false,
                       "localhost",
                       {Hex("040110e17f00000100")},
                       {kSocks4Granted},
                       {}},
        CHandshakeCase{"Socks4aByName",
                       PROXYTYPE_SOCKS4A,
                       false,
                       "target.invalid",
                       {Hex("040110e10000000100") + "target.invalid" + QByteArray(1, '\0')},
                       {kSocks4Granted},
                       {}},
        CHandshakeCase{"Socks5WithoutLogon",
                       PROXYTYPE_SOCKS5,
                       false,
                       "127.0.0.1",
                       {Hex("050100"), Hex("050100017f00000110e1")},
                       {Hex("0500"), kSocks5Done},
                       {}},
        CHandshakeCase{"Socks5WithLogon",
                       PROXYTYPE_SOCKS5,
                       true,
                       "127.0.0.1",
                       {Hex("05020200"), Hex("0104") + "user" + Hex("04") + "pass", Hex("050100017f00000110e1")},
                       {Hex("0502"), Hex("0100"), kSocks5Done},
                       {}},
        CHandshakeCase{"Socks5LogonNotAsked",
                       PROXYTYPE_SOCKS5,
                       true,
                       "127.0.0.1",
                       {Hex("05020200"), Hex("050100017f00000110e1")},
                       {Hex("0500"), kSocks5Done},
                       {}},
        CHandshakeCase{"Socks5ByNameWithNamedReply",
                       PROXYTYPE_SOCKS5,
                       false,
                       "target.invalid",
                       {Hex("050100"), Hex("050100030e") + "target.invalid" + Hex("10e1")},
                       {Hex("0500"), Hex("0500000304") + "abcd" + Hex("10e1")},
                       {}},
        CHandshakeCase{"HttpWithoutLogon", PROXYTYPE_HTTP11, false, "127.0.0.1", {kHttpRequest}, {kHttpOk}, "early"},
        CHandshakeCase{"HttpWithLogon",
                       PROXYTYPE_HTTP11,
                       true,
                       "127.0.0.1",
                       {"CONNECT 127.0.0.1:4321 HTTP/1.1\r\nHost: 127.0.0.1:4321\r\n"
                        "Authorization: Basic dXNlcjpwYXNz\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
                       {kHttpOk},
                       {}},
        CHandshakeCase{"HttpKeepsTheName",
                       PROXYTYPE_HTTP11,
                       false,
                       "localhost",
                       {"CONNECT localhost:4321 HTTP/1.1\r\nHost: localhost:4321\r\n\r\n"},
                       {kHttpOk},
                       {}}),
    [](const ::testing::TestParamInfo<CHandshakeCase> &info) { return std::string(info.param.name); });

// A script that ends in a refusal, with the notice code and text it must produce. An empty text
// means that the notice carries none.
struct CFailureCase
{
    const char *name;
    int kind;
    bool logon;
    std::vector<CProxyStep> steps;
    int code;
    QByteArray text;
};

class ProxyFailureTest : public ::testing::TestWithParam<CFailureCase>
{};

TEST_P(ProxyFailureTest, ReportsTheCodeAndFailsTheConnect)
{
    const CFailureCase &c = GetParam();
    CScriptedProxy proxy(c.steps);
    CProxyClient client;
    if (c.logon)
        client.m_proxy.SetProxy(c.kind, "127.0.0.1", proxy.Port(), "user", "pass");
    else
        client.m_proxy.SetProxy(c.kind, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(client.Open("127.0.0.1"));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_connects.empty(); }));
    // Once the proxy has been reached, each of these failures ends the connect with the same
    // error; the notice's code and text tell them apart.
    EXPECT_EQ(client.m_connects, std::vector<int>{WSAECONNABORTED});
    const auto notices = client.Notices(1, c.code);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, c.text);
    char buffer[4];
    // The failed connection must not hand the proxy's bytes to the owner as data.
    EXPECT_EQ(client.Receive(buffer, 4), SOCKET_ERROR);
}

// The step lengths are the sizes of the requests: 9 for SOCKS4 by address, 3 or 4 for the SOCKS5
// greeting without or with a logon, 2 + 4 + 1 + 4 = 11 for the logon itself and 10 for the
// connect. The overlong head starts with status 200 but goes on for 9000 bytes without an empty
// line, so it fails despite its status.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProxyFailureTest,
    ::testing::Values(
        CFailureCase{
            "Socks4Rejected", PROXYTYPE_SOCKS4, false, {{9, Hex("005b000000000000")}}, PROXYERROR_REQUESTFAILED, {}},
        CFailureCase{
            "Socks5WantsLogonNoneSet", PROXYTYPE_SOCKS5, false, {{3, Hex("0502")}}, PROXYERROR_AUTHNOLOGON, {}},
        CFailureCase{
            "Socks5UnknownMethod", PROXYTYPE_SOCKS5, false, {{3, Hex("05ff")}}, PROXYERROR_AUTHTYPEUNKNOWN, {}},
        CFailureCase{"Socks5WrongVersion", PROXYTYPE_SOCKS5, false, {{3, Hex("0400")}}, PROXYERROR_REQUESTFAILED, {}},
        CFailureCase{"Socks5LogonRefused",
                     PROXYTYPE_SOCKS5,
                     true,
                     {{4, Hex("0502")}, {11, Hex("0101")}},
                     PROXYERROR_AUTHFAILED,
                     {}},
        CFailureCase{"Socks5ConnectRefused",
                     PROXYTYPE_SOCKS5,
                     false,
                     {{3, Hex("0500")}, {10, Hex("05050001000000000000")}},
                     PROXYERROR_REQUESTFAILED,
                     {}},
        CFailureCase{"HttpStatus407",
                     PROXYTYPE_HTTP11,
                     false,
                     {{kHttpHead, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}},
                     PROXYERROR_REQUESTFAILED,
                     "HTTP/1.1 407 Proxy Authentication Required"},
        CFailureCase{"HttpNotHttp",
                     PROXYTYPE_HTTP11,
                     false,
                     {{kHttpHead, "SSH-2.0-OpenSSH_9.2\r\n"}},
                     PROXYERROR_REQUESTFAILED,
                     "No valid HTTP reponse"},
        CFailureCase{"HttpHeadTooLong",
                     PROXYTYPE_HTTP11,
                     false,
                     {{kHttpHead, "HTTP/1.1 200 OK\r\n" + QByteArray(9000, 'x')}},
                     PROXYERROR_REQUESTFAILED,
                     {}},
        CFailureCase{"ClosedBeforeReplying", PROXYTYPE_SOCKS4, false, {{9, {}, true}}, PROXYERROR_REQUESTFAILED, {}}),
    [](const ::testing::TestParamInfo<CFailureCase> &info) { return std::string(info.param.name); });

TEST(ProxyLayerTest, ASocks4NameThatDoesNotResolveFailsWithoutAskingTheProxy)
{
    // A bare listener is enough, as no exchange is expected. Names under .invalid are reserved and
    // do not resolve, and plain SOCKS4 needs an address for its request.
    kctest::CLoopbackListener proxy;
    CProxyClient client;
    client.m_proxy.SetProxy(PROXYTYPE_SOCKS4, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(client.Open("nowhere.invalid"));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_connects.empty(); }));
    EXPECT_EQ(client.m_connects, std::vector<int>{WSAEINVAL});
    EXPECT_EQ(client.Notices(1, PROXYERROR_CANTRESOLVEHOST).size(), 1u);
    // With no time to wait, -1 means that no connection is queued on the proxy's port.
    EXPECT_EQ(proxy.Accept(0), -1);
}

TEST(ProxyLayerTest, AProxyThatCannotBeReachedGivesCodeOne)
{
    CProxyClient client;
    client.m_proxy.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", kctest::ClosedLoopbackPort());
    ASSERT_TRUE(client.Open("127.0.0.1"));
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_connects.empty(); }));
    // The error of the connection to the proxy itself reaches the owner, unlike the
    // WSAECONNABORTED given when a proxy answers with a refusal.
    EXPECT_EQ(client.m_connects, std::vector<int>{WSAECONNREFUSED});
    EXPECT_EQ(client.Notices(1, PROXYERROR_NOCONN).size(), 1u);
}

TEST(ProxyLayerTest, WithoutAProxyKindTheLayerIsTransparent)
{
    // An empty script goes straight to the echo, so the fixture is the target itself.
    CScriptedProxy target({});
    CProxyClient client;
    // Open() is not used because it connects to kTargetPort, while here the client needs the
    // fixture's real port. SetProxy is not called either.
    ASSERT_TRUE(client.AddLayer(&client.m_proxy) && client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", target.Port()));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_connects.empty(); }));
    EXPECT_EQ(client.m_connects, std::vector<int>{0});
    EXPECT_EQ(client.Send("plain", 5), 5);
    ASSERT_TRUE(kctest::WaitFor([&] { return client.m_received == "plain"; }));
    QString address;
    UINT port = 0;
    EXPECT_TRUE(client.m_proxy.GetPeerName(address, port));
    EXPECT_EQ(port, target.Port());
}

TEST(ProxyLayerTest, DataWaitsWhileTheHandshakeRuns)
{
    // The second step takes the connect request but sends an empty reply, which holds the
    // handshake open. Two recorded requests therefore mean that the client is waiting for the
    // final answer.
    CScriptedProxy proxy({{3, Hex("0500")}, {10, {}}});
    CProxyClient client;
    client.m_proxy.SetProxy(PROXYTYPE_SOCKS5, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(client.Open("127.0.0.1"));
    ASSERT_TRUE(kctest::WaitFor([&] { return proxy.Requests().size() == 2; }));
    EXPECT_EQ(client.m_proxy.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(client.m_connects.empty());
}

TEST(ProxyLayerTest, ABindThroughSocks4ReportsTheListeningAddressThenTheAccept)
{
    // The backlog stands where the request's address goes; the proxy answers with port
    // 0x1F90 and address 0, which means "the proxy's own address".
    CScriptedProxy proxy({{9, Hex("005a1f9000000000")}, {0, Hex("005a000000000000")}});
    CProxyClient client;
    client.m_proxy.SetProxy(PROXYTYPE_SOCKS4, "127.0.0.1", proxy.Port());
    t_ListenSocketCreatedStruct granted{};
    client.m_answer = [&](const kctest::CLayerNotice &n) {
        // The struct is copied within the callback, so the checks below do not depend on the
        // notice's pointer staying valid.
        if (n.kind == 1 && n.code == PROXYSTATUS_LISTENSOCKETCREATED)
            granted = *reinterpret_cast<const t_ListenSocketCreatedStruct *>(n.param);
        return 1;
    };
    ASSERT_TRUE(client.AddLayer(&client.m_proxy) && client.Create());
    EXPECT_FALSE(client.m_proxy.Listen(5));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    // The script's second step reads no request, so its reply follows the first by itself and
    // stands for the incoming connection.
    ASSERT_TRUE(kctest::WaitFor([&] { return !client.m_accepts.empty(); }));
    EXPECT_EQ(client.m_accepts, std::vector<int>{0});
    // The backlog of 5 shows up as 00000005 in the address field, after a port of 0.
    EXPECT_EQ(proxy.Requests().front(), Hex("040200000500000000"));
    EXPECT_EQ(ntohs(granted.nPort), 0x1F90);
    // The reply gave address 0, so the layer must have put in the proxy's own address, here the
    // loopback one.
    EXPECT_EQ(granted.ip, htonl(INADDR_LOOPBACK));
}

TEST(ProxyLayerTest, NamesThatWouldBreakTheRequestAreRefused)
{
    CProxyClient client;
    client.m_proxy.SetProxy(PROXYTYPE_HTTP11, "127.0.0.1", kctest::ClosedLoopbackPort());
    ASSERT_TRUE(client.AddLayer(&client.m_proxy) && client.Create());
    // The HTTP request carries the host name as given, so a line break in it would add a header
    // line of its own. Connect refuses such a name at once with WSAEINVAL instead of starting an
    // attempt.
    EXPECT_FALSE(client.Connect("evil\r\nX-Injected: 1", kTargetPort));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEINVAL);
}

} // namespace
