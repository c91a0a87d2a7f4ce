// Only names answered on this machine are looked up here: no query leaves it.
#include "platform/HostLookup.h"

#include "common/TestUtil.h"
#include "platform/AsyncSelect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netdb.h>

namespace {

// The completion message number the tests ask for.
constexpr UINT kResolvedMessage = 1025;
// How long a test lets the event loop run to see that nothing arrives.
constexpr int kHostLookupQuietMs = 200;

// Takes the completion message apart: the handle comes in wParam, the error in lParam. It fetches
// the addresses inside the handler, the only time they can be had, and keeps them for the test to
// check later.
class CLookupRecorder : public platform::MessageTarget
{
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != kResolvedMessage)
            return 0;
        ++m_count;
        m_handle = static_cast<LOOKUPHANDLE>(wParam);
        m_error = WSAGETASYNCERROR(lParam);
        m_haveResult = platform::GetHostLookupResult(m_handle, &m_addresses);
        return 0;
    }

    int m_count = 0;
    LOOKUPHANDLE m_handle = 0;
    // Neither success (0) nor an error a test expects, so a message that never came cannot pass
    // for an answer.
    int m_error = -1;
    BOOL m_haveResult = FALSE;
    std::vector<std::uint32_t> m_addresses;
};

struct CLookupCase
{
    const char *host;
    int error;
    const char *firstAddress; // dotted, or null when none
};

class HostLookupTest : public ::testing::TestWithParam<CLookupCase>
{};

TEST_P(HostLookupTest, AnswersByMessageWithHandleAndError)
{
    const CLookupCase &c = GetParam();
    CLookupRecorder target;
    const LOOKUPHANDLE handle = platform::WSAAsyncGetHostByName(&target, kResolvedMessage, c.host);
    // Zero means that no lookup was started, and then there would be no message to wait for.
    ASSERT_NE(handle, 0u);
    // Never answered inside the call: the result comes by message.
    EXPECT_EQ(target.m_count, 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return target.m_count == 1; }));
    EXPECT_EQ(target.m_handle, handle);
    EXPECT_EQ(target.m_error, c.error);
    // A failed lookup has a result too: the call succeeds and the address list is empty.
    EXPECT_TRUE(target.m_haveResult);
    if (c.firstAddress) {
        ASSERT_FALSE(target.m_addresses.empty());
        // Both sides are in network byte order, so they are compared without swapping. Only the
        // first address is checked, as a name may have several.
        EXPECT_EQ(target.m_addresses[0], ::inet_addr(c.firstAddress));
    } else {
        EXPECT_TRUE(target.m_addresses.empty());
    }
    // The result is released once the message was handled.
    std::vector<std::uint32_t> after;
    EXPECT_FALSE(platform::GetHostLookupResult(handle, &after));
}

// Upper case and a closing dot make no difference to localhost, and a dotted address is its own
// answer, whether or not such a host exists. The failing names have an empty label, a blank or no
// text at all, or end in the reserved "invalid", which never resolves.
INSTANTIATE_TEST_SUITE_P(Names, HostLookupTest,
                         ::testing::Values(CLookupCase{"localhost", 0, "127.0.0.1"},
                                           CLookupCase{"LocalHost.", 0, "127.0.0.1"},
                                           CLookupCase{"127.0.0.1", 0, "127.0.0.1"},
                                           CLookupCase{"10.1.2.3", 0, "10.1.2.3"},
                                           CLookupCase{"bad..name", WSAHOST_NOT_FOUND, nullptr},
                                           CLookupCase{"server.invalid", WSAHOST_NOT_FOUND, nullptr},
                                           CLookupCase{"", WSAHOST_NOT_FOUND, nullptr},
                                           CLookupCase{"has space.example", WSAHOST_NOT_FOUND, nullptr},
                                           CLookupCase{".leading.dot", WSAHOST_NOT_FOUND, nullptr}));

// Both lookups ask for the same name and target while the first may still be open, so only the
// handle tells their answers apart. Two messages must come: equal requests are not merged.
TEST(HostLookupHandleTest, HandlesAreDistinctAndNonZero)
{
    CLookupRecorder target;
    const LOOKUPHANDLE first = platform::WSAAsyncGetHostByName(&target, kResolvedMessage, "localhost");
    const LOOKUPHANDLE second = platform::WSAAsyncGetHostByName(&target, kResolvedMessage, "localhost");
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    ASSERT_TRUE(kctest::WaitFor([&] { return target.m_count == 2; }));
}

TEST(HostLookupHandleTest, ALongLabelIsRejectedWithoutAQuery)
{
    CLookupRecorder target;
    // A DNS label holds at most 63 bytes, so 64 is the shortest that is too long.
    const QByteArray host = QByteArray(64, 'a') + ".example";
    platform::WSAAsyncGetHostByName(&target, kResolvedMessage, host);
    // Even a name refused at once is answered by message, not by the call's return value.
    ASSERT_TRUE(kctest::WaitFor([&] { return target.m_count == 1; }));
    EXPECT_EQ(target.m_error, WSAHOST_NOT_FOUND);
}

TEST(HostLookupHandleTest, ACancelledLookupSendsNothing)
{
    CLookupRecorder target;
    const LOOKUPHANDLE handle = platform::WSAAsyncGetHostByName(&target, kResolvedMessage, "bad..name");
    // Zero means cancelled. The lookup may have been quicker, so the test accepts both outcomes.
    const int cancelled = platform::WSACancelAsyncRequest(handle);
    // That nothing arrives cannot be waited for as an event, so the test lets a fixed time pass.
    QTest::qWait(kHostLookupQuietMs);
    if (cancelled == 0) {
        // Cancelled in time: nothing arrives, or a message already queued whose result is gone.
        EXPECT_TRUE(target.m_count == 0 || !target.m_haveResult);
    }
    // This fails in both cases: by now the handle was either cancelled above or used up by its
    // answer.
    EXPECT_EQ(platform::WSACancelAsyncRequest(handle), SOCKET_ERROR);
    // Read straight after the failed call, since a later call may replace the last error.
    EXPECT_EQ(platform::WSAGetLastError(), WSAEINVAL);
}

TEST(HostLookupHandleTest, ATargetDestroyedBeforeTheAnswerIsLeftAlone)
{
    auto target = std::make_unique<CLookupRecorder>();
    const LOOKUPHANDLE handle = platform::WSAAsyncGetHostByName(target.get(), kResolvedMessage, "localhost");
    // The recorder goes while its lookup may still be under way. The handle is a plain number and
    // outlives it, so the test can still ask for the result.
    target.reset();
    // The result goes with the dropped message.
    std::vector<std::uint32_t> addresses;
    EXPECT_TRUE(kctest::WaitFor([&] { return !platform::GetHostLookupResult(handle, &addresses); }));
}

// The expected values are written as numbers, so a wrong constant cannot hide a wrong mapping.
// Zero, the resolver's success, stays zero.
TEST(HostLookupHandleTest, LookupErrorsMapToTheHostNotFoundNumbers)
{
    EXPECT_EQ(platform::WinSockErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(platform::WinSockErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(platform::WinSockErrorFromLookup(EAI_FAIL), 11003);
    EXPECT_EQ(platform::WinSockErrorFromLookup(EAI_NODATA), 11004);
    EXPECT_EQ(platform::WinSockErrorFromLookup(0), 0);
}

} // namespace
