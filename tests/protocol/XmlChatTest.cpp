// CHAT replies from server documents: the records each element is read into,
// room lists into the talk list, and history pages into the room's chat
// window. What the program does with the records is tested with its receiver
// (tests/shell/ChatArrivalsTest.cpp).
#include "ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/RoomRecords.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <ctime>

namespace {

using kctest::FakeReplyChatWindow;
using kctest::ReplyFixture;

// Every CHAT record handed over, one line each, its fields in declaration order.
class RecordingChatArrivals : public IChatArrivals
{
public:
    void OnChatMsg(const CChatMsg &m) override
    {
        Note({"msg", m.roomKey, m.userKey, m.readers, m.number, m.time, m.font, m.format, m.fontSize, m.clientKey,
              m.text});
    }
    void OnChatRoomCreate(const CChatRoomCreate &r) override
    {
        Note({"roomcreate", r.roomKey, QString::number(r.result), r.type});
    }
    void OnChatRoomInvite(const CChatRoomInvite &r) override
    {
        Note({"roominvite", r.roomKey, QString::number(r.result), r.whos});
    }
    void OnChatRoomOne(const CChatRoomOne &r) override
    {
        QStringList fields{"roomone", r.roomKey, r.type, QString::number(r.guestChat), QString::number(r.liveChat)};
        for (const CChatRoomMember &member : r.members)
            fields.append(member.userKey + u'/' + member.name + u'/' + member.userType);
        Note(fields);
    }
    void OnChatMsgRead(const CChatMsgRead &r) override { Note({"msgread", r.roomKey, r.userKey, r.number}); }
    void OnChatAllRead(const CChatAllRead &r) override { Note({"allread", r.roomKey, r.userKey, r.timeStamp}); }
    void OnChatTyping(const CChatTyping &r) override { Note({"typing", r.roomKey, r.userKey, r.status, r.userName}); }
    void OnChatRoomOut(const CChatRoomOut &r) override
    {
        Note({"roomout", r.roomKey, r.userKey, QString::number(r.time)});
    }
    void OnChatRemote(const CChatRemote &r) override { Note({"remote", r.roomKey, r.myKey, r.otherKey, r.ip, r.port}); }
    void OnChatRemoteResult(const CChatRemoteResult &r) override
    {
        Note({"remoteresult", r.roomKey, r.ip, r.port, r.myKey, r.otherKey, r.result});
    }
    void OnChatRemoteStart(const CChatRemoteStart &r) override
    {
        Note({"remotestart", r.roomKey, r.myKey, r.otherKey});
    }
    void OnChatRoomName(const CChatRoomName &r) override { Note({"roomname", r.roomKey, r.name}); }

    QStringList m_arrRecords;

private:
    void Note(const QStringList &fields) { m_arrRecords.append(fields.join(u'|')); }
};

class ChatReplies : public ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        AddNamedUser("u0", "Alice");
        AddNamedUser("u1", "Bob");
        AddNamedUser("u2", "Carl");
        Arrivals().pChat = &m_arrivals;
    }
    void TearDown() override
    {
        Arrivals().pChat = nullptr;
        ReplyFixture::TearDown();
    }

    RecordingChatArrivals m_arrivals;
};

