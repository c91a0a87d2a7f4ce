// What the program does with the USER section's records beyond the owner
// window's dispatch: the sign-in answer's own user, login values, menu,
// domains and support, presence, nicknames, the favourites folders' answers,
// the push switch and room alerts, applied to the application data, the
// (fake) trees, talk list and chat windows, and the panel's favourites.
#include "protocol/ProtocolTestUtil.h"
#include "protocol/UserReplies.h"

#include "core/ServerInfo.h"
#include "platform/Process.h"

#include "protocol/Arrivals.h"
#include "protocol/UserReplyHost.h"
#include "protocol/XmlWork.h"
#include "shell/RecordingOwner.h"
#include "shell/ShellArrivals.h"
#include "shell/UserArrivals.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <iterator>
#include <tuple>

#include <initializer_list>
#include <utility>

namespace {

using kctest::FakeStarter;
using kctest::FakeUserReplyHost;
using kctest::ProtocolFixture;
using kctest::UserDoc;

// Feeds USER records through the real parser and handler, and checks what they leave in the global
// application data and in the fakes. SetUp puts a fake reply host, a fake process starter and the
// real UserArrivals() into the program's global slots. Parse adds the recording owner for the
// length of one call. A test prepares g_MainData, g_ServerInfo and the fake tree, parses one or
// more replies, then compares both the returned code and the state.
class UserArrivalsTest : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the hooks below are in place
        // only while its state stands.
        ProtocolFixture::SetUp();
        SetUserReplyHost(&m_host);
        platform::SetProcessStarter(&m_starter);
        // The handler slot is global: the old value is kept so that TearDown can put it back and
        // later tests find what they expect.
        m_previous = std::exchange(Arrivals().pUser, &UserArrivals());
    }
    void TearDown() override
    {
        // The hooks are taken out in the reverse order of SetUp. The fakes are members of this
        // fixture, so no global pointer to them may be left once it is destroyed.
        Arrivals().pUser = m_previous;
        platform::SetProcessStarter(nullptr);
        SetUserReplyHost(nullptr);
        ProtocolFixture::TearDown();
    }

    // Parsed as the owner window's dispatch parses, the recording owner in its place.
    int Parse(const QString &inner)
    {
        // The scope has to be a named local: it lives until the return expression below is done,
        // so the recording owner is in place for the whole parse. An unnamed temporary would end
        // before the parse began.
        const CArrivalsOwnerScope owner(&m_owner, &m_owner, &m_owner);
        // The result is the code of the record that was read, for example 101 for LOGIN and 131
        // for RELOGIN. The answers to favourites and push requests give 0.
        return m_xml.ParseReceived(UserDoc(inner));
    }

    // A user node shown in the organisation tree, so presence reaches it.
    TreeCtrlItem *ShownUser(const QString &key, TreeCtrlItem *parent = nullptr)
    {
        // Without a parent the user is registered with an empty parent key. Calling this twice
        // with one key makes two nodes, which the nickname test needs.
        TreeCtrlItem *node = AddUser(key, parent ? parent->m_UserInfo.m_strKey : QString());
        m_tree.Insert(node, parent);
        return node;
    }

    // One reader serves every Parse call of a test, so a test with several replies also shows that
    // nothing from one reply is carried into the next.
    CXmlWork m_xml;
    FakeUserReplyHost m_host;
    FakeStarter m_starter;
    kctest::CRecordingOwner m_owner;

private:
    IUserArrivals *m_previous = nullptr;
};

// --- LOGIN

TEST_F(UserArrivalsTest, LoginFillsTheOwnUserAndTheLoginValues)
{
    // Starts switched on because a login can switch calls off: the check further down shows that a
    // reply with both a number and a password leaves them on.
    g_ServerInfo.m_bSip = 1;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(Parse(QString::fromUtf16(kctest::kLoginReply).arg(now)), 101);

    const USERINFO &me = g_MainData.m_MyInfo;
    EXPECT_EQ(me.m_nStatus, 1);
    EXPECT_EQ(me.m_strKey, QStringLiteral("u0"));
    EXPECT_EQ(me.m_strName, QStringLiteral("Alice"));
    EXPECT_EQ(me.m_strNickname, QStringLiteral("Al"));
    EXPECT_EQ(me.m_strLocalPhone, QStringLiteral("201"));
    EXPECT_EQ(me.m_strId, QStringLiteral("alice"));
    EXPECT_EQ(me.m_strDomain, QStringLiteral("dom"));
    EXPECT_EQ(me.m_strMobilePhone, QStringLiteral("010"));
    EXPECT_EQ(me.m_nSex, 2);
    EXPECT_EQ(me.m_strSip, QStringLiteral("7001"));
    EXPECT_EQ(me.m_strSipPassword, QStringLiteral("sip-secret"));
    EXPECT_EQ(g_ServerInfo.m_bSip, 1);

    // Each counter must hold its place in this array counted from 1, so m_nDecide is 1, m_nMail is
    // 3 and m_nAutoLogin is 10. As all values differ, two attributes read into each other's fields
    // would show. The order here must follow the values in the reply text.
    const int counters[] = {g_MainData.m_nDecide,   g_MainData.m_nCirculation, g_MainData.m_nMail,
                            g_MainData.m_nMemo,     g_MainData.m_nReport,      g_MainData.m_nTodo,
                            g_MainData.m_nBoard,    g_MainData.m_nNotFile,     g_MainData.m_nSetPassword,
                            g_MainData.m_nAutoLogin};
    for (int i = 0; i < int(std::size(counters)); ++i)
        EXPECT_EQ(counters[i], i + 1) << i;
    EXPECT_EQ(g_MainData.m_strWebLoginKey, QStringLiteral("webkey"));
    EXPECT_EQ(g_MainData.m_strUserListStamp, QStringLiteral("20240101"));

    // The recording owner keeps the answer that the owner window would get, so the data passed on
    // is checked apart from the data stored.
    const CLoginAnswer &answer = m_owner.m_loginAnswer;
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.userKey, QStringLiteral("u0"));
    EXPECT_EQ(answer.mode, QStringLiteral("SILENT"));
    EXPECT_TRUE(m_starter.m_arrStarts.isEmpty());
    EXPECT_TRUE(g_MainData.m_arrDomains.isEmpty()); // no DOMAIN in this reply
}

