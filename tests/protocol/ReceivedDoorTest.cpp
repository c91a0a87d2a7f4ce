// The door every received text passes: each field of each section's records
// cut to its named bound where the parser fills it (a cut message body ends
// with the line that says the rest is not shown), every list a server sends
// taken up to its count, and an answer acted on only while this client has a
// request of its kind out.
#include "ArrivalFakes.h"
#include "ReplyFakes.h"

#include "../common/FakeConnection.h"
#include "../common/HostileTexts.h"
#include "core/Markup.h"
#include "core/StringUtil.h"
#include "protocol/ChatRecords.h"
#include "protocol/PresenceApplier.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/RequestsOut.h"
#include "protocol/RoomOneRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kcdoor {

using namespace kcbounds;

// The last CHAT record of each kind, copied as handed over.
class LastChatRecords : public IChatArrivals
{
public:
    // Each handler assigns over its member, so of two records of one kind the later one remains. A
    // member whose handler was not called keeps its default state, and the tests read that as no
    // record: an empty roomKey or an empty member list.
    void OnChatMsg(const CChatMsg &r) override { msg = r; }
    void OnChatRoomCreate(const CChatRoomCreate &r) override { roomCreate = r; }
    void OnChatRoomInvite(const CChatRoomInvite &r) override { invite = r; }
    void OnChatRoomOne(const CChatRoomOne &r) override { roomOne = r; }
    void OnChatMsgRead(const CChatMsgRead &r) override { msgRead = r; }
    void OnChatAllRead(const CChatAllRead &r) override { allRead = r; }
    void OnChatTyping(const CChatTyping &r) override { typing = r; }
    void OnChatRoomOut(const CChatRoomOut &r) override { roomOut = r; }
    void OnChatRemote(const CChatRemote &r) override { remote = r; }
    void OnChatRemoteResult(const CChatRemoteResult &r) override { remoteResult = r; }
    void OnChatRemoteStart(const CChatRemoteStart &r) override { remoteStart = r; }
    void OnChatRoomName(const CChatRoomName &r) override { roomName = r; }
    void OnChatRoomList(const CChatRoomList &r) override { roomList = r; }
    void OnChatTalkPage(const CChatTalkPage &r) override { talkPage = r; }

    CChatMsg msg;
    CChatRoomCreate roomCreate;
    CChatRoomInvite invite;
    CChatRoomOne roomOne;
    CChatMsgRead msgRead;
    CChatAllRead allRead;
    CChatTyping typing;
    CChatRoomOut roomOut;
    CChatRemote remote;
    CChatRemoteResult remoteResult;
    CChatRemoteStart remoteStart;
    CChatRoomName roomName;
    CChatRoomList roomList;
    CChatTalkPage talkPage;
};

// Every section's records of one parse.
struct CCaught
{
    // Not registered by being constructed, unlike the member below: ParseCaught points pChat here
    // for the length of one parse.
    LastChatRecords chat;
    // Makes itself the receiver of the USER, ALARM, FILE and GUEST sections as soon as a CCaught
    // is built and gives the place back when it is destroyed. A CCaught that outlives its parse
    // would thus go on collecting from later ones, unless a newer CCaught takes over.
    kctest::ArrivalFakes others;
};

// Gives the tests one step, ParseCaught, that runs a document through the parser with empty
// receivers and returns what they caught, leaving the parser's result in m_nCode. The tests then
// compare the caught records with the value that went in, with a list bound or with the number of
// requests noted before.
class ReceivedDoor : public kctest::ReplyFixture
{
protected:
    void SetUp() override
    {
        ReplyFixture::SetUp();
        // Read after the base SetUp, so that what is put back later is the receiver which that
        // set-up left in force.
        m_previousChat = Arrivals().pChat;
    }
    void TearDown() override
    {
        // ParseCaught already puts the pointer back on its normal way out. Doing it again here
        // covers a parse left by an exception, after which pChat would point into a destroyed
        // CCaught. It comes before the base TearDown, so that runs with its own receiver in place.
        Arrivals().pChat = m_previousChat;
        ReplyFixture::TearDown();
    }

    // Parses the document with fresh receivers; the records they caught.
    std::unique_ptr<CCaught> ParseCaught(const char *section, const QString &inner)
    {
        // Built on the heap because the receivers are registered by address: returning the
        // unique_ptr hands over ownership while the object itself stays where it is. New receivers
        // for each parse mean that a record found in them came from this document and not from an
        // earlier one.
        auto caught = std::make_unique<CCaught>();
        Arrivals().pChat = &caught->chat;
        // Keeps the result of the latest parse only. A test that looks at m_nCode must do so
        // before its next ParseCaught.
        m_nCode = Parse(section, inner);
        Arrivals().pChat = m_previousChat;
        return caught;
    }

    // The line a message body cut at the door ends with.
    static QString BodyCutNote()
    {
        // The text depends on the language set at the time of the call, so the language has to be
        // chosen before this is called and must stay the same for the parse whose body is compared
        // with it.
        return QStringLiteral("\n\n") + g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"));
    }

    // Not owned; it is the receiver in force when the test began.
    IChatArrivals *m_previousChat = nullptr;
    int m_nCode = 0;
};

// How a field takes a value longer than its bound.
enum class Cut {
    Start,    // it keeps the value's start, at most the bound
    Body,     // a message body: the start, then the line that says the rest is not shown
    HtmlBody, // a memo's HTML body: the same line as HTML
    Dropped,  // a thumbnail: a cut picture is none
    AtMost,   // reduced further on the way (an offer's file name): no longer than the bound
    Number,   // a message number, read at the door from the value's start, at most the bound
    Time,     // a time, read at the door from the value's start, at most the bound (0: none came)
};

// What a number or time field read from the value's start, at most the
// bound, holds, written as the cases read it: empty for none.
QString BoundedNumber(Cut cut, const QString &value, qsizetype bound)
{
    // left() gives the whole value when it is shorter than the bound. With a bound of 4, the text
    // 1234567 is read as 1234, and 12 stays 12.
    const QStringView kept = QStringView(value).left(bound);
    // An empty number field gives an empty text, but the text 0 gives 0, since a message number of
    // zero still counts as a number that came. For a time the two are the same: zero stands for
    // none and gives an empty text below.
    if (cut == Cut::Number)
        return kept.isEmpty() ? QString() : QString::number(StrToInt(kept));
    const qint64 time = StrToInt64(kept);
    return time ? QString::number(time) : QString();
}

// A time read at the door, written as the cases read it: empty for none (0).
QString TimeText(qint64 time)
{
    // Writes a time the way BoundedNumber does, so that the two texts can be compared directly: 5
    // gives the text 5, and 0 gives an empty text.
    return time ? QString::number(time) : QString();
}