TEST_F(ChatReplies, RecordsAndCodes)
{
    struct Case
    {
        const char *element;
        int code;
        const char *record; // the record handed over, empty for none
    };
    const Case cases[] = {
        {R"(<ROOMCREATE ROOMKEY="r2" RESULT="1" TYPE="G"/>)", 201, "roomcreate|r2|1|G"},
        {R"(<ROOMINVITE ROOMKEY="r2" RESULT="1" WHOS="u1,u2"/>)", 202, "roominvite|r2|1|u1,u2"},
        {R"(<MSGREAD ROOMKEY="r1" USERKEY="u1" MESSAGE_NUMBER="4"/>)", 209, "msgread|r1|u1|4"},
        {R"(<ALLREAD ROOMKEY="r1" USERKEY="u1" TIMESTAMP="7"/>)", 0, "allread|r1|u1|7"},
        {R"x(<MSG ROOMKEY="r1" USERKEY="u1" NUMBER="6" TIME="9" FONT="F|10|RGB(0,0,0)" FORMAT="b" FONTSIZE="12" )x"
         R"x(CLIENTKEY="WINDOW_3" READ="u0,u1">hi &amp; bye</MSG>)x",
         204, "msg|r1|u1|u0,u1|6|9|F|10|RGB(0,0,0)|b|12|WINDOW_3|hi & bye"},
        {R"(<MSG ROOMKEY="r1" USERKEY="u1"/>)", 204, "msg|r1|u1||||||||"},
        {R"(<TYPING ROOMKEY="r9" USERKEY="u1" STATUS="1"/>)", 205, "typing|r9|u1|1|"},
        {R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1" TIME="5"/>)", 206, "roomout|r1|u1|5"},
        {R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1" TIME="soon"/>)", 206, "roomout|r1|u1|0"},
        {R"(<REMOTE MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3" PORT="77" IP=""/>)", 501, "remote|r3|u1|u0||77"},
        {R"(<REMOTERESULT MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3" PORT="77" IP="1.2.3.4" RESULT="1"/>)", 502,
         "remoteresult|r3|1.2.3.4|77|u1|u0|1"},
        {R"(<REMOTESTART MYKEY="u1" OTHERKEY="u0" ROOMKEY="r3"/>)", 503, "remotestart|r3|u1|u0"},
        {R"(<ROOMLIST MODE="UPDATE"/>)", 0, ""},
        {R"(<ROOMLIST MODE=""/>)", 207, ""},
        {R"(<GETTALK ROOMKEY="none"/>)", 208, ""},
        {R"(<ROOMNAME NAME="n" ROOMKEY="r1" RESULT="1"/>)", 0, "roomname|r1|n"},
        {R"(<ROOMNAME NAME="n" ROOMKEY="r1" RESULT="0"/>)", 0, ""}, // refused: nothing changes
        {R"(<roomone ROOMKEY="r1"/>)", 0, ""},
    };
    for (const Case &c : cases) {
        m_arrivals.m_arrRecords.clear();
        EXPECT_EQ(Parse("CHAT", QString::fromLatin1(c.element)), c.code) << c.element;
        const QStringList expected = *c.record ? QStringList{QString::fromLatin1(c.record)} : QStringList();
        EXPECT_EQ(m_arrivals.m_arrRecords, expected) << c.element;
    }
}

TEST_F(ChatReplies, RoomOneRecordListsEveryMemberAsSent)
{
    EXPECT_EQ(Parse("CHAT",
                    R"(<ROOMONE ROOMKEY="r1" TYPE="G" GUESTCHAT="1" LIVECHAT="1"><M WHO="u1" NAME="" USERTYPE=""/>)"
                    R"(<M WHO="g7" NAME="" USERTYPE="GUEST"/><M WHO="x9" NAME="Ghost" USERTYPE="OTHER"/>)"
                    R"(<Q WHO="l1" NAME="Liv" USERTYPE="LIVE"/></ROOMONE>)"),
              203);
    EXPECT_EQ(m_arrivals.m_arrRecords, QStringList{"roomone|r1|G|1|1|u1//|g7//GUEST|x9/Ghost/OTHER|l1/Liv/LIVE"});
    m_arrivals.m_arrRecords.clear();
    EXPECT_EQ(Parse("CHAT", R"(<ROOMONE ROOMKEY="r2" LIVECHAT="1"/>)"), 203);
    EXPECT_EQ(m_arrivals.m_arrRecords, QStringList{"roomone|r2||0|1"});
}

