/*
 * Checks the layer state machine of the socket library, first by feeding events straight into a
 * layer and then over loopback connections. A probe layer stands in the chain below a recording
 * socket: the probe notes which events its state let through, and the socket notes what reached
 * the top. Direct calls to CallEvent act at once, while triggered events and real connects arrive
 * through the event loop and have to be waited for. In these tests the layers are declared before
 * their socket, so the socket is destroyed first and does not outlive the layers in its chain.
 */
#include "transport/AsyncSocketExLayer.h"

#include "common/TestUtil.h"
#include "platform/LoopbackUtil.h"
#include "transport/SocketOwner.h"

#include <gtest/gtest.h>

using namespace COM_SOCKET;
using L = CAsyncSocketExLayer;

namespace {

// How long a test lets the event loop run to see that nothing more arrives.
constexpr int kSocketLayerQuietMs = 150;

// A layer that records which notification its state machine let through.
class CProbeLayer : public CAsyncSocketExLayer
{
public:
    using CAsyncSocketExLayer::SetLayerState;
    void OnAccept(int e) override { Record(FD_ACCEPT, e); }
    void OnClose(int e) override { Record(FD_CLOSE, e); }
    void OnConnect(int e) override { Record(FD_CONNECT, e); }
    void OnReceive(int e) override { Record(FD_READ, e); }
    void OnSend(int e) override { Record(FD_WRITE, e); }

    // Notes the event and, with m_passUp set, runs the base handler, which carries it on to the
    // layer or socket above. Just connect and read are forwarded; accept, close and send stop here
    // whatever the flag says.
    void Record(long event, int error)
    {
        m_called.push_back({event, error});
        if (m_passUp) {
            switch (event) {
            case FD_CONNECT:
                CAsyncSocketExLayer::OnConnect(error);
                break;
            case FD_READ:
                CAsyncSocketExLayer::OnReceive(error);
                break;
            default:
                break;
            }
        }
    }

