// Every request builder against the exact text the server receives: one row
// per request shape, the expected text written out by the document class's
// writing rules (CR LF after an element with text, none after an empty one).
#include "ProtocolTestUtil.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>

namespace {

using kctest::ProtocolFixture;

// Stands for the estimated server time in an expected text.
constexpr char kTimeMark[] = "{T}";

// One row is one run of ExactText: setup changes the global state, build makes the request, and
// section with inner gives the text it must equal.
struct CRequestCase
{
    // It becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    // It gets a freshly constructed object for each row, so no row depends on the document left by
    // another.
    std::function<QString(CXmlWork &)> build;
    const char *section;
    // The text ends at its first null character. Where a request carries the time, it holds the
    // time mark in place of the digits.
    const char16_t *inner; // the section's content
    // Left empty, the row runs on the state the fixture prepared. An empty std::function throws
    // when called, which is why ExactText checks it first.
    std::function<void()> setup = {};
};

// Both values go into one arg call, which fills the places in a single pass, so a "%1" inside the
// inner text would not be replaced. The fixed CR LF after the opening tag fits only a section
// without text of its own; the file offer with a thumbnail therefore spells out its whole text.
QString Envelope(const char *section, const QString &inner)
{
    return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<%1>\r\n%2</%1></XML>").arg(QLatin1String(section), inner);
}

// The text is taken by value, so the caller's copy keeps its mark and can be filled again with
// another second. A text without the mark comes back unchanged.
QString WithTime(QString text, qint64 seconds)
{
    return text.replace(QLatin1String(kTimeMark), QString::number(seconds));
}

// Values that a build call does not pass, such as the own key "u0" or the language "ko", come from
// the state set up around the test. The rows spell out attribute order, escaping and which
// attributes are left out when empty, since a change in any of these alters what the server
// receives.
const CRequestCase kRequestCases[] = {
    {"MemoRevDataResult", [](CXmlWork &x) { return x.BuildAlarmMemoRevDataResult(QStringLiteral("7")); }, "ALARM",
     uR"(<MEMOREVDATARESULT INDEX="7"/>)"},
    {"WebAutoLogin", [](CXmlWork &x) { return x.BuildUserWebAutoLogin(5, QStringLiteral("p&1"), QString()); }, "USER",
     uR"(<WEBAUTOLOGIN KIND="5" PARAMETER="p&amp;1" PARAMETER2=""/>)"},
    {"PushAlways", [](CXmlWork &x) { return x.BuildUserPushAlways(QStringLiteral("1")); }, "USER",
     uR"(<PUSHALWAYS ENABLE="1"/>)"},
    {"LoginWithoutZip",
     [](CXmlWork &x) {
         // The empty auto-login key and mode are still written, as AUTOLOGINKEY="" and MODE="".
         // ZIP behaves differently and is left out altogether unless its switch is on.
         return x.BuildUserLogin(QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("dom"), QString(),
                                 QString(), QStringLiteral("0"));
     },
     "USER", uR"(<LOGIN ID="alice" PASS="secret" DOMAIN="dom" AUTOLOGINKEY="" MODE="" PUNCH="0" DEVICE="WINDOWS"/>)"},
    {"LoginSilentWithZip",
     [](CXmlWork &x) {
         // The quote in the password must come out as &quot;, or it would end the attribute early.
         return x.BuildUserLogin(QStringLiteral("alice"), QStringLiteral("a\"b"), QStringLiteral("dom"),
                                 QStringLiteral("k"), QStringLiteral("SILENT"), QStringLiteral("0"));
     },
     "USER",
     uR"(<LOGIN ID="alice" PASS="a&quot;b" DOMAIN="dom" AUTOLOGINKEY="k" MODE="SILENT" PUNCH="0" DEVICE="WINDOWS" ZIP="1"/>)",
     [] { g_ServerInfo.m_bZip = 1; }},
    {"LoginZipSwitchTwoIsNotOn",
     [](CXmlWork &x) {
         // With the switch at 2 no ZIP attribute appears: the value has to be 1, and being
         // non-zero is not enough.
         return x.BuildUserLogin(QStringLiteral("a"), QString(), QString(), QString(), QString(), QStringLiteral("0"));
     },
     "USER", uR"(<LOGIN ID="a" PASS="" DOMAIN="" AUTOLOGINKEY="" MODE="" PUNCH="0" DEVICE="WINDOWS"/>)",
     [] { g_ServerInfo.m_bZip = 2; }},
    {"LoginRes",
     [](CXmlWork &x) { return x.BuildUserLoginRes(QStringLiteral("s1"), QStringLiteral("m1"), QStringLiteral("c1")); },
     "USER", u"<LOGINRES>\r\n<LOGINAUTH USB=\"s1\" MAC=\"m1\" CARD=\"c1\"/></LOGINRES>"},
    {"ReLogin", [](CXmlWork &x) { return x.BuildUserReLogin(); }, "USER", uR"(<RELOGIN USERKEY="u0" SENTTIME="{T}"/>)"},
    {"ReLoginWithZip", [](CXmlWork &x) { return x.BuildUserReLogin(); }, "USER",
     uR"(<RELOGIN USERKEY="u0" SENTTIME="{T}" ZIP="1"/>)", [] { g_ServerInfo.m_bZip = 1; }},
    {"UserListWithDomainAndLanguage", [](CXmlWork &x) { return x.BuildUserUserList(QStringLiteral("d1")); }, "USER",
     uR"(<USERLIST USERKEY="u0" SORT="JOBTITLE" DOMAIN="d1" LANGUAGE="ko"/>)"},
    {"UserListWithoutDomainAndLanguage", [](CXmlWork &x) { return x.BuildUserUserList(QString()); }, "USER",
     uR"(<USERLIST USERKEY="u0" SORT="NAME"/>)",
     [] {
         // An empty language drops the LANGUAGE attribute instead of writing it empty, just as an
         // empty domain drops DOMAIN. Sort setting 2 turns into SORT="NAME".
         g_MainData.m_strLanguage.clear();
         g_MainData.m_Setting.m_nTreeItemSort = 2;
     }},
    {"PureUserList", [](CXmlWork &x) { return x.BuildUserPureUserList(QString()); }, "USER",
     uR"(<PUREUSERLIST USERKEY="u0" SORT="KANA" LANGUAGE="en"/>)",
     [] {
         // Here the language is set and the domain is empty, which shows that the two attributes
         // are left out independently of each other.
         g_MainData.m_strLanguage = QStringLiteral("en");
         g_MainData.m_Setting.m_nTreeItemSort = 3;
     }},
    {"RoomCreateStopsAtCount",
     [](CXmlWork &x) { return x.BuildChatRoomCreate(QStringLiteral("k1|k2|k3"), 2, QStringLiteral("t")); }, "CHAT",
     u"<ROOMCREATE TAG=\"t\">\r\n<ROOM WHO=\"k1\"/><ROOM WHO=\"k2\"/></ROOMCREATE>"},
    {"RoomCreateStopsAtTheLastKey",
     [](CXmlWork &x) { return x.BuildChatRoomCreate(QStringLiteral("k1|k2|k3"), 5, QStringLiteral("t")); }, "CHAT",
     u"<ROOMCREATE TAG=\"t\">\r\n<ROOM WHO=\"k1\"/><ROOM WHO=\"k2\"/><ROOM WHO=\"k3\"/></ROOMCREATE>"},
    {"RoomCreateLeadingSeparatorIsPartOfTheKey",
     [](CXmlWork &x) { return x.BuildChatRoomCreate(QStringLiteral("|k1"), 3, QStringLiteral("t")); }, "CHAT",
     u"<ROOMCREATE TAG=\"t\">\r\n<ROOM WHO=\"|k1\"/></ROOMCREATE>"},
    {"RoomCreateWithoutMembers", [](CXmlWork &x) { return x.BuildChatRoomCreate(QString(), 3, QStringLiteral("t")); },
     "CHAT", uR"(<ROOMCREATE TAG="t"/>)"},
    {"RoomCreateNamesRegisteredUsersOnly",
     [](CXmlWork &x) { return x.BuildChatRoomCreate(QStringLiteral("k1|k2"), 2, QStringLiteral("t")); }, "CHAT",
     u"<ROOMCREATE TAG=\"t\">\r\n<ROOM WHO=\"k1\" NAME=\"B&amp;b\"/><ROOM WHO=\"k2\"/></ROOMCREATE>",
     [] {
         // k1 is registered as a user, so its name is looked up and written escaped, as "B&amp;b".
         // k2 is registered as a group on the next line and gets no NAME, although its node has
         // one.
         g_MainData.AddUserItem(kctest::MakeNode(1, QStringLiteral("k1"), QString(), 0, QStringLiteral("B&b")));
         g_MainData.AddGroupItem(kctest::MakeNode(0, QStringLiteral("k2"), QString(), 0, QStringLiteral("G")));
     }},
    {"RoomInvite",
     [](CXmlWork &x) {
         // The invited keys arrive as a list, while ROOMCREATE splits a "|"-separated string and
         // stops at the given count. USERKEY is the own key, which the caller does not pass.
         return x.BuildChatRoomInvite(QStringLiteral("r1"), {QStringLiteral("a"), QStringLiteral("b")});
     },
     "CHAT", u"<ROOMINVITE ROOMKEY=\"r1\" USERKEY=\"u0\">\r\n<ROOM WHO=\"a\"/><ROOM WHO=\"b\"/></ROOMINVITE>"},
    {"RoomInviteNobody", [](CXmlWork &x) { return x.BuildChatRoomInvite(QStringLiteral("r1"), {}); }, "CHAT",
     uR"(<ROOMINVITE ROOMKEY="r1" USERKEY="u0"/>)"},
    {"Msg",
     [](CXmlWork &x) {
         // The number 3 ends up in CLIENTKEY="WINDOW_3"; font, format and timeout are not among
         // the arguments. The message is the element's own text, so its markup characters are
         // escaped and a CR LF follows the closing tag.
         return x.BuildChatMsg(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("hi <b> & you"), 3);
     },
     "CHAT",
     u"<MSG ROOMKEY=\"r1\" USERKEY=\"u0\" FONT=\"Face|10|RGB(0,0,0)\" FORMAT=\"cf\" FORMATSIZE=\"12\" "
     u"CLIENTKEY=\"WINDOW_3\" SENTTIME=\"{T}\" TIMEOUT=\"30\">hi &lt;b&gt; &amp; you</MSG>\r\n"},
    {"MsgResult", [](CXmlWork &x) { return x.BuildChatMsgResult(QStringLiteral("r1"), QStringLiteral("6")); }, "CHAT",
     uR"(<MSGRESULT ROOMKEY="r1" NUMBER="6"/>)"},
    {"RoomName", [](CXmlWork &x) { return x.BuildChatRoomName(QStringLiteral("Team \"A\""), QStringLiteral("r1")); },
     "CHAT", uR"(<ROOMNAME NAME="Team &quot;A&quot;" ROOMKEY="r1"/>)"},
    {"ActivedRoom", [](CXmlWork &x) { return x.BuildChatActivedRoom(QStringLiteral("1"), QStringLiteral("r1")); },
     "CHAT", uR"(<ACTIVEDROOM ACTIVE="1" ROOMKEY="r1"/>)"},
    {"RoomOne", [](CXmlWork &x) { return x.BuildChatRoomOne(QStringLiteral("r1")); }, "CHAT",
     uR"(<ROOMONE ROOMKEY="r1"/>)"},
    {"Typing",
     [](CXmlWork &x) {
         // The attributes follow the order of the arguments. Two of them swapped would still
         // compile, since all four are strings.
         return x.BuildChatTyping(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("0"),
                                  QStringLiteral("Alice"));
     },
     "CHAT", uR"(<TYPING ROOMKEY="r1" USERKEY="u0" STATUS="0" USERNAME="Alice"/>)"},
    {"RoomOut", [](CXmlWork &x) { return x.BuildChatRoomOut(QStringLiteral("r1"), QStringLiteral("u0")); }, "CHAT",
     uR"(<ROOMOUT ROOMKEY="r1" USERKEY="u0"/>)"},
    {"TimeCard", [](CXmlWork &x) { return x.BuildAlarmTimeCard(); }, "ALARM", u"<TIMECARD/>"},
    {"AllReadOwnKeyWhenEmpty", [](CXmlWork &x) { return x.BuildChatAllRead(QStringLiteral("r1"), QString()); }, "CHAT",
     uR"(<ALLREAD ROOMKEY="r1" USERKEY="u0"/>)"},
    {"AllReadGivenKey", [](CXmlWork &x) { return x.BuildChatAllRead(QStringLiteral("r1"), QStringLiteral("u5")); },
     "CHAT", uR"(<ALLREAD ROOMKEY="r1" USERKEY="u5"/>)"},
    {"RoomListBare", [](CXmlWork &x) { return x.BuildChatRoomList(QString(), QString(), QString()); }, "CHAT",
     u"<ROOMLIST/>"},
    {"RoomListUpdate",
     [](CXmlWork &x) { return x.BuildChatRoomList(QString(), QStringLiteral("123"), QStringLiteral("UPDATE")); },
     "CHAT", uR"(<ROOMLIST STATUSTIME="123" MODE="UPDATE"/>)"},
    {"RoomListOneRoom", [](CXmlWork &x) { return x.BuildChatRoomList(QStringLiteral("r1"), QString(), QString()); },
     "CHAT", uR"(<ROOMLIST ROOMKEY="r1"/>)"},
    {"AlertRoom", [](CXmlWork &x) { return x.BuildUserAlertRoom(QStringLiteral("r1"), QStringLiteral("0")); }, "USER",
     uR"(<ALERTROOM ROOMKEY="r1" ENABLE="0"/>)"},
    {"Live", [](CXmlWork &x) { return x.BuildAlarmLive(); }, "ALARM", uR"(<LIVE SENTTIME="{T}"/>)"},
    {"NewMemoReq", [](CXmlWork &x) { return x.BuildAlarmNewMemoReq(QStringLiteral("7")); }, "ALARM",
     uR"(<NEWMEMOREQ OLDDAY="7"/>)"},
    {"Status", [](CXmlWork &x) { return x.BuildUserStatus(QStringLiteral("3"), QStringLiteral("u0")); }, "USER",
     uR"(<STATUS STATE="3" USERKEY="u0"/>)"},
    {"Nickname", [](CXmlWork &x) { return x.BuildUserNickname(QStringLiteral("Al"), QStringLiteral("u0")); }, "USER",
     uR"(<NICKNAME NAME="Al" USERKEY="u0"/>)"},
    {"Logout", [](CXmlWork &x) { return x.BuildUserLogout(QStringLiteral("0")); }, "USER", uR"(<LOGOUT PUNCH="0"/>)"},
    {"MemoSendDataPlain",
     [](CXmlWork &x) {
         return x.BuildAlarmMemoSendData(QStringLiteral("u1,u2"), QStringLiteral("c9"), QStringLiteral("memo"), 0, {},
                                         {}, {}, 0);
     },
     "ALARM", u"<MEMOSENDDATA USERKEY=\"u1,u2\" SENDUSERKEY=\"u0\" CLIENTKEY=\"c9\">memo</MEMOSENDDATA>\r\n"},
    {"MemoSendDataFlagsAndFiles",
     [](CXmlWork &x) {
         // Both flags are written as "1", although the last number passed is 2. Keys, names and
         // sizes are matched by position, so f1 goes with a.txt and 3. The FILE elements follow
         // MEMOSENDDATA as siblings and are not nested in it.
         return x.BuildAlarmMemoSendData(QStringLiteral("u1"), QStringLiteral("c9"), QStringLiteral("memo"), 1,
                                         {QStringLiteral("f1"), QStringLiteral("f2")},
                                         {QStringLiteral("a.txt"), QStringLiteral("b.txt")},
                                         {QStringLiteral("3"), QStringLiteral("4")}, 2);
     },
     "ALARM",
     u"<MEMOSENDDATA USERKEY=\"u1\" SENDUSERKEY=\"u0\" CLIENTKEY=\"c9\" CHECKMEMO=\"1\" TODO=\"1\">memo</MEMOSENDDATA>"
     u"\r\n<FILE FILEKEY=\"f1\" SIZE=\"3\">a.txt</FILE>\r\n<FILE FILEKEY=\"f2\" SIZE=\"4\">b.txt</FILE>\r\n"},
    {"MemoSendDataShortListsGiveEmptyValues",
     [](CXmlWork &x) {
         // The list of keys decides how many FILE elements there are. Two keys with one name and
         // no sizes give two elements, the gaps filled with empty values. An element without text
         // closes itself and has no CR LF after it, as the empty memo and the second file show.
         return x.BuildAlarmMemoSendData(QStringLiteral("u1"), QStringLiteral("c9"), QString(), 0,
                                         {QStringLiteral("f1"), QStringLiteral("f2")}, {QStringLiteral("a")}, {}, 0);
     },
     "ALARM",
     u"<MEMOSENDDATA USERKEY=\"u1\" SENDUSERKEY=\"u0\" CLIENTKEY=\"c9\"/><FILE FILEKEY=\"f1\" SIZE=\"\">a</FILE>\r\n"
     u"<FILE FILEKEY=\"f2\" SIZE=\"\"/>"},
    {"MFileFinish", [](CXmlWork &x) { return x.BuildFileMFileFinish(QStringLiteral("f1")); }, "FILE",
     uR"(<MFILEFINISH FILEKEY="f1"/>)"},
    {"MFileWant",
     [](CXmlWork &x) { return x.BuildFileMFileWant(QStringLiteral("r1"), QStringLiteral("5"), 1700000000123); }, "FILE",
     uR"(<MFILEWANT ROOMKEY="r1" NUMBER="5" TIMESTAMP="1700000000123"/>)"},
    {"MFileSaveStampIsUnsigned",
     [](CXmlWork &x) { return x.BuildFileMFileSave(QStringLiteral("r1"), QStringLiteral("5"), -1); }, "FILE",
     uR"(<MFILESAVE ROOMKEY="r1" NUMBER="5" TIMESTAMP="18446744073709551615"/>)"},
    {"GuestList", [](CXmlWork &x) { return x.BuildGuestGuestList(); }, "GUEST", u"<GUESTLIST/>"},
    {"FolderUserDel",
     [](CXmlWork &x) {
         // This goes out in the USERFOLDER section although the builder's name begins like those
         // of the USER section; the wrong section would fail on the envelope alone.
         return x.BuildUserFolderUserDel(QStringLiteral("f1"), QStringLiteral("u1"), QStringLiteral("g1"));
     },
     "USERFOLDER", uR"(<USERDEL FOLDERKEY="f1" USERKEY="u1" GROUPKEY="g1"/>)"},
    {"FolderUserAdd",
     [](CXmlWork &x) {
         // Several users travel in one USERADD, their keys joined by commas in a single attribute.
         return x.BuildUserFolderUserAdd(QStringLiteral("f1"), QStringLiteral("u1,u2"), QStringLiteral("g1"));
     },
     "USERFOLDER", uR"(<USERADD FOLDERKEY="f1" USERKEY="u1,u2" GROUPKEY="g1"/>)"},
    {"FolderCreate",
     [](CXmlWork &x) {
         // The second argument is the parent's key, written as PFOLDERKEY, and the third is the
         // folder's own. Swapping them would still give well-formed XML, so only the exact text
         // shows it.
         return x.BuildUserFolderFolderCreate(QStringLiteral("New <1>"), QStringLiteral("0"), QStringLiteral("f2"));
     },
     "USERFOLDER", uR"(<FOLDERCREATE NAME="New &lt;1&gt;" PFOLDERKEY="0" FOLDERKEY="f2"/>)"},
    {"FolderDel", [](CXmlWork &x) { return x.BuildUserFolderFolderDel(QStringLiteral("f2")); }, "USERFOLDER",
     uR"(<FOLDERDEL FOLDERKEY="f2"/>)"},
    {"Favorite",
     [](CXmlWork &x) { return x.BuildAlarmFavorite(QStringLiteral("U"), QStringLiteral("u1"), QStringLiteral("ADD")); },
     "ALARM", uR"(<FAVORITE TARGET="U" KEY="u1" MODE="ADD"/>)"},
    {"GetTalk",
     [](CXmlWork &x) {
         // The message number is written signed, so -1 stays "-1". The stamp of MFILESAVE differs:
         // there -1 comes out as 18446744073709551615, which is 2^64 - 1.
         return x.BuildChatGetTalk(QStringLiteral("r1"), -1, QStringLiteral("0"), 50, QStringLiteral("DESC"));
     },
     "CHAT", uR"(<GETTALK ROOMKEY="r1" FROM_MESSAGE_NUMBER="-1" LASTTIME="0" COUNT="50" SORT="DESC"/>)"},
    {"Password", [](CXmlWork &x) { return x.BuildUserPassword(QStringLiteral("alice"), QStringLiteral("pw'1")); },
     "USER", uR"(<PASSWORD ID="alice" VALUE="pw&apos;1"/>)"},
    {"Remote", [](CXmlWork &x) { return x.BuildChatRemote(QStringLiteral("u0"), QStringLiteral("u1")); }, "CHAT",
     uR"(<REMOTE MYKEY="u0" OTHERKEY="u1"/>)"},
    {"RemoteResultOrder",
     [](CXmlWork &x) {
         // The attributes do not follow the arguments here: address and port are passed last but
         // written straight after the room, and the result is passed fourth but written last.
         return x.BuildChatRemoteResult(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("u1"),
                                        QStringLiteral("1"), QStringLiteral("10.0.0.1"), QStringLiteral("5900"));
     },
     "CHAT", uR"(<REMOTERESULT ROOMKEY="r1" IP="10.0.0.1" PORT="5900" MYKEY="u0" OTHERKEY="u1" RESULT="1"/>)"},
    {"RemoteStart",
     [](CXmlWork &x) {
         // Unlike the remote result, this request keeps the order of its arguments.
         return x.BuildChatRemoteStart(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("u1"));
     },
     "CHAT", uR"(<REMOTESTART ROOMKEY="r1" MYKEY="u0" OTHERKEY="u1"/>)"},
    {"GuestAdd", [](CXmlWork &x) { return x.BuildGuestGuestAdd(QStringLiteral("Guest")); }, "GUEST",
     uR"(<GUESTADD NAME="Guest"/>)"},
    {"GuestRoom", [](CXmlWork &x) { return x.BuildGuestGuestRoom(QStringLiteral("g1")); }, "GUEST",
     uR"(<GUESTROOM GUESTKEY="g1"/>)"},
    {"Sip",
     [](CXmlWork &x) { return x.BuildAlarmSip(QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("1")); },
     "ALARM", uR"(<SIP FROM_USERKEY="u0" TO_USERKEY="u1" VIDEO="1"/>)"},
    {"SipResult",
     [](CXmlWork &x) {
         // The result is passed second and written between the call's key and the two users.
         return x.BuildAlarmSipResult(QStringLiteral("c1"), QStringLiteral("1"), QStringLiteral("u0"),
                                      QStringLiteral("u1"));
     },
     "ALARM", uR"(<SIPRESULT SIPKEY="c1" RESULT="1" FROM_USERKEY="u0" TO_USERKEY="u1"/>)"},
    {"SipClose",
     [](CXmlWork &x) { return x.BuildAlarmSipClose(QStringLiteral("c1"), QStringLiteral("u0"), QStringLiteral("u1")); },
     "ALARM", uR"(<SIPCLOSE SIPKEY="c1" FROM_USERKEY="u0" TO_USERKEY="u1"/>)"},
    {"SipHangup",
     [](CXmlWork &x) {
         // Close, hang-up and answer take the same three arguments and write the same attributes.
         // Only the element name tells them apart, so each needs a row of its own to catch a
         // mix-up.
         return x.BuildAlarmSipHangup(QStringLiteral("c1"), QStringLiteral("u0"), QStringLiteral("u1"));
     },
     "ALARM", uR"(<SIPHANGUP SIPKEY="c1" FROM_USERKEY="u0" TO_USERKEY="u1"/>)"},
    {"SipAnswer",
     [](CXmlWork &x) {
         return x.BuildAlarmSipAnswer(QStringLiteral("c1"), QStringLiteral("u0"), QStringLiteral("u1"));
     },
     "ALARM", uR"(<SIPANSWER SIPKEY="c1" FROM_USERKEY="u0" TO_USERKEY="u1"/>)"},
};

// ProtocolFixture is already a GoogleTest fixture, so the parameter support is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class XmlRequest : public ProtocolFixture, public ::testing::WithParamInterface<CRequestCase>
{};

// The expected text is built from the row, the actual text from the builder, and the two are
// compared whole, so a stray space or line break fails as well.
TEST_P(XmlRequest, ExactText)
{
    const CRequestCase &row = GetParam();
    // This has to run before build, because the builders read the global settings while they
    // write.
    if (row.setup)
        row.setup();
    const QString expected = Envelope(row.section, QString::fromUtf16(row.inner));
    CXmlWork xml;
    // The clock is read on both sides of the build. If before is 100 and after is 101, a text
    // holding either second is accepted. For a row without the time mark both expected texts are
    // the same, so the readings have no effect.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString text = row.build(xml);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The clock may tick between the two readings; the text holds one of them.
    if (text != WithTime(expected, before)) {
        // Reached only when the first comparison failed, so a real mismatch is reported against
        // the text with the later second.
        EXPECT_EQ(text, WithTime(expected, after));
    }
    // The returned text and the document kept in the object must agree, since a caller may use
    // either.
    EXPECT_EQ(xml.GetDocument(), text);
}

// The row's name replaces the default index, so a failure reads
// Builders/XmlRequest.ExactText/RoomOne instead of a number.
INSTANTIATE_TEST_SUITE_P(Builders, XmlRequest, ::testing::ValuesIn(kRequestCases),
                         [](const ::testing::TestParamInfo<CRequestCase> &info) { return info.param.name; });

// The whole text is written out here without Envelope, so a mistake in that helper cannot hide
// behind the rows that share it.
TEST_F(ProtocolFixture, TimeCardTextAsWritten)
{
    CXmlWork xml;
    EXPECT_EQ(xml.BuildAlarmTimeCard(),
              QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<ALARM>\r\n<TIMECARD/></ALARM></XML>"));
}

// The file offer carries the thumbnail twice: as the section's own text and in
// the THUMBNAIL after the request.
TEST_F(ProtocolFixture, FileRequestWithThumbnail)
{
    // The section has text of its own here, so "TH==" follows the opening FILE tag directly and a
    // CR LF comes after the closing one. An empty THUMBNAIL stands before the request in any case,
    // and the filled one after it. The file type is worked out from the name: "a.b.pdf" gives ETC.
    CXmlWork xml;
    EXPECT_EQ(xml.BuildFileMFileReq(QStringLiteral("3"), QStringLiteral("r1"), QStringLiteral("/tmp/a b"),
                                    QStringLiteral("a.b.pdf"), QStringLiteral("u1"), QStringLiteral("TH==")),
              QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<FILE>TH==<THUMBNAIL/><MFILEREQ SIZE=\"3\" "
                             "ROOMKEY=\"r1\" PATH=\"/tmp/a b\" NAME=\"a.b.pdf\" RECVER=\"u1\" FILETYPE=\"ETC\"/>"
                             "<THUMBNAIL>TH==</THUMBNAIL>\r\n</FILE>\r\n</XML>"));
}

// Without a thumbnail the section has no text, so the CR LF moves to just after the opening FILE
// tag and none follows the closing one. Both THUMBNAIL elements remain but are empty, and the
// missing path is still written as PATH="".
TEST_F(ProtocolFixture, FileRequestWithoutThumbnail)
{
    CXmlWork xml;
    EXPECT_EQ(xml.BuildFileMFileReq(QStringLiteral("3"), QStringLiteral("r1"), QString(), QStringLiteral("x.JpG"),
                                    QStringLiteral("u1"), QString()),
              QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<FILE>\r\n<THUMBNAIL/><MFILEREQ SIZE=\"3\" "
                             "ROOMKEY=\"r1\" PATH=\"\" NAME=\"x.JpG\" RECVER=\"u1\" FILETYPE=\"IMAGE\"/>"
                             "<THUMBNAIL/></FILE></XML>"));
}