// RESULT "0" lowers the own status and leaves everything else that LOGIN carries unread, while the
// MENU and DOMAIN after it are applied as usual.
TEST_F(UserArrivalsTest, FailedLoginKeepsTheOwnUserButReadsMenuDomainAndSupport)
{
    // A full record is kept aside so that the comparison after the parse covers every compared
    // field of the own user, not just the ones named here.
    USERINFO before;
    before.m_strKey = QStringLiteral("u0");
    before.m_strName = QStringLiteral("Old");
    before.m_nStatus = 1;
    g_MainData.m_MyInfo = before;
    // These values differ from those in the reply, so a field that was read in spite of the
    // failure would show.
    g_MainData.m_nServerTimeOffset = 42;
    g_MainData.m_nMail = 9;
    g_MainData.m_strWebLoginKey = QStringLiteral("oldkey");
    g_ServerInfo.m_bMail = 1;

    ASSERT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"0\" USERKEY=\"other\" USERNAME=\"X\" MAIL=\"1\" "
                                   "TIMESTAMP=\"1\" MODE=\"SILENT\" AUTOLOGINKEY=\"new\"/><MENU MAIL=\"0\"/>"
                                   "<DOMAIN COUNT=\"1\"><ITEM URL=\"d\" DOMAINKEY=\"k\">D</ITEM></DOMAIN>")),
              101);
    // The status is the one field expected to move, so it is changed in the copy before the two
    // records are compared.
    before.m_nStatus = 0;
    EXPECT_EQ(g_MainData.m_MyInfo, before);
    EXPECT_EQ(g_MainData.m_nServerTimeOffset, 42);
    EXPECT_EQ(g_MainData.m_nMail, 9);
    EXPECT_EQ(g_MainData.m_strWebLoginKey, QStringLiteral("oldkey"));
    // Switched off by MENU's MAIL="0". The MAIL="1" in LOGIN is the mail counter, which stays at
    // 9.
    EXPECT_EQ(g_ServerInfo.m_bMail, 0);
    // The two fixed rows and the one ITEM of the reply.
    EXPECT_EQ(g_MainData.m_arrDomains.size(), 3);
    const CLoginAnswer &answer = m_owner.m_loginAnswer;
    EXPECT_EQ(answer.result, 0);
    // The reply does carry MODE and USERKEY, but a failed login hands neither of them to the
    // owner.
    EXPECT_TRUE(answer.mode.isEmpty());
    EXPECT_TRUE(answer.userKey.isEmpty());
}

// A missing RESULT counts as "0": the status falls from 1 to 0, and the key stays the "u0" that
// the fixture starts with.
TEST_F(UserArrivalsTest, LoginWithoutResultIsLoggedOutAndChangesNoUserField)
{
    g_MainData.m_MyInfo.m_nStatus = 1;
    EXPECT_EQ(Parse(QStringLiteral("<LOGIN USERKEY=\"x\"/>")), 101);
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 0);
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, QStringLiteral("u0"));
}

// The number in RESULT is stored as the status as it stands, even when the rest of the record is
// not read.
TEST_F(UserArrivalsTest, LoginResultAsNumberIsTheOwnPresence)
{
    EXPECT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"3\" USERKEY=\"x\"/>")), 101);
    EXPECT_EQ(g_MainData.m_MyInfo.m_nStatus, 3);
    EXPECT_EQ(g_MainData.m_MyInfo.m_strKey, QStringLiteral("u0")); // only "1" reads the record
}

// The offset from the login's TIMESTAMP shows in the next heartbeat's SENTTIME.
TEST_F(UserArrivalsTest, LoginTimeStampSetsTheOffsetOfLaterRequests)
{
    // One pass with the server an hour ahead and one with equal clocks.
    for (const int ahead : {3600, 0}) {
        // Neither pass expects 55, so the pass with 0 proves that the offset is written anew, and
        // is neither left alone nor added to.
        g_MainData.m_nServerTimeOffset = 55;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Parsed without the recording owner, since only the stored offset is looked at here.
        CXmlWork reply;
        ASSERT_EQ(reply.ParseReceived(UserDoc(QString::fromUtf16(kctest::kLoginReply).arg(now + ahead))), 101);
        const int offset = g_MainData.m_nServerTimeOffset;
        // The clock may tick between reading now and the parse. A reply stamped now + 3600 and
        // parsed one second later gives 3599, so one less is accepted.
        EXPECT_TRUE(offset == ahead || offset == ahead - 1) << offset;

        CXmlWork request;
        // The request reads the clock itself, so the time is taken before and after it is built.
        // With an offset of 3600 and clock readings of 1000 and 1001, SENTTIME must lie between
        // 4600 and 4601.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        COM_TXT::CMarkup live(request.BuildAlarmLive());
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // Steps from the root into ALARM and stops on LIVE, whose attribute is read next. The
        // calls are joined with && because each one depends on where the one before it left the
        // reader.
        ASSERT_TRUE(live.FindElement() && live.IntoElement() && live.FindElement("ALARM") && live.IntoElement()
                    && live.FindElement("LIVE"));
        const qint64 sent = live.GetAttribute("SENTTIME").toLongLong();
        EXPECT_GE(sent, before + offset);
        EXPECT_LE(sent, after + offset);
    }
}

