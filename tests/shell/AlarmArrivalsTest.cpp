// What the program does with the ALARM section's records: the keep-alive
// answer's wait ends, notices queue, memos open, a sent memo's window closes,
// time cards apply, and the organisation's
// changes reach the registries and the (fake) trees in document order.
#include "protocol/ReplyFakes.h"

#include "common/TestUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/PresenceApplier.h"
#include "shell/AlarmArrivals.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Sends ALARM replies through Parse to the program's own receiver, AlarmArrivals, and then checks
// the effects. Data changes are read from g_MainData, while calls to the window side are read from
// what m_host has recorded. Presence is applied with a delay, so those tests wait for
// CPresenceApplier to have nothing pending before they look.
class AlarmArrivalsTest : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        // Three users at the top level of the tree give the presence, time card and organisation
        // replies nodes to act on.
        for (const char *key : {"k1", "k2", "k3"}) {
            TreeCtrlItem *node = AddUser(QString::fromLatin1(key));
            m_tree.Insert(node, nullptr);
        }
        // Puts the real receiver in place and keeps the one found there, so that TearDown can
        // restore it for whatever runs next.
        m_previous = std::exchange(Arrivals().pAlarm, &AlarmArrivals());
    }
    void TearDown() override
    {
        // Restored before the base fixture is torn down, in the reverse order of SetUp.
        Arrivals().pAlarm = m_previous;
        ReplyFixture::TearDown();
    }

private:
    IAlarmArrivals *m_previous = nullptr;
};

TEST_F(AlarmArrivalsTest, OrganisationChangesApplyInDocumentOrder)
{
    // Two groups share the key g1 on purpose: a change addressed to g1 must reach both nodes.
    TreeCtrlItem *p1 = AddGroup("g1");
    TreeCtrlItem *p2 = AddGroup("g1");
    EXPECT_EQ(
        Parse(
            "ALARM",
            R"(<COMPANYUSER MODE="ADD" KEY="n1" PKEY="g2" NAME="Nina" MOBILEPHONE="010" LOGINTYPE="4" STATUS="1" SEX="2"/>)"
            R"(<COMPANYGROUP MODE="ADD" KEY="g2" PKEY="g1" NAME="Sales" HEADER="h"/>)"
            R"(<COMPANYUSER MODE="MOD" KEY="k1" NAME="Kay" MOBILE="011" MOBILEPHONE="999" EMAIL="e"/>)"
            R"(<COMPANYUSER MODE="MOD" KEY="nobody" NAME="X"/>)"
            R"(<COMPANYGROUP MODE="MOD" KEY="g1" NAME="Top" HEADER="h2" PKEY="zz"/>)"
            R"(<COMPANYUSER MODE="DEL" KEY="k2"/>)"),
        1);
    const TreeCtrlItem *nina = g_MainData.FindUserItem("n1");
    ASSERT_NE(nina, nullptr);
    EXPECT_EQ(nina->m_UserInfo.m_strMobilePhone, "010");
    // A LOGINTYPE of "4" alone fills the mobile device.
    EXPECT_EQ(nina->m_UserInfo.m_strMobileDevice, "4");
    EXPECT_EQ(nina->m_UserInfo.m_nKind, 1);
    EXPECT_EQ(nina->m_UserInfo.m_nSex, 2);
    // The user came before its department: no parent yet, so in no tree.
    EXPECT_FALSE(m_host.m_arrInserted.contains(QStringLiteral("n1>%1").arg(quintptr(p1))));
    // Each entry reads key>parent, with the parent's address as a number. The new group g2 is
    // inserted once under each of the two g1 nodes.
    EXPECT_EQ(m_host.m_arrInserted,
              (QStringList{QStringLiteral("g2>%1").arg(quintptr(p1)), QStringLiteral("g2>%1").arg(quintptr(p2))}));
    EXPECT_EQ(g_MainData.FindGroupItem("g2")->m_UserInfo.m_strHeader, "h");
    const USERINFO &kay = g_MainData.FindUserItem("k1")->m_UserInfo;
    EXPECT_EQ(kay.m_strName, "Kay");
    // A MOD reads MOBILE, so 011 wins over the 999 in MOBILEPHONE, whereas the ADD above took its
    // number from MOBILEPHONE.
    EXPECT_EQ(kay.m_strMobilePhone, "011");
    EXPECT_EQ(kay.m_strEmail, "e");
    // A MOD for an unknown key is passed over and does not create a user.
    EXPECT_EQ(g_MainData.FindUserItem("nobody"), nullptr);
    EXPECT_EQ(p1->m_UserInfo.m_strName, "Top");
    EXPECT_EQ(p2->m_UserInfo.m_strHeader, "h2");
    // The MOD carried PKEY="zz", yet the parent key stays empty: a change to a group does not move
    // it.
    EXPECT_EQ(p1->m_UserInfo.m_strParentKey, "");
    // Only one redraw is counted for the document, although several nodes changed.
    EXPECT_EQ(m_host.m_nTreeInvalidated, 1);
    ASSERT_EQ(m_host.m_arrDeleted.size(), 1);
    EXPECT_EQ(m_host.m_arrDeleted.first()->m_UserInfo.m_strKey, "k2");
    // The deletion is handed to the host as a node, and the registry still finds k2 afterwards.
    // The pointer in m_arrDeleted therefore remains usable in the check above.
    EXPECT_NE(g_MainData.FindUserItem("k2"), nullptr);
}