// A chat message and the typing notice after it, built one after the other
// with one object: the second starts from an empty document.
TEST_F(ProtocolFixture, OneObjectBuildsOneRequestAfterAnother)
{
    CXmlWork xml;
    // The returned text is not needed; the call is there to leave a document behind in the object.
    // Were it not cleared, the MSG element would show up in the typing notice.
    xml.BuildChatMsg(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("hi"), 1);
    EXPECT_EQ(
        xml.BuildChatTyping(QStringLiteral("r1"), QStringLiteral("u0"), QStringLiteral("0"), QStringLiteral("Alice")),
        Envelope("CHAT", QStringLiteral("<TYPING ROOMKEY=\"r1\" USERKEY=\"u0\" STATUS=\"0\" USERNAME=\"Alice\"/>")));
    // A builder also starts over on an object that parsed a reply before.
    xml.ParseReceived(QStringLiteral("<XML><VER>20150915</VER><USER><PASSWORD RESULT=\"1\"/></USER></XML>"));
    // TIMECARD takes no arguments, so anything left over from the parsed PASSWORD reply would
    // stand out in the expected text.
    EXPECT_EQ(xml.BuildAlarmTimeCard(), Envelope("ALARM", QStringLiteral("<TIMECARD/>")));
}

struct CFileTypeCase
{
    const char *name;
    const char *expected;
};

