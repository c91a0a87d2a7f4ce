// CHAT replies from server documents: the records each element and room list
// is read into, and history pages into the room's chat window. What the
// program does with the records is tested with its receiver
// (tests/shell/ChatArrivalsTest.cpp).
#include "ReplyFakes.h"

#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using kctest::FakeReplyChatWindow;
using kctest::ReplyFixture;

// Every CHAT record handed over, one line each, its fields in declaration order.
class RecordingChatArrivals : public IChatArrivals
{
public:
    // Ten values follow the word msg in a fixed order, so a message with nothing but its two keys
    // reads msg|r1|u1||||||||, with eight empty places after u1. A font such as F|10|RGB(0,0,0)
    // brings bars of its own: compare such a line whole, never split it back into fields.
    void OnChatMsg(const CChatMsg &m) override
    {
        // A time of 0 stands for one that did not come.
        Note({"msg", m.roomKey, m.userKey, m.readers, ChatNumberText(m.number),
              m.time ? QString::number(m.time) : QString(), m.font, m.format, m.fontSize, m.clientKey, m.text});
    }
    void OnChatRoomCreate(const CChatRoomCreate &r) override
    {
        Note({"roomcreate", r.roomKey, QString::number(r.result), r.type});
    }
    void OnChatRoomInvite(const CChatRoomInvite &r) override
    {
        Note({"roominvite", r.roomKey, QString::number(r.result), r.whos});
    }
    // Puts the room's four values first and then one field per member, so the line grows with the
    // list. A member's empty parts keep their slashes: the key u1 with no name or type gives u1//.
    void OnChatRoomOne(const CChatRoomOne &r) override
    {
        QStringList fields{"roomone", r.roomKey, r.type, QString::number(r.guestChat), QString::number(r.liveChat)};
        for (const CChatRoomMember &member : r.members)
            fields.append(member.userKey + u'/' + member.name + u'/' + member.userType);
        Note(fields);
    }
    void OnChatMsgRead(const CChatMsgRead &r) override
    {
        Note({"msgread", r.roomKey, r.userKey, ChatNumberText(r.number)});
    }
    void OnChatAllRead(const CChatAllRead &r) override
    {
        Note({"allread", r.roomKey, r.userKey, r.timeStamp ? QString::number(r.timeStamp) : QString()});
    }
    void OnChatTyping(const CChatTyping &r) override { Note({"typing", r.roomKey, r.userKey, r.status, r.userName}); }
    // Unlike a message's time, this one is written even when it is 0, so a TIME without digits
    // shows as roomout|r1|u1|0.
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
    // Notes the mode and the number of rooms, not the rows. Tests that look into the rows override
    // this method and keep the list themselves.
    void OnChatRoomList(const CChatRoomList &r) override
    {
        Note({"roomlist", QString::number(r.update), QString::number(r.rooms.size())});
    }
    // Notes a summary line and keeps a copy of the page, since its rows are looked at after Parse
    // has returned. TALKCOUNT as sent and the number of rows read are separate fields:
    // talkpage|r1|DESC|9|0|6 has 9 and 6.
    void OnChatTalkPage(const CChatTalkPage &r) override
    {
        Note({"talkpage", r.roomKey, r.sort, r.talkCount, QString::number(r.noTalkData),
              QString::number(r.rows.size())});
        m_pages.push_back(r);
    }

    std::vector<CChatTalkPage> m_pages;

    QStringList m_arrRecords;

private:
    // Joins with a bar and drops nothing: an empty value leaves two bars side by side, so a
    // missing value cannot pass for a shifted one. Bars inside a value are not escaped.
    void Note(const QStringList &fields) { m_arrRecords.append(fields.join(u'|')); }
};

// Fixture with three named users and a recording receiver in the place where the parser looks for
// one. A test that needs another receiver points Arrivals().pChat at an object of its own, and
// TearDown takes it out again.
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
        // Several tests leave this pointing at a receiver local to their body, which is gone by
        // now. It is cleared first so that nothing in the base's TearDown can reach it.
        Arrivals().pChat = nullptr;
        ReplyFixture::TearDown();
    }

    RecordingChatArrivals m_arrivals;
};

