// ALARM replies from server documents: presence lists (well-formed and not),
// time cards, notices, memos, organisation changes, call signalling.
#include "ArrivalFakes.h"
#include "ReplyFakes.h"

#include "../common/TestUtil.h"
#include "protocol/PresenceApplier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <iterator>
#include <utility>

namespace {

using kctest::ReplyFixture;

// Notes every record and starts the presence applier from a keep-alive
// answer's record, as the program's receiver does, and does nothing else.
class LiveStartingArrivals : public kctest::FakeAlarmArrivals
{
public:
    void OnLiveAnswer(const CLiveAnswer &answer) override
    {
        FakeAlarmArrivals::OnLiveAnswer(answer);
        CPresenceApplier::Instance().Start(answer.text, answer.Status(), answer.count);
    }
};

class AlarmReplies : public ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        for (const char *key : {"k1", "k2", "k3"}) {
            TreeCtrlItem *node = AddUser(QString::fromLatin1(key));
            m_tree.Insert(node, nullptr);
        }
        m_previous = std::exchange(Arrivals().pAlarm, &m_alarm);
    }
    void TearDown() override
    {
        Arrivals().pAlarm = m_previous;
        ReplyFixture::TearDown();
    }
    int Status(const char *key) const
    {
        return g_MainData.FindUserItem(QString::fromLatin1(key))->m_UserInfo.m_nStatus;
    }
    QString Devices(const char *key) const
    {
        const USERINFO &info = g_MainData.FindUserItem(QString::fromLatin1(key))->m_UserInfo;
        return info.m_strPcDevice + u'/' + info.m_strMobileDevice;
    }
    // Sends a LIVE answer and waits until its list has been applied or dropped.
    void Live(const QString &status, const QString &count)
    {
        QString live = QStringLiteral("<LIVE STATUS=\"%1\"").arg(status);
        if (!count.isNull())
            live += QStringLiteral(" COUNT=\"%1\"").arg(count);
        EXPECT_EQ(Parse("ALARM", live + "/>"), 1);
        ASSERT_TRUE(kctest::WaitFor([] { return CPresenceApplier::Instance().GetPending() == 0; }));
    }

    LiveStartingArrivals m_alarm;

private:
    IAlarmArrivals *m_previous = nullptr;
};

TEST(PresenceList, ParsesItemsAndRefusesMalformedLists)
{
    struct Case
    {
        const char *status;
        const char *count; // null: no COUNT
        bool bValid;
        const char *entries; // key=status/devices;...
    };
    const Case cases[] = {
        {"k1:1:|k2:3:4|", "2", true, "k1=1/;k2=3/4;"},
        {"k:5|", nullptr, true, "k=5/5;"},
        {"k1:1:|k2:3:4|", "1", true, "k1=1/;"},
        {"", "0", true, ""},
        {"", nullptr, true, ""},
        {"k1:1:", "1", false, ""}, // no closing "|"
        {"k1:1:|k2:1:", nullptr, false, ""},
        {"k1:1:|", "x", false, ""},  // COUNT not a number
        {"k1:1:|", "2", false, ""},  // fewer items than COUNT
        {"k1|", nullptr, false, ""}, // item without ":"
    };
    for (const Case &c : cases) {
        QList<CPresenceEntry> entries;
        const bool bValid = ParsePresenceList(QString::fromLatin1(c.status),
                                              c.count ? QString::fromLatin1(c.count) : QString(), entries);
        EXPECT_EQ(bValid, c.bValid) << c.status << " " << (c.count ? c.count : "-");
        if (!c.bValid)
            continue;
        QString text;
        for (const CPresenceEntry &e : entries)
            text += QStringLiteral("%1=%2/%3;").arg(e.m_strKey).arg(e.m_nStatus).arg(e.m_strDevices);
        EXPECT_EQ(text, QString::fromLatin1(c.entries)) << c.status;
    }
}