// The comparison ignores case and takes the whole ending, so "x.tiff" is an image and "x.tif" is
// not. Without a dot the whole name serves as the ending: "bmp" counts as an image, while "noext"
// matches nothing and gives ETC. In "mp4.txt" only "txt" counts.
TEST(XmlRequestValues, FileTypeByTheTextAfterTheLastDot)
{
    const CFileTypeCase cases[] = {
        {"a.b.pdf", "ETC"}, {"photo.JpG", "IMAGE"}, {"x.png", "IMAGE"},    {"x.gif", "IMAGE"},    {"x.tiff", "IMAGE"},
        {"x.tif", "ETC"},   {"bmp", "IMAGE"},       {"clip.mp4", "VIDEO"}, {"clip.AVI", "VIDEO"}, {".mov", "VIDEO"},
        {"noext", "ETC"},   {"a.", "ETC"},          {"mp4.txt", "ETC"},    {"", "ETC"},
    };
    // The name is streamed into the message because the loop would otherwise not show which row
    // failed.
    for (const CFileTypeCase &row : cases)
        EXPECT_EQ(CXmlWork::GetFileType(QString::fromUtf8(row.name)), QLatin1String(row.expected)) << row.name;
}

// Only 2 and 3 select something other than the job title. Values outside 1 to 3, such as 0, 4 or
// -1, fall back to JOBTITLE, so an odd stored setting still yields a usable SORT attribute in the
// list requests.
TEST(XmlRequestValues, ListSortBySetting)
{
    const std::pair<int, const char *> cases[] = {
        {1, "JOBTITLE"}, {2, "NAME"}, {3, "KANA"}, {0, "JOBTITLE"}, {4, "JOBTITLE"}, {-1, "JOBTITLE"},
    };
    for (const auto &[sort, expected] : cases)
        EXPECT_EQ(CXmlWork::GetListSort(sort), QLatin1String(expected)) << sort;
}

} // namespace