// The request a case's answer answers: its kind, and the room it is for where
// such answers are asked for room by room.
struct CAsked
{
    // Left implicit on purpose of the tables: a row can end in a bare AskedAnswer::RoomCreate,
    // which turns into the optional CAsked by itself. Made explicit, those rows would no longer
    // compile. Rows that need a room write CAsked with its key.
    CAsked(AskedAnswer kind, const char *key = "") : kind(kind), key(key) {}
    // Notes the request as out without building or sending one. One call allows one answer, so a
    // test calls it again before each parse that should be read.
    void Note() const { NoteRequestOut(kind, QString::fromLatin1(key)); }

    AskedAnswer kind;
    // A bare pointer that is not copied, so it has to point to text that outlives the case, as the
    // string literals in the tables do. Empty for kinds that are not asked for room by room.
    const char *key;
};

// One row of the field table: a small document with a single open place, the bound and way of
// cutting expected there, and a reader that fetches the field again from the caught records. The
// other attributes in the document are fixed, so a failure points at the field named in the row.
struct CFieldCase
{
    // Shown in the failure trace; in a loop over the whole table it is what tells the rows apart.
    const char *what;
    const char *section;
    const char *element; // %1 stands for the value, escaped
    // Counted in UTF-16 code units, as QString::size() counts, so a character outside the basic
    // plane takes two of them.
    qsizetype bound;
    Cut cut;
    // Runs after the parse and returns the field as text, whatever its type in the record. Most
    // readers take the last record or the first entry without asking whether there is one, so the
    // row's document must be one the parser accepts with a hostile value in it.
    std::function<QString(const CCaught &)> read;
    // Left out in rows whose records are read without a request. Where it is set, the request must
    // be noted before the parse, or the record is dropped and the reader finds nothing to read.
    std::optional<CAsked> asked = std::nullopt;
};

// A user or department node of a user list page, the last one handed on.
const USERINFO &LastUser(const CCaught &c)
{
    // Needs at least one user node, as back() on an empty vector is undefined. Department nodes
    // are not looked at here: the USERLIST DIR row reads m_groupNodes itself. The reference is
    // good as long as the CCaught lives.
    return c.others.user.m_userNodes.back()->m_UserInfo;
}

