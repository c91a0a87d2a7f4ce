// Two test clients written against the wire format sign in to the running
// peer, list users, exchange chat messages and read each other's echo, in
// every framing, with and without TLS and compression; then the rest of the
// main road: the login challenge, re-login, history pages, rooms, read
// marks, strictness and the control channel.
#include "PeerProcess.h"
#include "WireClient.h"
#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace kcpeer;

namespace {

// Each test starts its own peer process through PeerFixture, connects one or more CWireClient
// objects to it, sends request documents as text and waits for an answer that contains a given
// marker. An empty string from the wait stands for no answer, which some tests demand. The
// expected numbers build on the data a fresh peer starts with, such as four messages in room r1,
// so no state passes between tests but the steps within one depend on their order. Refused
// documents are counted through the peer's list of rejects, and several tests steer the peer
// through its control commands.
struct Variant
{
    // Given both to the peer's command line and to the client, since the two ends must use the
    // same framing; the tests use 0 and 1.
    int framing;
    // Turns on the peer's --tls argument and the client's TLS side, and makes Connect send the
    // START text first.
    bool tls;
    // Goes to the peer as --zip and into the client's LOGIN document, so both sides state it.
    bool zip;
};

// Builds the test name's suffix, which GoogleTest requires to be unique and free of punctuation:
// {0, true, true} gives Framing0TlsZip and {1, false, false} gives Framing1Plain.
std::string VariantName(const testing::TestParamInfo<Variant> &info)
{
    return "Framing" + std::to_string(info.param.framing) + (info.param.tls ? "Tls" : "Plain")
           + (info.param.zip ? "Zip" : "");
}

// The switches are added only when set, so {0, true, false} becomes "--framing 0 --tls".
QStringList PeerArguments(const Variant &v)
{
    QStringList arguments = {QStringLiteral("--framing"), QString::number(v.framing)};
    if (v.tls)
        arguments << QStringLiteral("--tls");
    if (v.zip)
        arguments << QStringLiteral("--zip");
    return arguments;
}

// The text is inserted as it stands, so the caller must already have escaped it, as in "hi
// &lt;b&gt;". It is filled in last, so a percent sign and digit in it is not replaced by a later
// argument. The client number ends the CLIENTKEY: 3 gives WINDOW_3, by which a test recognises the
// echo.
QString PeerSessionMsg(const QString &room, const QString &user, const QString &text, int client)
{
    return Request(QStringLiteral("CHAT"),
                   QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"%2\" FONT=\"DejaVu Sans|10|RGB(0,0,0)\" "
                                  "FORMAT=\"\" FORMATSIZE=\"10\" CLIENTKEY=\"WINDOW_%3\" SENTTIME=\"1717372800\" "
                                  "TIMEOUT=\"30\">%4</MSG>\r\n")
                       .arg(room, user)
                       .arg(client)
                       .arg(text));
}

// The keep-alive request, also used as a probe of whether a session is being served. Its time is a
// fixed number; a word in its place is among the documents refused further down.
QString Live()
{
    return Request(QStringLiteral("ALARM"), QStringLiteral("<LIVE SENTTIME=\"1717372800\"/>"));
}

// Owns one peer process and remembers how to talk to it. Start must come before Connect or SignIn.
// The tests declare their clients after the fixture, so the clients are destroyed first, while the
// peer still runs.
class PeerFixture
{
public:
    // The extra arguments follow those derived from the variant; a test uses them to ask for
    // generated users, for instance.
    bool Start(const Variant &v, const QStringList &extra = {})
    {
        // Kept for Connect and SignIn, which build the client's framing, TLS and compression from
        // it.
        m_variant = v;
        return m_peer.Start(PeerArguments(v) + extra);
    }

    // Returns null when the connection fails, so callers check the pointer before they send. The
    // certificate path is handed over in the plain variants too.
    std::unique_ptr<CWireClient> Connect()
    {
        auto client = std::make_unique<CWireClient>(m_variant.framing, m_variant.tls);
        if (!client->Connect(m_peer.Port("messenger"), m_peer.DataDir() + QStringLiteral("/peer-cert.pem")))
            return nullptr;
        // With TLS the START text has to be the first document on the connection, ahead of the
        // login.
        if (m_variant.tls)
            client->Send(QStringLiteral("START........"));
        return client;
    }

    // Connects and signs in; the LOGIN answer is returned through reply.
    std::unique_ptr<CWireClient> SignIn(const QString &id, QString &reply)
    {
        // A failed connection leaves the caller's reply untouched.
        auto client = Connect();
        if (!client)
            return nullptr;
        client->Send(Login(id, QStringLiteral("demo"), m_variant.zip));
        // The blank after LOGIN keeps the marker from matching LOGINREQ, the challenge some users
        // get first. When no answer comes the client is still returned with an empty reply, so a
        // test that needs the answer must check both.
        reply = client->WaitFor(QStringLiteral("<LOGIN "));
        return client;
    }

    // Public, because the tests read its ports and rejects and send it control commands directly.
    CPeerProcess m_peer;
    Variant m_variant{1, false, false};
};

} // namespace

// Carries only the parameter. The peer is started in the test body, where a failed start can end
// the test with ASSERT.
class PeerVariant : public testing::TestWithParam<Variant>
{};