    std::vector<std::pair<long, int>> m_called;
    // Off by default, so that an event let through ends at the probe. A test that waits for the
    // owner to hear of a real connect must set it.
    bool m_passUp = false;
};

// One row of the table: an event with its error is given to a layer in a certain state, and the
// row tells whether a handler runs and which state follows.
struct CStateCase
{
    long event;
    int error;
    int state;
    bool called;
    int newState;
};

class LayerStateTest : public ::testing::TestWithParam<CStateCase>
{};

TEST_P(LayerStateTest, EventsActOnlyInTheirStates)
{
    const CStateCase &c = GetParam();
    // The owner is never created here: SetLayerState alone puts the layer in the row's state, and
    // CallEvent gives its result without a socket or an event loop.
    CProbeLayer layer;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    layer.SetLayerState(c.state);
    layer.CallEvent(c.event, c.error);
    EXPECT_EQ(layer.m_called.size(), c.called ? 1u : 0u);
    EXPECT_EQ(layer.GetLayerState(), c.newState);
    // The event's error becomes the pending error whether or not the state took it.
    EXPECT_EQ(layer.GetPendingError(), c.error);
    owner.Close();
}

// An accepted event with an error ends in aborted, and a dropped one leaves the state alone. For
// example, a read with WSAECONNRESET in connected still calls the handler once and moves to
// aborted, while a read in connecting calls nothing and stays connecting. A close without error
// gives closed instead of aborted, and out-of-band data is dropped even when connected.
INSTANTIATE_TEST_SUITE_P(Table, LayerStateTest,
                         ::testing::Values(CStateCase{FD_READ, 0, L::connected, true, L::connected},
                                           CStateCase{FD_READ, WSAECONNRESET, L::connected, true, L::aborted},
                                           CStateCase{FD_READ, 0, L::connecting, false, L::connecting},
                                           CStateCase{FD_FORCEREAD, 0, L::connected, true, L::connected},
                                           CStateCase{FD_WRITE, 0, L::connected, true, L::connected},
                                           CStateCase{FD_WRITE, 0, L::unconnected, false, L::unconnected},
                                           CStateCase{FD_ACCEPT, 0, L::listening, true, L::connected},
                                           CStateCase{FD_ACCEPT, WSAECONNABORTED, L::listening, true, L::aborted},
                                           CStateCase{FD_ACCEPT, 0, L::connected, false, L::connected},
                                           CStateCase{FD_CONNECT, 0, L::connecting, true, L::connected},
                                           CStateCase{FD_CONNECT, WSAECONNREFUSED, L::connecting, true, L::aborted},
                                           CStateCase{FD_CONNECT, 0, L::connected, false, L::connected},
                                           CStateCase{FD_CLOSE, 0, L::connected, true, L::closed},
                                           CStateCase{FD_CLOSE, WSAECONNRESET, L::connected, true, L::aborted},
                                           CStateCase{FD_CLOSE, 0, L::connecting, false, L::connecting},
                                           CStateCase{FD_OOB, 0, L::connected, false, L::connected}));

TEST(SocketLayerTest, TheFirstErrorSticksAndLaterEventsAreDropped)
{
    CProbeLayer layer;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    layer.SetLayerState(L::connected);
    // The reset is handled once and leaves the layer aborted. The close that follows brings
    // another error and the write brings none, yet neither reaches a handler, replaces the stored
    // error or clears it.
    layer.CallEvent(FD_READ, WSAECONNRESET);
    layer.CallEvent(FD_CLOSE, WSAECONNABORTED);
    layer.CallEvent(FD_WRITE, 0);
    EXPECT_EQ(layer.m_called.size(), 1u);
    EXPECT_EQ(layer.GetPendingError(), WSAECONNRESET);
    char buffer[4];
    // From here on the calls fail with the stored WSAECONNRESET, not with a general "not
    // connected" error, so a caller can still learn why the connection ended.
    EXPECT_EQ(layer.Receive(buffer, 4), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(layer.Send(buffer, 4), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNRESET);
    EXPECT_FALSE(layer.ShutDown());
    EXPECT_EQ(platform::WSAGetLastError(), WSAECONNRESET);
    owner.Close();
}

TEST(SocketLayerTest, DataCallsBeforeTheConnectionFailByState)
{
    struct Case
    {
        int state;
        int error;
    };
    // A layer without a socket answers WSAENOTSOCK. The other three states have one but no
    // connection for data, a listening layer included, so they share WSAENOTCONN.
    for (const Case c : {Case{L::notsock, WSAENOTSOCK}, Case{L::unconnected, WSAENOTCONN},
                         Case{L::connecting, WSAENOTCONN}, Case{L::listening, WSAENOTCONN}}) {
        CProbeLayer layer;
        kctest::CSocketOwner owner;
        ASSERT_TRUE(owner.AddLayer(&layer));
        layer.SetLayerState(c.state);
        char buffer[4];
        EXPECT_EQ(layer.Send(buffer, 4), SOCKET_ERROR);
        EXPECT_EQ(platform::WSAGetLastError(), c.error) << c.state;
        EXPECT_EQ(layer.Receive(buffer, 4), SOCKET_ERROR);
        EXPECT_EQ(platform::WSAGetLastError(), c.error) << c.state;
        owner.Close();
    }
}

TEST(SocketLayerTest, StateChangesAreReportedAndKeepTheLastError)
{
    CProbeLayer layer;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    ASSERT_TRUE(owner.Create());
    // Set after Create, whose own state change also runs the owner's callback, so the value
    // checked below has been through exactly one state change.
    platform::WSASetLastError(WSAETIMEDOUT);
    layer.SetLayerState(L::connected);
    // The owner's callback set another error; the layer put the caller's back.
    EXPECT_EQ(platform::WSAGetLastError(), WSAETIMEDOUT);
    ASSERT_EQ(owner.m_notices.size(), 2u);
    EXPECT_EQ(owner.m_notices[0].kind, 0);
    // In a state notice the code is the new state and the param the old one. Create gives
    // unconnected from notsock, and SetLayerState then gives connected from unconnected.
    EXPECT_EQ(owner.m_notices[0].code, L::unconnected);
    EXPECT_EQ(owner.m_notices[0].param, L::notsock);
    EXPECT_EQ(owner.m_notices[1].code, L::connected);
    EXPECT_EQ(owner.m_notices[1].param, L::unconnected);
    owner.Close();
    EXPECT_EQ(owner.m_notices.back().code, L::notsock);
}

TEST(SocketLayerTest, TriggerEventPassedUpEndsThisLayersPart)
{
    CProbeLayer layer;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    ASSERT_TRUE(owner.Create());
    layer.SetLayerState(L::connected);
    // With TRUE the layer's own state changes before the call returns, while the owner hears of
    // the event later through the event loop. The probe does not forward closes, so the owner's
    // notice cannot have come by way of the probe's handler.
    ASSERT_TRUE(layer.TriggerEvent(FD_CLOSE, 0, TRUE));
    EXPECT_EQ(layer.GetLayerState(), L::closed);
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_closes.size() == 1; }));
    EXPECT_EQ(owner.m_closes[0], 0);

    CProbeLayer second;
    kctest::CSocketOwner other;
    ASSERT_TRUE(other.AddLayer(&second));
    ASSERT_TRUE(other.Create());
    second.SetLayerState(L::connecting);
    ASSERT_TRUE(second.TriggerEvent(FD_CONNECT, WSAECONNREFUSED, TRUE));
    // The same path with an error: a failed connect leaves the layer aborted and keeps the error
    // as pending, where the clean close above left it closed.
    EXPECT_EQ(second.GetLayerState(), L::aborted);
    EXPECT_EQ(second.GetPendingError(), WSAECONNREFUSED);
    // Error and event travel packed as (error << 16) + event.
    ASSERT_TRUE(kctest::WaitFor([&] { return other.m_connects.size() == 1; }));
    EXPECT_EQ(other.m_connects[0], WSAECONNREFUSED);
}