// The table behind both field tests: one feeds it hostile values, the other values exactly as long
// as the bounds. A row added here is covered by both. Its bound has to be the constant the parser
// uses for that field, and its document must hold whatever else the parser needs before it hands
// the record on.
const QVector<CFieldCase> &FieldCases()
{
    // Built once, at the first call, and then shared, so the loop over hostile values does not
    // build the rows and their std::functions again for each value.
    static const QVector<CFieldCase> cases = {
        // --- CHAT
        {"MSG ROOMKEY", "CHAT", R"(<MSG ROOMKEY="%1" USERKEY="u1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.roomKey; }},
        {"MSG USERKEY", "CHAT", R"(<MSG ROOMKEY="r1" USERKEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.userKey; }},
        {"MSG READ", "CHAT", R"(<MSG ROOMKEY="r1" READ="%1"/>)", kMaxKeyListUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.readers; }},
        {"MSG NUMBER", "CHAT", R"(<MSG ROOMKEY="r1" NUMBER="%1"/>)", kMaxNumberUnits, Cut::Number,
         [](const CCaught &c) { return ChatNumberText(c.chat.msg.number); }},
        {"MSG TIME", "CHAT", R"(<MSG ROOMKEY="r1" TIME="%1"/>)", kMaxTimeUnits, Cut::Time,
         [](const CCaught &c) { return TimeText(c.chat.msg.time); }},
        {"MSG FONT", "CHAT", R"(<MSG ROOMKEY="r1" FONT="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.font; }},
        {"MSG FORMAT", "CHAT", R"(<MSG ROOMKEY="r1" FORMAT="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.format; }},
        {"MSG FONTSIZE", "CHAT", R"(<MSG ROOMKEY="r1" FONTSIZE="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.fontSize; }},
        {"MSG CLIENTKEY", "CHAT", R"(<MSG ROOMKEY="r1" CLIENTKEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.msg.clientKey; }},
        {"MSG text", "CHAT", R"(<MSG ROOMKEY="r1" USERKEY="u1">%1</MSG>)", kMaxMessageUnits, Cut::Body,
         [](const CCaught &c) { return c.chat.msg.text; }},
        {"ROOMCREATE ROOMKEY", "CHAT", R"(<ROOMCREATE ROOMKEY="%1" RESULT="1" TYPE="G"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.roomCreate.roomKey; }, AskedAnswer::RoomCreate},
        {"ROOMCREATE TYPE", "CHAT", R"(<ROOMCREATE ROOMKEY="r2" RESULT="1" TYPE="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.roomCreate.type; }, AskedAnswer::RoomCreate},
        {"ROOMINVITE WHOS", "CHAT", R"(<ROOMINVITE ROOMKEY="r2" RESULT="1" WHOS="%1"/>)", kMaxKeyListUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.invite.whos; }},
        {"ROOMONE TYPE", "CHAT", R"(<ROOMONE ROOMKEY="r1" TYPE="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.roomOne.type; }, CAsked{AskedAnswer::RoomOne, "r1"}},
        {"ROOMONE member WHO", "CHAT", R"(<ROOMONE ROOMKEY="r1"><M WHO="%1" NAME="n"/></ROOMONE>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.roomOne.members.at(0).userKey; },
         CAsked{AskedAnswer::RoomOne, "r1"}},
        {"ROOMONE member NAME", "CHAT", R"(<ROOMONE ROOMKEY="r1"><M WHO="u1" NAME="%1"/></ROOMONE>)", kMaxNameUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.roomOne.members.at(0).name; },
         CAsked{AskedAnswer::RoomOne, "r1"}},
        {"ROOMONE member USERTYPE", "CHAT", R"(<ROOMONE ROOMKEY="r1"><M WHO="u1" USERTYPE="%1"/></ROOMONE>)",
         kMaxWordUnits, Cut::Start, [](const CCaught &c) { return c.chat.roomOne.members.at(0).userType; },
         CAsked{AskedAnswer::RoomOne, "r1"}},
        {"MSGREAD MESSAGE_NUMBER", "CHAT", R"(<MSGREAD ROOMKEY="r1" USERKEY="u1" MESSAGE_NUMBER="%1"/>)",
         kMaxNumberUnits, Cut::Number, [](const CCaught &c) { return ChatNumberText(c.chat.msgRead.number); }},
        {"MSGREAD USERKEY", "CHAT", R"(<MSGREAD ROOMKEY="r1" USERKEY="%1" MESSAGE_NUMBER="4"/>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.msgRead.userKey; }},
        {"ALLREAD TIMESTAMP", "CHAT", R"(<ALLREAD ROOMKEY="r1" USERKEY="u1" TIMESTAMP="%1"/>)", kMaxTimeUnits,
         Cut::Time, [](const CCaught &c) { return TimeText(c.chat.allRead.timeStamp); }},
        {"TYPING USERNAME", "CHAT", R"(<TYPING ROOMKEY="r1" USERKEY="u1" STATUS="1" USERNAME="%1"/>)", kMaxNameUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.typing.userName; }},
        {"TYPING STATUS", "CHAT", R"(<TYPING ROOMKEY="r1" USERKEY="u1" STATUS="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.typing.status; }},
        {"ROOMOUT USERKEY", "CHAT", R"(<ROOMOUT ROOMKEY="r1" USERKEY="%1" TIME="5"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.roomOut.userKey; }},
        {"REMOTE IP", "CHAT", R"(<REMOTE ROOMKEY="r1" MYKEY="u1" OTHERKEY="u0" IP="%1" PORT="1"/>)", kMaxShortTextUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.remote.ip; }},
        {"REMOTE PORT", "CHAT", R"(<REMOTE ROOMKEY="r1" MYKEY="u1" OTHERKEY="u0" PORT="%1"/>)", kMaxNumberUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.remote.port; }},
        {"REMOTERESULT RESULT", "CHAT", R"(<REMOTERESULT ROOMKEY="r1" MYKEY="u0" OTHERKEY="u1" RESULT="%1"/>)",
         kMaxNumberUnits, Cut::Start, [](const CCaught &c) { return c.chat.remoteResult.result; }},
        {"REMOTESTART OTHERKEY", "CHAT", R"(<REMOTESTART ROOMKEY="r1" MYKEY="u1" OTHERKEY="%1"/>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.remoteStart.otherKey; }},
        {"ROOMNAME NAME", "CHAT", R"(<ROOMNAME ROOMKEY="r1" RESULT="1" NAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.chat.roomName.name; }},
        {"ROOMLIST ROOM ALIAS", "CHAT", R"(<ROOMLIST><ROOM ROOMKEY="r1" ALIAS="%1"/></ROOMLIST>)", kMaxNameUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.roomList.rooms.at(0).alias; }},
        {"ROOMLIST ROOM MSG", "CHAT", R"(<ROOMLIST><ROOM ROOMKEY="r1" MSG="%1"/></ROOMLIST>)", kMaxMessageUnits,
         Cut::Body, [](const CCaught &c) { return c.chat.roomList.rooms.at(0).msg; }},
        {"ROOMLIST ROOM USERS", "CHAT", R"(<ROOMLIST><ROOM ROOMKEY="r1" USERS="%1"/></ROOMLIST>)", kMaxKeyListUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.roomList.rooms.at(0).users; }},
        {"ROOMLIST ROOM NAME", "CHAT", R"(<ROOMLIST><ROOM ROOMKEY="r1" NAME="%1"/></ROOMLIST>)", kMaxNameUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.roomList.rooms.at(0).name; }},
        {"ROOMLIST ROOM LASTTIME", "CHAT", R"(<ROOMLIST><ROOM ROOMKEY="r1" LASTTIME="%1"/></ROOMLIST>)", kMaxTimeUnits,
         Cut::Time, [](const CCaught &c) { return TimeText(c.chat.roomList.rooms.at(0).lastTime.value_or(0)); }},
        {"GETTALK ROOMKEY", "CHAT", R"(<GETTALK ROOMKEY="%1" SORT="DESC"><TALK NUMBER="1"/></GETTALK>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return c.chat.talkPage.roomKey; }},
        {"GETTALK TALK text", "CHAT", R"(<GETTALK ROOMKEY="r1"><TALK NUMBER="1" USERKEY="u1">%1</TALK></GETTALK>)",
         kMaxMessageUnits, Cut::Body, [](const CCaught &c) { return c.chat.talkPage.rows.at(0).text; }},
        {"GETTALK TALK UNREADED", "CHAT", R"(<GETTALK ROOMKEY="r1"><TALK NUMBER="1" UNREADED="%1"/></GETTALK>)",
         kMaxKeyListUnits, Cut::Start, [](const CCaught &c) { return c.chat.talkPage.rows.at(0).unread; }},
        {"GETTALK FILEREV FILENAME", "CHAT", R"(<GETTALK ROOMKEY="r1"><FILEREV NUMBER="1" FILENAME="%1"/></GETTALK>)",
         kMaxFileNameUnits, Cut::Start, [](const CCaught &c) { return c.chat.talkPage.rows.at(0).fileName; }},
        {"GETTALK FILEREV IP", "CHAT", R"(<GETTALK ROOMKEY="r1"><FILEREV NUMBER="1" IP="%1"/></GETTALK>)",
         kMaxShortTextUnits, Cut::Start, [](const CCaught &c) { return c.chat.talkPage.rows.at(0).ip; }},
        {"GETTALK FILEREV THUMBNAIL", "CHAT",
         R"(<GETTALK ROOMKEY="r1"><FILEREV NUMBER="1"><THUMBNAIL>%1</THUMBNAIL></FILEREV></GETTALK>)",
         kMaxThumbnailUnits, Cut::Dropped, [](const CCaught &c) { return c.chat.talkPage.rows.at(0).thumbnail; }},
        // --- USER
        {"LOGIN USERNAME", "USER", R"(<LOGIN RESULT="1" USERKEY="u0" USERNAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().userName; }},
        {"LOGIN NICKNAME", "USER", R"(<LOGIN RESULT="1" USERKEY="u0" NICKNAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().nickname; }},
        {"LOGIN USERKEY", "USER", R"(<LOGIN RESULT="1" USERKEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().userKey; }},
        {"LOGIN MYSIP", "USER", R"(<LOGIN RESULT="1" USERKEY="u0" MYSIP="%1"/>)", kMaxShortTextUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().sip; }},
        {"LOGIN AUTOLOGINKEY", "USER", R"(<LOGIN RESULT="1" USERKEY="u0" AUTOLOGINKEY="%1"/>)", kMaxAddressUnits,
         Cut::Start, [](const CCaught &c) { return c.others.user.m_logins.last().webLoginKey; }},
        {"LOGIN SUPPORT", "USER", R"(<LOGIN RESULT="0"/><SUPPORT>%1</SUPPORT>)", kMaxShortTextUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().support; }},
        {"LOGIN DOMAIN ITEM URL", "USER", R"(<LOGIN RESULT="0"/><DOMAIN COUNT="1"><ITEM URL="%1">d</ITEM></DOMAIN>)",
         kMaxAddressUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().domains.at(0).m_strKey; }},
        {"LOGIN DOMAIN ITEM caption", "USER",
         R"(<LOGIN RESULT="0"/><DOMAIN COUNT="1"><ITEM URL="u">%1</ITEM></DOMAIN>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logins.last().domains.at(0).m_strText; }},
        {"LOGINREQ CARDKEY", "USER", R"(<LOGINREQ CARD="1" CARDKEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_loginReqs.last().cardKey; }},
        {"STATUS USERKEY", "USER", R"(<STATUS USERKEY="%1" STATE="1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_statuses.last().userKey; }},
        {"STATUS LOGINTYPE", "USER", R"(<STATUS USERKEY="u1" STATE="1" LOGINTYPE="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_statuses.last().loginType; }},
        {"LOGONOFF USERKEY", "USER", R"(<LOGONOFF USERKEY="%1" LOGIN="1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_logOnOffs.last().userKey; }},
        {"RELOGIN STATUS key", "USER", R"(<RELOGIN RESULT="0" STATUS="%1:1:1|"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_reLogins.last().presence.value(0).userKey; }},
        {"WEBAUTOLOGIN KEY", "USER", R"(<WEBAUTOLOGIN KEY="%1" KIND="2"/>)", kMaxAddressUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_webKeys.last().key; }, AskedAnswer::WebKey},
        {"WEBAUTOLOGIN PARAMETER2", "USER", R"(<WEBAUTOLOGIN KEY="k" KIND="18" PARAMETER2="%1"/>)", kMaxAddressUnits,
         Cut::Start, [](const CCaught &c) { return c.others.user.m_webKeys.last().parameter2; }, AskedAnswer::WebKey},
        {"CLOSE STAUTS", "USER", R"(<CLOSE STAUTS="%1"/>)", kMaxWordUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_closes.last().status; }},
        {"NICKNAME NAME", "USER", R"(<NICKNAME USERKEY="u1" NAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_nicknames.last().name; }},
        {"FOLDERCREATE NAME", "USER", R"(<FOLDERCREATE NAME="%1" FOLDERKEY="f1" PFOLDERKEY="0"/>)", kMaxNameUnits,
         Cut::Start, [](const CCaught &c) { return c.others.user.m_folders.last().name; }, AskedAnswer::FolderCreate},
        {"USERADD FOLDERKEY", "USER", R"(<USERADD RESULT="1" FOLDERKEY="%1" USERKEY="u1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_adds.last().folderKey; }, AskedAnswer::UserAdd},
        {"ALERTROOM ROOMKEY", "USER", R"(<ALERTROOM ROOMKEY="%1" ENABLE="1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_alerts.last().roomKey; }, AskedAnswer::AlertRoom},
        {"USERLIST ITEM NAME", "USER", R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="u1" NAME="%1"/></USERLIST>)",
         kMaxNameUnits, Cut::Start, [](const CCaught &c) { return LastUser(c).m_strName; }},
        {"USERLIST ITEM POSITION", "USER", R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="u1" POSITION="%1"/></USERLIST>)",
         kMaxNameUnits, Cut::Start, [](const CCaught &c) { return LastUser(c).m_strPosition; }},
        {"USERLIST ITEM EMAIL", "USER", R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="u1" EMAIL="%1"/></USERLIST>)",
         kMaxShortTextUnits, Cut::Start, [](const CCaught &c) { return LastUser(c).m_strEmail; }},
        {"USERLIST ITEM KEY", "USER", R"(<USERLIST CUR="1" TOTAL="1"><ITEM KEY="%1"/></USERLIST>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return LastUser(c).m_strKey; }},
        {"USERLIST DIR NAME", "USER", R"(<USERLIST CUR="1" TOTAL="1"><DIR KEY="d1" NAME="%1"/></USERLIST>)",
         kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.user.m_groupNodes.back()->m_UserInfo.m_strName; }},
        // --- ALARM
        {"DOC text", "ALARM", R"(<DOC KIND="1" SENDER="s" URL="u">%1</DOC>)", kMaxMessageUnits, Cut::Body,
         [](const CCaught &c) { return c.others.alarm.m_notices.last().notices.at(0).m_strText; }},
        {"DOC URL", "ALARM", R"(<DOC KIND="1" URL="%1"/>)", kMaxAddressUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_notices.last().notices.at(0).m_strUrl; }},
        {"DOC SENDER", "ALARM", R"(<DOC KIND="1" SENDER="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_notices.last().notices.at(0).m_strSender; }},
        {"MEMOREVDATA MEMO", "ALARM", R"(<MEMOREVDATA USERKEY="u1" INDEX="1" MEMO="%1"/>)", kMaxMessageUnits,
         Cut::HtmlBody, [](const CCaught &c) { return c.others.alarm.m_memos.last().m_strMemo; }},
        {"MEMOREVDATA USERKEY", "ALARM", R"(<MEMOREVDATA USERKEY="%1" INDEX="1" MEMO="m"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_memos.last().m_strSenderKey; }},
        {"MEMOREVDATA FILE name", "ALARM",
         R"(<MEMOREVDATA USERKEY="u1" INDEX="1" MEMO="m"><FILE FILEKEY="k" SIZE="1">%1</FILE></MEMOREVDATA>)",
         kMaxFileNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_memos.last().m_arrFileNames.at(0); }},
        {"MEMOREVDATA FILE SIZE", "ALARM",
         R"(<MEMOREVDATA USERKEY="u1" INDEX="1" MEMO="m"><FILE FILEKEY="k" SIZE="%1">a</FILE></MEMOREVDATA>)",
         kMaxNumberUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_memos.last().m_arrFileSizes.at(0); }},
        {"MEMOREVDATA CC USERKEY", "ALARM",
         R"(<MEMOREVDATA USERKEY="u1" INDEX="1" MEMO="m"><CC USERKEY="%1"/></MEMOREVDATA>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_memos.last().m_arrCcKeys.at(0); }},
        {"SIP SIPKEY", "ALARM", R"(<SIP SIPKEY="%1" FROM_USERKEY="u1" TO_USERKEY="u0"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_calls.last().sipKey; }},
        {"COMPANYUSER NAME", "ALARM", R"(<COMPANYUSER MODE="ADD" KEY="u9" NAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_users.last().user.m_strName; }},
        {"COMPANYUSER EMAIL", "ALARM", R"(<COMPANYUSER MODE="ADD" KEY="u9" EMAIL="%1"/>)", kMaxShortTextUnits,
         Cut::Start, [](const CCaught &c) { return c.others.alarm.m_users.last().user.m_strEmail; }},
        {"COMPANYGROUP NAME", "ALARM", R"(<COMPANYGROUP MODE="ADD" KEY="d9" NAME="%1"/>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_groups.last().name; }},
        {"TIMECARD key", "ALARM", R"(<TIMECARD STATUS="%1:1:0:0|"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.alarm.m_timecards.last().timecards.value(0).userKey; }},
        {"MEMOSENDDATARESULT CLIENTKEY", "ALARM", R"(<MEMOSENDDATARESULT CLIENTKEY="%1" RESULT="1"/>)", kMaxKeyUnits,
         Cut::Start, [](const CCaught &c) { return c.others.alarm.m_memoResults.last().clientKey; }},
        // --- FILE
        {"MFILEREQ NAME", "FILE", R"(<MFILEREQ NAME="%1" ROOMKEY="r1" NUMBER="1"/>)", kMaxFileNameUnits, Cut::AtMost,
         [](const CCaught &c) { return c.others.file.m_offers.back().transfer->m_strFileName; }},
        {"MFILEREQ RECVER", "FILE", R"(<MFILEREQ NAME="a" RECVER="%1" ROOMKEY="r1"/>)", kMaxKeyListUnits, Cut::Start,
         [](const CCaught &c) { return c.others.file.m_offers.back().transfer->m_strReceiver; }},
        {"MFILEREQ IP", "FILE", R"(<MFILEREQ NAME="a" IP="%1" ROOMKEY="r1"/>)", kMaxShortTextUnits, Cut::Start,
         [](const CCaught &c) { return c.others.file.m_offers.back().transfer->m_strIp; }},
        {"MFILEREQ THUMBNAIL", "FILE", R"(<MFILEREQ NAME="a" ROOMKEY="r1"><THUMBNAIL>%1</THUMBNAIL></MFILEREQ>)",
         kMaxThumbnailUnits, Cut::Dropped,
         [](const CCaught &c) { return c.others.file.m_offers.back().transfer->m_strThumbnail; }},
        {"MFILERES PATH", "FILE", R"(<MFILERES NAME="a" ROOMKEY="r1" PATH="%1"/>)", kMaxFileNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.file.m_res.back().transfer->m_strLocalPath; }},
        {"MFILEFINISH TIMESTAMP", "FILE", R"(<MFILEFINISH ROOMKEY="r1" RESULT="1" TIMESTAMP="%1"/>)", kMaxTimeUnits,
         Cut::Time, [](const CCaught &c) { return TimeText(c.others.file.m_finishes.last().timeStamp.value_or(0)); }},
        {"MFILEWANT FILEKEY", "FILE", R"(<MFILEWANT ROOMKEY="r1" FILEKEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.file.m_wants.last().fileKey; }},
        // --- GUEST
        {"GUESTLISTRESULT GUESTITEM NAME", "GUEST",
         R"(<GUESTLISTRESULT><GUESTITEM KEY="g1" NAME="%1"/></GUESTLISTRESULT>)", kMaxNameUnits, Cut::Start,
         [](const CCaught &c) { return c.others.guest.m_lists.last().guests.at(0).name; }, AskedAnswer::GuestList},
        {"GUESTROOMRESULTA GUESTNAME", "GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="%1"/>)",
         kMaxNameUnits, Cut::Start, [](const CCaught &c) { return c.others.guest.m_members.last().guestName; },
         AskedAnswer::GuestRoom},
        {"GUESTROOMRESULTG USERNAME", "GUEST", R"(<GUESTROOMRESULTG ROOMKEY="r5" USERKEY="u1" USERNAME="%1"/>)",
         kMaxNameUnits, Cut::Start, [](const CCaught &c) { return c.others.guest.m_guests.last().userName; }},
        {"GUESTADDRESULT KEY", "GUEST", R"(<GUESTADDRESULT KEY="%1"/>)", kMaxKeyUnits, Cut::Start,
         [](const CCaught &c) { return c.others.guest.m_adds.last().key; }, AskedAnswer::GuestAdd},
    };
    return cases;
}

// Whether the field shows the value as its bound and its way of cutting say.
void ExpectBounded(const CFieldCase &field, const QString &value, const QString &kept, const QString &bodyNote)
{
    // A value exactly as long as the bound is not cut; one unit more is. With a bound of 10, ten
    // units must come whole and eleven must be shortened.
    const bool bCut = value.size() > field.bound;
    switch (field.cut) {
    // The three checks work together: not too long, a start of the value, and not shorter than
    // needed. With a bound of 10, a value of 25 units must leave 9 or 10 of them, while a value of
    // 7 must leave at least 7, which as a start of the value can only be the value itself.
    case Cut::Start:
        EXPECT_LE(kept.size(), field.bound);
        EXPECT_TRUE(value.startsWith(kept));
        // A cut keeps all the bound allows, but for half of a surrogate pair.
        EXPECT_GE(kept.size(), bCut ? field.bound - 1 : value.size());
        break;
    case Cut::Body:
        // A body within its bound must be exactly what was sent, without the added line, so the
        // note also tells a reader that something was really left out.
        if (!bCut) {
            EXPECT_EQ(kept, value);
            break;
        }
        // Stops here if the line is missing, since the checks below take its length off the end.
        // ASSERT leaves this helper only; the caller's loop goes on with the next field.
        ASSERT_TRUE(kept.endsWith(bodyNote));
        // The line comes on top of the bound and is not counted in it. With a bound of 100 and a
        // line of 30 units, the kept text may be 130 long, of which the first 100 at most come
        // from the value.
        EXPECT_LE(kept.size() - bodyNote.size(), field.bound);
        EXPECT_TRUE(value.startsWith(kept.chopped(bodyNote.size())));
        break;
    case Cut::HtmlBody:
        // The value has no "<": the body as sent, or its start and the line.
        if (bCut) {
            // The line is looked for in its HTML form: trimmed() takes off the two newlines that
            // BodyCutNote puts in front, and the rest is escaped as text inside markup has to be.
            EXPECT_TRUE(kept.endsWith(COM_TXT::CMarkup::EscapeText(bodyNote.trimmed(), false)));
            // Allows for the whole line and 8 units more beyond the bound: with a bound of 100 and
            // a line of 30 units, up to 138.
            EXPECT_LE(kept.size(), field.bound + bodyNote.size() + 8);
        } else {
            EXPECT_EQ(kept, value);
        }
        break;
    case Cut::Dropped:
        // All or nothing: part of an encoded picture cannot be shown, so a value over the bound
        // must leave an empty field and one within it must come unchanged.
        EXPECT_EQ(kept, bCut ? QString() : value);
        break;
    case Cut::AtMost:
        // Checks the upper limit alone. The name may be changed on the way to the transfer, so
        // neither its start nor a least length can be expected here.
        EXPECT_LE(kept.size(), field.bound);
        break;
    case Cut::Number:
    case Cut::Time:
        // The expected text is worked out from the raw value with the same conversion functions,
        // so digits beyond the bound must have had no effect on the result. An empty text on both
        // sides means that no number or time was taken.
        EXPECT_EQ(kept, BoundedNumber(field.cut, value, field.bound));
        break;
    }
}

// Every field, read from a document where it holds each hostile value, keeps
// no more than its bound: the start of the value, or for a message body the
// start and the line that says the rest is not shown.
TEST_F(ReceivedDoor, EveryFieldIsCutToItsBound)
{
    // Set before the note is fetched and before the first parse, so that the expected line and the
    // one the parser adds come from the texts of the same language.
    g_MainData.m_strLanguage = QStringLiteral("en");
    const QString note = BodyCutNote();
    // Tries each hostile value in each field. The trace names both, because a failure in one pair
    // does not stop the others.
    for (const kctest::CHostileText &hostile : kctest::HostileFieldValues()) {
        // Escaped so that quotes and angle brackets in the value reach the field as characters and
        // do not change the document's structure. The checks compare with the unescaped text,
        // since the parser turns the escapes back.
        const QString escaped = COM_TXT::CMarkup::EscapeText(hostile.text, true);
        for (const CFieldCase &field : FieldCases()) {
            SCOPED_TRACE(std::string(field.what) + " holding " + hostile.what);
            // The memo body's plain form becomes HTML: a value with no "<" is the same in both.
            if (field.cut == Cut::HtmlBody && hostile.text.contains(u'<'))
                continue;
            // Noted again for each pair, because the parse that follows uses the request up. Noted
            // once before the loops, it would let only the first value through.
            if (field.asked)
                field.asked->Note();
            // A single arg() call fills the one open place and does not search the inserted text,
            // so a hostile value with a percent sign in it stays as it is. The caught records are
            // destroyed at the end of the round, which puts the receivers back before the next
            // parse.
            const auto caught = ParseCaught(field.section, QString::fromLatin1(field.element).arg(escaped));
            ExpectBounded(field, hostile.text, field.read(*caught), note);
        }
    }
}

// Values as long as their bounds allow come through whole: a real server's
// key, name, address or message is never cut.
TEST_F(ReceivedDoor, ValuesUpToTheirBoundsComeWhole)
{
    for (const CFieldCase &field : FieldCases()) {
        SCOPED_TRACE(field.what);
        // Exactly as long as the bound, the longest value that may not be cut. A digit fits
        // everywhere: number and time fields can read it, it needs no escaping, and it is none of
        // the separators that the packed lists use, such as the colon and the bar.
        const QString value(field.bound, u'7');
        if (field.asked)
            field.asked->Note();
        const auto caught = ParseCaught(field.section, QString::fromLatin1(field.element).arg(value));
        const QString kept = field.read(*caught);
        // An offer's file name may be reduced further, so only its length is checked. Numbers and
        // times are compared with what the conversion makes of the same run of digits, since a
        // long run of sevens need not come back as the same text. The remaining ways of cutting
        // must return the value unchanged.
        if (field.cut == Cut::AtMost)
            EXPECT_LE(kept.size(), field.bound);
        else if (field.cut == Cut::Number || field.cut == Cut::Time)
            EXPECT_EQ(kept, BoundedNumber(field.cut, value, field.bound));
        else
            EXPECT_EQ(kept, value);
    }
}

// A file's name or path cut at its bound keeps its extension: what the box
// shows of a flood still says what kind of file it is.
TEST_F(ReceivedDoor, ACutFileNameKeepsItsExtension)
{
    // Four times the bound and then the extension, so a plain cut at the bound would leave nothing
    // but the letter n and lose the extension.
    const QString name = QString(kMaxFileNameUnits * 4, u'n') + QStringLiteral(".pdf");
    const auto caught = ParseCaught(
        "CHAT", QStringLiteral(R"(<GETTALK ROOMKEY="r1"><FILEREV NUMBER="1" FILENAME="%1"/></GETTALK>)").arg(name));
    const QString kept = caught->chat.talkPage.rows.at(0).fileName;
    // The extension takes its place inside the bound and is not added to it. Were the bound 100,
    // the kept name would be 96 times n followed by .pdf, which is 100 in all.
    EXPECT_EQ(kept.size(), kMaxFileNameUnits);
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".pdf")));
    // Without its last four characters, the extension, what is left must be the beginning of the
    // name that was sent.
    EXPECT_TRUE(name.startsWith(kept.chopped(4)));
}