// The steps build on each other: r1 starts with four messages, so Alice's message must get number
// 5 and Minjun's answer number 6. A message sent earlier in the test would shift both.
TEST_P(PeerVariant, TwoClientsSignInListUsersAndChat)
{
    const Variant v = GetParam();
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(v));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    ASSERT_TRUE(alice);
    // This second START arrives on a session already signed in; the check for an empty reject list
    // near the end covers it as well.
    if (v.tls)
        alice->Send(QStringLiteral("START........")); // the client may send it twice
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "RESULT"), "1");
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "USERKEY"), "u101");
    // Either form of the menu will do, one with child elements and a closing tag or one with
    // attributes.
    EXPECT_TRUE(reply.contains(QStringLiteral("</MENU>")) || reply.contains(QStringLiteral("<MENU ")));
    // Compared with endsWith, so SUPPORT must be the last element of the section and its words
    // must keep this order.
    EXPECT_TRUE(reply.endsWith(
        QStringLiteral("<SUPPORT>ACTIVEDROOM ROOMNAME ALERTROOM PUREUSERLIST WHISPERRESULT</SUPPORT></USER></XML>")));
    EXPECT_FALSE(reply.contains(QStringLiteral("<DOMAIN")));
    // Looks at the newest frame received so far, to see that compression was really used, or
    // really left out, and not merely agreed on.
    EXPECT_EQ(alice->Frames().last().zipped, v.zip);

    // The user list: every page until CUR equals TOTAL.
    alice->Send(Request(QStringLiteral("USER"), QStringLiteral("<USERLIST USERKEY=\"u101\" SORT=\"JOBTITLE\"/>")));
    // The starting organisation has 12 users and 3 departments; the test with generated users
    // further down expects the same numbers on top of the generated ones.
    int items = 0;
    int dirs = 0;
    // Ten pages are the upper limit, so a peer whose CUR never reaches TOTAL cannot keep the loop
    // going. A page is counted before the comparison, so the last page is included.
    for (int page = 0; page < 10; ++page) {
        const QString list = alice->WaitFor(QStringLiteral("<USERLIST "));
        ASSERT_FALSE(list.isEmpty());
        items += int(list.count(QStringLiteral("<ITEM ")));
        dirs += int(list.count(QStringLiteral("<DIR ")));
        if (ReplyAttribute(list, "USERLIST", "CUR") == ReplyAttribute(list, "USERLIST", "TOTAL"))
            break;
    }
    EXPECT_EQ(items, 12);
    EXPECT_EQ(dirs, 3);

    // He signs in while Alice is connected, as she has to be there to receive the LOGONOFF notice
    // checked next.
    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    ASSERT_TRUE(minjun);
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "USERKEY"), "u102");
    const QString logon = alice->WaitFor(QStringLiteral("<LOGONOFF "));
    EXPECT_EQ(ReplyAttribute(logon, "LOGONOFF", "USERKEY"), "u102");
    EXPECT_EQ(ReplyAttribute(logon, "LOGONOFF", "LOGIN"), "1");

    // Alice writes in their room; both read the echo, hers with her client key.
    alice->Send(PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u101"), QStringLiteral("hi &lt;b&gt; 안녕"), 3));
    alice->Send(
        Request(QStringLiteral("CHAT"),
                QStringLiteral("<TYPING ROOMKEY=\"r1\" USERKEY=\"u101\" STATUS=\"0\" USERNAME=\"Alice Park\"/>")));
    // The trailing blank separates MSG from longer names such as MSGREAD and MSGRESULT.
    const QString echo = alice->WaitFor(QStringLiteral("<MSG "));
    const QString delivered = minjun->WaitFor(QStringLiteral("<MSG "));
    // Sender and receiver must get the same values, the sender's client key included. READ starts
    // with the writer alone, u101, since nobody else has confirmed the message yet.
    for (const QString &message : {echo, delivered}) {
        EXPECT_EQ(ReplyAttribute(message, "MSG", "ROOMKEY"), "r1");
        EXPECT_EQ(ReplyAttribute(message, "MSG", "USERKEY"), "u101");
        EXPECT_EQ(ReplyAttribute(message, "MSG", "NUMBER"), "5");
        EXPECT_EQ(ReplyAttribute(message, "MSG", "CLIENTKEY"), "WINDOW_3");
        EXPECT_EQ(ReplyAttribute(message, "MSG", "FONTSIZE"), "10");
        EXPECT_EQ(ReplyAttribute(message, "MSG", "READ"), "u101");
        EXPECT_TRUE(message.contains(QStringLiteral(">hi &lt;b&gt; 안녕</MSG>")));
    }
    EXPECT_FALSE(minjun->WaitFor(QStringLiteral("<TYPING ")).isEmpty());

    // Minjun answers; Alice reads his message and he reads her echo of it.
    minjun->Send(PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u102"), QStringLiteral("reply"), 7));
    // Waiting for the text with its surrounding brackets finds this message and not an earlier MSG
    // that is still unread.
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral(">reply<")), "MSG", "NUMBER"), "6");
    EXPECT_EQ(ReplyAttribute(minjun->WaitFor(QStringLiteral(">reply<")), "MSG", "CLIENTKEY"), "WINDOW_7");

    // The keep-alive answer names both as online from a desktop.
    alice->Send(Live());
    const QString live = alice->WaitFor(QStringLiteral("<LIVE "));
    const QString status = ReplyAttribute(live, "LIVE", "STATUS");
    // Each item ends in a bar, so the number of bars is the number of users listed:
    // "u101:1:1|u102:1:1|" has two and calls for a COUNT of 2.
    EXPECT_TRUE(status.contains(QStringLiteral("u101:1:1|")));
    EXPECT_TRUE(status.contains(QStringLiteral("u102:1:1|")));
    EXPECT_EQ(ReplyAttribute(live, "LIVE", "COUNT").toInt(), int(status.count(u'|')));
    // The typing notice reached Minjun above but must not come back to Alice, who caused it.
    // Joining the remaining documents lets one search cover them together.
    EXPECT_FALSE(alice->Drain().join(QString()).contains(QStringLiteral("<TYPING ")));
    EXPECT_TRUE(fixture.m_peer.Rejects().isEmpty()) << qPrintable(fixture.m_peer.Rejects().join(u'\n'));
    // Looks at every frame Alice received, the sign-in answer included, and only in the variants
    // with framing 0 and no TLS.
    if (v.framing == 0 && !v.tls) {
        for (const CWireFrame &frame : alice->Frames())
            EXPECT_EQ(frame.digit, '0');
    }
}

// Six of the eight combinations run. Left out are framing 1 with both TLS and compression, and
// framing 0 with compression but no TLS.
INSTANTIATE_TEST_SUITE_P(Wire, PeerVariant,
                         testing::Values(Variant{1, false, false}, Variant{1, true, false}, Variant{0, false, false},
                                         Variant{0, true, false}, Variant{1, false, true}, Variant{0, true, true}),
                         VariantName);

namespace {

// For the tests that are about the documents and not the transport; the same values as the
// fixture's default.
const Variant kPlain{1, false, false};

// Answers a challenge of two card positions with the first two digits of the first code and the
// last two of the second. For "03:17" the codes are 2 * 3797 + 1234 = 8828 and 16 * 3797 + 1234 =
// 61986, cut to 1986, so the answer is "03:88,17:86".
QString CardAnswer(const QString &cardKey)
{
    // The demo card of david: code i is (i * 3797 + 1234) mod 10000, four digits.
    const auto code = [](int position) {
        // Positions count from 1, so position 1 gives 1234. The padding matters because the halves
        // are taken by place: position 6 gives 20219, cut to 219 and written "0219", whose first
        // half is "02".
        return QStringLiteral("%1").arg(((position - 1) * 3797 + 1234) % 10000, 4, 10, QLatin1Char('0'));
    };
    // The positions stay text, so a leading zero such as in "03" goes back as it came; they become
    // numbers just for the calculation.
    const QString first = cardKey.section(u':', 0, 0);
    const QString second = cardKey.section(u':', 1, 1);
    return first + u':' + code(first.toInt()).left(2) + u',' + second + u':' + code(second.toInt()).right(2);
}

// The USB and MAC values are fixed and the card answer alone varies, so a differing outcome
// between two calls comes from the card.
QString LoginRes(const QString &card)
{
    return Request(QStringLiteral("USER"),
                   QStringLiteral("<LOGINRES>\r\n<LOGINAUTH USB=\"2841391732VID_0781PID_5567,\" "
                                  "MAC=\"00:1A:2B:3C:4D:5E,\" CARD=\"%1\"/></LOGINRES>")
                       .arg(card));
}

} // namespace