// The return code and the record are checked separately because they do not go together: ROOMLIST
// with MODE UPDATE gives a record and code 0, a refused ROOMNAME gives no record and code 0. The
// last row, roomone in lower case, gives neither, since element names are compared by case.
TEST_F(ChatReplies, RecordsAndCodes)
{
    struct Case
    {
        const char *element;
        int code;
        const char *record; // the record handed over, empty for none
    };
    // The MSG row with a font uses the raw string delimiter x, because the bracket and quote that
    // end RGB(0,0,0) would otherwise close the literal early. Its text holds an escaped ampersand
    // and the record a plain one, so the text is unescaped before the hand-over.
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
        {R"(<ROOMLIST MODE="UPDATE"/>)", 0, "roomlist|1|0"},
        {R"(<ROOMLIST MODE=""/>)", 207, "roomlist|0|0"},
        {R"(<GETTALK ROOMKEY="none"/>)", 208, "talkpage|none|||0|0"},
        {R"(<ROOMNAME NAME="n" ROOMKEY="r1" RESULT="1"/>)", 0, "roomname|r1|n"},
        {R"(<ROOMNAME NAME="n" ROOMKEY="r1" RESULT="0"/>)", 0, ""}, // refused: nothing changes
        {R"(<roomone ROOMKEY="r1"/>)", 0, ""},
    };
    Asked(AskedAnswer::RoomCreate);
    for (const Case &c : cases) {
        m_arrivals.m_arrRecords.clear();
        EXPECT_EQ(Parse("CHAT", QString::fromLatin1(c.element)), c.code) << c.element;
        // An empty string means an empty list, not a list with one empty line. The two compare as
        // different, so the rows that expect no record need this choice.
        const QStringList expected = *c.record ? QStringList{QString::fromLatin1(c.record)} : QStringList();
        EXPECT_EQ(m_arrivals.m_arrRecords, expected) << c.element;
    }
}

// A message's number and time are read once, as every reader of them took
// them: an empty or missing number is none, any other its leading digits.
TEST_F(ChatReplies, MessageNumberAndTimeAreReadAtTheDoor)
{
    struct Case
    {
        const char *attributes;
        ChatNumber number;
        qint64 time;
    };
    // NUMBER set to abc is present but has no digits and gives 0, while an empty NUMBER gives
    // none; for the time both end as 0. The last row lies past both types: 99999999999 becomes
    // 2147483647, and the longer time becomes the largest qint64.
    const Case cases[] = {
        {R"(NUMBER="12" TIME="1717373100000")", 12, 1717373100000},
        {R"(NUMBER="" TIME="")", ChatNumber(), 0},
        {"", ChatNumber(), 0},
        {R"(NUMBER="7abc" TIME="17soon")", 7, 17},
        {R"(NUMBER="abc" TIME="soon")", 0, 0},
        {R"(NUMBER="-3" TIME="-5")", -3, -5},
        {R"(NUMBER="99999999999" TIME="99999999999999999999")", std::numeric_limits<int>::max(),
         std::numeric_limits<qint64>::max()},
    };
    // Keeps the two values as typed, without the base class's text form, where a time of 0 shows
    // as nothing. It does not call the base method, so m_arrRecords stays empty here.
    struct Numbers : RecordingChatArrivals
    {
        void OnChatMsg(const CChatMsg &msg) override
        {
            number = msg.number;
            time = msg.time;
        }
        // Starts at 1, which no row expects, so a message that never reaches the receiver fails
        // the first case instead of passing by chance.
        ChatNumber number = 1;
        qint64 time = 1;
    } numbers;
    Arrivals().pChat = &numbers;
    for (const Case &c : cases) {
        Parse("CHAT", QStringLiteral(R"(<MSG ROOMKEY="r1" USERKEY="u1" %1>hi</MSG>)").arg(c.attributes));
        EXPECT_EQ(numbers.number, c.number) << c.attributes;
        EXPECT_EQ(numbers.time, c.time) << c.attributes;
    }
}