// --- lists

struct CListCase
{
    // Names the list in the failure trace.
    const char *what;
    const char *section;
    const char *head;  // the element around the entries, before them
    const char *entry; // one entry, %1 its number
    // Closes what the head opened: an element or, for lists packed into an attribute, the quote
    // and the tag. Empty for the notices, whose entries stand side by side with nothing around
    // them.
    const char *tail;
    // A number of entries, not of text units as in the field table.
    int bound;
    // Returns the number of entries taken up. Room members, rooms and history rows are cast
    // because their containers may count in another type than QList's qsizetype.
    std::function<qsizetype(const CCaught &)> count;
    std::optional<CAsked> asked = std::nullopt;
};

// Every list a server sends but the organisation's, sent longer than it may
// be, is taken up to its count and no further.
TEST_F(ReceivedDoor, EveryListIsTakenUpToItsCount)
{
    // Some heads claim a COUNT of 999999999, far more than is sent, so the bound must hold
    // whatever the document says about its own length. The menu row numbers its entries as
    // attribute names, M0, M1 and so on, because names in one element must differ. Members and
    // visitors have a row each, against the same bound.
    const CListCase cases[] = {
        {"room members", "CHAT", R"(<ROOMONE ROOMKEY="r1">)", R"(<M WHO="u%1"/>)", "</ROOMONE>", kMaxShownRoomMembers,
         [](const CCaught &c) { return qsizetype(c.chat.roomOne.members.size()); }, CAsked{AskedAnswer::RoomOne, "r1"}},
        {"room visitors", "CHAT", R"(<ROOMONE ROOMKEY="r1">)", R"(<M WHO="g%1" USERTYPE="GUEST"/>)", "</ROOMONE>",
         kMaxShownRoomMembers, [](const CCaught &c) { return qsizetype(c.chat.roomOne.members.size()); },
         CAsked{AskedAnswer::RoomOne, "r1"}},
        {"rooms", "CHAT", "<ROOMLIST>", R"(<ROOM ROOMKEY="r%1"/>)", "</ROOMLIST>", kMaxRooms,
         [](const CCaught &c) { return qsizetype(c.chat.roomList.rooms.size()); }},
        {"history rows", "CHAT", R"(<GETTALK ROOMKEY="r1">)", R"(<TALK NUMBER="%1"/>)", "</GETTALK>", kMaxTalkRows,
         [](const CCaught &c) { return qsizetype(c.chat.talkPage.rows.size()); }},
        {"waiting visitors", "GUEST", "<GUESTLISTRESULT>", R"(<GUESTITEM KEY="g%1"/>)", "</GUESTLISTRESULT>",
         kMaxGuests, [](const CCaught &c) { return c.others.guest.m_lists.last().guests.size(); },
         AskedAnswer::GuestList},
        {"notices", "ALARM", "", R"(<DOC KIND="1" URL="u%1"/>)", "", kMaxNotices,
         [](const CCaught &c) { return c.others.alarm.m_notices.last().notices.size(); }},
        {"memo copies", "ALARM", R"(<MEMOREVDATA USERKEY="u1" INDEX="1" MEMO="m">)", R"(<CC USERKEY="u%1"/>)",
         "</MEMOREVDATA>", kMaxOrganisationUsers,
         [](const CCaught &c) { return c.others.alarm.m_memos.last().m_arrCcKeys.size(); }},
        {"time cards", "ALARM", R"(<TIMECARD COUNT="999999999" STATUS=")", "u%1:1:0:0|", R"("/>)",
         kMaxOrganisationUsers, [](const CCaught &c) { return c.others.alarm.m_timecards.last().timecards.size(); }},
        {"presence of a sign-in again", "USER", R"(<RELOGIN RESULT="0" COUNT="999999999" STATUS=")", "u%1:1:1|",
         R"("/>)", kMaxOrganisationUsers,
         [](const CCaught &c) { return c.others.user.m_reLogins.last().presence.size(); }},
        {"folder additions", "USER", R"(<USERADD RESULT="1" FOLDERKEY="f" USERKEY=")", "u%1,", R"("/>)",
         kMaxOrganisationUsers, [](const CCaught &c) { return c.others.user.m_adds.last().userKeys.size(); },
         AskedAnswer::UserAdd},
        {"domains", "USER", R"(<LOGIN RESULT="0"/><DOMAIN COUNT="999999999">)", R"(<ITEM URL="d%1">D</ITEM>)",
         "</DOMAIN>", kMaxDomains, [](const CCaught &c) { return c.others.user.m_logins.last().domains.size(); }},
        {"menus switched off", "USER", R"(<LOGIN RESULT="0"/><MENU )", R"(M%1="0" )", "/>", kMaxMenuAttributes,
         [](const CCaught &c) { return c.others.user.m_logins.last().menuOff.size(); }},
    };
    for (const CListCase &list : cases) {
        SCOPED_TRACE(list.what);
        // The list sent must be longer than the bound, or the comparison below would say nothing
        // about a cut. Should a bound be raised past kHostileListEntries, the test stops here and
        // that constant has to grow too.
        ASSERT_GT(kctest::kHostileListEntries, list.bound);
        QString inner = QString::fromLatin1(list.head);
        const QString entry = QString::fromLatin1(list.entry);
        // The number makes each entry differ from the others, so entries cannot merge into one and
        // make the list look shorter. For the time cards, i = 2 adds u2:1:0:0 and a closing bar.
        for (int i = 0; i < kctest::kHostileListEntries; ++i)
            inner += entry.arg(i);
        inner += QString::fromLatin1(list.tail);
        if (list.asked)
            list.asked->Note();
        const auto caught = ParseCaught(list.section, inner);
        // Asks for the exact bound: a longer list was not held back, and a shorter one lost
        // entries that it may keep.
        EXPECT_EQ(list.count(*caught), list.bound);
    }
}

