// A visitor written against the wire format asks for staff without signing
// in, a signed-in user lists the waiting visitors and takes one, and the two
// chat in the room this makes; what a visitor may not ask for is refused.
#include "PeerProcess.h"
#include "WireClient.h"
#include "common/TestUtil.h"

#include <gtest/gtest.h>

using namespace kcpeer;

namespace {

// Plays both ends of a visitor chat over separate wire clients: a visitor connects without a login
// and gets a key from GUESTADD, while staff sign in, list who waits and take one with GUESTROOM.
// The room key in that answer then goes into the room requests and messages of both sides, and the
// visitor's key serves as its user key. Refusals are read from the peer over its control channel.
// The fixture starts a peer for each test, so visitor keys begin at G1.
QString Guest(const QString &element)
{
    return Request(QStringLiteral("GUEST"), element);
}

// The keys and the text go into the markup as they are, so a caller must escape them. Passing the
// three values to one arg call fills the places in a single pass: a percent sign with a digit in
// the text is not taken for a place.
QString Msg(const QString &room, const QString &user, const QString &text)
{
    return Request(QStringLiteral("CHAT"),
                   QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"%2\" FONT=\"DejaVu Sans|10|RGB(0,0,0)\" "
                                  "FORMAT=\"\" FORMATSIZE=\"10\" CLIENTKEY=\"WINDOW_1\" SENTTIME=\"1717372800\" "
                                  "TIMEOUT=\"30\">%3</MSG>\r\n")
                       .arg(room, user, text));
}

class PeerGuestTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_peer.Start({QStringLiteral("--framing"), QStringLiteral("1")})); }

    std::unique_ptr<CWireClient> Connect()
    {
        auto client = std::make_unique<CWireClient>(1, false);
        return client->Connect(m_peer.Port("messenger")) ? std::move(client) : nullptr;
    }

    std::unique_ptr<CWireClient> SignIn(const QString &id)
    {
        auto client = Connect();
        // A failed connection falls through and returns the null client, so null means either no
        // connection or no answer to the login.
        if (client) {
            client->Send(Login(id, QStringLiteral("demo")));
            if (client->WaitFor(QStringLiteral("<LOGIN ")).isEmpty())
                return nullptr;
        }
        return client;
    }

    // A visitor who asked for staff under the name; its key through key.
    std::unique_ptr<CWireClient> AddVisitor(const QString &name, QString &key)
    {
        auto visitor = Connect();
        if (!visitor)
            return nullptr;
        // The name goes in unescaped, so a caller writes an ampersand as an entity, while
        // ReplyAttribute gives it back decoded.
        visitor->Send(Guest(QStringLiteral("<GUESTADD NAME=\"%1\"/>").arg(name)));
        key = ReplyAttribute(visitor->WaitFor(QStringLiteral("<GUESTADDRESULT ")), QStringLiteral("GUESTADDRESULT"),
                             QStringLiteral("KEY"));
        // The caller has to keep this client: when its connection goes, the visitor leaves the
        // waiting list. Null stands for a failed connection alone, so a test that relies on the
        // answer compares the key.
        return visitor;
    }

    QString GuestList(CWireClient &staff)
    {
        staff.Send(Guest(QStringLiteral("<GUESTLIST/>")));
        return staff.WaitFor(QStringLiteral("GUESTLISTRESULT"));
    }

    CPeerProcess m_peer;
};

} // namespace

