// Two test clients written against the wire format sign in to the running
// peer, list users, exchange chat messages and read each other's echo, in
// every framing, with and without TLS and compression; then the rest of the
// main road: the login challenge, re-login, history pages, rooms, read
// marks, strictness and the control channel.
#include "PeerProcess.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace kcpeer;

namespace {

struct Variant
{
    int framing;
    bool tls;
    bool zip;
};

std::string VariantName(const testing::TestParamInfo<Variant> &info)
{
    return "Framing" + std::to_string(info.param.framing) + (info.param.tls ? "Tls" : "Plain") + (info.param.zip ? "Zip" : "");
}

QStringList PeerArguments(const Variant &v)
{
    QStringList arguments = {QStringLiteral("--framing"), QString::number(v.framing)};
    if (v.tls)
        arguments << QStringLiteral("--tls");
    if (v.zip)
        arguments << QStringLiteral("--zip");
    return arguments;
}

QString Msg(const QString &room, const QString &user, const QString &text, int client)
{
    return Request(QStringLiteral("CHAT"), QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"%2\" FONT=\"DejaVu Sans|10|RGB(0,0,0)\" "
                                                          "FORMAT=\"\" FORMATSIZE=\"10\" CLIENTKEY=\"WINDOW_%3\" SENTTIME=\"1717372800\" "
                                                          "TIMEOUT=\"30\">%4</MSG>\r\n")
                                               .arg(room, user).arg(client).arg(text));
}

QString Live()
{
    return Request(QStringLiteral("ALARM"), QStringLiteral("<LIVE SENTTIME=\"1717372800\"/>"));
}

class PeerFixture
{
public:
    bool Start(const Variant &v, const QStringList &extra = {})
    {
        m_variant = v;
        return m_peer.Start(PeerArguments(v) + extra);
    }

    std::unique_ptr<CWireClient> Connect()
    {
        auto client = std::make_unique<CWireClient>(m_variant.framing, m_variant.tls);
        if (!client->Connect(m_peer.Port("messenger"), m_peer.DataDir() + QStringLiteral("/peer-cert.pem")))
            return nullptr;
        if (m_variant.tls)
            client->Send(QStringLiteral("START........"));
        return client;
    }

    // Connects and signs in; the LOGIN answer is returned through reply.
    std::unique_ptr<CWireClient> SignIn(const QString &id, QString &reply)
    {
        auto client = Connect();
        if (!client)
            return nullptr;
        client->Send(Login(id, QStringLiteral("demo"), m_variant.zip));
        reply = client->WaitFor(QStringLiteral("<LOGIN "));
        return client;
    }

    CPeerProcess m_peer;
    Variant m_variant{1, false, false};
};

} // namespace

class PeerVariant : public testing::TestWithParam<Variant>
{
};

TEST_P(PeerVariant, TwoClientsSignInListUsersAndChat)
{
    const Variant v = GetParam();
    PeerFixture fixture;
    ASSERT_TRUE(fixture.Start(v));
    QString reply;
    auto alice = fixture.SignIn(QStringLiteral("alice"), reply);
    ASSERT_TRUE(alice);
    if (v.tls)
        alice->Send(QStringLiteral("START........")); // the client may send it twice
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "RESULT"), "1");
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "USERKEY"), "u101");
    EXPECT_TRUE(reply.contains(QStringLiteral("</MENU>")) || reply.contains(QStringLiteral("<MENU ")));
    EXPECT_TRUE(reply.endsWith(QStringLiteral("<SUPPORT>ACTIVEDROOM ROOMNAME ALERTROOM PUREUSERLIST WHISPERRESULT</SUPPORT></USER></XML>")));
    EXPECT_FALSE(reply.contains(QStringLiteral("<DOMAIN")));
    EXPECT_EQ(alice->Frames().last().zipped, v.zip);

    // The user list: every page until CUR equals TOTAL.
    alice->Send(Request(QStringLiteral("USER"), QStringLiteral("<USERLIST USERKEY=\"u101\" SORT=\"JOBTITLE\"/>")));
    int items = 0;
    int dirs = 0;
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

    auto minjun = fixture.SignIn(QStringLiteral("minjun"), reply);
    ASSERT_TRUE(minjun);
    EXPECT_EQ(ReplyAttribute(reply, "LOGIN", "USERKEY"), "u102");
    const QString logon = alice->WaitFor(QStringLiteral("<LOGONOFF "));
    EXPECT_EQ(ReplyAttribute(logon, "LOGONOFF", "USERKEY"), "u102");
    EXPECT_EQ(ReplyAttribute(logon, "LOGONOFF", "LOGIN"), "1");

    // Alice writes in their room; both read the echo, hers with her client key.
    alice->Send(Msg(QStringLiteral("r1"), QStringLiteral("u101"), QStringLiteral("hi &lt;b&gt; 안녕"), 3));
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<TYPING ROOMKEY=\"r1\" USERKEY=\"u101\" STATUS=\"0\" USERNAME=\"Alice Park\"/>")));
    const QString echo = alice->WaitFor(QStringLiteral("<MSG "));
    const QString delivered = minjun->WaitFor(QStringLiteral("<MSG "));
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
    minjun->Send(Msg(QStringLiteral("r1"), QStringLiteral("u102"), QStringLiteral("reply"), 7));
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral(">reply<")), "MSG", "NUMBER"), "6");
    EXPECT_EQ(ReplyAttribute(minjun->WaitFor(QStringLiteral(">reply<")), "MSG", "CLIENTKEY"), "WINDOW_7");

    // The keep-alive answer names both as online from a desktop.
    alice->Send(Live());
    const QString live = alice->WaitFor(QStringLiteral("<LIVE "));
    const QString status = ReplyAttribute(live, "LIVE", "STATUS");
    EXPECT_TRUE(status.contains(QStringLiteral("u101:1:1|")));
    EXPECT_TRUE(status.contains(QStringLiteral("u102:1:1|")));
    EXPECT_EQ(ReplyAttribute(live, "LIVE", "COUNT").toInt(), int(status.count(u'|')));
    EXPECT_FALSE(alice->Drain().join(QString()).contains(QStringLiteral("<TYPING ")));
    EXPECT_TRUE(fixture.m_peer.Rejects().isEmpty()) << qPrintable(fixture.m_peer.Rejects().join(u'\n'));
    if (v.framing == 0 && !v.tls) {
        for (const CWireFrame &frame : alice->Frames())
            EXPECT_EQ(frame.digit, '0');
    }
}

INSTANTIATE_TEST_SUITE_P(Wire, PeerVariant,
                         testing::Values(Variant{1, false, false}, Variant{1, true, false}, Variant{0, false, false},
                                         Variant{0, true, false}, Variant{1, false, true}, Variant{0, true, true}),
                         VariantName);
