/*
 * Drives the platform layer's WinSock-style calls over loopback sockets and checks which socket
 * messages reach a target, in what order and how often. A recorder decodes the messages into
 * events, and a connected pair joins a selected client to a plain descriptor at the far end,
 * through which a test sends, drains or closes. Messages arrive while the event loop runs, so a
 * test first waits for the count it expects and then lets the loop run for a quiet time to catch a
 * surplus one. The target is handed over as a plain pointer and has to outlive its selected
 * socket. The closing tests check error numbers and message layout without a connection.
 */
#include "platform/AsyncSelect.h"

#include "common/ReadWakeCounter.h"
#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"

#include <gtest/gtest.h>

#include <QSocketNotifier>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The message number the tests select with.
constexpr UINT kSocketMessage = 1026;
// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kQuietMs = 200;
// Enough bytes to fill a loopback socket's send buffer.
constexpr int kFillChunk = 64 * 1024;
// Packets another thread reads in the test of a watch that asks for no read.
constexpr int kPacketsReadElsewhere = 50;

// One decoded message. The defaulted comparison covers all three fields, so comparing whole
// vectors checks socket, event, error, order and number at once.
struct CSocketEvent
{
    SOCKET socket;
    long event;
    int error;
    bool operator==(const CSocketEvent &) const = default;
};

// Records socket events; an optional handler reacts to each.
class CEventRecorder : public platform::MessageTarget
{
public:
    // The event is stored before the handler runs, so a handler that closes the socket still
    // leaves its own event in the record, and a wait on Count sees it.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != kSocketMessage)
            return 0;
        // wParam carries the socket; lParam packs the event in its low 16 bits and the error in
        // its high 16 bits.
        const CSocketEvent e{static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)};
        m_events.push_back(e);
        if (m_handler)
            m_handler(e);
        return 0;
    }
    // Compares for equality and not by mask, so it takes a single event bit: FD_READ | FD_CLOSE
    // would not match a recorded FD_READ.
    int Count(long event) const
    {
        int n = 0;
        for (const CSocketEvent &e : m_events)
            n += e.event == event;
        return n;
    }

    std::vector<CSocketEvent> m_events;
    // Runs synchronously inside OnMessage; while it is empty, events are just recorded and
    // received data stays unread.
    std::function<void(const CSocketEvent &)> m_handler;
};

// Selects before any connect or listen, so that even the first event of the socket finds its
// target. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
SOCKET NewSelectedSocket(CEventRecorder *target, long mask = FD_ALL_EVENTS)
{
    const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(platform::WSAAsyncSelect(s, target, kSocketMessage, mask), 0);
    return s;
}

// A selected socket does not block, so SOCKET_ERROR with WSAEWOULDBLOCK means that the connection
// is under way; the outcome follows as FD_CONNECT.
int ConnectTo(SOCKET s, std::uint16_t port)
{
    const sockaddr_in address = kctest::LoopbackAddress(port);
    return platform::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
}

// A selected client connected to a listener, with the accepted far end.
struct CConnectedPair
{
    kctest::CLoopbackListener listener;
    CEventRecorder target;
    SOCKET s = INVALID_SOCKET;
    int peer = -1;

    // Returns with the far end accepted, while FD_CONNECT is still to be delivered by the event
    // loop. Tests rely on this when they install a handler after construction and expect it to see
    // that event.
    explicit CConnectedPair(long mask = FD_ALL_EVENTS)
    {
        s = NewSelectedSocket(&target, mask);
        ConnectTo(s, listener.Port());
        peer = listener.Accept();
    }
    // The body runs before the members are destroyed, so the socket is closed while its target
    // still exists. A test that closes an end itself must reset s to INVALID_SOCKET or peer to -1,
    // or the same number would be closed twice.
    ~CConnectedPair()
    {
        if (s != INVALID_SOCKET)
            platform::closesocket(s);
        if (peer >= 0)
            ::close(peer);
    }
    // Needs FD_CONNECT in the mask, otherwise the wait runs out. It counts the event whatever its
    // error, and FD_WRITE may still be outstanding when it returns.
    bool WaitConnected()
    {
        return kctest::WaitFor([&] { return target.Count(FD_CONNECT) == 1; });
    }
};