TEST_F(AlarmArrivalsTest, TimecardFlags)
{
    // COUNT is empty, and all three entries are still applied.
    EXPECT_EQ(Parse("ALARM", R"(<TIMECARD STATUS="k1:1:1:1:|k2:1:0:0:|k3:1:1|" COUNT=""/>)"), 143);
    auto flags = [](const char *key) {
        const USERINFO &info = g_MainData.FindUserItem(QString::fromLatin1(key))->m_UserInfo;
        // The two digits are separate flags: "20" means that m_nTimecard1 is 2 and m_nTimecard2 is
        // 0.
        return QStringLiteral("%1%2").arg(info.m_nTimecard1).arg(info.m_nTimecard2);
    };
    EXPECT_EQ(flags("k1"), "11");
    EXPECT_EQ(flags("k2"), "20");
    EXPECT_EQ(flags("k3"), "20"); // the third field is not closed by ":"
}

TEST_F(AlarmArrivalsTest, NoticesQueueByText)
{
    // A DOC with text goes to m_arrTextNotices and one without to m_arrNotices. The unknown
    // element in between is skipped without ending the walk, so the last DOC is still queued.
    EXPECT_EQ(Parse("ALARM", R"(<DOC KIND="3" NEW="Y" SENDER="s" URL="http://x/1">Hello</DOC>)"
                             R"(<DOC KIND="4" URL="u2"/><OTHER/><DOC KIND="5">Bye</DOC>)"),
              140);
    ASSERT_EQ(g_MainData.m_arrTextNotices.size(), 2);
    ASSERT_EQ(g_MainData.m_arrNotices.size(), 1);
    const AlarmmDoc &first = g_MainData.m_arrTextNotices.first();
    EXPECT_EQ(first.m_nKind, 3);
    EXPECT_EQ(first.m_strNew, "Y");
    EXPECT_EQ(first.m_strSender, "s");
    EXPECT_EQ(first.m_strText, "Hello");
    EXPECT_EQ(first.m_strUrl, "http://x/1");
    EXPECT_EQ(g_MainData.m_arrNotices.first().m_strUrl, "u2");
}

// The keep-alive answer ends the main window's wait for it.
TEST_F(AlarmArrivalsTest, LiveAnswerEndsTheWaitForIt)
{
    EXPECT_EQ(Parse("ALARM", R"(<LIVE STATUS="k1:1:|" COUNT="1"/>)"), 1);
    // Waiting also keeps this test's presence work from running on into the next one, since the
    // applier is a single shared instance.
    ASSERT_TRUE(kctest::WaitFor([] { return CPresenceApplier::Instance().GetPending() == 0; }));
    EXPECT_EQ(m_host.m_nLiveTimerKills, 1);
}