// A history row's number, time, port and cloud-disk flag are read once, by
// the rule of a message's: an empty or missing number is none, any other text
// its leading digits (0 for none), held at the ends of the type.
TEST_F(ChatReplies, HistoryRowNumbersAreReadAtTheDoor)
{
    struct Case
    {
        const char *attributes;
        ChatNumber number;
        qint64 time;
        // A plain int with no state for none: a missing port, an empty one and one without digits
        // all give 0. The cloud-disk flag follows the same rule.
        int port;
        int cloudDisk;
    };
    const Case cases[] = {
        {R"(NUMBER="12" TIME="1717373100000" PORT="9000" CLOUDDISK="1")", 12, 1717373100000, 9000, 1},
        {R"(NUMBER="" TIME="" PORT="" CLOUDDISK="")", ChatNumber(), 0, 0, 0},
        {"", ChatNumber(), 0, 0, 0},
        {R"(NUMBER="7abc" TIME="17soon" PORT="80x" CLOUDDISK="1y")", 7, 17, 80, 1},
        {R"(NUMBER="abc" TIME="soon" PORT="http" CLOUDDISK="yes")", 0, 0, 0, 0},
        {R"(NUMBER="-3" TIME="-5" PORT="-1" CLOUDDISK="-1")", -3, -5, -1, -1},
        {R"(NUMBER="99999999999" TIME="99999999999999999999" PORT="99999999999" CLOUDDISK="99999999999")",
         std::numeric_limits<int>::max(), std::numeric_limits<qint64>::max(), std::numeric_limits<int>::max(),
         std::numeric_limits<int>::max()},
    };
    for (const Case &c : cases) {
        m_arrivals.m_pages.clear();
        // The template holds %1 twice and arg replaces both, so the talk row and the file row get
        // the same attributes and one case covers both kinds of row.
        Parse("CHAT", QStringLiteral(R"(<GETTALK ROOMKEY="r1" SORT="DESC"><TALK USERKEY="u1" %1>hi</TALK>)"
                                     R"(<FILEREV FILENAME="f" SENDUSERKEY="u1" %1/></GETTALK>)")
                          .arg(c.attributes));
        ASSERT_EQ(m_arrivals.m_pages.size(), 1u) << c.attributes;
        const std::vector<CChatTalkRow> &rows = m_arrivals.m_pages[0].rows;
        ASSERT_EQ(rows.size(), 2u) << c.attributes;
        for (const CChatTalkRow &row : rows) {
            EXPECT_EQ(row.number, c.number) << c.attributes;
            EXPECT_EQ(row.time, c.time) << c.attributes;
        }
        EXPECT_EQ(rows[1].port, c.port) << c.attributes;
        EXPECT_EQ(rows[1].cloudDisk, c.cloudDisk) << c.attributes;
    }
}

// A message parsed while the receiver still holds the last one (a modal loop
// inside it) is a record of its own: neither changes the other.
TEST_F(ChatReplies, AMessageParsedDuringTheHandOverOfAnotherLeavesItWhole)
{
    // Acts as a receiver that parses again before it returns. It notes the outer message, parses
    // the inner one with a second CXmlWork, which calls this same method, then notes the outer one
    // again through the same reference.
    struct Nesting : RecordingChatArrivals
    {
        void OnChatMsg(const CChatMsg &m) override
        {
            RecordingChatArrivals::OnChatMsg(m);
            // Ends the recursion: the nested message has the text inner, so its call notes one
            // record and goes no further.
            if (m.text != QLatin1String("outer"))
                return;
            CXmlWork inner;
            inner.ParseReceived(
                ReplyFixture::Doc("CHAT", R"(<MSG ROOMKEY="r2" USERKEY="u2" NUMBER="8" TIME="3">inner</MSG>)"));
            RecordingChatArrivals::OnChatMsg(m); // the outer record once more, after the nested one
        }
    } nesting;
    Arrivals().pChat = &nesting;
    Parse("CHAT", R"(<MSG ROOMKEY="r1" USERKEY="u1" NUMBER="7" TIME="2">outer</MSG>)");
    // The four empty fields between the time and the text are font, format, font size and client
    // key. The expected list has this line on both sides of the inner record, so a value
    // overwritten by the nested parse would show in the third line.
    const QString outer = QStringLiteral("msg|r1|u1||7|2|||||outer");
    EXPECT_EQ(nesting.m_arrRecords, (QStringList{outer, QStringLiteral("msg|r2|u2||8|3|||||inner"), outer}));
}