// An existing user with a wrong password and a user who does not exist must get the same answer,
// so the reply does not tell which of the two was at fault.
TEST(PeerSession, RefusedLoginStillNamesMenusAndSupport)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    for (const auto &[id, password] : {std::pair{"alice", "wrong"}, std::pair{"nobody", "demo"}}) {
        auto client = fixture.Connect();
        ASSERT_TRUE(client);
        client->Send(Login(QLatin1String(id), QLatin1String(password)));
        const QString reply = client->WaitFor(QStringLiteral("<LOGIN "));
        // The text is matched from its first character to show that a refused LOGIN carries RESULT
        // alone, with no user key or name, before the menu follows.
        EXPECT_TRUE(reply.startsWith(QStringLiteral("<XML><VER>20150915</VER><USER><LOGIN RESULT=\"0\"/><MENU ")))
            << qPrintable(reply);
        EXPECT_TRUE(reply.endsWith(QStringLiteral("</SUPPORT></USER></XML>")));
        // Nothing but a login is served before one succeeds.
        client->Send(Live());
        // For an answer that must not come, the wait is limited to kQuietMs, so the test does not
        // sit through the usual waiting time.
        EXPECT_TRUE(client->WaitFor(QStringLiteral("<LIVE "), kQuietMs).isEmpty());
    }
    // The peer is another process, so its rejects may show up a little later; the test waits for
    // two before it checks that there are exactly two. They are the keep-alives, one for each
    // connection. A refused login is not counted as a reject.
    EXPECT_TRUE(kctest::WaitFor([&] { return fixture.m_peer.Rejects().size() >= 2; }));
    EXPECT_EQ(fixture.m_peer.Rejects().size(), 2);
}

// The first pass answers the card wrongly and the second rightly, each on a new connection, so it
// also shows that one failed answer does not shut the user out.
TEST(PeerSession, MarkedUserAnswersTheDeviceAndCardChallenge)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    for (const bool right : {false, true}) {
        auto client = fixture.Connect();
        ASSERT_TRUE(client);
        client->Send(Login(QStringLiteral("david"), QStringLiteral("demo")));
        const QString challenge = client->WaitFor(QStringLiteral("<LOGINREQ "));
        EXPECT_EQ(ReplyAttribute(challenge, "LOGINREQ", "USB"), "1");
        EXPECT_EQ(ReplyAttribute(challenge, "LOGINREQ", "MAC"), "1");
        EXPECT_EQ(ReplyAttribute(challenge, "LOGINREQ", "CARD"), "1");
        const QString cardKey = ReplyAttribute(challenge, "LOGINREQ", "CARDKEY");
        // ASSERT, because CardAnswer splits this text at the colon and turns both halves into
        // numbers.
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(cardKey).hasMatch())
            << qPrintable(cardKey);
        // The false answer has the right shape, two pairs joined by a comma, so it is refused for
        // its content: a key of "03:17" gives "03:17,00:00", where "03:88,17:86" would be right.
        client->Send(LoginRes(right ? CardAnswer(cardKey) : cardKey + QStringLiteral(",00:00")));
        const QString reply = client->WaitFor(QStringLiteral("<LOGIN "));
        EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "RESULT"), right ? "1" : "0");
    }
}

// Three connections send the identical document and no password. What the peer remembers of the
// user decides the result: unknown at first, then signed in, then logged out.
TEST(PeerSession, ReLoginOnlyForAUserWhoSignedInAndDidNotLogOut)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    const QString relogin =
        Request(QStringLiteral("USER"), QStringLiteral("<RELOGIN USERKEY=\"u101\" SENTTIME=\"1717372800\"/>"));
    {
        // The inner block ends this connection before Alice signs in, so the stranger's session
        // plays no part in what follows.
        auto stranger = fixture.Connect();
        stranger->Send(relogin);
        EXPECT_EQ(ReplyAttribute(stranger->WaitFor(QStringLiteral("<RELOGIN ")), "RELOGIN", "RESULT"), "0");
    }
    QString reply;
    auto first = fixture.SignIn(QStringLiteral("alice"), reply);
    ASSERT_TRUE(first);
    // Destroying the client drops the connection. The peer must keep the sign-in alive here, as
    // opposed to the LOGOUT below.
    first.reset(); // the connection breaks without LOGOUT
    auto second = fixture.Connect();
    second->Send(relogin);
    const QString answer = second->WaitFor(QStringLiteral("<RELOGIN "));
    EXPECT_EQ(ReplyAttribute(answer, "RELOGIN", "RESULT"), "1");
    // The answer brings the online list in the same item form as a keep-alive, with the returning
    // user already in it.
    EXPECT_TRUE(ReplyAttribute(answer, "RELOGIN", "STATUS").contains(QStringLiteral("u101:1:1|")));
    EXPECT_FALSE(ReplyAttribute(answer, "RELOGIN", "TIMESTAMP").isEmpty());
    // A positive result alone is not enough: the new connection must also be served like one that
    // signed in with a password.
    second->Send(Live());
    EXPECT_FALSE(second->WaitFor(QStringLiteral("<LIVE ")).isEmpty());
    // LOGOUT ends what the broken connection had left standing, so the document that was answered
    // with 1 a moment ago is now answered with 0.
    second->Send(Request(QStringLiteral("USER"), QStringLiteral("<LOGOUT PUNCH=\"0\"/>")));
    auto third = fixture.Connect();
    third->Send(relogin);
    EXPECT_EQ(ReplyAttribute(third->WaitFor(QStringLiteral("<RELOGIN ")), "RELOGIN", "RESULT"), "0");
}

// Room r1 starts with two ROOMIN rows followed by messages 1 to 4. The test walks back through
// them by handing the TIME of the oldest row it has seen to the next request as LASTTIME, then
// turns round and reads forwards.
TEST(PeerSession, HistoryPagesGoBackwardsAndForwards)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    // The lowest number is left at 0, which excludes no message, so LASTTIME, COUNT and SORT shape
    // the page. A LASTTIME of 0 with DESC asks for the newest rows.
    const auto getTalk = [&alice](const QString &lastTime, int count, const char *sort) {
        alice->Send(Request(QStringLiteral("CHAT"),
                            QStringLiteral("<GETTALK ROOMKEY=\"r1\" FROM_MESSAGE_NUMBER=\"0\" LASTTIME=\"%1\" "
                                           "COUNT=\"%2\" SORT=\"%3\"/>")
                                .arg(lastTime)
                                .arg(count)
                                .arg(QLatin1String(sort))));
        return alice->WaitFor(QStringLiteral("<GETTALK "));
    };
    // The newest two rows, oldest first, with read marks from the room log.
    const QString newest = getTalk(QStringLiteral("0"), 2, "DESC");
    EXPECT_EQ(ReplyAttribute(newest, "GETTALK", "TALKCOUNT"), "2");
    EXPECT_EQ(ReplyAttribute(newest, "GETTALK", "SORT"), "DESC");
    // The page is cut at the first row so that the attributes read next belong to it; the second
    // row is cut out from the last opening tag in the same way.
    const QString firstRow = newest.mid(newest.indexOf(QStringLiteral("<TALK ")));
    EXPECT_EQ(ReplyAttribute(firstRow, "TALK", "NUMBER"), "3");
    EXPECT_EQ(ReplyAttribute(firstRow, "TALK", "UNREADED"), "");
    EXPECT_TRUE(newest.contains(QStringLiteral(">Thanks &amp; see you at 2 pm.</TALK>")));
    const QString secondRow = newest.mid(newest.lastIndexOf(QStringLiteral("<TALK ")));
    EXPECT_EQ(ReplyAttribute(secondRow, "TALK", "NUMBER"), "4");
    // UNREADED names those who have not read the row: nobody for message 3, Alice for message 4.
    // The room list counts the same message as her one unread.
    EXPECT_EQ(ReplyAttribute(secondRow, "TALK", "UNREADED"), "u101");
    EXPECT_EQ(ReplyAttribute(secondRow, "TALK", "FONT"), "DejaVu Sans|10|RGB(0,0,128)");

    // The older messages before the first one shown; then, before the first
    // message, the members' entries, older than any message; then the end.
    const QString older = getTalk(ReplyAttribute(firstRow, "TALK", "TIME"), 20, "DESC");
    EXPECT_EQ(older.count(QStringLiteral("<ROOMIN ")), 0);
    EXPECT_EQ(older.count(QStringLiteral("<TALK ")), 2);
    const QString entries = getTalk(ReplyAttribute(older, "TALK", "TIME"), 20, "DESC");
    EXPECT_EQ(entries.count(QStringLiteral("<ROOMIN ")), 2);
    EXPECT_EQ(entries.count(QStringLiteral("<TALK ")), 0);
    // Nothing is older than the entries, so the peer answers with a text and a count of 0 instead
    // of staying silent; a client can tell the end from a lost answer.
    const QString end = getTalk(ReplyAttribute(entries, "ROOMIN", "TIME"), 20, "DESC");
    EXPECT_TRUE(end.contains(QStringLiteral(">NO TALK DATA</GETTALK>")));
    EXPECT_EQ(ReplyAttribute(end, "GETTALK", "TALKCOUNT"), "0");

    // Missed messages after the newest row: none, then the one just written.
    const QString lastTime = ReplyAttribute(secondRow, "TALK", "TIME");
    EXPECT_TRUE(getTalk(lastTime, 5, "ASC").contains(QStringLiteral("NO TALK DATA")));
    alice->Send(PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u101"), QStringLiteral("later"), 1));
    // The echo shows that the peer has taken in the message before the next page is asked for.
    alice->WaitFor(QStringLiteral("<MSG "));
    const QString missed = getTalk(lastTime, 5, "ASC");
    EXPECT_EQ(ReplyAttribute(missed, "TALK", "NUMBER"), "5");
    EXPECT_TRUE(missed.contains(QStringLiteral(">later</TALK>")));
}