TEST(SocketLayerTest, AnEventQueuedForTheLayerItselfGoesThroughItsStateMachine)
{
    CProbeLayer layer;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    ASSERT_TRUE(owner.Create());
    layer.SetLayerState(L::connected);
    // With FALSE the event is meant for this layer, so its handler runs once the event loop
    // delivers it. The error makes the final state aborted rather than closed.
    ASSERT_TRUE(layer.TriggerEvent(FD_CLOSE, WSAECONNABORTED, FALSE));
    ASSERT_TRUE(kctest::WaitFor([&] { return !layer.m_called.empty(); }));
    EXPECT_EQ(layer.m_called[0], std::make_pair(FD_CLOSE, WSAECONNABORTED));
    EXPECT_EQ(layer.GetLayerState(), L::aborted);
}

TEST(SocketLayerTest, RefusedConnectAbortsTheLayerAndLaterReadsAreDropped)
{
    CProbeLayer layer;
    // Needed for the owner to be told: without it the refusal would stop at the probe and the wait
    // below would time out.
    layer.m_passUp = true;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    ASSERT_TRUE(owner.Create());
    EXPECT_EQ(layer.GetLayerState(), L::unconnected);
    // For a numeric address Connect returns FALSE with WSAEWOULDBLOCK and the layer is connecting
    // already. The refusal follows as a connect event with an error.
    EXPECT_FALSE(owner.Connect("127.0.0.1", kctest::ClosedLoopbackPort()));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(layer.GetLayerState(), L::connecting);
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_connects.size() == 1; }));
    EXPECT_EQ(owner.m_connects[0], WSAECONNREFUSED);
    EXPECT_EQ(layer.GetLayerState(), L::aborted);
    // The single recorded call is the failed connect; a read in the aborted state adds none.
    layer.CallEvent(FD_READ, 0);
    EXPECT_EQ(layer.m_called.size(), 1u);
}