// A key at the same place as in the previous list shares its text; any other
// key, and every status and device code, is read from the new list.
TEST(PresenceList, SharesOnlyTheKeysOfThePreviousListAtTheSamePlace)
{
    QList<CPresenceEntry> previous;
    ASSERT_TRUE(ParsePresenceList(QStringLiteral("a:1:1|b:2:|c:3:4|"), QString(), previous));
    QList<CPresenceEntry> entries;
    ASSERT_TRUE(ParsePresenceList(QStringLiteral("a:0:1,4|c:5:|b:2:|d:1:1|"), QString(), entries, &previous));
    ASSERT_EQ(entries.size(), 4);
    const bool shared[] = {true, false, false, false};
    const char *keys[] = {"a", "c", "b", "d"};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].m_strKey, QLatin1String(keys[i]));
        EXPECT_EQ(i < previous.size() && entries[i].m_strKey.isSharedWith(previous[i].m_strKey), shared[i]) << i;
    }
    EXPECT_EQ(entries[0].m_nStatus, 0);
    EXPECT_EQ(entries[0].m_strDevices, QStringLiteral("1,4"));
    EXPECT_EQ(entries[1].m_strDevices, QString());
    EXPECT_EQ(entries[3].m_strDevices, QStringLiteral("1"));
}

TEST_F(AlarmReplies, LiveAppliesPresenceOnTheInterfaceThreadAndHandsItsRecordOn)
{
    Live("k1:1:|k2:3:4|", "2");
    EXPECT_EQ(Status("k1"), 1);
    EXPECT_EQ(Status("k2"), 3);
    EXPECT_EQ(Devices("k2"), "0/4");
    EXPECT_EQ(Status("k3"), 0);
    ASSERT_EQ(m_alarm.m_lives.size(), 1);
    EXPECT_EQ(m_alarm.m_lives[0].count, "2");
    EXPECT_EQ(m_alarm.m_lives[0].Status(), u"k1:1:|k2:3:4|");
    EXPECT_EQ(m_host.m_nLiveTimerKills, 0); // the receiver's to end
    ASSERT_FALSE(m_tree.m_arrRecounted.isEmpty());
    EXPECT_EQ(m_tree.m_arrRecounted.last(), nullptr);
}