TEST(AsyncSelectTest, ConnectToAClosedPortReportsRefused)
{
    CEventRecorder target;
    const SOCKET s = NewSelectedSocket(&target);
    EXPECT_EQ(ConnectTo(s, kctest::ClosedLoopbackPort()), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(kctest::WaitFor([&] { return !target.m_events.empty(); }));
    QTest::qWait(kQuietMs);
    // Comparing the whole record also proves that a refused connect brings no FD_WRITE or FD_CLOSE
    // after it.
    const std::vector<CSocketEvent> expected{{s, FD_CONNECT, WSAECONNREFUSED}};
    EXPECT_EQ(target.m_events, expected);
    platform::closesocket(s);
}

TEST(AsyncSelectTest, ConnectToAListenerReportsConnectThenOneWrite)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_WRITE) == 1; }));
    QTest::qWait(kQuietMs); // and nothing more
    const std::vector<CSocketEvent> expected{{pair.s, FD_CONNECT, 0}, {pair.s, FD_WRITE, 0}};
    EXPECT_EQ(pair.target.m_events, expected);
}

TEST(AsyncSelectTest, ReadIsReportedAgainAfterEachReceiveUntilDrained)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    std::vector<int> counts;
    pair.target.m_handler = [&](const CSocketEvent &e) {
        if (e.event != FD_READ)
            return;
        char buffer[4];
        // One entry per FD_READ: ten bytes through a four-byte buffer give 4, 4 and 2. A report
        // after the last byte would add a fourth entry and fail the comparison.
        counts.push_back(platform::recv(pair.s, buffer, sizeof(buffer), 0));
    };
    ASSERT_TRUE(kctest::SendAll(pair.peer, "0123456789"));
    ASSERT_TRUE(kctest::WaitFor([&] { return counts.size() == 3; }));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(pair.target.Count(FD_CLOSE), 0);
}

// No handler is installed, so nothing takes the bytes; a watch that kept firing while data waits
// would raise the count during the quiet time.
TEST(AsyncSelectTest, UnreadDataIsReportedOnceNotInALoop)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(kctest::SendAll(pair.peer, "pending"));
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_READ) == 1; }));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(pair.target.Count(FD_READ), 1);

    // The byte count is there for FD_READ's reader.
    u_long waiting = 0;
    EXPECT_EQ(platform::ioctlsocket(pair.s, FIONREAD, &waiting), 0);
    // "pending" is 7 bytes. Receiving 3 of them below leaves 4, which is why a second FD_READ is
    // due.
    EXPECT_EQ(waiting, 7u);
    // A receive re-enables the report while data remains.
    char buffer[3];
    EXPECT_EQ(platform::recv(pair.s, buffer, sizeof(buffer), 0), 3);
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_READ) == 2; }));
}

TEST(AsyncSelectTest, PeerCloseIsReportedOnceAfterTheData)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    QByteArray got;
    // Receives on FD_CLOSE as well, so bytes still waiting at the close would be collected too. At
    // the end of the stream recv gives 0 and nothing is appended.
    pair.target.m_handler = [&](const CSocketEvent &e) {
        if (e.event != FD_READ && e.event != FD_CLOSE)
            return;
        char buffer[64];
        const int n = platform::recv(pair.s, buffer, sizeof(buffer), 0);
        if (n > 0)
            got.append(buffer, n);
    };
    ASSERT_TRUE(kctest::SendAll(pair.peer, "last words"));
    ::close(pair.peer);
    // The descriptor is already closed; its number may be reused, so the destructor must not close
    // it again.
    pair.peer = -1;
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_CLOSE) == 1; }));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(got, QByteArray("last words"));
    EXPECT_EQ(pair.target.Count(FD_CLOSE), 1);
    // The close has to be the last event, after every report of data.
    EXPECT_EQ(pair.target.m_events.back(), (CSocketEvent{pair.s, FD_CLOSE, 0}));
}