// Calls need both the number and the password: one reply has an empty number, one an empty
// password and one has neither attribute.
TEST_F(UserArrivalsTest, EmptySipNumberOrPasswordSwitchesCallsOff)
{
    const char16_t *const replies[] = {
        uR"(<LOGIN RESULT="1" MYSIP="" MYSIPPASS="p"/>)",
        uR"(<LOGIN RESULT="1" MYSIP="7001" MYSIPPASS=""/>)",
        uR"(<LOGIN RESULT="1"/>)",
    };
    for (const char16_t *reply : replies) {
        // Set again for each reply, since the one before has just switched it off.
        g_ServerInfo.m_bSip = 1;
        EXPECT_EQ(Parse(QString::fromUtf16(reply)), 101);
        EXPECT_EQ(g_ServerInfo.m_bSip, 0) << QString::fromUtf16(reply).toStdString();
    }
}

// The setting stays on only if it was on and the server sends "1". A "1" does not switch on what
// the user has off, and an empty or other value such as "2" switches it off.
TEST_F(UserArrivalsTest, PushAlwaysOnlySwitchedOffByTheLogin)
{
    const std::tuple<const char *, int, int> cases[] = {
        {"1", 1, 1}, {"1", 0, 0}, {"0", 1, 0}, {"", 1, 0}, {"2", 1, 0},
    };
    for (const auto &[value, before, expected] : cases) {
        g_MainData.m_Setting.m_bPushAlways = BYTE(before);
        Parse(QStringLiteral("<LOGIN RESULT=\"1\" PUSHALWAYS=\"%1\"/>").arg(QLatin1String(value)));
        EXPECT_EQ(g_MainData.m_Setting.m_bPushAlways, expected) << value << " " << before;
    }
}

// The server decides only when the tool runs: its path and arguments come from
// the program folder, the settings and the own ID, as an argument list.
TEST_F(UserArrivalsTest, RunResourceStartsTheToolWithAnArgumentList)
{
    // Holds a space, quotes and text that looks like a second option. All of it must reach the
    // tool inside the one /domain argument.
    g_MainData.m_Setting.m_strDomain = QStringLiteral("dom \"x\" /user:evil");
    EXPECT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"1\" ID=\"alice\" RUNRESOURCE=\"1\"/>")), 101);
    ASSERT_EQ(m_starter.m_arrStarts.size(), 1);
    // The fake starter records the program and its arguments joined by bars, so the bars show
    // where each argument ends. Only the end is compared because the program folder in front
    // depends on where the test runs.
    EXPECT_TRUE(
        m_starter.m_arrStarts[0].endsWith(QStringLiteral("qevcol.exe|/domain:dom \"x\" /user:evil|/user:alice")))
        << m_starter.m_arrStarts[0].toStdString();
    // Neither a failed login nor a RUNRESOURCE other than "1" starts the tool, so the count stays
    // at the one start from above.
    Parse(QStringLiteral("<LOGIN RESULT=\"0\" RUNRESOURCE=\"1\"/>"));
    Parse(QStringLiteral("<LOGIN RESULT=\"1\" RUNRESOURCE=\"yes\"/>"));
    EXPECT_EQ(m_starter.m_arrStarts.size(), 1);
}

// One MENU attribute with the switches it turns off. Pointers to members let one loop set and
// check any switch by table.
struct CMenuCase
{
    const char *attribute;
    // An initializer_list only refers to its values, which live as long as the local table set up
    // with them, so a row must not be copied out to outlast that table.
    std::initializer_list<int ServerInfo::*> switches;
};

TEST_F(UserArrivalsTest, MenuZeroSwitchesItsFeaturesOff)
{
    // TIMECARD controls two switches, and DISK and WEBDISK share one, so attributes and switches
    // do not pair off one to one.
    const CMenuCase cases[] = {
        {"MAIL", {&ServerInfo::m_bMail}},         {"SMS", {&ServerInfo::m_bSms}},
        {"FAX", {&ServerInfo::m_bFax}},           {"TIMECARD", {&ServerInfo::m_bInCheck, &ServerInfo::m_bOutCheck}},
        {"APPROVAL", {&ServerInfo::m_bDocument}}, {"DIARY", {&ServerInfo::m_bReport}},
        {"TODO", {&ServerInfo::m_bTodo}},         {"CIRCULATION", {&ServerInfo::m_bCircular}},
        {"DISK", {&ServerInfo::m_bWebDisk}},      {"WEBDISK", {&ServerInfo::m_bWebDisk}},
        {"BOARD", {&ServerInfo::m_bBoard}},       {"POSTIT", {&ServerInfo::m_bMemo}},
    };
    const auto allSwitches = {&ServerInfo::m_bMail,    &ServerInfo::m_bSms,      &ServerInfo::m_bFax,
                              &ServerInfo::m_bInCheck, &ServerInfo::m_bOutCheck, &ServerInfo::m_bDocument,
                              &ServerInfo::m_bReport,  &ServerInfo::m_bTodo,     &ServerInfo::m_bCircular,
                              &ServerInfo::m_bWebDisk, &ServerInfo::m_bBoard,    &ServerInfo::m_bMemo};
    // In the MAIL, SMS and FAX rows the attribute stands twice in MENU, with the row's "0" in
    // front. These rows pass only while the reader takes notice of the first of two equal names.
    for (const CMenuCase &row : cases) {
        for (int ServerInfo::*field : allSwitches)
            g_ServerInfo.*field = 1;
        // Other values, and the other attributes at "1", change nothing.
        Parse(QStringLiteral("<LOGIN RESULT=\"0\"/><MENU %1=\"0\" MAIL=\"1\" SMS=\"2\" FAX=\"\"/>")
                  .arg(QLatin1String(row.attribute)));
        // All switches are checked for each row, not just the row's own, so an attribute that also
        // turned off another feature would fail here.
        for (int ServerInfo::*field : allSwitches) {
            const bool off = std::find(row.switches.begin(), row.switches.end(), field) != row.switches.end();
            EXPECT_EQ(g_ServerInfo.*field, off ? 0 : 1) << row.attribute;
        }
    }
}