// The record holds the list where it stands in the received text (no copy of
// it), or its unescaped copy alone; it stays whole after its document is
// gone; and the parser itself starts no presence: that is the receiver's.
TEST_F(AlarmReplies, LiveRecordHoldsItsListWhereItStandsAndStartsNothing)
{
    struct Case
    {
        const char *attributes;
        const char *status; // the list the record gives
        bool bInDocument;   // read where it stands in the received text
    };
    const Case cases[] = {
        {R"(STATUS="k1:1:|k2:3:4|" COUNT="2")", "k1:1:|k2:3:4|", true},
        {R"(STATUS="k&amp;4:1:|k1:2:|" COUNT="2")", "k&4:1:|k1:2:|", false},
        {R"(STATUS="" COUNT="0")", "", true},
        {R"(COUNT="3")", "", true},
    };
    kctest::ArrivalFakes arrivals;
    QList<QString> documents;
    for (const Case &c : cases) {
        documents.append(Doc("ALARM", QStringLiteral("<LIVE %1/>").arg(QLatin1String(c.attributes))));
        EXPECT_EQ(m_work.ParseReceived(documents.last()), 1) << c.attributes;
    }
    // The documents go, and the parser reads another meanwhile.
    documents.clear();
    EXPECT_EQ(Parse("ALARM", R"(<TIMECARD STATUS="k1:1:1:1:|" COUNT="1"/>)"), 143);
    ASSERT_EQ(arrivals.alarm.m_lives.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < arrivals.alarm.m_lives.size(); ++i) {
        const CLiveAnswer &answer = arrivals.alarm.m_lives[i];
        EXPECT_EQ(answer.Status(), QLatin1String(cases[i].status)) << cases[i].attributes;
        // In the document: the whole received text, the list inside it.
        EXPECT_EQ(answer.text.startsWith(u"<XML>"), cases[i].bInDocument) << cases[i].attributes;
    }
    EXPECT_EQ(arrivals.alarm.m_lives[0].count, "2");
    EXPECT_EQ(arrivals.alarm.m_lives[3].count, "3");
    EXPECT_EQ(CPresenceApplier::Instance().GetPending(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Status("k1"), 0);
}

// The received text itself, not a copy of it, is what the record holds.
TEST_F(AlarmReplies, LiveRecordSharesTheReceivedText)
{
    kctest::ArrivalFakes arrivals;
    const QString document = Doc("ALARM", R"(<LIVE STATUS="k1:1:|" COUNT="1"/>)");
    EXPECT_EQ(m_work.ParseReceived(document), 1);
    ASSERT_EQ(arrivals.alarm.m_lives.size(), 1);
    const CLiveAnswer &answer = arrivals.alarm.m_lives[0];
    EXPECT_TRUE(answer.text.isSharedWith(document));
    EXPECT_EQ(answer.Status().data(), document.constData() + document.indexOf(u"k1:1:|"));
}

TEST_F(AlarmReplies, MalformedLiveListLeavesPresenceUnchanged)
{
    Live("k1:1:|k2:3:4|", "2");
    for (const char *count : {"x", "3"})
        Live("k1:0:|k2:0:|", QString::fromLatin1(count));
    Live("k1:0:|k2:0:", QString());
    EXPECT_EQ(Status("k1"), 1);
    EXPECT_EQ(Status("k2"), 3);
    // A well-formed empty list still means nobody is online.
    Live("", "0");
    EXPECT_EQ(Status("k1"), 0);
    EXPECT_EQ(Status("k2"), 0);
}

// Each list is read on the worker from the document it came in (or from its
// unescaped copy when it holds an escape), into the room of a list read
// before: whatever the lengths, every answer ends as its own list says.
TEST_F(AlarmReplies, LiveListsInARowApplyWhateverTheirLengthsAndEscapes)
{
    m_tree.Insert(AddUser(QStringLiteral("k&4")), nullptr);
    struct Step
    {
        const char *status;
        const char *count;
        int expected[4]; // k1, k2, k3, k&4
    };
    const Step steps[] = {
        {"k1:1:|k2:3:4|k3:2:|", "3", {1, 3, 2, 0}},
        {"k3:1:|", "1", {0, 0, 1, 0}},
        {"k2:2:1|k1:3:|k&amp;4:1:|", "3", {3, 2, 0, 1}},
        {"k1:1:|k2:1:|k3:1:|k&amp;4:2:|", "4", {1, 1, 1, 2}},
        {"", "0", {0, 0, 0, 0}},
        {"k&amp;4:3:|k1:2:|", "2", {2, 0, 0, 3}},
    };
    for (const Step &step : steps) {
        Live(QString::fromLatin1(step.status), QString::fromLatin1(step.count));
        const char *keys[] = {"k1", "k2", "k3", "k&4"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Status(keys[i]), step.expected[i]) << step.status << " " << keys[i];
    }
}

TEST_F(AlarmReplies, NewerLiveListSupersedesAnOlderOne)
{
    EXPECT_EQ(Parse("ALARM", R"(<LIVE STATUS="k1:1:|" COUNT="1"/>)"), 1);
    EXPECT_EQ(Parse("ALARM", R"(<LIVE STATUS="k2:2:|" COUNT="1"/>)"), 1);
    ASSERT_TRUE(kctest::WaitFor([] { return CPresenceApplier::Instance().GetPending() == 0; }));
    EXPECT_EQ(Status("k1"), 0);
    EXPECT_EQ(Status("k2"), 2);
}

TEST_F(AlarmReplies, TimecardAndNoticeRecords)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(Parse("ALARM", R"(<TIMECARD STATUS="k1:1:1:1:|k2:1:0:0:|k3:1:1|zz:0:0:0:|" COUNT=""/>)"), 143);
    // The third field of k3 is not closed by ":"; a key of no user is kept.
    ASSERT_EQ(arrivals.alarm.m_timecards.size(), 1);
    EXPECT_EQ(arrivals.alarm.m_timecards[0].timecards,
              (QList<CTimecard>{{"k1", 1, 1}, {"k2", 2, 0}, {"k3", 2, 0}, {"zz", 0, 0}}));
    EXPECT_EQ(Parse("ALARM", R"(<TIMECARD STATUS="k1:1:1:1:|k2:1:0:0:|" COUNT="1"/>)"), 143);
    ASSERT_EQ(arrivals.alarm.m_timecards.size(), 2);
    EXPECT_EQ(arrivals.alarm.m_timecards[1].timecards.size(), 1);
    EXPECT_EQ(g_MainData.FindUserItem("k1")->m_UserInfo.m_nTimecard1, 0); // the parser changes no user

    EXPECT_EQ(Parse("ALARM", R"(<DOC KIND="3" NEW="Y" SENDER="s" URL="http://x/1">Hello</DOC>)"
                             R"(<DOC KIND="4" URL="u2"/><OTHER/><DOC KIND="5">Bye</DOC>)"),
              140);
    ASSERT_EQ(arrivals.alarm.m_notices.size(), 1);
    const QList<AlarmmDoc> &notices = arrivals.alarm.m_notices[0].notices;
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0].m_nKind, 3);
    EXPECT_EQ(notices[0].m_strNew, "Y");
    EXPECT_EQ(notices[0].m_strSender, "s");
    EXPECT_EQ(notices[0].m_strText, "Hello");
    EXPECT_EQ(notices[0].m_strUrl, "http://x/1");
    EXPECT_EQ(notices[1].m_strUrl, "u2");
    EXPECT_TRUE(notices[1].m_strText.isEmpty());
    EXPECT_EQ(notices[2].m_strText, "Bye");
    EXPECT_TRUE(g_MainData.m_arrNotices.isEmpty() && g_MainData.m_arrTextNotices.isEmpty());
}