TEST(AsyncSelectTest, PeerResetIsReportedAsCloseWithReset)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    // Unread data at close makes the peer's kernel send a reset.
    const linger hard{1, 0};
    ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_CLOSE) == 1; }));
    EXPECT_EQ(pair.target.m_events.back(), (CSocketEvent{pair.s, FD_CLOSE, WSAECONNRESET}));
}

TEST(AsyncSelectTest, WriteIsReportedAgainOnlyAfterASendWouldBlock)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_WRITE) == 1; }));
    const QByteArray chunk(kFillChunk, 'x');
    // Ten bytes fit into the send buffer, so this send succeeds in full and must not bring another
    // FD_WRITE.
    EXPECT_EQ(platform::send(pair.s, chunk.constData(), 10, 0), 10);
    QTest::qWait(kQuietMs);
    EXPECT_EQ(pair.target.Count(FD_WRITE), 1);

    // Fill the buffers until a send would block (or is short).
    int sent = 10;
    // Ends at a refused send or a short one, since both mean that the buffers are full. The limit
    // of 1000 rounds, at most 65,536,000 bytes, keeps the loop finite.
    for (int i = 0; i < 1000; ++i) {
        const int n = platform::send(pair.s, chunk.constData(), chunk.size(), 0);
        if (n == SOCKET_ERROR) {
            EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        // The total includes the first 10 bytes, because the peer must read exactly this many
        // below.
        sent += n;
        if (n < chunk.size())
            break;
    }
    QTest::qWait(kQuietMs);
    // The peer has read nothing yet, so there is no room to report.
    EXPECT_EQ(pair.target.Count(FD_WRITE), 1);
    // The peer drains: one more FD_WRITE.
    EXPECT_EQ(kctest::ReceiveSome(pair.peer, sent).size(), sent);
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_WRITE) == 2; }));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(pair.target.Count(FD_WRITE), 2);
}

TEST(AsyncSelectTest, SendToAClosedPeerFailsWithResetInsteadOfSignalling)
{
    CConnectedPair pair;
    ASSERT_TRUE(pair.WaitConnected());
    ::close(pair.peer);
    pair.peer = -1;
    int result = 0;
    // The first send may still be taken; a later one meets the reset (EPIPE).
    EXPECT_TRUE(kctest::WaitFor([&] {
        // The wait repeats its condition, so each try sends one more byte until the reset from the
        // closed peer has arrived.
        result = platform::send(pair.s, "x", 1, 0);
        return result == SOCKET_ERROR;
    }));
    // EPIPE and ECONNRESET both map to this number, so it does not matter which one the system
    // gives. An unhandled SIGPIPE would have ended the process before this line.
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNRESET);
}

