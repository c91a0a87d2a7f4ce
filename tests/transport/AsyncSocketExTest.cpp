/*
 * Drives the asynchronous socket class over real loopback connections and over window messages
 * sent by hand. An owner object records each callback in a list, and the tests turn the event loop
 * until the expected entries appear. Sockets of one thread share a helper that gives each a slot
 * and routes events by slot number plus handle, so slot sharing, table growth and stale events are
 * checked through that helper. The later tests queue events through a layer, which has to be added
 * before Create and has to outlive the socket.
 */
#include "transport/AsyncSocketEx.h"

#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"
#include "transport/AsyncSocketExLayer.h"
#include "transport/SocketOwner.h"
#include "transport/detail/SocketTrace.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <thread>

using namespace COM_SOCKET;

namespace {

// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kQuietMs = 150;
// Sockets that fit the first table: 512 slots less the 10 kept in reserve.
constexpr int kSocketsWithoutGrowth = 502;

TEST(AsyncSocketExTest, SocketsOfOneThreadShareOneHelperUntilTheLastGoes)
{
    // The live count covers the helpers of the whole process, so the test compares against this
    // reading instead of assuming it starts at zero.
    const int before = CAsyncSocketExHelperWindow::GetLiveCount();
    {
        auto first = std::make_unique<kctest::CSocketOwner>();
        auto second = std::make_unique<kctest::CSocketOwner>();
        ASSERT_TRUE(first->Create());
        ASSERT_TRUE(second->Create());
        EXPECT_EQ(first->GetHelperWindowHandle(), second->GetHelperWindowHandle());
        EXPECT_EQ(CAsyncSocketExHelperWindow::GetLiveCount(), before + 1);
        // The second socket still uses the helper here, so the count must hold; it drops when the
        // block ends and the second goes too.
        first.reset();
        EXPECT_EQ(CAsyncSocketExHelperWindow::GetLiveCount(), before + 1);
    }
    EXPECT_EQ(CAsyncSocketExHelperWindow::GetLiveCount(), before);
    // After the last socket took the helper with it, a new one must get a fresh helper, not a
    // leftover pointer.
    kctest::CSocketOwner third;
    ASSERT_TRUE(third.Create());
    EXPECT_EQ(CAsyncSocketExHelperWindow::GetLiveCount(), before + 1);
}

TEST(AsyncSocketExTest, AnotherThreadGetsItsOwnHelper)
{
    kctest::CSocketOwner here;
    ASSERT_TRUE(here.Create());
    CAsyncSocketExHelperWindow *other = nullptr;
    int liveThere = 0;
    std::thread worker([&] {
        kctest::CSocketOwner there;
        there.Create();
        other = there.GetHelperWindowHandle();
        // Read while the thread's own socket is alive, because its helper goes away with that
        // socket when the lambda returns.
        liveThere = CAsyncSocketExHelperWindow::GetLiveCount();
    });
    // The join comes before the checks, so both values are written by then. The other helper no
    // longer exists, so its pointer is only compared, never followed.
    worker.join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, here.GetHelperWindowHandle());
    // With only these two helpers alive, the worker saw 2 and 1 is left now.
    EXPECT_EQ(liveThere, CAsyncSocketExHelperWindow::GetLiveCount() + 1);
}

TEST(AsyncSocketExTest, TheTableGrowsAtThe503rdSocket)
{
    std::vector<std::unique_ptr<kctest::CSocketOwner>> sockets;
    for (int i = 0; i < kSocketsWithoutGrowth; ++i) {
        sockets.push_back(std::make_unique<kctest::CSocketOwner>());
        ASSERT_TRUE(sockets.back()->Create()) << i;
    }
    // Taken once and used again after the growth: the same helper object enlarges its table, so
    // pointers held to it stay good.
    CAsyncSocketExHelperWindow *helper = sockets.front()->GetHelperWindowHandle();
    EXPECT_EQ(helper->GetCapacity(), 512);
    EXPECT_EQ(helper->GetSocketCount(), kSocketsWithoutGrowth);
    sockets.push_back(std::make_unique<kctest::CSocketOwner>());
    ASSERT_TRUE(sockets.back()->Create());
    // The 503rd socket would cut into the 10 reserved slots, so the table goes from 512 to 4608, a
    // step of 4096.
    EXPECT_EQ(helper->GetCapacity(), 4608);
    // Slots are handed out in order from the search position.
    EXPECT_EQ(sockets[1]->GetSlot(), sockets[0]->GetSlot() + 1);
}

TEST(AsyncSocketExTest, CreateRefusesASecondHandleAndBindWantsADottedAddress)
{
    kctest::CSocketOwner socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_NE(socket.GetSocketHandle(), INVALID_SOCKET);
    EXPECT_EQ(socket.GetEventMask(), FD_ALL_EVENTS);
    EXPECT_FALSE(socket.Create());
    // The last error is read straight after the failing call, before another socket call can
    // replace it.
    EXPECT_EQ(platform::WSAGetLastError(), WSAEALREADY);

    kctest::CSocketOwner other;
    ASSERT_TRUE(other.Create());
    // Bind does not resolve names, unlike Connect, which takes "localhost" in the cases further
    // down.
    EXPECT_FALSE(other.Bind(0, "localhost"));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEINVAL);
}

