// What the program does with the GUEST section's records: a guest session
// takes its key, and a member's yes opens the visitor's room.
#include "protocol/ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "shell/GuestArrivals.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Puts the program's own guest handler in place of the one set before, so that parsed records act
// on g_MainData and the fake window factory, where the tests look.
class GuestArrivalsTest : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        m_previous = std::exchange(Arrivals().pGuest, &GuestArrivals());
    }
    void TearDown() override
    {
        // Undone in reverse order: the earlier handler is back before the base class cleans up.
        Arrivals().pGuest = m_previous;
        ReplyFixture::TearDown();
    }

private:
    IGuestArrivals *m_previous = nullptr;
};

TEST_F(GuestArrivalsTest, GuestKeyOnlyInAGuestSession)
{
    Asked(AskedAnswer::GuestAdd);
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT KEY="g9"/>)"), 401);
    // The code is 401 in either kind of session, so only the key shows whether the answer was
    // used.
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "u0");
    g_MainData.m_bGuestMode = 1;
    Asked(AskedAnswer::GuestAdd);
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT KEY="g9"/>)"), 401);
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "g9");
    Asked(AskedAnswer::GuestAdd);
    EXPECT_EQ(Parse("GUEST", R"(<GUESTADDRESULT/>)"), 401);
    // An answer without KEY still counts and replaces "g9" with an empty key.
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, "");
}

TEST_F(GuestArrivalsTest, OnlyAMembersYesOpensTheRoom)
{
    Asked(AskedAnswer::GuestRoom);
    // A small "y" is not a yes: the record is recognised, but no window is made.
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="y"/>)"), 403);
    EXPECT_TRUE(m_replyFactory.m_arrMade.isEmpty());
    Asked(AskedAnswer::GuestRoom);
    EXPECT_EQ(Parse("GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="Y"/>)"), 403);
    ASSERT_EQ(m_replyFactory.m_arrMade.size(), 1);
    EXPECT_EQ(m_replyFactory.m_arrMade.first()->m_strRoomKey, "r5");
}

} // namespace