TEST(AsyncSelectTest, AcceptIsReportedPerWaitingConnection)
{
    CEventRecorder target;
    const SOCKET server = NewSelectedSocket(&target);
    // Port 0 lets the system choose a free port, which PortOf reads back after the bind.
    const sockaddr_in address = kctest::LoopbackAddress(0);
    ASSERT_EQ(platform::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(platform::listen(server, 4), 0);
    const std::uint16_t port = kctest::PortOf(server);
    std::vector<SOCKET> accepted;
    // Takes one connection per report. The second client connects only after the first was
    // accepted, so each connection must bring a report of its own.
    target.m_handler = [&](const CSocketEvent &e) {
        if (e.event == FD_ACCEPT)
            accepted.push_back(platform::accept(server, nullptr, nullptr));
    };
    const int first = kctest::ConnectLoopback(port);
    ASSERT_TRUE(kctest::WaitFor([&] { return accepted.size() == 1; }));
    const int second = kctest::ConnectLoopback(port);
    ASSERT_TRUE(kctest::WaitFor([&] { return accepted.size() == 2; }));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(target.Count(FD_ACCEPT), 2);
    for (SOCKET s : accepted) {
        EXPECT_NE(s, INVALID_SOCKET);
        platform::closesocket(s);
    }
    ::close(first);
    ::close(second);
    platform::closesocket(server);
}

TEST(AsyncSelectTest, ASocketClosedWithEventsQueuedGetsNoneOfThem)
{
    kctest::CLoopbackListener listener;
    const int client = kctest::ConnectLoopback(listener.Port());
    ASSERT_GE(client, 0);
    const SOCKET accepted = listener.Accept();
    ASSERT_TRUE(kctest::SendAll(client, "data"));

    // Selecting a connected socket queues FD_WRITE at once; close before it is delivered.
    CEventRecorder old;
    ASSERT_EQ(platform::WSAAsyncSelect(accepted, &old, kSocketMessage, FD_ALL_EVENTS), 0);
    EXPECT_EQ(platform::closesocket(accepted), 0);
    // The next socket usually takes the same descriptor number: it must not inherit them.
    CEventRecorder fresh;
    const SOCKET reused = platform::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(platform::WSAAsyncSelect(reused, &fresh, kSocketMessage, FD_ALL_EVENTS), 0);
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(old.m_events.empty());
    // This socket is neither connected nor listening, so an event recorded here could only stem
    // from the closed one.
    EXPECT_TRUE(fresh.m_events.empty());
    platform::closesocket(reused);
    ::close(client);
}

TEST(AsyncSelectTest, ClosingFromTheHandlerStopsTheRemainingEvents)
{
    CConnectedPair pair;
    // FD_CONNECT and FD_WRITE are queued together; closing at the first drops the second.
    pair.target.m_handler = [&](const CSocketEvent &e) {
        if (e.event == FD_CONNECT) {
            platform::closesocket(pair.s);
            // Keeps the destructor from closing the socket a second time.
            pair.s = INVALID_SOCKET;
        }
    };
    ASSERT_TRUE(pair.WaitConnected());
    QTest::qWait(kQuietMs);
    EXPECT_EQ(pair.target.m_events.size(), 1u);
}

TEST(AsyncSelectTest, OnlySelectedEventsAreReported)
{
    // FD_CONNECT is not selected, so WaitConnected would time out here; the arrival of FD_READ
    // shows that the connection stands.
    CConnectedPair pair(FD_READ | FD_CLOSE);
    ASSERT_TRUE(kctest::SendAll(pair.peer, "x"));
    ASSERT_TRUE(kctest::WaitFor([&] { return pair.target.Count(FD_READ) == 1; }));
    EXPECT_EQ(pair.target.Count(FD_CONNECT), 0);
    EXPECT_EQ(pair.target.Count(FD_WRITE), 0);
}

// A socket whose reads another thread makes asks for FD_WRITE alone: its
// watch never wakes for the data (nor peeks at it), however it comes.
TEST(AsyncSelectTest, ASocketReadElsewhereNeverWakesItsWatchForData)
{
    CConnectedPair pair(FD_CONNECT | FD_WRITE);
    ASSERT_TRUE(pair.WaitConnected());
    CReadWakeCounter counter(pair.s);
    const QByteArray packet(1000, 'p');
    // First with nobody reading: the loop runs while the data waits.
    ASSERT_TRUE(kctest::SendAll(pair.peer, packet));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(counter.m_wakes, 0);

    // Atomic because the reader thread writes these while the test thread polls them.
    std::atomic<qsizetype> read{0};
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            pollfd wait{pair.s, POLLIN, 0};
            // The time limit lets the thread end when nothing comes, so that the join below
            // returns even after a failure.
            if (::poll(&wait, 1, kctest::kHangMs) <= 0)
                return;
            // Calls the system's recv directly, past the platform layer. A negative result matches
            // neither branch below and leads back to poll.
            const ssize_t n = ::recv(pair.s, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n == 0) {
                closed = true;
                return;
            }
            if (n > 0)
                read += n;
        }
    });
    bool allRead = true;
    // Counts from 1 because one packet was sent before the reader started: after round i the total
    // is (i + 1) * 1000 bytes, 51,000 at the end. Waiting for each packet makes the data come in
    // separate arrivals instead of one lump.
    for (int i = 1; allRead && i <= kPacketsReadElsewhere; ++i)
        allRead =
            kctest::SendAll(pair.peer, packet) && kctest::WaitFor([&] { return read == (i + 1) * packet.size(); });
    EXPECT_TRUE(allRead);
    // The reader sees the close and ends.
    ::shutdown(pair.peer, SHUT_WR);
    EXPECT_TRUE(kctest::WaitFor([&] { return closed.load(); }));
    // The thread refers to locals of this test, so it must end before they go out of scope.
    reader.join();
    QTest::qWait(kQuietMs);
    EXPECT_EQ(counter.m_wakes, 0);
    EXPECT_EQ(pair.target.Count(FD_READ), 0);
    EXPECT_EQ(pair.target.Count(FD_CLOSE), 0);
    // The one FD_WRITE is that of the connect; reads on the other thread add none.
    EXPECT_EQ(pair.target.Count(FD_WRITE), 1);
}