TEST_F(ChatReplies, WithoutAReceiverRecordsAreDroppedAndTheCodesStay)
{
    Arrivals().pChat = nullptr;
    FakeReplyChatWindow *window = OpenWindow("r1");
    EXPECT_EQ(Parse("CHAT", R"(<MSG ROOMKEY="r1" USERKEY="u1" NUMBER="6">hi</MSG>)"), 204);
    EXPECT_EQ(Parse("CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1"/>)"), 206);
    EXPECT_TRUE(window->m_arrCalls.isEmpty());
    EXPECT_TRUE(window->m_arrWritten.isEmpty());
}

TEST_F(ChatReplies, FullRoomListBuildsTheTalkList)
{
    g_MainData.m_Setting.m_bFirstTalkListSort = 1;
    m_host.m_strStamp = QStringLiteral("500");
    CListTalkBoxItem *kept = m_talk.Add("r1");
    kept->m_strLastTime = QStringLiteral("9000");
    CListTalkBoxItem *old = m_talk.Add("r2");
    old->m_strLastTime = QStringLiteral("100");
    FakeReplyChatWindow *window = OpenWindow("r2");
    window->m_pRoomItem = old;
    m_talk.Add("r9");
    const QString list =
        R"(<ROOMLIST MODE=""><ROOM ROOMKEY="r1" USERS="u0,u1,u2" LASTTIME="9000" MSG="hi" IREAD="1" STATUSTIME="400" UNREAD="2" ALERTROOM="0"/>)"
        R"(<ROOM ROOMKEY="r2" USERS="u1,,u2" LASTTIME="200000" STATUSTIME="700"/>)"
        R"(<ROOM ROOMKEY="r3" USERS="u0,xG1" LIVECHAT="0" GUESTCHAT="1" NAME="Visitor" USERKEY="vG1" LASTTIME="0"/>)"
        R"(<ROOM ROOMKEY="r4" USERS="u0"/><LEAVED ROOMKEY="r9" STATUSTIME="1"/></ROOMLIST>)";
    EXPECT_EQ(Parse("CHAT", list), 207);
    EXPECT_EQ(m_talk.FindItem("r1"), kept); // same last time: updated in place
    EXPECT_EQ(kept->m_strTitle, "Bob,Carl");
    EXPECT_EQ(kept->m_bAlert, 0);
    EXPECT_EQ(kept->m_nUnread, 2);
    EXPECT_EQ(kept->m_arrPhoto, (QStringList{"photo/u1", "photo/u2"}));
    EXPECT_EQ(kept->m_RoomInfo.m_arrUsers, (QStringList{"u1", "u2"}));
    CListTalkBoxItem *fresh = m_talk.FindItem("r2");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old); // later last time: a new record
    EXPECT_EQ(fresh->m_strTitle, "Bob");
    EXPECT_EQ(window->GetRoomItem(), fresh);
    EXPECT_EQ(fresh->m_bAlert, 1);
    EXPECT_EQ(fresh->m_strTime, QDateTime::fromSecsSinceEpoch(200).toString("MM-dd HH:mm"));
    CListTalkBoxItem *guest = m_talk.FindItem("r3");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->m_strTitle, "Visitor");
    EXPECT_EQ(guest->m_bLiveChat, 1);
    EXPECT_EQ(guest->m_RoomInfo.m_arrUsers, QStringList{"vG1"});
    EXPECT_EQ(g_MainData.FindUserItem("vG1")->m_UserInfo.m_strUserType, "GUEST");
    EXPECT_EQ(m_talk.FindItem("r4")->m_strTitle, "");
    EXPECT_EQ(m_talk.FindItem("r9"), nullptr);
    EXPECT_EQ(m_host.m_strStamp, "700");
    EXPECT_EQ(m_host.m_arrAppended, (QStringList{"r2", "r3", "r4"}));
    EXPECT_EQ(m_host.m_arrRebuilds, QList<int>{1});
    EXPECT_EQ(GetRetiredRoomRecordCount(), 0); // the window moved to the new record
    // A second list does not register the visitor again.
    const int users = g_MainData.m_arrUsers.GetCount();
    Parse("CHAT", list);
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users);
}