// The organisation's presence list in a keep-alive answer is read on the
// presence applier's worker: the same count bounds it, and its keys.
TEST_F(ReceivedDoor, AKeepAliveListIsTakenUpToTheOrganisationsSize)
{
    // Built by hand and given straight to ParsePresenceList, without a document around it or a
    // request noted, because this path does not go through ParseCaught.
    QString status;
    for (int i = 0; i < kctest::kHostileListEntries; ++i)
        status += QStringLiteral("u%1:1:1|").arg(i);
    QList<CPresenceEntry> entries;
    // The claimed count is far above both the entries sent and the bound. The call still succeeds:
    // a list that is too long is shortened, not refused.
    EXPECT_TRUE(ParsePresenceList(status, QStringLiteral("999999999"), entries));
    EXPECT_EQ(entries.size(), kMaxOrganisationUsers);
    // A single entry with its parts set apart by colons: a key of ten times its bound, the status
    // 1, and a device text of 1000 ones. Both long parts are cut on their own, so an overlong key
    // does not take the devices with it.
    const QString longKey = QString(kMaxKeyUnits * 10, u'k') + QStringLiteral(":1:") + QString(1000, u'1') + u'|';
    // Uses the same list again, which works because the call starts it anew. Were the entry added
    // at the end, the first one would still be u0, two units long, and the key check below would
    // fail. ASSERT, because at(0) needs an entry to be there.
    ASSERT_TRUE(ParsePresenceList(longKey, QString(), entries));
    EXPECT_EQ(entries.at(0).m_strKey.size(), kMaxKeyUnits);
    // Shows a cut only while kMaxWordUnits is below the 1000 units sent.
    EXPECT_EQ(entries.at(0).m_strDevices.size(), kMaxWordUnits);
}