// --- DOMAIN and SUPPORT

struct CDomainCase
{
    // Printed when a row fails, to tell which reply it was.
    const char *name;
    const char16_t *domain;
    QStringList extraRows; // "key|text|domain key" after the two fixed rows
};

// COUNT is an upper limit and the items present are the other one: the walk takes consecutive ITEM
// elements from the start and stops at the count, at another element or at the end. With COUNT="3"
// and an X after the first ITEM, one row is added.
TEST_F(UserArrivalsTest, DomainListByCount)
{
    const CDomainCase cases[] = {
        {"CountZero", uR"(<DOMAIN COUNT="0"><ITEM URL="a" DOMAINKEY="1">A</ITEM></DOMAIN>)", {}},
        {"TwoItems",
         uR"(<DOMAIN COUNT="2"><ITEM URL="a" DOMAINKEY="1">A &amp; B</ITEM><ITEM URL="b" DOMAINKEY="2">B</ITEM></DOMAIN>)",
         {QStringLiteral("a|A & B|1"), QStringLiteral("b|B|2")}},
        {"CountBelowItems",
         uR"(<DOMAIN COUNT="1"><ITEM URL="a" DOMAINKEY="1">A</ITEM><ITEM URL="b" DOMAINKEY="2">B</ITEM></DOMAIN>)",
         {QStringLiteral("a|A|1")}},
        {"StrayElementEndsTheWalk",
         uR"(<DOMAIN COUNT="3"><ITEM URL="a" DOMAINKEY="1">A</ITEM><X/><ITEM URL="b" DOMAINKEY="2">B</ITEM></DOMAIN>)",
         {QStringLiteral("a|A|1")}},
        {"CountAboveItemsDoesNotRepeat",
         uR"(<DOMAIN COUNT="5"><ITEM URL="a" DOMAINKEY="1">A</ITEM></DOMAIN>)",
         {QStringLiteral("a|A|1")}},
        {"HugeCountIsHarmless",
         uR"(<DOMAIN COUNT="2147483647"><ITEM URL="a">A</ITEM></DOMAIN>)",
         {QStringLiteral("a|A|")}},
        {"EmptyDomain", uR"(<DOMAIN COUNT="2"/>)", {}},
    };
    for (const CDomainCase &row : cases) {
        // Emptied so that rows of the case before cannot pass for rows of this one.
        g_MainData.m_arrDomains.clear();
        // A failed login is enough here, as the domains are read whatever the result.
        EXPECT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"0\"/>") + QString::fromUtf16(row.domain)), 101);
        // The fixed rows are expected in every case, even with COUNT="0" or an empty DOMAIN.
        QList<COM_STRUCT::DOMAININFO> expected = COM_STRUCT::DOMAININFO::FixedRows();
        for (const QString &extra : row.extraRows) {
            // The split keeps empty parts, so "a|A|" still gives three parts and parts[2] is the
            // empty domain key of an ITEM without DOMAINKEY.
            const QStringList parts = extra.split(QLatin1Char('|'));
            expected.append(COM_STRUCT::DOMAININFO{parts[0], parts[1], parts[2]});
        }
        EXPECT_EQ(g_MainData.m_arrDomains, expected) << row.name;
    }
    // The fixed rows as they stand.
    EXPECT_EQ(g_MainData.m_arrDomains[0].m_strText, QString::fromUtf8("전체,total"));
    // The last case adds no rows, so the list now holds just the fixed ones at 0 and 1.
    EXPECT_EQ(g_MainData.m_arrDomains[1].m_strKey, QStringLiteral("FAVORITE"));
    EXPECT_EQ(g_MainData.m_arrDomains[1].m_strText, QString::fromUtf8("즐겨,total"));
}

struct CSupportCase
{
    const char *name;
    const char16_t *siblings; // what follows LOGIN inside USER
    // Whether the SUPPORT text is reached, and so whether its switches are applied.
    bool found;
};