// Room times show the local clock of the system's zone, also where its offset
// is not whole hours or changes over the year, in and out of summer time.
TEST_F(ChatReplies, RoomTimesFollowTheSystemZone)
{
    const QByteArray saved = qgetenv("TZ");
    const bool bHadZone = qEnvironmentVariableIsSet("TZ");
    constexpr qint64 kTimes[] = {1719835200123LL, 1705320000000LL}; // 2024-07-01, 2024-01-15
    for (const char *zone : {"Asia/Kolkata", "America/St_Johns", "Europe/Berlin"}) {
        qputenv("TZ", zone);
        tzset();
        for (const qint64 ms : kTimes) {
            const QString key = QStringLiteral("z%1").arg(ms);
            Parse("CHAT",
                  QStringLiteral(R"(<ROOMLIST MODE=""><ROOM ROOMKEY="%1" USERS="u0" LASTTIME="%2"/></ROOMLIST>)")
                      .arg(key)
                      .arg(ms));
            const CListTalkBoxItem *item = m_talk.FindItem(key);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_strTime, QDateTime::fromSecsSinceEpoch(ms / 1000).toString("MM-dd HH:mm")) << zone;
        }
    }
    if (bHadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

// One list whose rooms lie on both sides of many offset changes, in an order
// that goes back and forth between them, and at the edges of the years the
// list converts itself: every room shows the same local minute as alone.
TEST_F(ChatReplies, RoomTimesOfOneListCrossOffsetChanges)
{
    const QByteArray saved = qgetenv("TZ");
    const bool bHadZone = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "Asia/Seoul", "UTC"}) {
        qputenv("TZ", zone);
        tzset();
        // The zone's transitions of a few years, the last ones from its rule,
        // newest first: each one's own second before the second before it.
        QList<qint64> order;
        const QTimeZone tz(zone);
        QDateTime from = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int i = 0; i < 14; ++i) {
            const QDateTime at = tz.nextTransition(from).atUtc;
            if (!at.isValid())
                break;
            QList<qint64> group;
            for (const qint64 shift : {0, -1, 1, 3600})
                group.append((at.toSecsSinceEpoch() + shift) * 1000 + 999);
            order = group + order;
            from = i == 6 ? QDateTime::fromSecsSinceEpoch(2200000000LL, Qt::UTC) : at;
        }
        // Then back and forth between them, and the edges of the years converted.
        for (qsizetype start : {2, 3}) {
            for (qsizetype i = start, n = order.size(); i < n; i += 4)
                order.append(order[i]);
        }
        order += {0, -1000, 999, 4102444799000LL, 4102444800000LL, 253402300799000LL};
        QString rooms;
        for (qsizetype i = 0; i < order.size(); ++i)
            rooms += QStringLiteral(R"(<ROOM ROOMKEY="t%1" USERS="u0" LASTTIME="%2"/>)").arg(i).arg(order[i]);
        Parse("CHAT", QStringLiteral(R"(<ROOMLIST MODE="">%1</ROOMLIST>)").arg(rooms));
        for (qsizetype i = 0; i < order.size(); ++i) {
            const CListTalkBoxItem *item = m_talk.FindItem(QStringLiteral("t%1").arg(i));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_strTime, QDateTime::fromSecsSinceEpoch(order[i] / 1000).toString("MM-dd HH:mm"))
                << zone << " " << order[i];
        }
        for (qsizetype i = 0; i < order.size(); ++i)
            RemoveRoomRecord(&m_talk, QStringLiteral("t%1").arg(i));
    }
    if (bHadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(ChatReplies, UpdateListOnlyTouchesOpenWindows)
{
    m_talk.Add("r1");
    FakeReplyChatWindow *open = OpenWindow("r1");
    open->m_pRoomItem = m_talk.FindItem("r1");
    FakeReplyChatWindow *other = OpenWindow("r2");
    EXPECT_EQ(Parse("CHAT",
                    R"(<ROOMLIST MODE="UPDATE"><ROOM ROOMKEY="r2" MSGCOUNT="3"/><ROOM ROOMKEY="r7" MSGCOUNT="1"/>)"
                    R"(<LEAVED ROOMKEY="r1"/><LEAVED ROOMKEY="r8"/></ROOMLIST>)"),
              0);
    EXPECT_EQ(other->m_arrCalls, QStringList{"newtalk|3"});
    EXPECT_EQ(open->m_nDestroyPosts, 1);
    EXPECT_EQ(m_talk.FindItem("r1"), nullptr);
    EXPECT_EQ(m_replyFactory.m_arrMade.size(), 2);
}

TEST_F(ChatReplies, DescendingHistoryPage)
{
    const QString joined = g_MainData.GetLangText("CHAT_ROOMIN");
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_nItems = 4;
    window->m_strKeptTime = QStringLiteral("30");
    EXPECT_EQ(
        Parse(
            "CHAT",
            R"(<GETTALK ROOMKEY="r1" TALKCOUNT="9" SORT="DESC"><ROOMIN USERKEY="u1" TIME="10"/>)"
            R"x(<TALK USERKEY="u1" NUMBER="4" UNREADED="|u2|u0|u1|" FONT="Face|10|RGB(255,0,128)" TIME="20">hello</TALK>)x"
            R"(<TALK USERKEY="zz" NUMBER="5" UNREADED="" TIME="21">from outside</TALK>)"
            R"(<TALK USERKEY="u0" NUMBER="6" TIME="22">mine</TALK>)"
            R"(<FILESEND FILENAME="s.txt" FILESIZE="1" FILEKEY="f1" REVUSERKEY="u1" TIME="25" NUMBER="7"><THUMBNAIL>a</THUMBNAIL><THUMBNAIL>b</THUMBNAIL></FILESEND>)"
            R"(<FILEREV TIME="30" FILENAME="../r.txt" FILESIZE="3" IP="127.0.0.1" PORT="9000" FILEKEY="f2" SENDUSERKEY="u1" CLOUDDISK="1" NUMBER="8"/>)"
            R"(</GETTALK>)"),
        208);
    EXPECT_EQ(m_work.result.code, 0);
    EXPECT_EQ(window->m_arrCalls, (QStringList{"system|Bob" + joined + "|10|4", "fileitem|4|0", "revfile|4", "end|4"}));
    EXPECT_EQ(window->m_nEvents, 1);
    EXPECT_EQ(window->m_nReady, 1);
    ASSERT_EQ(window->m_arrMessages.size(), 3);
    const CHATMESSAGE &first = window->m_arrMessages[0];
    EXPECT_EQ(first.mRead, 0);
    EXPECT_EQ(first.mUnreadKeys, (QStringList{"u2", "u1"}));
    EXPECT_EQ(first.mFontSize, "10");
    EXPECT_EQ(first.mColor[0], 255);
    EXPECT_EQ(first.mColor[1], 0);
    EXPECT_EQ(first.mColor[2], 128);
    EXPECT_EQ(first.mSendState, 0);
    EXPECT_EQ(window->m_arrMessages[1].mRead, 1);
    EXPECT_TRUE(window->m_arrMessages[1].mUnreadKeys.isEmpty());
    EXPECT_EQ(window->m_arrSenderKeys[1], "zz|zz"); // shown under the key, not dropped
    EXPECT_EQ(window->m_arrMessages[2].mSendState, 1);
    ASSERT_EQ(window->m_arrFiles.size(), 2u);
    EXPECT_EQ(window->m_arrFiles[0]->m_strSender, "u0");
    EXPECT_EQ(window->m_arrFiles[0]->m_strThumbnail, "b");
    EXPECT_EQ(window->m_arrFiles[0]->m_bHistory, 1);
    const FILETRANSINFO &received = *window->m_arrFiles[1];
    EXPECT_EQ(received.m_strReceiver, "u0");
    EXPECT_EQ(received.m_bHistory, 0); // the offer the window was waiting for
    EXPECT_EQ(received.m_strRoomKey, "r1");
    EXPECT_TRUE(received.m_strLocalPath.endsWith("/r.txt"));
    EXPECT_FALSE(received.m_strLocalPath.contains(".."));
}

TEST_F(ChatReplies, AscendingAndEmptyPages)
{
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_nItems = 2;
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1" SORT="ASC"><TALK USERKEY="u1" NUMBER="4" TIME="20">x</TALK></GETTALK>)");
    EXPECT_TRUE(window->m_arrCalls.isEmpty());
    EXPECT_EQ(window->m_nLastPosition, -1);
    EXPECT_EQ(window->m_nEvents, 0);
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1" SORT="ASC">NO TALK DATA</GETTALK>)");
    EXPECT_EQ(window->m_nHistoryEnd, 0);
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1" SORT="DESC">NO TALK DATA</GETTALK>)");
    EXPECT_EQ(window->m_nHistoryEnd, 1);
    EXPECT_EQ(window->m_arrCalls, QStringList{"end|2"});
    EXPECT_EQ(window->m_nEvents, 1);
    // Each ascending page reports its rows and its newest row; the empty one none.
    EXPECT_EQ(window->m_arrEndNewTalk, QStringList({"1|20|4", "0|0|0"}));
}