TEST_F(AlarmReplies, MemoPlainTextIsEscapedOnceAndHtmlKept)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(
        Parse(
            "ALARM",
            R"(<NEWMEMORES USERKEY="k1" SENDTIME="t" INDEX="7" MEMO="a &lt;b&gt; &amp; &quot;c&apos;" )"
            R"(CHECK="1" TODO="2" TYPE="text"><FILE FILEKEY="f1" SIZE="3">a.txt</FILE><CC USERKEY="k2"/></NEWMEMORES>)"),
        141);
    EXPECT_EQ(Parse("ALARM", R"(<MEMOREVDATA USERKEY="k2" MEMO="&lt;b&gt;x&lt;/b&gt;" TYPE="html"/>)"), 141);
    ASSERT_EQ(arrivals.alarm.m_memos.size(), 2);
    const MEMOINFO &memo = arrivals.alarm.m_memos.first();
    EXPECT_EQ(memo.m_strMemo, "a&nbsp;&lt;b&gt;&nbsp;&amp;&nbsp;&quot;c&apos;");
    EXPECT_EQ(memo.m_bNew, 1);
    EXPECT_EQ(memo.m_strIndex, "7");
    EXPECT_EQ(memo.m_nCheck, 1);
    EXPECT_EQ(memo.m_nTodo, 2);
    EXPECT_EQ(memo.m_arrFileKeys, QStringList{"f1"});
    EXPECT_EQ(memo.m_arrFileNames, QStringList{"a.txt"});
    EXPECT_EQ(memo.m_arrFileSizes, QStringList{"3"});
    EXPECT_EQ(memo.m_arrCcKeys, QStringList{"k2"});
    EXPECT_TRUE(m_host.m_arrMemos.isEmpty()); // the parser opens no window
    EXPECT_EQ(arrivals.alarm.m_memos.last().m_strMemo, "<b>x</b>");
    EXPECT_EQ(arrivals.alarm.m_memos.last().m_bNew, 0);
}