// A message longer than a page's byte bound still comes, alone on its page,
// either way of reading; the older messages are read on past it.
TEST(PeerSession, AMessageLongerThanAPageComesAloneOnItsPage)
{
    // Must stay above the byte bound of a page. If it fitted, the newest page would hold the older
    // messages too, since COUNT allows ten rows and the room has five, and the expected count of 1
    // would fail.
    constexpr int kLongMessageChars = 60000;
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    ASSERT_TRUE(alice);
    // A plain letter needs no escaping, so the same string serves for sending and for comparing.
    const QString text(kLongMessageChars, u'x');
    alice->Send(PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u101"), text, 1));
    alice->WaitFor(QStringLiteral("<MSG "));
    const auto getTalk = [&alice](const QString &lastTime, const char *sort) {
        alice->Send(Request(QStringLiteral("CHAT"),
                            QStringLiteral("<GETTALK ROOMKEY=\"r1\" FROM_MESSAGE_NUMBER=\"0\" LASTTIME=\"%1\" "
                                           "COUNT=\"10\" SORT=\"%2\"/>")
                                .arg(lastTime, QLatin1String(sort))));
        return alice->WaitFor(QStringLiteral("<GETTALK "));
    };
    // The whole text is compared, so the message must come uncut and not merely be listed.
    const QString newest = getTalk(QStringLiteral("0"), "DESC");
    EXPECT_EQ(ReplyAttribute(newest, "GETTALK", "TALKCOUNT"), "1");
    EXPECT_EQ(ReplyAttribute(newest, "TALK", "NUMBER"), "5");
    EXPECT_TRUE(newest.contains(QStringLiteral(">%1</TALK>").arg(text)));

    // The time of the long message leads on to the four before it. A peer that got stuck on the
    // oversized row would return it again or nothing.
    const QString older = getTalk(ReplyAttribute(newest, "TALK", "TIME"), "DESC");
    EXPECT_EQ(older.count(QStringLiteral("<TALK ")), 4);
    const QString fourth = older.mid(older.lastIndexOf(QStringLiteral("<TALK ")));
    EXPECT_EQ(ReplyAttribute(fourth, "TALK", "NUMBER"), "4");

    // From message 4 forwards the long one is the next row, and it must come this way too.
    const QString newer = getTalk(ReplyAttribute(fourth, "TALK", "TIME"), "ASC");
    EXPECT_EQ(ReplyAttribute(newer, "GETTALK", "TALKCOUNT"), "1");
    EXPECT_EQ(ReplyAttribute(newer, "TALK", "NUMBER"), "5");
    EXPECT_TRUE(newer.contains(QStringLiteral(">%1</TALK>").arg(text)));
}

// Rows of one millisecond are read on by their numbers: a page holds the
// messages numbered FROM_MESSAGE_NUMBER and up, until the control channel (or
// pagebytime) has the pages read LASTTIME alone. The stored history reads
// back as it is, and pages can be answered without their sort.
TEST(PeerSession, PagesReadTheLowestNumberOrTheTimeAsSwitched)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    CPeerProcess &peer = fixture.m_peer;
    // The peer's clock stands still while the three messages are written, so they share one
    // millisecond and time alone cannot tell them apart.
    ASSERT_EQ(peer.Control(QStringLiteral("freeze on")).last(), "OK");
    // Writes three messages as u102 with a running suffix, same-1 to same-3. They follow the four
    // already there and become numbers 5 to 7.
    ASSERT_EQ(peer.Control(QStringLiteral("sayn u102 r1 3 same")).last(), "OK 3");
    ASSERT_EQ(peer.Control(QStringLiteral("freeze off")).last(), "OK");
    const QStringList rows = peer.Control(QStringLiteral("rows r1"));
    ASSERT_EQ(rows.size(), 10); // two members' entries, seven messages, and OK
    EXPECT_EQ(rows.last(), "OK 9");
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("W ROOMIN 0 1717372800000 u101")));
    // Rows 0 and 1 are the entries and 2 to 8 the messages, so index 8 is message 7. Its fields
    // include the number, the time and, as Base64, the text, which keeps blanks in a message from
    // breaking the split.
    const QStringList last = rows[8].split(u' ');
    ASSERT_EQ(last.size(), 6);
    EXPECT_EQ(last[1], "TALK");
    EXPECT_EQ(last[2], "7");
    EXPECT_EQ(QByteArray::fromBase64(last[5].toLatin1()), "same-3");
    // One millisecond before the shared time. Since a page leaves out the given time itself,
    // asking with the rows' own time would skip the three together.
    const QString before = QString::number(last[3].toLongLong() - 1);
    // Unlike the helpers in the tests above, this one lets the caller choose the lowest message
    // number.
    const auto getTalk = [&alice](int from, const QString &lastTime, const char *sort) {
        alice->Send(Request(QStringLiteral("CHAT"),
                            QStringLiteral("<GETTALK ROOMKEY=\"r1\" FROM_MESSAGE_NUMBER=\"%1\" LASTTIME=\"%2\" "
                                           "COUNT=\"10\" SORT=\"%3\"/>")
                                .arg(from)
                                .arg(lastTime, QLatin1String(sort))));
        return alice->WaitFor(QStringLiteral("<GETTALK "));
    };
    // Collects the message numbers of a page in their order, such as "5 6 7". Each search starts
    // one character after the last find, and each row is cut out before its number is read. ROOMIN
    // rows are passed over.
    const auto numbers = [](const QString &page) {
        QStringList found;
        for (qsizetype at = page.indexOf(QStringLiteral("<TALK ")); at >= 0;
             at = page.indexOf(QStringLiteral("<TALK "), at + 1))
            found.append(ReplyAttribute(page.mid(at), "TALK", "NUMBER"));
        return found.join(u' ');
    };
    const QString after5 = getTalk(5, before, "ASC");
    EXPECT_EQ(numbers(after5), "5 6 7");
    EXPECT_EQ(ReplyAttribute(after5, "GETTALK", "SORT"), "ASC");
    // No message has a number of 8 or more, so the page is empty although the time alone would
    // admit three rows.
    EXPECT_TRUE(getTalk(8, before, "ASC").contains(QStringLiteral("NO TALK DATA")));
    // The lowest number holds when reading backwards from the newest row as well.
    EXPECT_EQ(numbers(getTalk(6, QStringLiteral("0"), "DESC")), "6 7");

    // By time the number is not read: the page holds every row, the members' entries too.
    EXPECT_EQ(peer.Control(QStringLiteral("historyreading time")).last(), "OK");
    const QString byTime = getTalk(6, QStringLiteral("0"), "DESC");
    EXPECT_EQ(numbers(byTime), "1 2 3 4 5 6 7");
    EXPECT_EQ(byTime.count(QStringLiteral("<ROOMIN ")), 2);
    // The count covers entries and messages together: 2 + 7 = 9.
    EXPECT_EQ(ReplyAttribute(byTime, "GETTALK", "TALKCOUNT"), "9");
    EXPECT_EQ(peer.Control(QStringLiteral("historyreading number")).last(), "OK");
    // The same request as before the switch must give the same page again.
    EXPECT_EQ(numbers(getTalk(6, QStringLiteral("0"), "DESC")), "6 7");
    EXPECT_TRUE(peer.Control(QStringLiteral("historyreading sideways")).last().startsWith(QStringLiteral("ERR")));
    // The number given here limits the page to three rows, below the ten the request allows. The
    // requested lowest number 6 is passed over, which is why message 5 appears.
    EXPECT_EQ(peer.Control(QStringLiteral("pagebytime on 3")).last(), "OK");
    EXPECT_EQ(numbers(getTalk(6, QStringLiteral("0"), "DESC")), "5 6 7");
    EXPECT_EQ(peer.Control(QStringLiteral("pagebytime off")).last(), "OK");
    EXPECT_EQ(numbers(getTalk(6, QStringLiteral("0"), "DESC")), "6 7");

    // Leaves the SORT attribute out of the answers to u101, so the page is checked for its absence
    // and not for its rows.
    EXPECT_EQ(peer.Control(QStringLiteral("nosort u101 on")).last(), "OK");
    EXPECT_FALSE(getTalk(5, before, "ASC").contains(QStringLiteral("SORT=")));
}