// An answer that does not say its sort is written as the request it answers
// asked: the window tells whether that was a catch-up page; the answer's own
// sort, where it says one, decides.
TEST_F(ChatReplies, AnAnswerWithoutItsSortGoesAsTheRequestItAnswers)
{
    FakeReplyChatWindow *window = OpenWindow("r1");
    window->m_nItems = 2;
    window->m_bAnswersCatchUp = true;
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1"><TALK USERKEY="u1" NUMBER="4" TIME="20">x</TALK></GETTALK>)");
    EXPECT_EQ(window->m_nLastPosition, -1);
    EXPECT_EQ(window->m_arrEndNewTalk, QStringList({"1|20|4"}));
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1" SORT="DESC">NO TALK DATA</GETTALK>)");
    EXPECT_EQ(window->m_arrCalls, QStringList{"end|2"});
    window->m_bAnswersCatchUp = false;
    window->m_nHistoryEnd = 0;
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1"><TALK USERKEY="u1" NUMBER="3" TIME="10">x</TALK></GETTALK>)");
    EXPECT_EQ(window->m_nLastPosition, 2);
    Parse("CHAT", R"(<GETTALK ROOMKEY="r1">NO TALK DATA</GETTALK>)");
    EXPECT_EQ(window->m_nHistoryEnd, 1);
    EXPECT_EQ(window->m_arrCalls, QStringList({"end|2", "end|2", "end|2"}));
    EXPECT_EQ(window->m_arrEndNewTalk, QStringList({"1|20|4"}));
}

// The catch-up reads on to the room's last number: the room list hands it over.
TEST_F(ChatReplies, UpdateListGivesTheRoomsLastNumberToTheCatchUp)
{
    FakeReplyChatWindow *window = OpenWindow("r2");
    Parse("CHAT",
          R"(<ROOMLIST MODE="UPDATE"><ROOM ROOMKEY="r2" MSGCOUNT="400" LAST_MESSAGE_NUMBER="933"/></ROOMLIST>)");
    EXPECT_EQ(window->m_arrCalls, QStringList{"newtalk|400|933"});
}

} // namespace