// SUPPORT is looked for forward from where the MENU and DOMAIN walk stands: a
// server that wants it read sends no DOMAIN and puts SUPPORT after MENU.
TEST_F(UserArrivalsTest, SupportIsReadOnlyWhereTheWalkFindsIt)
{
    // The same SUPPORT text is put in different places. Before MENU it is missed, because the
    // search for MENU has already gone past it. Inside DOMAIN it is found when COUNT is "0", but
    // not after an item that was counted.
    const CSupportCase cases[] = {
        {"AfterMenuWithoutDomain", uR"(<MENU MAIL="1"/><SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT>)", true},
        {"WithoutMenu", uR"(<SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT>)", true},
        {"BeforeMenu", uR"(<SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT><MENU MAIL="1"/>)", false},
        {"AfterDomain",
         uR"(<DOMAIN COUNT="1"><ITEM URL="a">A</ITEM></DOMAIN><SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT>)", false},
        {"InsideDomainAfterItems",
         uR"(<DOMAIN COUNT="1"><ITEM URL="a">A</ITEM><SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT></DOMAIN>)", false},
        {"InsideDomainPastTheCount",
         uR"(<DOMAIN COUNT="0"><ITEM URL="a">A</ITEM><SUPPORT>ALERTROOM PUREUSERLIST</SUPPORT></DOMAIN>)", true},
    };
    for (const CSupportCase &row : cases) {
        // The first four switches start opposite to what a SUPPORT that is found leaves behind, so
        // both outcomes can be told apart: two fall from 1 to 0 as the text does not name them,
        // and two rise from 0 to 1.
        g_ServerInfo.m_bSupportActivedRoom = 1;
        g_ServerInfo.m_bSupportRoomName = 1;
        g_ServerInfo.m_bSupportAlertRoom = 0;
        g_ServerInfo.m_bSupportPureUserList = 0;
        g_ServerInfo.m_bSupportWhisperResult = 1;
        EXPECT_EQ(Parse(QStringLiteral("<LOGIN RESULT=\"0\"/>") + QString::fromUtf16(row.siblings)), 101);
        // Found: the first three start over from 0; the last two are never switched off.
        EXPECT_EQ(g_ServerInfo.m_bSupportActivedRoom, row.found ? 0 : 1) << row.name;
        EXPECT_EQ(g_ServerInfo.m_bSupportRoomName, row.found ? 0 : 1) << row.name;
        EXPECT_EQ(g_ServerInfo.m_bSupportAlertRoom, row.found ? 1 : 0) << row.name;
        EXPECT_EQ(g_ServerInfo.m_bSupportPureUserList, row.found ? 1 : 0) << row.name;
        EXPECT_EQ(g_ServerInfo.m_bSupportWhisperResult, 1) << row.name;
    }
}

TEST_F(UserArrivalsTest, SupportSwitchesEveryNamedFunctionOn)
{
    // All start at 0, so every 1 counted below comes from the reply.
    g_ServerInfo.m_bSupportActivedRoom = g_ServerInfo.m_bSupportRoomName = g_ServerInfo.m_bSupportAlertRoom = 0;
    g_ServerInfo.m_bSupportPureUserList = g_ServerInfo.m_bSupportWhisperResult = 0;
    Parse(QStringLiteral("<LOGIN RESULT=\"1\"/><MENU/><SUPPORT>ACTIVEDROOM ROOMNAME ALERTROOM PUREUSERLIST "
                         "WHISPERRESULT</SUPPORT>"));
    // With switches of 0 or 1, a sum of 5 needs all five to be on.
    EXPECT_EQ(g_ServerInfo.m_bSupportActivedRoom + g_ServerInfo.m_bSupportRoomName + g_ServerInfo.m_bSupportAlertRoom
                  + g_ServerInfo.m_bSupportPureUserList + g_ServerInfo.m_bSupportWhisperResult,
              5);
}

// --- RELOGIN

struct CPresence
{
    const char *key;
    int status;
    // Both device fields are texts, with "0" where no device is set.
    const char *pc;
    const char *mobile;
};

struct CReLoginCase
{
    const char *name;
    // Entries of the form key:status:devices, each closed by a bar, with a comma between two
    // devices.
    const char *status;
    // Goes into COUNT as it stands; an empty text sets no limit.
    const char *count;
    std::initializer_list<CPresence> expected; // every shown user afterwards
};

TEST_F(UserArrivalsTest, ReLoginAppliesThePresenceList)
{
    // In "k1:1:4|" the status is 1 and device 4 goes to the mobile field, leaving the PC field
    // "0". In "k2:3|" no device is given, and the PC field then reads "3", like the status. An
    // entry without its closing bar is not applied. A missing colon ends the walk, while an
    // unknown key is only passed over.
    const CReLoginCase cases[] = {
        {"TwoEntries", "k1:1:4|k2:3|", "2", {{"k1", 1, "0", "4"}, {"k2", 3, "3", "0"}}},
        {"NoCountMeansAll", "k1:1:4|k2:3|", "", {{"k1", 1, "0", "4"}, {"k2", 3, "3", "0"}}},
        {"WithoutTheFinalBar", "k1:1:4|k2:3", "2", {{"k1", 1, "0", "4"}, {"k2", 8, "0", "0"}}},
        {"CountOne", "k1:1:4|k2:3|", "1", {{"k1", 1, "0", "4"}, {"k2", 8, "0", "0"}}},
        {"CountZero", "k1:1:4|k2:3|", "0", {{"k1", 8, "0", "0"}, {"k2", 8, "0", "0"}}},
        {"EntryWithoutColonStops", "k1|k2:3|", "", {{"k1", 8, "0", "0"}, {"k2", 8, "0", "0"}}},
        {"TwoDevices", "k2:2:1,4|", "", {{"k1", 8, "0", "0"}, {"k2", 2, "1", "4"}}},
        {"UnknownUserSkipped", "zz:1:1|k2:6:0|", "", {{"k1", 8, "0", "0"}, {"k2", 6, "0", "0"}}},
    };
    for (const CReLoginCase &row : cases) {
        g_MainData.RemoveUserData();
        // No STATUS text in the table holds an 8, so a user who still has 8 afterwards was not
        // touched.
        for (const char *key : {"k1", "k2"})
            ShownUser(QLatin1String(key))->m_UserInfo.m_nStatus = 8;
        // The presence list is applied although RESULT is "0" here.
        EXPECT_EQ(Parse(QStringLiteral("<RELOGIN RESULT=\"0\" COUNT=\"%1\" STATUS=\"%2\"/>")
                            .arg(QLatin1String(row.count), QLatin1String(row.status))),
                  131);
        for (const CPresence &presence : row.expected) {
            const TreeCtrlItem *node = g_MainData.FindUserItem(QLatin1String(presence.key));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->m_UserInfo.m_nStatus, presence.status) << row.name << " " << presence.key;
            EXPECT_EQ(node->m_UserInfo.m_strPcDevice, QLatin1String(presence.pc)) << row.name << " " << presence.key;
            EXPECT_EQ(node->m_UserInfo.m_strMobileDevice, QLatin1String(presence.mobile)) << row.name;
        }
    }
}