TEST(PeerSession, RoomsAreMadeJoinedAndLeft)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    auto emma = fixture.SignIn(QStringLiteral("emma"), reply);
    // Each call is one request from Alice. She lists the others and not herself, yet the member
    // check below expects her in the room.
    const auto create = [&alice](const QString &rooms) {
        alice->Send(
            Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMCREATE TAG=\"t\">\r\n%1</ROOMCREATE>").arg(rooms)));
        return alice->WaitFor(QStringLiteral("<ROOMCREATE "));
    };
    // Two people keep their one room; a third makes a group room.
    const QString pair = create(QStringLiteral("<ROOM WHO=\"u102\" NAME=\"김민준\"/>"));
    EXPECT_EQ(ReplyAttribute(pair, "ROOMCREATE", "ROOMKEY"), "r1");
    EXPECT_EQ(ReplyAttribute(pair, "ROOMCREATE", "RESULT"), "1");
    // With Alice that makes three people, which gives type G and a new key. The key is not known
    // in advance, so it is read here and used for the rest of the test.
    const QString group = create(QStringLiteral("<ROOM WHO=\"u102\"/><ROOM WHO=\"u201\"/>"));
    const QString room = ReplyAttribute(group, "ROOMCREATE", "ROOMKEY");
    EXPECT_EQ(ReplyAttribute(group, "ROOMCREATE", "TYPE"), "G");
    EXPECT_FALSE(room.isEmpty());
    // An unknown user key is answered with a result of 0, so the client learns that no room was
    // made.
    EXPECT_EQ(ReplyAttribute(create(QStringLiteral("<ROOM WHO=\"nobody\"/>")), "ROOMCREATE", "RESULT"), "0");

    alice->Send(Request(
        QStringLiteral("CHAT"),
        QStringLiteral("<ROOMINVITE ROOMKEY=\"%1\" USERKEY=\"u101\">\r\n<ROOM WHO=\"u301\"/></ROOMINVITE>").arg(room)));
    // The inviter and the invited user both get the notice; Emma, who is u301, learns the room's
    // key from it.
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("<ROOMINVITE ")), "ROOMINVITE", "WHOS"), "u301");
    EXPECT_EQ(ReplyAttribute(emma->WaitFor(QStringLiteral("<ROOMINVITE ")), "ROOMINVITE", "ROOMKEY"), room);

    emma->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMONE ROOMKEY=\"%1\"/>").arg(room)));
    const QString members = emma->WaitFor(QStringLiteral("<ROOMONE "));
    // Alice as the maker, the two she named and the one invited later must all be listed.
    for (const char *who : {"u101", "u102", "u201", "u301"})
        EXPECT_TRUE(members.contains(QStringLiteral("<M WHO=\"%1\" ").arg(QLatin1String(who)))) << who;
    EXPECT_TRUE(members.contains(QStringLiteral("NAME=\"Carol Jung\"")));

    // Used as STATUSTIME in the room list request below. It stays empty if the member answer
    // brought no room key.
    const QString stamp =
        ReplyAttribute(members, "ROOMONE", "ROOMKEY").isEmpty() ? QString() : QStringLiteral("1717400000000");
    emma->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMOUT ROOMKEY=\"%1\" USERKEY=\"u301\"/>").arg(room)));
    // The one who leaves gets the notice too, as the confirmation of her own request.
    for (CWireClient *client : {alice.get(), emma.get()})
        EXPECT_EQ(ReplyAttribute(client->WaitFor(QStringLiteral("<ROOMOUT ")), "ROOMOUT", "USERKEY"), "u301");
    emma->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST STATUSTIME=\"%1\"/>").arg(stamp)));
    const QString list = emma->WaitFor(QStringLiteral("<ROOMLIST "));
    // In a list asked for with a stamp, a room she has left is reported as LEAVED, so a client can
    // remove it; it must not also appear as a ROOM.
    EXPECT_TRUE(list.contains(QStringLiteral("<LEAVED ROOMKEY=\"%1\" ").arg(room))) << qPrintable(list);
    EXPECT_FALSE(list.contains(QStringLiteral("<ROOM ROOMKEY=\"%1\" ").arg(room)));
    // A member no more: the room's history is closed to her.
    emma->Send(PeerSessionMsg(room, QStringLiteral("u301"), QStringLiteral("still here?"), 2));
    // Alice is still a member and would receive the message if the peer passed it on.
    EXPECT_TRUE(alice->WaitFor(QStringLiteral("still here?"), kQuietMs).isEmpty());
}