TEST_F(PeerGuestTest, StaffTakesAWaitingVisitorAndBothChatInTheNewRoom)
{
    QString key;
    auto visitor = AddVisitor(QStringLiteral("Kim &amp; Lee"), key);
    ASSERT_TRUE(visitor);
    EXPECT_EQ(key, QStringLiteral("G1"));
    QString secondKey;
    auto second = AddVisitor(QString(), secondKey); // an empty name is taken as it is
    ASSERT_TRUE(second);
    EXPECT_EQ(secondKey, QStringLiteral("G2"));

    auto alice = SignIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    // Comparing the raw end of the document fixes the order of arrival, the escaped ampersand and
    // that nobody else waits.
    EXPECT_TRUE(GuestList(*alice).endsWith(
        QStringLiteral("<GUEST><GUESTLISTRESULT><GUESTITEM KEY=\"G1\" NAME=\"Kim &amp; Lee\"/>"
                       "<GUESTITEM KEY=\"G2\" NAME=\"\"/></GUESTLISTRESULT></GUEST></XML>")));

    alice->Send(Guest(QStringLiteral("<GUESTROOM GUESTKEY=\"G1\"/>")));
    const QString taken = alice->WaitFor(QStringLiteral("<GUESTROOMRESULTA "));
    EXPECT_EQ(ReplyAttribute(taken, "GUESTROOMRESULTA", "RESULT"), "Y");
    EXPECT_EQ(ReplyAttribute(taken, "GUESTROOMRESULTA", "GUESTKEY"), "G1");
    EXPECT_EQ(ReplyAttribute(taken, "GUESTROOMRESULTA", "GUESTNAME"), "Kim & Lee");
    const QString room = ReplyAttribute(taken, "GUESTROOMRESULTA", "ROOMKEY");
    ASSERT_FALSE(room.isEmpty());
    // Taking a visitor gives two answers, the A form to the staff and the G form to the visitor,
    // both with the same room key and each naming the other side.
    const QString placed = visitor->WaitFor(QStringLiteral("<GUESTROOMRESULTG "));
    EXPECT_EQ(ReplyAttribute(placed, "GUESTROOMRESULTG", "ROOMKEY"), room);
    EXPECT_EQ(ReplyAttribute(placed, "GUESTROOMRESULTG", "USERKEY"), "u101");
    EXPECT_EQ(ReplyAttribute(placed, "GUESTROOMRESULTG", "USERNAME"), "Alice Park");
    EXPECT_TRUE(GuestList(*alice).contains(
        QStringLiteral("<GUESTLISTRESULT><GUESTITEM KEY=\"G2\" NAME=\"\"/></GUESTLISTRESULT>")));

    // The staff's room list names the visitor, whom no directory holds.
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST ROOMKEY=\"%1\"/>").arg(room)));
    const QString listed = alice->WaitFor(QStringLiteral("<ROOMLIST "));
    EXPECT_EQ(ReplyAttribute(listed, "ROOM", "USERS"), QStringLiteral("u101,G1"));
    EXPECT_EQ(ReplyAttribute(listed, "ROOM", "GUESTCHAT"), "1");
    EXPECT_EQ(ReplyAttribute(listed, "ROOM", "USERKEY"), "G1");
    EXPECT_EQ(ReplyAttribute(listed, "ROOM", "NAME"), "Kim & Lee");

    // Taken once only.
    alice->Send(Guest(QStringLiteral("<GUESTROOM GUESTKEY=\"G1\"/>")));
    // A second try is answered with N but not logged as a refusal: the rejects are still expected
    // to be empty at the end of the test.
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("<GUESTROOMRESULTA ")), "GUESTROOMRESULTA", "RESULT"), "N");

    // The visitor reads its own user list and its room's members, itself typed GUEST.
    visitor->Send(Request(QStringLiteral("USER"), QStringLiteral("<USERLIST USERKEY=\"G1\" SORT=\"JOBTITLE\"/>")));
    EXPECT_FALSE(visitor->WaitFor(QStringLiteral("<USERLIST ")).isEmpty());
    visitor->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMONE ROOMKEY=\"%1\"/>").arg(room)));
    const QString members = visitor->WaitFor(QStringLiteral("<ROOMONE "));
    EXPECT_EQ(ReplyAttribute(members, "ROOMONE", "GUESTCHAT"), "1");
    EXPECT_TRUE(members.contains(QStringLiteral("<M WHO=\"u101\" NAME=\"Alice Park\" USERTYPE=\"\"/>")));
    EXPECT_TRUE(members.contains(QStringLiteral("<M WHO=\"G1\" NAME=\"Kim &amp; Lee\" USERTYPE=\"GUEST\"/>")));

    visitor->Send(Msg(room, QStringLiteral("G1"), QStringLiteral("hello from outside")));
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("hello from outside")), "MSG", "USERKEY"), "G1");
    EXPECT_FALSE(visitor->WaitFor(QStringLiteral("hello from outside")).isEmpty()); // the echo
    alice->Send(Msg(room, QStringLiteral("u101"), QStringLiteral("how can I help")));
    EXPECT_EQ(ReplyAttribute(visitor->WaitFor(QStringLiteral("how can I help")), "MSG", "USERKEY"), "u101");
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << qPrintable(m_peer.Rejects().join(u'\n'));
}

TEST_F(PeerGuestTest, VisitorIsHeldToItsOwnRoomAndLeavesTheListWhenItGoes)
{
    QString key;
    auto visitor = AddVisitor(QStringLiteral("Sam"), key);
    ASSERT_TRUE(visitor);
    auto alice = SignIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);

    // What a waiting visitor may not do: list the others, add itself again, list rooms, or write
    // in a room it was not put in.
    const QString refused[] = {
        Guest(QStringLiteral("<GUESTLIST/>")),
        Guest(QStringLiteral("<GUESTADD NAME=\"again\"/>")),
        Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST/>")),
        Msg(QStringLiteral("r1"), key, QStringLiteral("not my room")),
    };
    for (const QString &request : refused)
        visitor->Send(request);
    alice->Send(Guest(QStringLiteral("<GUESTADD NAME=\"alice\"/>"))); // staff are no visitors
    // Each is refused once the peer has read it; then nothing more comes.
    EXPECT_TRUE(kctest::WaitFor([&] { return m_peer.Rejects().size() >= int(std::size(refused)) + 1; }));
    const QStringList heard = visitor->Drain();
    EXPECT_TRUE(heard.filter(QStringLiteral("GUESTLISTRESULT")).isEmpty()) << qPrintable(heard.join(u'\n'));
    EXPECT_TRUE(heard.filter(QStringLiteral("ROOMLIST")).isEmpty());
    EXPECT_TRUE(alice->Drain().filter(QStringLiteral("not my room")).isEmpty());
    EXPECT_EQ(m_peer.Rejects().size(), int(std::size(refused)) + 1) << qPrintable(m_peer.Rejects().join(u'\n'));

    visitor.reset();
    // The peer notices the closed connection in its own time, so the list is asked for again until
    // Sam, the sole visitor, is off it.
    ASSERT_TRUE(kctest::WaitFor([&] { return !GuestList(*alice).contains(QStringLiteral("GUESTITEM")); }));
}