// --- presence and nickname

TEST_F(UserArrivalsTest, StatusChangesOneUser)
{
    TreeCtrlItem *user = ShownUser(QStringLiteral("k1"));
    ASSERT_EQ(Parse(QStringLiteral(R"(<STATUS USERKEY="k1" STATE="4" LOGINTYPE="4"/>)")), 138);
    // The change goes two ways, to the owner as a record and into the user's node, so both are
    // checked. Login type "4" ends up in the mobile field, while type "2" in the next test goes to
    // the PC field.
    EXPECT_EQ(m_owner.m_status, (CUserStatus{QStringLiteral("k1"), 4, QStringLiteral("4")}));
    EXPECT_EQ(user->m_UserInfo.m_nStatus, 4);
    EXPECT_EQ(user->m_UserInfo.m_strMobileDevice, QStringLiteral("4"));
}

TEST_F(UserArrivalsTest, LogOnOffChangesOneUser)
{
    TreeCtrlItem *user = ShownUser(QStringLiteral("k1"));
    // Starts signed in, so that LOGIN="0" makes a visible change.
    user->m_UserInfo.m_nStatus = 1;
    ASSERT_EQ(Parse(QStringLiteral(R"(<LOGONOFF USERKEY="k1" LOGIN="0" LOGINTYPE="2"/>)")), 139);
    EXPECT_EQ(m_owner.m_logOnOff, (CUserLogOnOff{QStringLiteral("k1"), 0, QStringLiteral("2")}));
    EXPECT_EQ(user->m_UserInfo.m_nStatus, 0);
    EXPECT_EQ(user->m_UserInfo.m_strPcDevice, QStringLiteral("2"));
}

TEST_F(UserArrivalsTest, NicknameReachesEveryNodeOfTheUser)
{
    WirePanel();
    // Two nodes share one key. A lookup by key gives only the node that took the key last, so an
    // update through that lookup alone would leave the first node with its old nickname.
    TreeCtrlItem *one = ShownUser(QStringLiteral("k1"));
    TreeCtrlItem *two = ShownUser(QStringLiteral("k1"));
    ASSERT_EQ(Parse(QStringLiteral(R"(<NICKNAME USERKEY="k1" NAME="Bobby"/>)")), 144);
    EXPECT_EQ(one->m_UserInfo.m_strNickname, QStringLiteral("Bobby"));
    EXPECT_EQ(two->m_UserInfo.m_strNickname, QStringLiteral("Bobby"));
}

// --- favourites folders

TEST_F(UserArrivalsTest, FolderCreateRenamesAKnownFolder)
{
    WirePanel();
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"), QStringLiteral("-1"), USERINFO::NODE_DIRFAV);
    m_tree.Insert(folder, nullptr);
    // Tells which request the next reply answers. Tests that parse several such replies call this
    // again before each one.
    Asked(AskedAnswer::FolderCreate);
    // No group has the key "9", but for a folder that is already known the parent in the reply
    // plays no part.
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="Team" FOLDERKEY="f1" PFOLDERKEY="9"/>)")), 0);
    EXPECT_EQ(folder->m_UserInfo.m_strName, QStringLiteral("Team"));
    // The name has to change in the tree's shown text as well as in the node's record.
    EXPECT_EQ(m_tree.m_texts.value(folder->m_hItem), QStringLiteral("Team"));
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    // The editor is told of a rename just as of a new folder, with the name and the key.
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("Team|f1")});
}

TEST_F(UserArrivalsTest, FolderCreateCopiesANewTopFolderUnderTheFavouritesRoot)
{
    WirePanel();
    TreeCtrlItem *root = AddGroup(QStringLiteral("-1"), QStringLiteral("00000000"), USERINFO::NODE_FAVROOT);
    Asked(AskedAnswer::FolderCreate);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    // An ASSERT, because the first element is used right after it.
    ASSERT_EQ(m_host.m_arrCopied.size(), 1);
    const USERINFO &copied = m_host.m_arrCopied[0];
    EXPECT_EQ(copied.m_strName, QStringLiteral("New"));
    EXPECT_EQ(copied.m_strKey, QStringLiteral("f2"));
    // The server's parent "0" stands for the top level, and the copy carries the root's key "-1"
    // instead.
    EXPECT_EQ(copied.m_strParentKey, QStringLiteral("-1"));
    EXPECT_EQ(copied.m_nKind, 0);
    EXPECT_EQ(copied.m_nNodeKind, 7);
    EXPECT_EQ(copied.m_nFolder, 1);
    EXPECT_EQ(m_host.m_arrParents, QList<TreeCtrlItem *>{root});
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("New|f2")});
}

TEST_F(UserArrivalsTest, FolderCreateWithoutPlaceChangesNothing)
{
    // A parent other than "0" for an unknown folder.
    WirePanel();
    // The root is present, so it is the parent "f1", which is not registered, that stops the copy.
    AddGroup(QStringLiteral("-1"), QStringLiteral("00000000"), USERINFO::NODE_FAVROOT);
    Asked(AskedAnswer::FolderCreate);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="f1"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_host.m_arrEditorFolders.isEmpty());
    // No main panel: neither a copy nor the editor.
    g_MainData.m_pMainDlg = nullptr;
    // The root is still registered and the parent is now "0", so only the missing panel can be
    // what stops this one.
    Asked(AskedAnswer::FolderCreate);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_host.m_arrEditorFolders.isEmpty());
}