TEST(AsyncSocketExTest, AddLayerIsRefusedOnceTheSocketHasAHandle)
{
    CAsyncSocketExLayer layer;
    kctest::CSocketOwner socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.AddLayer(&layer));
}

TEST(AsyncSocketExTest, ConnectToADottedAddressCompletesLater)
{
    kctest::CLoopbackListener listener;
    kctest::CSocketOwner socket;
    ASSERT_TRUE(socket.Create());
    // FALSE with WSAEWOULDBLOCK means the connect is under way, not that it failed. The outcome
    // comes through the event loop, which has not turned yet when the empty list is checked.
    EXPECT_FALSE(socket.Connect("127.0.0.1", listener.Port()));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(socket.m_connects.empty());
    ASSERT_TRUE(kctest::WaitFor([&] { return socket.m_connects.size() == 1; }));
    EXPECT_EQ(socket.m_connects[0], 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return socket.m_sends.size() == 1; }));

    // Data from the peer arrives as a byte count, read here by the owner.
    const int peer = listener.Accept();
    ASSERT_TRUE(kctest::SendAll(peer, "hello"));
    ASSERT_TRUE(kctest::WaitFor([&] { return socket.m_received == "hello"; }));
    // The second number is the byte count, 5 for "hello".
    EXPECT_EQ(socket.m_receiveBytes.front(), std::make_pair(0, 5));
    EXPECT_EQ(socket.Send("back", 4), 4);
    EXPECT_EQ(kctest::ReceiveSome(peer, 4), QByteArray("back"));
    ::close(peer);
    ASSERT_TRUE(kctest::WaitFor([&] { return socket.m_closes.size() == 1; }));
}

// One target and its expected outcome: result is what Connect returns at once, notified is the
// error code that OnConnect delivers later, 0 for success.
struct CConnectCase
{
    const char *name;
    bool byName;
    bool listening;
    BOOL result;
    int notified;
};

class AsyncSocketConnectTest : public ::testing::TestWithParam<CConnectCase>
{};

TEST_P(AsyncSocketConnectTest, ReportsTheOutcomeByOnConnect)
{
    const CConnectCase &c = GetParam();
    kctest::CLoopbackListener listener;
    const std::uint16_t port = c.listening ? listener.Port() : kctest::ClosedLoopbackPort();
    kctest::CSocketOwner socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.Connect(c.name, port), c.result);
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(kctest::WaitFor([&] { return !socket.m_connects.empty(); }));
    // The extra wait gives a second notice time to show up; the comparison with a one-element list
    // would then fail.
    QTest::qWait(kQuietMs);
    EXPECT_EQ(socket.m_connects, std::vector<int>{c.notified});
}

// A dotted address returns FALSE and a name returns TRUE, even when the connect later fails, so
// callers can't read the outcome from the return value. The .invalid domain is reserved and never
// resolves, so that row fails in the lookup, whatever the port.
INSTANTIATE_TEST_SUITE_P(Targets, AsyncSocketConnectTest,
                         ::testing::Values(CConnectCase{"127.0.0.1", false, true, FALSE, 0},
                                           CConnectCase{"localhost", true, true, TRUE, 0},
                                           CConnectCase{"127.0.0.1", false, false, FALSE, WSAECONNREFUSED},
                                           CConnectCase{"localhost", true, false, TRUE, WSAECONNREFUSED},
                                           CConnectCase{"no-such-host.invalid", true, true, TRUE, WSAHOST_NOT_FOUND}));