// --- answers nobody asked for

struct CAnswerCase
{
    const char *what;
    const char *section;
    // The whole answer as it is sent, with no open place. It is parsed four times: unasked, nested
    // in a new-data notice, asked for, and once more after that.
    const char *element;
    // Goes through the real builder or sender instead of noting the request directly as CAsked
    // does. That way the case also shows that building the request is what marks it as out. The
    // built text is thrown away.
    std::function<void()> ask; // the request, built as its sender builds it
    // The number of records handed on. The chat receiver keeps only the last record of a kind, so
    // the chat rows return 1 when the room key is filled in and 0 when it is still empty.
    std::function<qsizetype(const CCaught &)> records;
};

// An answer whose kind opens a window or a box or changes what the client
// holds is read only while this client has a request of its kind out, one
// answer a request; without one it is dropped unread and asks nothing of the
// owner window (result 0).
TEST_F(ReceivedDoor, AnAnswerIsReadOnlyWhileItsRequestIsOut)
{
    // Pairs each answer with the request that lets it in. Where the answer names a room, as for
    // the member list of r1, the request has to be for that same room. A new kind of answer that
    // needs a request gets its row here.
    const CAnswerCase cases[] = {
        {"cloud-disk save", "FILE", R"(<MFILESAVE FILEKEY="f" NUMBER="1" ROOMKEY="r1" RESULT="1"/>)",
         [] { CXmlWork().BuildFileMFileSave(QStringLiteral("r1"), QStringLiteral("1"), 1); },
         [](const CCaught &c) { return c.others.file.m_saves.size(); }},
        {"room made", "CHAT", R"(<ROOMCREATE ROOMKEY="r2" RESULT="1" TYPE="G"/>)",
         [] { CXmlWork().BuildChatRoomCreate(QStringLiteral("u1|u2"), 2, QString()); },
         [](const CCaught &c) { return qsizetype(c.chat.roomCreate.roomKey.isEmpty() ? 0 : 1); }},
        {"web key", "USER", R"(<WEBAUTOLOGIN KEY="k" KIND="4"/>)",
         [] { CXmlWork().BuildUserWebAutoLogin(4, QString(), QString()); },
         [](const CCaught &c) { return c.others.user.m_webKeys.size(); }},
        {"unlock check", "USER", R"(<PASSWORD RESULT="1"/>)",
         [] { CXmlWork().BuildUserPassword(QStringLiteral("alice"), QStringLiteral("pw")); },
         [](const CCaught &c) { return c.others.user.m_passwords.size(); }},
        {"push switch", "USER", R"(<PUSHALWAYS RESULT="1" ENABLE="1"/>)",
         [] { CXmlWork().BuildUserPushAlways(QStringLiteral("1")); },
         [](const CCaught &c) { return c.others.user.m_pushAlways.size(); }},
        {"room alert", "USER", R"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)",
         [] { CXmlWork().BuildUserAlertRoom(QStringLiteral("r1"), QStringLiteral("0")); },
         [](const CCaught &c) { return c.others.user.m_alerts.size(); }},
        {"folder made", "USER", R"(<FOLDERCREATE NAME="n" FOLDERKEY="f1" PFOLDERKEY="0"/>)",
         [] { CXmlWork().BuildUserFolderFolderCreate(QStringLiteral("n"), QStringLiteral("0"), QString()); },
         [](const CCaught &c) { return c.others.user.m_folders.size(); }},
        {"users added to a folder", "USER", R"(<USERADD RESULT="1" FOLDERKEY="f1" USERKEY="u1"/>)",
         [] { CXmlWork().BuildUserFolderUserAdd(QStringLiteral("f1"), QStringLiteral("u1"), QString()); },
         [](const CCaught &c) { return c.others.user.m_adds.size(); }},
        {"visitor's key", "GUEST", R"(<GUESTADDRESULT KEY="g1"/>)",
         [] { CXmlWork().BuildGuestGuestAdd(QStringLiteral("Gus")); },
         [](const CCaught &c) { return c.others.guest.m_adds.size(); }},
        {"visitors waiting", "GUEST", R"(<GUESTLISTRESULT><GUESTITEM KEY="g1" NAME="Gus"/></GUESTLISTRESULT>)",
         [] { CXmlWork().BuildGuestGuestList(); }, [](const CCaught &c) { return c.others.guest.m_lists.size(); }},
        {"room's members", "CHAT", R"(<ROOMONE ROOMKEY="r1"><M WHO="u1" NAME="n"/></ROOMONE>)",
         [] {
             // Lives only while the request is made. The answer is matched with the noted request
             // and not with a connection, so it can be parsed after this one is gone.
             kctest::CFakeConnection connection;
             SendRoomOne(connection, QStringLiteral("r1"));
         },
         [](const CCaught &c) { return qsizetype(c.chat.roomOne.roomKey.isEmpty() ? 0 : 1); }},
        {"visitor let in", "GUEST", R"(<GUESTROOMRESULTA ROOMKEY="r5" GUESTKEY="g1" GUESTNAME="Gus" RESULT="Y"/>)",
         [] { CXmlWork().BuildGuestGuestRoom(QStringLiteral("g1")); },
         [](const CCaught &c) { return c.others.guest.m_members.size(); }},
    };
    // For each row the expected records run 0, then 1 after one request, then 0 again. The last
    // parse leaves no request of the kind out, so rows do not affect one another.
    for (const CAnswerCase &answer : cases) {
        SCOPED_TRACE(answer.what);
        const QString element = QString::fromLatin1(answer.element);
        // Nothing has been asked yet, so this first parse must hand on no record. The caught
        // records are a temporary that lasts to the end of the statement, long enough to count
        // them, and then gives the receivers back.
        EXPECT_EQ(answer.records(*ParseCaught(answer.section, element)), 0);
        EXPECT_EQ(m_nCode, 0);
        // Exactly one request goes out here, which the rest of the round has to share between
        // three parses.
        answer.ask();
        // The same answer nested in a new-data notice passes no code on: the
        // owner acts on none of it, and the request stays out for the real one.
        ParseCaught("USER", InNewData(answer.section, element));
        EXPECT_EQ(m_nCode, 0);
        // Getting one record here also proves that the nested copy before it did not use up the
        // request.
        EXPECT_EQ(answer.records(*ParseCaught(answer.section, element)), 1);
        // One answer a request: a second is nobody's.
        EXPECT_EQ(answer.records(*ParseCaught(answer.section, element)), 0);
    }
}