TEST_F(UserArrivalsTest, FolderCreateWithoutTheFavouritesRootCopiesNothing)
{
    WirePanel();
    Asked(AskedAnswer::FolderCreate);
    EXPECT_EQ(Parse(QStringLiteral(R"(<FOLDERCREATE NAME="New" FOLDERKEY="f2" PFOLDERKEY="0"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    // The editor still hears of the folder although there was no root to copy it under. An unknown
    // parent, in the test before, keeps the editor out as well.
    EXPECT_EQ(m_host.m_arrEditorFolders, QStringList{QStringLiteral("New|f2")});
}

TEST_F(UserArrivalsTest, UserAddCopiesTheUsersUpToTheFirstEmptyField)
{
    WirePanel();
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"), QStringLiteral("-1"), USERINFO::NODE_DIRFAV);
    m_tree.Insert(folder, nullptr);
    // The users are registered but not shown in the tree: being known by key is enough for them to
    // be copied.
    AddUser(QStringLiteral("k1"));
    AddUser(QStringLiteral("k2"));
    AddUser(QStringLiteral("k3"));
    Asked(AskedAnswer::UserAdd);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="1" FOLDERKEY="f1" USERKEY="k1,zz,k3,,k2"/>)")), 0);
    ASSERT_EQ(m_host.m_arrCopied.size(), 2); // zz is not registered; k2 stands after the empty field
    EXPECT_EQ(m_host.m_arrCopied[0].m_strKey, QStringLiteral("k1"));
    EXPECT_EQ(m_host.m_arrCopied[1].m_strKey, QStringLiteral("k3"));
    EXPECT_EQ(m_host.m_arrParents[0], folder);
    // The folder is recounted once, after two users were added to it.
    EXPECT_EQ(m_tree.m_arrRecounted, QList<TreeCtrlItem *>{folder});
}

TEST_F(UserArrivalsTest, UserAddThatCannotApplyChangesNothing)
{
    WirePanel();
    // Folder and user both exist, so each reply fails for one reason alone: the first names an
    // unknown folder, the second has RESULT "0".
    TreeCtrlItem *folder = AddGroup(QStringLiteral("f1"));
    m_tree.Insert(folder, nullptr);
    AddUser(QStringLiteral("k1"));
    Asked(AskedAnswer::UserAdd);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="1" FOLDERKEY="nope" USERKEY="k1"/>)")), 0);
    Asked(AskedAnswer::UserAdd);
    EXPECT_EQ(Parse(QStringLiteral(R"(<USERADD RESULT="0" FOLDERKEY="f1" USERKEY="k1"/>)")), 0);
    EXPECT_TRUE(m_host.m_arrCopied.isEmpty());
    EXPECT_TRUE(m_tree.m_arrRecounted.isEmpty());
}

TEST_F(UserArrivalsTest, PushAlwaysAnswer)
{
    // Unlike the login, this answer can also switch the setting on. It applies only with RESULT
    // "1"; then an ENABLE of "5" counts as on and an empty one as off. With any other RESULT here
    // the value from before stays.
    const std::tuple<const char *, const char *, int, int> cases[] = {
        {"1", "1", 0, 1}, {"1", "0", 1, 0}, {"1", "5", 0, 1}, {"1", "", 1, 0}, {"0", "1", 0, 0}, {"", "0", 1, 1},
    };
    for (const auto &[answer, enable, before, expected] : cases) {
        g_MainData.m_Setting.m_bPushAlways = BYTE(before);
        Asked(AskedAnswer::PushAlways);
        EXPECT_EQ(Parse(QStringLiteral("<PUSHALWAYS RESULT=\"%1\" ENABLE=\"%2\"/>")
                            .arg(QLatin1String(answer), QLatin1String(enable))),
                  0);
        EXPECT_EQ(g_MainData.m_Setting.m_bPushAlways, expected) << answer << " " << enable;
    }
}

// --- room alerts

TEST_F(UserArrivalsTest, AlertRoomWithItsWindowOpen)
{
    WirePanel();
    CListTalkBoxItem *room = m_talk.Add(QStringLiteral("r1"));
    // The window is opened before the reply comes. The cast is valid only because the fixture's
    // factory makes chat windows of the fake type.
    auto *window = static_cast<kctest::FakeChatWindow *>(g_MainData.GetChatDlg(QStringLiteral("r1"), 2, TRUE, 0, 0));
    ASSERT_NE(window, nullptr);
    Asked(AskedAnswer::AlertRoom);
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150);
    // Three things follow when the window is open: the flag in the talk list, the window's own
    // alarm state and one repaint.
    EXPECT_EQ(room->m_bAlert, 0);
    EXPECT_EQ(window->m_nAlarmState, 0);
    EXPECT_EQ(m_host.m_nRepaints, 1);
}

TEST_F(UserArrivalsTest, AlertRoomWithItsWindowClosedOnlySetsTheFlag)
{
    WirePanel();
    CListTalkBoxItem *room = m_talk.Add(QStringLiteral("r1"));
    // A room starts with its alert on, so it is switched off first to let ENABLE="1" show.
    room->m_bAlert = 0;
    Asked(AskedAnswer::AlertRoom);
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="1"/>)")), 150);
    EXPECT_EQ(room->m_bAlert, 1);
    EXPECT_EQ(m_host.m_nRepaints, 0);
    EXPECT_TRUE(m_factory.m_arrMade.isEmpty()); // no window is opened for it
}