TEST(PeerSession, RoomListAndReadMarks)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST/>")));
    const QString list = alice->WaitFor(QStringLiteral("<ROOMLIST "));
    // The list holds several rooms, so it is cut at r1 before its attributes are read; r2 is
    // handled likewise.
    const QString r1 = list.mid(list.indexOf(QStringLiteral("<ROOM ROOMKEY=\"r1\"")));
    EXPECT_EQ(ReplyAttribute(r1, "ROOM", "USERS"), "u101,u102");
    EXPECT_EQ(ReplyAttribute(r1, "ROOM", "LAST_MESSAGE_NUMBER"), "4");
    // The one unread message is number 4, the row the history shows as unread by u101.
    EXPECT_EQ(ReplyAttribute(r1, "ROOM", "UNREAD"), "1");
    EXPECT_EQ(ReplyAttribute(r1, "ROOM", "IREAD"), "0");
    EXPECT_EQ(ReplyAttribute(r1, "ROOM", "MSG"), QStringLiteral("좋습니다 <3"));
    const QString r2 = list.mid(list.indexOf(QStringLiteral("<ROOM ROOMKEY=\"r2\"")));
    EXPECT_EQ(ReplyAttribute(r2, "ROOM", "TYPE"), "G");
    EXPECT_EQ(ReplyAttribute(r2, "ROOM", "ALIAS"), QStringLiteral("Launch team 출시팀"));

    // Confirms a single message by its number; the other member is told who read which one.
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<MSGRESULT ROOMKEY=\"r1\" NUMBER=\"4\"/>")));
    const QString read = minjun->WaitFor(QStringLiteral("<MSGREAD "));
    EXPECT_EQ(ReplyAttribute(read, "MSGREAD", "USERKEY"), "u101");
    EXPECT_EQ(ReplyAttribute(read, "MSGREAD", "MESSAGE_NUMBER"), "4");
    minjun->Send(PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u102"), QStringLiteral("one more"), 9));
    // The two clients use separate connections with no order between them. Waiting for his own
    // echo makes sure the message exists before Alice marks everything as read.
    minjun->WaitFor(QStringLiteral("one more"));
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ALLREAD ROOMKEY=\"r1\" USERKEY=\"u101\"/>")));
    EXPECT_EQ(ReplyAttribute(minjun->WaitFor(QStringLiteral("<ALLREAD ")), "ALLREAD", "USERKEY"), "u101");
    alice->Send(
        Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST ROOMKEY=\"r1\" STATUSTIME=\"0\" MODE=\"UPDATE\"/>")));
    // The marker includes the MODE attribute, so an answer to the plain list request cannot be
    // taken for this one.
    const QString update = alice->WaitFor(QStringLiteral("<ROOMLIST MODE=\"UPDATE\""));
    EXPECT_EQ(ReplyAttribute(update, "ROOM", "UNREAD"), "0");
    // Two entries, the four first messages and the new one make 2 + 4 + 1 = 7.
    EXPECT_EQ(ReplyAttribute(update, "ROOM", "MSGCOUNT"), "7") << "every row of the room after the stamp";
}

TEST(PeerSession, DeviatingDocumentsAreRejectedAndLogged)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    // The first two break the form or the value of a request. The other three are well formed but
    // name an unknown room, another user as the writer, and another user's list, so they are
    // refused for what they ask.
    const QString deviations[] = {
        Request(QStringLiteral("ALARM"), QStringLiteral("<LIVE SENTTIME=\"1\" />")),
        Request(QStringLiteral("ALARM"), QStringLiteral("<LIVE SENTTIME=\"soon\"/>")),
        PeerSessionMsg(QStringLiteral("r2x"), QStringLiteral("u101"), QStringLiteral("no such room"), 1),
        PeerSessionMsg(QStringLiteral("r1"), QStringLiteral("u102"), QStringLiteral("posing as another user"), 1),
        Request(QStringLiteral("USER"), QStringLiteral("<USERLIST USERKEY=\"u102\" SORT=\"NAME\"/>")),
    };
    // They all go over one connection, so a refusal must not end the session or keep the next
    // document from being read.
    for (const QString &document : deviations)
        alice->Send(document);
    // A lower-case hex payload is not the client's cipher text either.
    QByteArray frame = alice->EncodeDocument(Live());
    // The first four bytes are the frame's header and stay as they are; the change is confined to
    // the payload.
    alice->SendBytes(frame.left(4) + frame.mid(4).toLower());
    // Each is refused once the peer has read it; then nothing more comes.
    EXPECT_TRUE(kctest::WaitFor([&] { return fixture.m_peer.Rejects().size() >= int(std::size(deviations)) + 1; }));
    EXPECT_TRUE(alice->Drain().isEmpty());
    EXPECT_EQ(fixture.m_peer.Rejects().size(), int(std::size(deviations)) + 1)
        << qPrintable(fixture.m_peer.Rejects().join(u'\n'));
    // A frame header that cannot be right ends the connection.
    alice->SendBytes(QByteArray::fromHex("ffffff7f"));
    EXPECT_TRUE(alice->Closed());
}

TEST(PeerSession, ControlChannelInjectsClosesStallsAndReadsBack)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(kPlain));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    CPeerProcess &peer = fixture.m_peer;

    // Written without line breaks, as the peer writes its replies, because the test compares the
    // received text with it exactly.
    const QString doc = QStringLiteral(
        "<XML><VER>20150915</VER><ALARM><DOC KIND=\"1\" NEW=\"1\" SENDER=\"x\" URL=\"\">notice</DOC></ALARM></XML>");
    EXPECT_EQ(peer.Control(QStringLiteral("inject u101 ") + doc).last(), "OK 1");
    EXPECT_EQ(alice->WaitFor(QStringLiteral("<DOC ")), doc);
    // A user key without a session is an error and not a success that reached nobody.
    EXPECT_EQ(peer.Control(QStringLiteral("inject nobody ") + doc).last().left(3), "ERR");

    // Stalled answers wait until the stall ends.
    EXPECT_EQ(peer.Control(QStringLiteral("stall u101 on")).last(), "OK");
    // Sent once. The answer read after the stall is lifted belongs to this request, which shows
    // that it was held back and not dropped.
    alice->Send(Live());
    EXPECT_TRUE(alice->WaitFor(QStringLiteral("<LIVE "), kQuietMs).isEmpty());
    peer.Control(QStringLiteral("stall u101 off"));
    EXPECT_FALSE(alice->WaitFor(QStringLiteral("<LIVE ")).isEmpty());

    // A keep-alive left unanswered while other traffic passes.
    EXPECT_EQ(peer.Control(QStringLiteral("nolive u101 on")).last(), "OK");
    alice->Send(Live());
    // Injecting a document while the keep-alive goes unanswered shows that the connection still
    // works, which sets this state apart from a stall.
    EXPECT_EQ(peer.Control(QStringLiteral("inject u101 ") + doc).last(), "OK 1");
    EXPECT_EQ(alice->WaitFor(QStringLiteral("<DOC ")), doc);
    EXPECT_TRUE(alice->WaitFor(QStringLiteral("<LIVE "), kQuietMs).isEmpty());
    peer.Control(QStringLiteral("nolive u101 off"));
    // A new request is needed here, unlike after a stall.
    alice->Send(Live());
    EXPECT_FALSE(alice->WaitFor(QStringLiteral("<LIVE ")).isEmpty());

    // Split and short frames still read as the same documents.
    for (const char *fault : {"split", "short"}) {
        peer.Control(QStringLiteral("fault u101 ") + QLatin1String(fault));
        alice->Send(Live());
        EXPECT_FALSE(alice->WaitFor(QStringLiteral("<LIVE ")).isEmpty()) << fault;
    }
    // Takes the fault off again, so the checks that follow run on ordinary frames.
    peer.Control(QStringLiteral("fault u101 none"));

    // What the session received is read back byte for byte.
    const QStringList received = peer.Documents(QStringLiteral("received"), QStringLiteral("u101"));
    // ASSERT, since reading the first element of an empty list is not allowed.
    ASSERT_FALSE(received.isEmpty());
    // The login is the first thing recorded, so the record includes what arrived before the
    // session was signed in.
    EXPECT_EQ(received.first(), Login(QStringLiteral("alice"), QStringLiteral("demo")));
    EXPECT_TRUE(peer.Documents(QStringLiteral("sent"), QStringLiteral("u101")).contains(doc));

    // The server-side end: CLOSE, then the connection goes; the other user hears of it.
    EXPECT_EQ(peer.Control(QStringLiteral("close u101 2")).last(), "OK 1");
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("<CLOSE ")), "CLOSE", "STAUTS"), "2");
    EXPECT_TRUE(alice->Closed());
    // Waiting for a LOGIN value of 0 picks out the sign-off and passes over any notice of someone
    // signing on.
    const QString logoff = minjun->WaitFor(QStringLiteral("LOGIN=\"0\""));
    EXPECT_EQ(ReplyAttribute(logoff, "LOGONOFF", "USERKEY"), "u101");
    // Ends the connection with no check for a CLOSE document, as when a line simply breaks.
    EXPECT_EQ(peer.Control(QStringLiteral("drop u102")).last(), "OK 1");
    EXPECT_TRUE(minjun->Closed());
}