TEST_F(AlarmReplies, CallSignallingAndCodes)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(Parse("ALARM", R"(<SIP FROM_USERKEY="a" TO_USERKEY="b" SIPKEY="s" VIDEO="1"/>)"), 145);
    EXPECT_EQ(arrivals.alarm.m_calls, (QList<CSipCall>{{"s", "a", "b", "1"}}));
    struct Case
    {
        const char *element;
        int code;
        int result;
    };
    const Case cases[] = {
        {R"(<SIPRES FROM_USERKEY="a" TO_USERKEY="b" SIPKEY="s" VIDEO="1" RESULT="1"/>)", 146, 0},
        {R"(<SIPRESULT FROM_USERKEY="a" TO_USERKEY="b" SIPKEY="s" RESULT="2"/>)", 147, 2},
        {R"(<SIPHANGUP FROM_USERKEY="a" TO_USERKEY="b" SIPKEY="s" RESULT="3"/>)", 148, 3},
        {R"(<SIPCLOSE FROM_USERKEY="a" TO_USERKEY="b" SIPKEY="s" RESULT="4"/>)", 149, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Parse("ALARM", QString::fromLatin1(c.element)), c.code);
        ASSERT_FALSE(arrivals.alarm.m_answers.isEmpty());
        EXPECT_EQ(arrivals.alarm.m_answers.last(), (CSipAnswer{c.code, "s", "a", "b", c.result}));
    }
    EXPECT_EQ(arrivals.alarm.m_answers.size(), 4);
    EXPECT_EQ(Parse("ALARM", "<RUNRESOURCE/>"), 224);
    EXPECT_EQ(Parse("ALARM", "<UNKNOWN/>"), 1);
    EXPECT_EQ(Parse("ALARM", ""), 1);
    EXPECT_EQ(arrivals.alarm.m_calls.size() + arrivals.alarm.m_answers.size(), 5);
}

TEST_F(AlarmReplies, MemoSendResultRecords)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(Parse("ALARM", R"(<MEMOSENDDATARESULT CLIENTKEY="6" RESULT="0"/>)"), 1);
    EXPECT_EQ(Parse("ALARM", R"(<MEMOSENDDATARESULT CLIENTKEY="6" RESULT="1"/>)"), 1);
    EXPECT_EQ(arrivals.alarm.m_memoResults, (QList<CMemoSendResult>{{"6", false}, {"6", true}}));
}

// The organisation's changes become records in document order, a changed
// user's mobile number read from MOBILE.
TEST_F(AlarmReplies, OrganisationChangeRecordsInDocumentOrder)
{
    kctest::ArrivalFakes arrivals;
    EXPECT_EQ(
        Parse(
            "ALARM",
            R"(<COMPANYUSER MODE="ADD" KEY="n1" PKEY="g2" NAME="Nina" MOBILEPHONE="010" LOGINTYPE="4" STATUS="1" SEX="2"/>)"
            R"(<COMPANYGROUP MODE="ADD" KEY="g2" PKEY="g1" NAME="Sales" HEADER="h"/>)"
            R"(<COMPANYUSER MODE="MOD" KEY="k1" NAME="Kay" MOBILE="011" MOBILEPHONE="999" EMAIL="e"/>)"
            R"(<COMPANYGROUP MODE="MOD" KEY="g1" NAME="Top" HEADER="h2" PKEY="zz"/>)"
            R"(<COMPANYUSER MODE="DEL" KEY="k2"/>)"),
        1);
    EXPECT_EQ(arrivals.alarm.m_groups,
              (QList<CCompanyGroup>{{"ADD", "g2", "g1", "Sales", "h"}, {"MOD", "g1", "zz", "Top", "h2"}}));
    ASSERT_EQ(arrivals.alarm.m_users.size(), 3);
    const CCompanyUser &nina = arrivals.alarm.m_users[0];
    EXPECT_EQ(nina.mode, "ADD");
    EXPECT_EQ(nina.user.m_strKey, "n1");
    EXPECT_EQ(nina.user.m_strParentKey, "g2");
    EXPECT_EQ(nina.user.m_strMobilePhone, "010");
    EXPECT_EQ(nina.loginType, "4");
    EXPECT_EQ(nina.user.m_nStatus, 1);
    EXPECT_EQ(nina.user.m_nSex, 2);
    EXPECT_EQ(nina.user.m_nKind, 1);
    EXPECT_EQ(arrivals.alarm.m_users[1].mode, "MOD");
    EXPECT_EQ(arrivals.alarm.m_users[1].user.m_strMobilePhone, "011");
    EXPECT_EQ(arrivals.alarm.m_users[1].user.m_strEmail, "e");
    EXPECT_EQ(arrivals.alarm.m_users[2].mode, "DEL");
    EXPECT_EQ(arrivals.alarm.m_users[2].user.m_strKey, "k2");
    EXPECT_EQ(g_MainData.FindUserItem("n1"), nullptr); // the parser changes no registry
    EXPECT_TRUE(m_host.m_arrInserted.isEmpty());
}

} // namespace