TEST(AsyncSelectTest, SelectingOffTheTargetThreadIsRefused)
{
    CEventRecorder target;
    const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
    int result = 0;
    int error = 0;
    std::thread other([&] {
        result = platform::WSAAsyncSelect(s, &target, kSocketMessage, FD_ALL_EVENTS);
        // Read on the calling thread, because the last error is kept per thread and the test
        // thread would not see it.
        error = platform::WSAGetLastError();
    });
    other.join();
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINVAL);
    platform::closesocket(s);
}

TEST(WinSockErrorTest, LastErrorBelongsToItsThread)
{
    platform::WSASetLastError(WSAECONNRESET);
    // Starts at a value the check below rejects, so 0 proves that the other thread ran and found
    // no error of its own.
    int seen = -1;
    std::thread other([&] { seen = platform::WSAGetLastError(); });
    other.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNRESET);
}

TEST(WinSockErrorTest, ErrnoValuesMapToTheWinSockNumbers)
{
    struct Case
    {
        int err;
        int expected;
    };
    // The expected values are written as numbers, so a wrong constant in the platform header
    // cannot hide by being used on both sides. Several errno values share one result, such as
    // EWOULDBLOCK and EINPROGRESS.
    const Case cases[] = {
        {0, 0},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10035},
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EINVAL, 10022},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ENETRESET, 10052},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::WinSockErrorFromErrno(c.err), c.expected) << "errno " << c.err;
}

TEST(WinSockErrorTest, EventBitsAndReplyLayoutAreTheSystemOnes)
{
    EXPECT_EQ(FD_READ, 1);
    EXPECT_EQ(FD_WRITE, 2);
    EXPECT_EQ(FD_OOB, 4);
    EXPECT_EQ(FD_ACCEPT, 8);
    EXPECT_EQ(FD_CONNECT, 16);
    EXPECT_EQ(FD_CLOSE, 32);
    EXPECT_EQ(WSANOTINITIALISED, 10093);
    const LPARAM reply = WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED);
    // The error sits in the high half and the event in the low half: 10061 * 65536 + 16 =
    // 659,357,712. The two checks below take the same value apart again.
    EXPECT_EQ(reply, (10061 << 16) | 16);
    EXPECT_EQ(WSAGETSELECTEVENT(reply), FD_CONNECT);
    EXPECT_EQ(WSAGETSELECTERROR(reply), 10061);
}

} // namespace