TEST(AsyncSocketExTest, StaleSocketEventsAreIgnored)
{
    kctest::CSocketOwner socket;
    socket.m_readOnReceive = false;
    ASSERT_TRUE(socket.Create());
    CAsyncSocketExHelperWindow *helper = socket.GetHelperWindowHandle();
    // The message number carries the slot and WPARAM the handle; both must match the table entry
    // for an event to be delivered.
    const UINT message = UWM_SOCKETEX_SOCKET_EVENT + socket.GetSlot();
    const auto handle = static_cast<WPARAM>(socket.GetSocketHandle());

    // Another handle in this slot, an empty slot, a slot past the table: ignored.
    platform::SendMessage(helper, message, handle + 1000, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    platform::SendMessage(helper, message + 1, handle, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    platform::SendMessage(helper, UWM_SOCKETEX_SOCKET_EVENT + 40000, handle, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    // SendMessage runs the handler before it returns, so the lists can be checked without turning
    // the loop.
    EXPECT_TRUE(socket.m_closes.empty());

    // The socket's own handle: delivered. A read with nothing waiting still reports 0, 0.
    platform::SendMessage(helper, message, handle, WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
    EXPECT_EQ(socket.m_closes, std::vector<int>{WSAECONNRESET});
    platform::SendMessage(helper, message, handle, WSAMAKESELECTREPLY(FD_READ, 0));
    ASSERT_EQ(socket.m_receiveBytes.size(), 1u);
    EXPECT_EQ(socket.m_receiveBytes[0], std::make_pair(0, 0));
    // The error is the signed high word.
    platform::SendMessage(helper, message, handle, WSAMAKESELECTREPLY(FD_CONNECT, WSAETIMEDOUT));
    EXPECT_EQ(socket.m_connects, std::vector<int>{WSAETIMEDOUT});
}

// A first layer whose queued events reach the owner socket itself.
class COpenLayer : public CAsyncSocketExLayer
{
public:
    using CAsyncSocketExLayer::SetLayerState;
};

TEST(AsyncSocketExTest, QueuedEventsForTheOwnerFollowItsMaskAndTrace)
{
    QStringList trace;
    detail::SetSocketTraceSink([&](const QString &line) { trace << line; });
    COpenLayer layer; // outlives the socket, which closes it
    kctest::CSocketOwner socket;
    socket.m_readOnReceive = false;
    ASSERT_TRUE(socket.AddLayer(&layer));
    ASSERT_TRUE(socket.Create());
    // Nothing connects in this test, so the layer's state is set by hand.
    layer.SetLayerState(CAsyncSocketExLayer::connected);

    ASSERT_TRUE(layer.TriggerEvent(FD_READ, 0, TRUE));
    ASSERT_TRUE(layer.TriggerEvent(FD_FORCEREAD, 0, TRUE));
    ASSERT_TRUE(layer.TriggerEvent(FD_WRITE, 0, TRUE));
    // Queued events arrive in order and the write was queued last, so once it is seen both reads
    // have been handled.
    ASSERT_TRUE(kctest::WaitFor([&] { return socket.m_sends.size() == 1; }));
    // Read and forced read both reach OnReceive, not OnReceiveBytes.
    EXPECT_EQ(socket.m_receives.size(), 2u);
    EXPECT_TRUE(socket.m_receiveBytes.empty());

    // Not in the mask: traced, not delivered.
    socket.AsyncSelect(FD_READ);
    ASSERT_TRUE(layer.TriggerEvent(FD_ACCEPT, 0, TRUE));
    ASSERT_TRUE(layer.TriggerEvent(FD_WRITE, 0, TRUE));
    ASSERT_TRUE(kctest::WaitFor([&] { return trace.size() >= 4; })) << trace.join(u' ').toStdString();
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(socket.m_accepts.empty());
    // The one entry is from the first write; the second was held back by the mask.
    EXPECT_EQ(socket.m_sends.size(), 1u);
    // The sink writes to a local list by reference, so it has to be removed before that list is
    // destroyed.
    detail::SetSocketTraceSink(nullptr);
    // Five events give four lines: the plain read leaves none, while the last two are traced
    // although the mask stops them.
    EXPECT_EQ(trace, (QStringList{"FD_FORCEREAD..", "FD_WRITE..", "FD_ACCEPT..", "FD_WRITE.."}));
}

TEST(AsyncSocketExTest, QueuedEventsForAClosedOrDestroyedSocketAreDropped)
{
    COpenLayer layer;
    auto socket = std::make_unique<kctest::CSocketOwner>();
    ASSERT_TRUE(socket->AddLayer(&layer));
    ASSERT_TRUE(socket->Create());
    layer.SetLayerState(CAsyncSocketExLayer::connected);
    ASSERT_TRUE(layer.TriggerEvent(FD_WRITE, 0, TRUE));
    // The event was accepted above but the loop has not turned, so it is still in the queue when
    // the socket closes.
    socket->Close();
    EXPECT_FALSE(layer.TriggerEvent(FD_WRITE, 0, TRUE)); // no handle: nothing queued
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(socket->m_sends.empty());

    // Queued, then the socket object is destroyed (a neighbour keeps the helper alive).
    kctest::CSocketOwner neighbour;
    // The helper goes with a thread's last socket. Without this one the queued event would have no
    // helper to reach, and the emptied slot would not be tested.
    ASSERT_TRUE(neighbour.Create());
    COpenLayer doomedLayer;
    auto doomed = std::make_unique<kctest::CSocketOwner>();
    ASSERT_TRUE(doomed->AddLayer(&doomedLayer));
    ASSERT_TRUE(doomed->Create());
    doomedLayer.SetLayerState(CAsyncSocketExLayer::connected);
    ASSERT_TRUE(doomedLayer.TriggerEvent(FD_WRITE, 0, TRUE));
    doomed.reset();
    QTest::qWait(kQuietMs);
    // The owner and its lists are gone, so there is nothing to count; the test passes by getting
    // here after the loop has handled the late event.
    SUCCEED();
}

} // namespace