// Runs with both framings, each with a fresh peer, because raw packets travel beside the documents
// and both frame forms must carry them unchanged.
TEST(PeerSession, CaptureFramesGoToTheOtherMembers)
{
    for (const int framing : {1, 0}) {
        PeerFixture fixture;
        ASSERT_TRUE(fixture.Start({framing, false, false}));
        QString reply;
        auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
        auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
        // A text head of 15 bytes, 4000 equal bytes and a closing zero make 4016. The zero at the
        // end would reveal code that treats the packet as a C string.
        const QByteArray packet = QByteArray("<JPG>r1|u101|0|") + QByteArray(4000, '\x7f') + QByteArray(1, '\0');
        alice->SendRaw(packet);
        CWireFrame frame;
        bool found = false;
        // Documents such as sign-on notices may come first; their raw part is empty and they are
        // skipped. The loop also ends when no further frame arrives, and the ASSERT below reports
        // that.
        while (!found && minjun->Next(frame))
            found = !frame.raw.isEmpty();
        ASSERT_TRUE(found) << framing;
        EXPECT_EQ(frame.raw, packet);
        // Reads whatever is still on its way, so the loop over her frames would see a copy that
        // came late.
        alice->Drain();
        for (const CWireFrame &own : alice->Frames())
            EXPECT_TRUE(own.raw.isEmpty()) << "the sender gets no copy";
    }
}

TEST(PeerSession, GeneratedOrganisationComesInPagesThatFitTheShortFraming)
{
    PeerFixture fixture;
    // Framing 0 is chosen for its smaller limit on a frame, and 3000 extra users make the list too
    // long for one.
    ASSERT_TRUE(fixture.Start({0, false, false}, {QStringLiteral("--generate-users"), QStringLiteral("3000"),
                                                  QStringLiteral("--departments"), QStringLiteral("200")}));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    alice->Send(Request(QStringLiteral("USER"), QStringLiteral("<USERLIST USERKEY=\"u101\" SORT=\"NAME\"/>")));
    int items = 0;
    int dirs = 0;
    int pages = 0;
    QString total;
    // CUR must equal the running counter, so pages come in order and without a gap. They count
    // from 0 and TOTAL is the number of the last one: a TOTAL of 2 means pages 0, 1 and 2.
    for (; pages < 100; ++pages) {
        const QString list = alice->WaitFor(QStringLiteral("<USERLIST "));
        ASSERT_FALSE(list.isEmpty());
        EXPECT_EQ(ReplyAttribute(list, "USERLIST", "CUR"), QString::number(pages));
        total = ReplyAttribute(list, "USERLIST", "TOTAL");
        items += int(list.count(QStringLiteral("<ITEM ")));
        dirs += int(list.count(QStringLiteral("<DIR ")));
        if (QString::number(pages) == total)
            break;
    }
    // Makes sure the list was really split; otherwise the size check below would prove little.
    EXPECT_GT(total.toInt(), 1);
    // The 12 users and 3 departments of the starting data come on top of the 3000 and 200
    // generated ones.
    EXPECT_EQ(items, 3012);
    EXPECT_EQ(dirs, 203);
    // Covers every frame Alice received, the login answer as well as the list pages.
    for (const CWireFrame &frame : alice->Frames())
        EXPECT_LE(frame.payloadBytes, 99998);
}

namespace {

// Follows one file from the offer to the saved copy. The offer yields a key and a message number,
// and the later requests refer back to it by one or the other: MFILEWANT and MFILESAVE by room and
// number, MFILEFINISH by the key.
TEST(PeerFiles, OfferGetsAKeyTheRelayAndAnswersToWantFinishAndSave)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start({1, false, false}));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    ASSERT_TRUE(alice && minjun);
    // Written out in full, because this document has thumbnail text and line breaks in places of
    // its own.
    alice->Send(
        QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<FILE>thumb<THUMBNAIL/><MFILEREQ SIZE=\"70000\" "
                       "ROOMKEY=\"r1\" PATH=\"/home/a/a.pdf\" NAME=\"a.pdf\" RECVER=\"u102|\" FILETYPE=\"ETC\"/>"
                       "<THUMBNAIL>thumb</THUMBNAIL>\r\n</FILE>\r\n</XML>"));
    const QString res = alice->WaitFor(QStringLiteral("<MFILERES "));
    ASSERT_FALSE(res.isEmpty());
    const QString key = ReplyAttribute(res, "MFILERES", "FILEKEY");
    const QString number = ReplyAttribute(res, "MFILERES", "NUMBER");
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(ReplyAttribute(res, "MFILERES", "SENDER"), "u101");
    // The sender gets back the path it gave, by which it can match the answer to the file it
    // offered.
    EXPECT_EQ(ReplyAttribute(res, "MFILERES", "PATH"), "/home/a/a.pdf");
    EXPECT_FALSE(number.isEmpty());

    const QString offer = minjun->WaitFor(QStringLiteral("<MFILEREQ "));
    ASSERT_FALSE(offer.isEmpty());
    EXPECT_EQ(ReplyAttribute(offer, "MFILEREQ", "FILEKEY"), key);
    // The receiver is pointed to the relay of this very peer and not to the sender, with the port
    // the process reported for it.
    EXPECT_EQ(ReplyAttribute(offer, "MFILEREQ", "IP"), "127.0.0.1");
    EXPECT_EQ(ReplyAttribute(offer, "MFILEREQ", "PORT"), QString::number(fixture.m_peer.Port("relay")));
    EXPECT_EQ(ReplyAttribute(offer, "MFILEREQ", "SIZE"), "70000");
    EXPECT_TRUE(offer.contains(QStringLiteral("<THUMBNAIL>thumb</THUMBNAIL>")));
    // The relay must know the key as soon as the offer is out, before either side has connected to
    // it.
    EXPECT_EQ(fixture.m_peer.Control(QStringLiteral("relaystats %1").arg(key)).last().left(2), "OK");

    minjun->Send(Request(QStringLiteral("FILE"),
                         QStringLiteral("<MFILEWANT ROOMKEY=\"r1\" NUMBER=\"%1\" TIMESTAMP=\"1\"/>").arg(number)));
    const QString want = minjun->WaitFor(QStringLiteral("<MFILEWANT "));
    EXPECT_EQ(ReplyAttribute(want, "MFILEWANT", "RESULT"), "1");
    EXPECT_EQ(ReplyAttribute(want, "MFILEWANT", "FILEKEY"), key);

    minjun->Send(Request(QStringLiteral("FILE"), QStringLiteral("<MFILEFINISH FILEKEY=\"%1\"/>").arg(key)));
    const QString finish = minjun->WaitFor(QStringLiteral("<MFILEFINISH "));
    EXPECT_EQ(ReplyAttribute(finish, "MFILEFINISH", "RESULT"), "1");
    // The request named nothing but the key, so the peer has to look up the room and the number
    // itself.
    EXPECT_EQ(ReplyAttribute(finish, "MFILEFINISH", "NUMBER"), number);
    EXPECT_EQ(ReplyAttribute(finish, "MFILEFINISH", "ROOMKEY"), "r1");

    minjun->Send(Request(QStringLiteral("FILE"),
                         QStringLiteral("<MFILESAVE ROOMKEY=\"r1\" NUMBER=\"%1\" TIMESTAMP=\"1\"/>").arg(number)));
    EXPECT_EQ(ReplyAttribute(minjun->WaitFor(QStringLiteral("<MFILESAVE ")), "MFILESAVE", "RESULT"), "1");
}

} // namespace