// Members come from M and Q elements alike, in document order. Their values are not filled in from
// the user list: the fixture names u1 Bob, yet the empty NAME stays empty in the record, and x9,
// whom the fixture does not add, is listed too.
TEST_F(ChatReplies, RoomOneRecordListsEveryMemberAsSent)
{
    // Both rooms' members were asked for.
    NoteRequestOut(AskedAnswer::RoomOne, QStringLiteral("r1"));
    NoteRequestOut(AskedAnswer::RoomOne, QStringLiteral("r2"));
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

// A document nested in a new-data notice passes no code on: the answers the
// owner acts on by their code (a message, a room made, an invitation, a
// room's members) are not handed over from it, nor take a request of this
// client's; what the parser itself applies is handed over as from any
// document.
TEST_F(ChatReplies, FromANewDataNoticeOnlyWhatTheParserAppliesIsHandedOver)
{
    Asked(AskedAnswer::RoomCreate);
    NoteRequestOut(AskedAnswer::RoomOne, QStringLiteral("r1"));
    // The first four rows are elements that return 204, 201, 202 and 203 when they come in a
    // document of their own; here they must leave no record. The other six give the records they
    // would give there.
    const struct
    {
        const char *element;
        const char *record; // the record handed over, empty for none
    } cases[] = {
        {R"(<MSG ROOMKEY="r1" USERKEY="u1" NUMBER="6" TIME="9">hi</MSG>)", ""},
        {R"(<ROOMCREATE ROOMKEY="r2" RESULT="1" TYPE="G"/>)", ""},
        {R"(<ROOMINVITE ROOMKEY="r1" RESULT="1" WHOS="u2"/>)", ""},
        {R"(<ROOMONE ROOMKEY="r1"><M WHO="u1" NAME="Bob"/></ROOMONE>)", ""},
        {R"(<MSGREAD ROOMKEY="r1" USERKEY="u1" MESSAGE_NUMBER="4"/>)", "msgread|r1|u1|4"},
        {R"(<ALLREAD ROOMKEY="r1" USERKEY="u1" TIMESTAMP="7"/>)", "allread|r1|u1|7"},
        {R"(<TYPING ROOMKEY="r1" USERKEY="u1" STATUS="1"/>)", "typing|r1|u1|1|"},
        {R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1" TIME="5"/>)", "roomout|r1|u1|5"},
        {R"(<ROOMLIST MODE="UPDATE"/>)", "roomlist|1|0"},
        {R"(<ROOMNAME NAME="n" ROOMKEY="r1" RESULT="1"/>)", "roomname|r1|n"},
    };
    for (const auto &c : cases) {
        m_arrivals.m_arrRecords.clear();
        // The CHAT document is wrapped in a notice inside a USER document, so the outer parse goes
        // through the USER section and must return 0 for every row, whatever the inner element
        // returns by itself.
        EXPECT_EQ(Parse("USER", InNewData("CHAT", QString::fromLatin1(c.element))), 0) << c.element;
        const QStringList expected = *c.record ? QStringList{QString::fromLatin1(c.record)} : QStringList();
        EXPECT_EQ(m_arrivals.m_arrRecords, expected) << c.element;
    }
    // The requests are still out: their answers, when they come, are acted on.
    EXPECT_EQ(RequestsOut(AskedAnswer::RoomCreate), 1);
    EXPECT_EQ(RequestsOut(AskedAnswer::RoomOne, QStringLiteral("r1")), 1);
    m_arrivals.m_arrRecords.clear();
    // The same two elements sent directly now give their codes and records, so the silence in the
    // loop came from the nesting and not from the elements.
    EXPECT_EQ(Parse("CHAT", R"(<ROOMCREATE ROOMKEY="r2" RESULT="1" TYPE="G"/>)"), 201);
    EXPECT_EQ(Parse("CHAT", R"(<ROOMONE ROOMKEY="r1"><M WHO="u1" NAME="Bob"/></ROOMONE>)"), 203);
    EXPECT_EQ(m_arrivals.m_arrRecords, (QStringList{"roomcreate|r2|1|G", "roomone|r1||0|0|u1/Bob/"}));
}

// With no receiver the parser still reads the document and returns 204 or 206 to its caller. The
// room's window is open on purpose: it would be another place for the message to land, and it must
// get neither a call nor a written text.
TEST_F(ChatReplies, WithoutAReceiverRecordsAreDroppedAndTheCodesStay)
{
    Arrivals().pChat = nullptr;
    FakeReplyChatWindow *window = OpenWindow("r1");
    EXPECT_EQ(Parse("CHAT", R"(<MSG ROOMKEY="r1" USERKEY="u1" NUMBER="6">hi</MSG>)"), 204);
    EXPECT_EQ(Parse("CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="u1"/>)"), 206);
    EXPECT_TRUE(window->m_arrCalls.isEmpty());
    EXPECT_TRUE(window->m_arrWritten.isEmpty());
}

// Four children give three rows: ROOM and LEAVED both become rows in the place where they stand,
// told apart by the leaved flag, and the unknown OTHER is passed over without leaving a gap.
TEST_F(ChatReplies, RoomListRecordsKeepEveryRoomInOrder)
{
    struct CaptureRooms : RecordingChatArrivals
    {
        void OnChatRoomList(const CChatRoomList &list) override { m_lists.push_back(list); }
        std::vector<CChatRoomList> m_lists;
    } rooms;
    Arrivals().pChat = &rooms;
    EXPECT_EQ(
        Parse("CHAT",
              R"(<ROOMLIST MODE=""><ROOM ROOMKEY="r1" ALIAS="a" LAST_MESSAGE_NUMBER="5" LASTTIME="9000" MSG="hi" )"
              R"(IREAD="1" LIVECHAT="0" GUESTCHAT="1" STATUSTIME="400" NAME="V" USERKEY="vG1" TYPE="G" )"
              R"(ALERTROOM="0" USERS="u0,u1" UNREAD="2" MSGCOUNT="7"/><OTHER ROOMKEY="x"/>)"
              R"(<LEAVED ROOMKEY="r9" STATUSTIME="1"/><ROOM ROOMKEY="r2"/></ROOMLIST>)"),
        207);
    EXPECT_EQ(Parse("CHAT", R"(<ROOMLIST MODE="UPDATE"><LEAVED ROOMKEY="r1"/></ROOMLIST>)"), 0);
    ASSERT_EQ(rooms.m_lists.size(), 2u);
    const CChatRoomList &whole = rooms.m_lists[0];
    EXPECT_FALSE(whole.update);
    ASSERT_EQ(whole.rooms.size(), 3u);
    const CChatRoomRow &r1 = whole.rooms[0];
    EXPECT_EQ(QStringList({r1.roomKey, r1.alias, ChatNumberText(r1.lastMessageNumber), ChatTimeText(r1.lastTime),
                           r1.msg, QString::number(r1.iRead), r1.liveChat, r1.guestChat, ChatTimeText(r1.statusTime),
                           r1.name, r1.userKey, r1.type, QString::number(r1.alertRoom), r1.users,
                           QString::number(r1.unread), QString::number(r1.msgCount)})
                  .join(u'|'),
              "r1|a|5|9000|hi|1|0|1|400|V|vG1|G|0|u0,u1|2|7");
    EXPECT_FALSE(r1.leaved);
    EXPECT_TRUE(whole.rooms[1].leaved);
    EXPECT_EQ(whole.rooms[1].roomKey, "r9");
    EXPECT_EQ(whole.rooms[2].roomKey, "r2");
    EXPECT_EQ(whole.rooms[2].alertRoom, 1); // no ALERTROOM: alerts on
    EXPECT_TRUE(rooms.m_lists[1].update);
    ASSERT_EQ(rooms.m_lists[1].rooms.size(), 1u);
    EXPECT_TRUE(rooms.m_lists[1].rooms[0].leaved);
}

// One text is read by several rules at once: the message number can be none, the times have 64
// bits and the counts are ints. 99999999999 shows the difference: the times keep it, while number
// and counts stop at 2147483647.
TEST_F(ChatReplies, RoomRowNumbersAndTimesAreReadAtTheParser)
{
    struct CaptureRooms : RecordingChatArrivals
    {
        void OnChatRoomList(const CChatRoomList &list) override { m_rows = list.rooms; }
        std::vector<CChatRoomRow> m_rows;
    } rooms;
    Arrivals().pChat = &rooms;
    constexpr int kIntMax = std::numeric_limits<int>::max();
    constexpr int kIntMin = std::numeric_limits<int>::min();
    constexpr qint64 kTimeMax = std::numeric_limits<qint64>::max();
    // Each case's text goes into every number and time of one row.
    const struct
    {
        const char *text;
        ChatNumber number; // LAST_MESSAGE_NUMBER
        ChatTime time;     // LASTTIME and STATUSTIME
        int count;         // IREAD, UNREAD, MSGCOUNT
        int alert;         // ALERTROOM
    } cases[] = {
        {"", ChatNumber(), ChatTime(), 0, 1},                          // empty: none, and alerts on
        {"abc", 0, 0, 0, 0},                                           // no digits: 0
        {"12x", 12, 12, 12, 12},                                       // the leading digits
        {"-3", -3, -3, -3, -3},                                        // a sign is read
        {"99999999999", kIntMax, 99999999999LL, kIntMax, kIntMax},     // past an int: the nearest
        {"-99999999999", kIntMin, -99999999999LL, kIntMin, kIntMin},   // and below
        {"99999999999999999999", kIntMax, kTimeMax, kIntMax, kIntMax}, // past 64 bits too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The list has no MODE, and the 207 expected below is the code of a whole list, not of an
        // update. Since arg replaces every %1, a single call fills all seven attributes.
        const QString row = QStringLiteral(R"(<ROOMLIST><ROOM ROOMKEY="r1" LAST_MESSAGE_NUMBER="%1" LASTTIME="%1" )"
                                           R"(STATUSTIME="%1" IREAD="%1" UNREAD="%1" MSGCOUNT="%1" ALERTROOM="%1"/>)"
                                           R"(</ROOMLIST>)")
                                .arg(QLatin1String(c.text));
        // Without this, a list that is never handed over would leave the row of the case before,
        // and the size check would still pass.
        rooms.m_rows.clear();
        EXPECT_EQ(Parse("CHAT", row), 207);
        ASSERT_EQ(rooms.m_rows.size(), 1u);
        const CChatRoomRow &r = rooms.m_rows[0];
        EXPECT_EQ(r.lastMessageNumber, c.number);
        EXPECT_EQ(r.lastTime, c.time);
        EXPECT_EQ(r.statusTime, c.time);
        EXPECT_EQ(r.iRead, c.count);
        EXPECT_EQ(r.unread, c.count);
        EXPECT_EQ(r.msgCount, c.count);
        EXPECT_EQ(r.alertRoom, c.alert);
    }
}

TEST_F(ChatReplies, HistoryPageRecordKeepsEveryRowAsSent)
{
    EXPECT_EQ(
        Parse(
            "CHAT",
            R"(<GETTALK ROOMKEY="r1" TALKCOUNT="9" SORT="DESC"><ROOMIN USERKEY="u1" TIME="10"/>)"
            R"x(<TALK USERKEY="u1" NUMBER="4" UNREADED="|u2|u0|u1|" FONT="Face|10|RGB(255,0,128)" TIME="20">hello</TALK>)x"
            R"(<ROOMOUT USERKEY="u2" TIME="21"/><ODD NUMBER="40" TIME="99"/>)"
            R"(<FILESEND FILENAME="s.txt" FILESIZE="1" FILEKEY="f1" REVUSERKEY="u1" TIME="25" NUMBER="7"><THUMBNAIL>a</THUMBNAIL><THUMBNAIL>b</THUMBNAIL></FILESEND>)"
            R"(<FILEREV TIME="30" FILENAME="../r.txt" FILESIZE="3" IP="127.0.0.1" PORT="9000" FILEKEY="f2" SENDUSERKEY="u1" CLOUDDISK="1" NUMBER="8"/>)"
            R"(</GETTALK>)"),
        208);
    EXPECT_EQ(Parse("CHAT", R"(<GETTALK ROOMKEY="r2" SORT="ASC">NO TALK DATA</GETTALK>)"), 208);
    EXPECT_EQ(m_arrivals.m_arrRecords, (QStringList{"talkpage|r1|DESC|9|0|6", "talkpage|r2|ASC||1|0"}));
    ASSERT_EQ(m_arrivals.m_pages.size(), 2u);
    const std::vector<CChatTalkRow> &rows = m_arrivals.m_pages[0].rows;
    ASSERT_EQ(rows.size(), 6u);
    // A number the row does not carry shows as nothing.
    const auto text = [](qint64 value) { return value ? QString::number(value) : QString(); };
    // Writes a row as sixteen fields. The kind is the enum's number: 0 for ROOMIN, 1 for ROOMOUT,
    // 2 for TALK, 3 for FILESEND, 4 for FILEREV and 5 for an unknown tag, so reordering the enum
    // changes the expected lines below.
    const auto fields = [&text](const CChatTalkRow &r) {
        return QStringList{QString::number(int(r.kind)),
                           r.userKey,
                           ChatNumberText(r.number),
                           text(r.time),
                           r.font,
                           r.unread,
                           r.text,
                           r.fileName,
                           r.fileSize,
                           r.fileKey,
                           r.revUserKey,
                           r.sendUserKey,
                           r.ip,
                           text(r.port),
                           text(r.cloudDisk),
                           r.thumbnail}
            .join(u'|');
    };
    EXPECT_EQ(fields(rows[0]), "0|u1||10||||||||||||");
    // UNREADED keeps the bars it was sent with, one at each end; together with the joining bars
    // that makes the double bars around u2|u0|u1.
    EXPECT_EQ(fields(rows[1]), "2|u1|4|20|Face|10|RGB(255,0,128)||u2|u0|u1||hello|||||||||");
    EXPECT_EQ(fields(rows[2]), "1|u2||21||||||||||||");
    // A tag this client does not show still counts, with its number and time.
    EXPECT_EQ(fields(rows[3]), "5||40|99||||||||||||");
    // Of the two THUMBNAIL children, a and b, the last one stays. The key u1 stands in the field
    // of REVUSERKEY here and in that of SENDUSERKEY in the next row.
    EXPECT_EQ(fields(rows[4]), "3||7|25||||s.txt|1|f1|u1|||||b");
    // The name stays as sent: reducing it to a file name is the writer's.
    EXPECT_EQ(fields(rows[5]), "4||8|30||||../r.txt|3|f2||u1|127.0.0.1|9000|1|");
    EXPECT_TRUE(m_arrivals.m_pages[1].noTalkData);
}

} // namespace