TEST(SocketLayerTest, ANamedHostIsResolvedWithoutBlockingBehindALayer)
{
    kctest::CLoopbackListener listener;
    CProbeLayer layer;
    layer.m_passUp = true;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&layer));
    ASSERT_TRUE(owner.Create());
    // For a name the call returns TRUE although the last error is WSAEWOULDBLOCK, unlike the
    // numeric address in the test before. The layer counts as connecting while the lookup is still
    // running.
    EXPECT_TRUE(owner.Connect("localhost", listener.Port()));
    EXPECT_EQ(platform::WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(layer.GetLayerState(), L::connecting);
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_connects.size() == 1; }));
    EXPECT_EQ(owner.m_connects[0], 0);
    EXPECT_EQ(layer.GetLayerState(), L::connected);

    // An unknown name ends as a failed connect.
    CProbeLayer second;
    second.m_passUp = true;
    kctest::CSocketOwner other;
    ASSERT_TRUE(other.AddLayer(&second));
    ASSERT_TRUE(other.Create());
    // The .invalid domain is reserved and does not resolve, so the port plays no part. The call
    // still returns TRUE, and the failed lookup arrives later as a connect event with WSAEINVAL.
    EXPECT_TRUE(other.Connect("nowhere.invalid", listener.Port()));
    ASSERT_TRUE(kctest::WaitFor([&] { return other.m_connects.size() == 1; }));
    EXPECT_EQ(other.m_connects[0], WSAEINVAL);
    EXPECT_EQ(second.GetLayerState(), L::aborted);
}

// What the layer at the wire lets through reaches the handler of the layer above
// at once, whatever that layer's own state machine holds.
TEST(SocketLayerTest, EventsPassUpByADirectCallOfTheHandlerAbove)
{
    CProbeLayer first;
    CProbeLayer second;
    second.m_passUp = true;
    kctest::CSocketOwner owner;
    // The layer added first sits next to the owner and the one added second at the wire. Only the
    // second passes events up, so they end in the first layer's record.
    ASSERT_TRUE(owner.AddLayer(&first));
    ASSERT_TRUE(owner.AddLayer(&second));
    ASSERT_TRUE(owner.Create());
    second.SetLayerState(L::connected);
    // In this state the first layer would drop a read that came through its own CallEvent; the
    // recorded read below shows that the direct call goes round that check.
    ASSERT_EQ(first.GetLayerState(), L::unconnected);
    second.CallEvent(FD_READ, 0);
    ASSERT_EQ(first.m_called.size(), 1u);
    EXPECT_EQ(first.m_called[0], std::make_pair(FD_READ, 0));

    // A connect passed up also ends the opening of the layer above.
    first.SetLayerState(L::connecting);
    second.SetLayerState(L::connecting);
    second.CallEvent(FD_CONNECT, 0);
    ASSERT_EQ(first.m_called.size(), 2u);
    EXPECT_EQ(first.m_called[1], std::make_pair(FD_CONNECT, 0));
    EXPECT_EQ(first.GetLayerState(), L::connected);
    EXPECT_EQ(first.GetPendingError(), 0);
}

TEST(SocketLayerTest, LayersChainInOrderAndDataPassesThrough)
{
    kctest::CLoopbackListener listener;
    CAsyncSocketExLayer first;
    CAsyncSocketExLayer second;
    kctest::CSocketOwner owner;
    ASSERT_TRUE(owner.AddLayer(&first));
    ASSERT_TRUE(owner.AddLayer(&second));
    ASSERT_TRUE(owner.Create());
    EXPECT_EQ(first.GetLayerState(), L::unconnected);
    EXPECT_EQ(second.GetLayerState(), L::unconnected);
    // The result is not checked, since a non-blocking connect is still open at this point; the
    // owner's connect event tells how it ended.
    owner.Connect("127.0.0.1", listener.Port());
    // The connect climbs by direct calls; each layer's state follows it.
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_connects.size() == 1; }));
    EXPECT_EQ(second.GetLayerState(), L::connected);
    EXPECT_EQ(first.GetLayerState(), L::connected);
    const int peer = listener.Accept();
    ASSERT_TRUE(kctest::SendAll(peer, "through"));
    // The owner reads on each receive event and appends to m_received, so the text may arrive in
    // pieces. It has come through both plain layers unchanged.
    ASSERT_TRUE(kctest::WaitFor([&] { return owner.m_received == "through"; }));
    ::close(peer);
}

} // namespace