// The keep-alive answer's presence list is applied from the text its record
// holds, wherever the list lies in it.
TEST_F(AlarmArrivalsTest, LiveAnswerAppliesItsPresenceList)
{
    const auto status = [](const char *key) {
        return g_MainData.FindUserItem(QString::fromLatin1(key))->m_UserInfo.m_nStatus;
    };
    // The statuses may be read only once nothing is pending, as Parse can return before they are
    // set.
    const auto applied = [] { return CPresenceApplier::Instance().GetPending() == 0; };
    EXPECT_EQ(Parse("ALARM", R"(<LIVE STATUS="k1:1:|k2:3:4|" COUNT="2"/>)"), 1);
    ASSERT_TRUE(kctest::WaitFor(applied));
    EXPECT_EQ(status("k1"), 1);
    EXPECT_EQ(status("k2"), 3);
    EXPECT_EQ(status("k3"), 0);

    // The two sixes cut "k3:2:|" out of the text: it starts at position 6 and is 6 characters
    // long. The entries for k1 and k2 on either side must not be applied.
    AlarmArrivals().OnLiveAnswer(CLiveAnswer{QStringLiteral("1"), QStringLiteral("k1:1:|k3:2:|k2:1:|"), 6, 6});
    ASSERT_TRUE(kctest::WaitFor(applied));
    // Users that the list doesn't name fall back to 0: k1 from 1 and k2 from 3.
    EXPECT_EQ(status("k1"), 0);
    EXPECT_EQ(status("k2"), 0);
    EXPECT_EQ(status("k3"), 2);
}

// A memo opens its read window, hidden while the messenger is locked.
TEST_F(AlarmArrivalsTest, MemoOpensItsWindowHiddenWhileLocked)
{
    g_MainData.m_bLocked = 1;
    EXPECT_EQ(Parse("ALARM", R"(<NEWMEMORES USERKEY="k1" INDEX="7" MEMO="a" TYPE="text"/>)"), 141);
    // Unlocked before the second memo, so that the two show values below differ; this also leaves
    // the global flag clear for other tests.
    g_MainData.m_bLocked = 0;
    EXPECT_EQ(Parse("ALARM", R"(<MEMOREVDATA USERKEY="k2" MEMO="&lt;b&gt;x&lt;/b&gt;" TYPE="html"/>)"), 141);
    ASSERT_EQ(m_host.m_arrMemos.size(), 2);
    EXPECT_EQ(m_host.m_arrMemos.first().m_strIndex, "7");
    EXPECT_EQ(m_host.m_arrMemos.last().m_strMemo, "<b>x</b>");
    // One show value for each memo in order of arrival: 0 for the locked one, 1 for the other.
    EXPECT_EQ(m_host.m_arrMemoShow, (QList<int>{0, 1}));
}

// Counts the calls to DestroyWindow and does not delete itself, so the test can keep it on the
// stack and inspect it afterwards.
class FakeMemoWrite : public IMemoWriteWindow
{
public:
    explicit FakeMemoWrite(const char *key) : m_strKey(QString::fromLatin1(key)) {}
    QString GetClientKey() const override { return m_strKey; }
    void DestroyWindow() override { ++m_nDestroyed; }
    QString m_strKey;
    int m_nDestroyed = 0;
};

TEST_F(AlarmArrivalsTest, MemoSendResultDestroysAndUnlistsTheWriteWindow)
{
    FakeMemoWrite first("5"), second("6");
    g_MainData.m_arrMemoWriteWnds = {&first, &second};
    // The key matches but RESULT is 0, so the window stays open.
    EXPECT_EQ(Parse("ALARM", R"(<MEMOSENDDATARESULT CLIENTKEY="6" RESULT="0"/>)"), 1);
    EXPECT_EQ(second.m_nDestroyed, 0);
    EXPECT_EQ(Parse("ALARM", R"(<MEMOSENDDATARESULT CLIENTKEY="6" RESULT="1"/>)"), 1);
    EXPECT_EQ(second.m_nDestroyed, 1);
    EXPECT_EQ(first.m_nDestroyed, 0);
    // Only the window with the matching key leaves the list.
    EXPECT_EQ(g_MainData.m_arrMemoWriteWnds, QList<IMemoWriteWindow *>{&first});
    // The global list still holds the address of a local object, which would dangle once the test
    // returns.
    g_MainData.m_arrMemoWriteWnds.clear();
}

} // namespace