// The caller sends no key. The peer makes one, returns it in SIPRES and puts it into the
// invitation, and every later step of the call carries it.
TEST(PeerSession, CallSignallingGetsAKeyAndReachesTheOtherUser)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start({1, false, false}));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    alice->Send(Request(QStringLiteral("ALARM"),
                        QStringLiteral("<SIP FROM_USERKEY=\"u101\" TO_USERKEY=\"u102\" VIDEO=\"1\"/>")));
    const QString res = alice->WaitFor(QStringLiteral("<SIPRES "));
    const QString sipKey = ReplyAttribute(res, "SIPRES", "SIPKEY");
    EXPECT_FALSE(sipKey.isEmpty());
    // The blank in the marker separates SIP from the longer names SIPRES, SIPRESULT and SIPCLOSE.
    const QString invitation = minjun->WaitFor(QStringLiteral("<SIP "));
    EXPECT_EQ(ReplyAttribute(invitation, "SIP", "SIPKEY"), sipKey);
    EXPECT_EQ(ReplyAttribute(invitation, "SIP", "FROM_USERKEY"), "u101");
    EXPECT_EQ(ReplyAttribute(invitation, "SIP", "VIDEO"), "1");
    // FROM and TO name the parties of the call and not the sender of this document: Minjun
    // answers, yet Alice stays in FROM_USERKEY.
    minjun->Send(Request(QStringLiteral("ALARM"), QStringLiteral("<SIPRESULT SIPKEY=\"%1\" RESULT=\"1\" "
                                                                 "FROM_USERKEY=\"u101\" TO_USERKEY=\"u102\"/>")
                                                      .arg(sipKey)));
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("<SIPRESULT ")), "SIPRESULT", "RESULT"), "1");
    alice->Send(Request(QStringLiteral("ALARM"), QStringLiteral("<SIPCLOSE SIPKEY=\"%1\" FROM_USERKEY=\"u101\" "
                                                                "TO_USERKEY=\"u102\"/>")
                                                     .arg(sipKey)));
    EXPECT_EQ(ReplyAttribute(minjun->WaitFor(QStringLiteral("<SIPCLOSE ")), "SIPCLOSE", "SIPKEY"), sipKey);
    // A call of two others is not relayed.
    minjun->Send(Request(QStringLiteral("ALARM"), QStringLiteral("<SIPHANGUP SIPKEY=\"x\" FROM_USERKEY=\"u201\" "
                                                                 "TO_USERKEY=\"u101\"/>")));
    // Once the refusal is on record the peer has dealt with the document, so the quiet wait after
    // it does not merely come too early.
    EXPECT_TRUE(kctest::WaitFor([&] { return !fixture.m_peer.Rejects().isEmpty(); }));
    EXPECT_TRUE(alice->WaitFor(QStringLiteral("<SIPHANGUP "), kQuietMs).isEmpty());
    EXPECT_FALSE(fixture.m_peer.Rejects().isEmpty());
}

namespace {

// The "key:state:devices" items of a keep-alive answer's list, in its order.
QStringList LiveItems(const QString &live)
{
    // Every item ends in a bar, so a plain split would add an empty last item:
    // "u101:1:1|u102:1:1|" must give two and not three.
    return ReplyAttribute(live, "LIVE", "STATUS").split(u'|', Qt::SkipEmptyParts);
}

} // namespace

// Compares two lists that reach Alice by different ways, the answer to her own keep-alive and the
// one the liveall command sends, and then uses the same command to empty the list down to her.
TEST(PeerSession, EveryoneOnlineRestsAtTheFirstRoundAndOutSignsTheOthersOut)
{
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(
        kPlain, {QStringLiteral("--generate-users"), QStringLiteral("40"), QStringLiteral("--everyone-online")}));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    CPeerProcess &peer = fixture.m_peer;

    // The sign-in's own answer lists every user as round 0 of the stream does,
    // in the same order; only the signed-in user's own presence is the session's.
    alice->Send(Live());
    const QStringList rest = LiveItems(alice->WaitFor(QStringLiteral("<LIVE ")));
    ASSERT_EQ(peer.Control(QStringLiteral("liveall u101 0")).last(), "OK 1");
    const QStringList round = LiveItems(alice->WaitFor(QStringLiteral("<LIVE ")));
    // ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(rest.size(), round.size());
    // The 40 generated users are joined by those of the starting data, so the list must be longer
    // than 40.
    EXPECT_GT(rest.size(), 40);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // Alice's state comes from her real session and may differ from the round, so for her just
        // the key is compared. The key check after it runs for everyone and so fixes the order.
        if (!rest[i].startsWith(QStringLiteral("u101:")))
            EXPECT_EQ(rest[i], round[i]);
        EXPECT_EQ(rest[i].section(u':', 0, 0), round[i].section(u':', 0, 0));
    }

    // "out": every user not signed in here has signed out.
    ASSERT_EQ(peer.Control(QStringLiteral("liveall u101 out")).last(), "OK 1");
    const QString out = alice->WaitFor(QStringLiteral("<LIVE "));
    // The comparison is of the whole list, so it fails if anyone else is still there, even with an
    // offline state.
    EXPECT_EQ(LiveItems(out), QStringList{QStringLiteral("u101:1:1")});
    EXPECT_EQ(ReplyAttribute(out, "LIVE", "COUNT"), "1");
    EXPECT_TRUE(peer.Rejects().isEmpty()) << qPrintable(peer.Rejects().join(u'\n'));
}