// Members are asked for room by room: an answer for another room than the
// one asked about is nobody's, however many rooms were asked about, and each
// room's requests are answered once each.
TEST_F(ReceivedDoor, AMemberListIsReadOnlyForTheRoomItWasAskedFor)
{
    // One connection serves the three requests; the requests are told apart by their room keys.
    kctest::CFakeConnection connection;
    // Two requests for r1 and one for r2 are out after these lines. The unequal numbers show that
    // requests are counted for each room and not merely remembered as asked or not asked.
    SendRoomOne(connection, QStringLiteral("r1"));
    SendRoomOne(connection, QStringLiteral("r1"));
    SendRoomOne(connection, QStringLiteral("r2"));
    // Parses an answer with one member for the named room and returns how many members arrived: 1
    // when it was read, 0 when it was dropped, as the record then keeps its empty list. The result
    // code stays in m_nCode for the check after the call.
    const auto members = [this](const char *room) {
        const auto caught = ParseCaught(
            "CHAT",
            QStringLiteral(R"(<ROOMONE ROOMKEY="%1"><M WHO="u1" NAME="n"/></ROOMONE>)").arg(QLatin1String(room)));
        return caught->chat.roomOne.members.size();
    };
    // No request for r3 was made, though three are out for other rooms. The answer must be dropped
    // without using up one of those, which the later checks on r1 and r2 bear out.
    EXPECT_EQ(members("r3"), 0u);
    EXPECT_EQ(m_nCode, 0);
    EXPECT_EQ(members("R1"), 0u); // keys are compared exactly
    // The first of the two requests for r1 is answered, leaving one for r1 and one for r2.
    EXPECT_EQ(members("r1"), 1u);
    // An answer that is read passes its code on to the owner, here 203, where a dropped one gives
    // 0.
    EXPECT_EQ(m_nCode, 203);
    // Uses the single request for r2. The same answer again finds none, although one for r1 is
    // still out: a room cannot draw on another room's request.
    EXPECT_EQ(members("r2"), 1u);
    EXPECT_EQ(members("r2"), 0u);
    // The second request for r1 is still good after the answers for r2. With it used, a third
    // answer for r1 is dropped, so the two requests have let in exactly two answers.
    EXPECT_EQ(members("r1"), 1u);
    EXPECT_EQ(members("r1"), 0u);
}

} // namespace kcdoor