TEST_F(UserArrivalsTest, AlertRoomForAnUnknownRoom)
{
    Asked(AskedAnswer::AlertRoom);
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150); // no talk list at all
    WirePanel();
    m_talk.Add(QStringLiteral("r2"));
    Asked(AskedAnswer::AlertRoom);
    EXPECT_EQ(Parse(QStringLiteral(R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)")), 150);
    // The other room keeps the alert it started with, so an unknown key does not fall back on some
    // other row.
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("r2"))->m_bAlert, 1);
    EXPECT_EQ(m_host.m_nRepaints, 0);
}

// --- user lists

struct CPageCase
{
    const char *element;
    const char *cur;
    const char *total;
    int code;
    // 1 or 0, compared with the page's flag as a bool.
    int lastPage;
    // Whether a user registered before the page is gone after it.
    bool cleared;
};

// The registries start over only with the first page of a USERLIST or a
// FAVUSERLIST, with the favourites root first; a later node with the same key
// takes the key.
TEST_F(UserArrivalsTest, FirstListPageStartsTheRegistriesOverWithTheFavouritesRoot)
{
    // The root takes its name from the loaded language texts, so a language has to be loaded
    // before the first page is parsed.
    g_MainData.m_strLanguage = QStringLiteral("en");
    g_MainData.m_Setting.m_nLanguage = 2;
    g_MainData.LoadLanguage();
    AddUser(QStringLiteral("old"));
    // A page without any items still clears the registries, because CUR is "0".
    ASSERT_EQ(Parse(QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"/>")), 103);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("old")), nullptr);
    ASSERT_EQ(g_MainData.m_arrGroups.GetCount(), 1);
    const USERINFO &root = g_MainData.m_arrGroups.GetAt(0)->m_UserInfo;
    EXPECT_EQ(root.m_strKey, QStringLiteral("-1"));
    EXPECT_EQ(root.m_strParentKey, QStringLiteral("00000000"));
    EXPECT_EQ(root.m_strHeader, QStringLiteral("00000000"));
    EXPECT_EQ(root.m_nKind, 0);
    EXPECT_EQ(root.m_nNodeKind, 7);
    EXPECT_EQ(root.m_strName, g_MainData.GetLangText(QStringLiteral("FAVORITES")));
    EXPECT_FALSE(root.m_strName.isEmpty());
    // The root must be found by its key as well as by its position, since new top folders look for
    // their parent by that key.
    EXPECT_EQ(g_MainData.FindGroupItem(QStringLiteral("-1")), g_MainData.m_arrGroups.GetAt(0));
    const CUserListPage &page = m_owner.m_page;
    EXPECT_TRUE(page.lastPage);
    EXPECT_EQ(page.code, 103);
}

TEST_F(UserArrivalsTest, DuplicateKeysInTheList)
{
    ASSERT_EQ(Parse(QStringLiteral(R"(<USERLIST CUR="0" TOTAL="1"><ITEM KEY="u1" PKEY="g1" NAME="first"/>)"
                                   R"(<ITEM KEY="u1" PKEY="g2" NAME="second"/></USERLIST>)")),
              103);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), 2);
    // Both nodes stay in the list, but the key leads to the later one; FindUserItems below still
    // gives both.
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1"))->m_UserInfo.m_strName, QStringLiteral("second"));
    QList<TreeCtrlItem *> all;
    g_MainData.FindUserItems(QStringLiteral("u1"), all);
    EXPECT_EQ(all.size(), 2);

    // Another first page drops both nodes of u1, so the count goes from 2 to 1 instead of growing
    // to 3.
    ASSERT_EQ(Parse(QStringLiteral(R"(<USERLIST CUR="0" TOTAL="0"><ITEM KEY="u2"/></USERLIST>)")), 103);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("u1")), nullptr);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), 1);
}

TEST_F(UserArrivalsTest, ListPages)
{
    // An empty CUR acts like page 0. Page "02" of "2" is not the last, so the two are compared as
    // written and not as numbers. PUREUSERLIST keeps the users registered before it even on page
    // 0.
    const CPageCase cases[] = {
        {"USERLIST", "0", "2", 103, 0, true},      {"USERLIST", "1", "2", 103, 0, false},
        {"USERLIST", "2", "2", 103, 1, false},     {"USERLIST", "", "", 103, 1, true},
        {"USERLIST", "", "0", 103, 1, true},       {"USERLIST", "02", "2", 103, 0, false},
        {"PUREUSERLIST", "0", "0", 104, 1, false}, {"PUREUSERLIST", "0", "3", 104, 0, false},
        {"FAVUSERLIST", "0", "1", 105, 0, true},   {"FAVUSERLIST", "1", "1", 105, 1, false},
    };
    for (const CPageCase &row : cases) {
        g_MainData.RemoveUserData();
        // Registered anew for each row, as the sign of whether the page cleared the registries.
        AddUser(QStringLiteral("kept"));
        const QString element = QLatin1String(row.element);
        EXPECT_EQ(Parse(QStringLiteral("<%1 CUR=\"%2\" TOTAL=\"%3\"><ITEM KEY=\"new\"/></%1>")
                            .arg(element, QLatin1String(row.cur), QLatin1String(row.total))),
                  row.code)
            << row.element << row.cur;
        EXPECT_EQ(m_owner.m_page.code, row.code);
        EXPECT_EQ(m_owner.m_page.lastPage, row.lastPage == 1) << row.element << " " << row.cur << "/" << row.total;
        EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("kept")) == nullptr, row.cleared) << row.element << row.cur;
        // The page's own user is registered in every case, so clearing has to come before the
        // items are read.
        EXPECT_NE(g_MainData.FindUserItem(QStringLiteral("new")), nullptr);
    }
}

} // namespace
