// Favourites, user folders and room names against the running peer: the
// answers come back in the USER and CHAT sections, the favourites are kept
// per user and read back over the control channel.
#include "PeerProcess.h"
#include "WireClient.h"

#include <gtest/gtest.h>

using namespace kcpeer;

namespace {

// Signs demo users in over wire clients, sends folder, favourite and room requests, and compares
// the attributes of the answers. What the peer stored and what it refused is read by a second way,
// the control channel. SetUp starts a peer for each test over a fresh copy of the demo data, so
// folder keys and the count of refusals begin anew. The clients live in the test bodies and go
// before the fixture's peer is stopped.
class PeerFolderTest : public testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so the tests need not ask whether
    // the peer runs.
    void SetUp() override { ASSERT_TRUE(m_peer.Start({QStringLiteral("--framing"), QStringLiteral("1")})); }

    std::unique_ptr<CWireClient> SignIn(const QString &id)
    {
        auto client = std::make_unique<CWireClient>(1, false);
        if (!client->Connect(m_peer.Port("messenger")))
            return nullptr;
        client->Send(Login(id, QStringLiteral("demo")));
        // The conditional is an expression of its own, so the unique_ptr is not moved implicitly;
        // without std::move this would be a copy and not compile.
        return client->WaitFor(QStringLiteral("<LOGIN ")).isEmpty() ? nullptr : std::move(client);
    }
    // The stored favourites of the user, without the closing OK line.
    QStringList Favourites(const QString &userKey)
    {
        QStringList lines = m_peer.Control(QStringLiteral("favourites ") + userKey);
        // Only an OK line is dropped: an ERR line stays in the list, so a failed command cannot
        // pass for a user without favourites.
        if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("OK")))
            lines.removeLast();
        return lines;
    }

    CPeerProcess m_peer;
};

QString Folder(const QString &element)
{
    return Request(QStringLiteral("USERFOLDER"), element);
}

} // namespace

TEST_F(PeerFolderTest, FavouritesAndFoldersAreKeptAndAnswered)
{
    auto alice = SignIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    // Sends without waiting; the outcome shows later in Favourites or in the rejects.
    const auto favourite = [&alice](const char *target, const char *key, const char *mode) {
        alice->Send(
            Request(QStringLiteral("ALARM"), QStringLiteral("<FAVORITE TARGET=\"%1\" KEY=\"%2\" MODE=\"%3\"/>")
                                                 .arg(QLatin1String(target), QLatin1String(key), QLatin1String(mode))));
    };
    favourite("U", "u102", "ADD");
    favourite("G", "g200", "ADD");
    favourite("U", "u201", "ADD");
    favourite("U", "u201", "DEL");

    // An empty FOLDERKEY asks for a new folder, and the peer picks the key.
    alice->Send(Folder(QStringLiteral("<FOLDERCREATE NAME=\"Team\" PFOLDERKEY=\"0\" FOLDERKEY=\"\"/>")));
    const QString created = alice->WaitFor(QStringLiteral("<FOLDERCREATE "));
    EXPECT_TRUE(created.contains(QStringLiteral("<USER><FOLDERCREATE ")));
    const QString folder = ReplyAttribute(created, "FOLDERCREATE", "FOLDERKEY");
    EXPECT_EQ(folder, QStringLiteral("uf1"));
    EXPECT_EQ(ReplyAttribute(created, "FOLDERCREATE", "NAME"), "Team");
    EXPECT_EQ(ReplyAttribute(created, "FOLDERCREATE", "PFOLDERKEY"), "0");

    // A rename keeps the key.
    alice->Send(Folder(QStringLiteral("<FOLDERCREATE NAME=\"Core team\" PFOLDERKEY=\"0\" FOLDERKEY=\"uf1\"/>")));
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("Core team")), "FOLDERCREATE", "FOLDERKEY"), "uf1");

    alice->Send(Folder(QStringLiteral("<USERADD FOLDERKEY=\"uf1\" USERKEY=\"u102,u301,nobody\" GROUPKEY=\"\"/>")));
    const QString added = alice->WaitFor(QStringLiteral("<USERADD "));
    EXPECT_EQ(ReplyAttribute(added, "USERADD", "RESULT"), "1");
    EXPECT_EQ(ReplyAttribute(added, "USERADD", "FOLDERKEY"), "uf1");
    // The unknown key is left out of the answer while the request still succeeds, and it is not
    // logged as refused either, as the empty rejects below show.
    EXPECT_EQ(ReplyAttribute(added, "USERADD", "USERKEY"), "u102,u301");
    alice->Send(Folder(QStringLiteral("<USERDEL FOLDERKEY=\"uf1\" USERKEY=\"u102\" GROUPKEY=\"\"/>")));
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("<USERDEL ")), "USERDEL", "RESULT"), "1");

    // Favourites come in the order they were added, then the folder as key, name and members. u102
    // left the folder through USERDEL but stays a favourite in its own right, and u201 was added
    // and deleted again.
    EXPECT_EQ(Favourites(QStringLiteral("u101")), QStringList({QStringLiteral("U:u102"), QStringLiteral("G:g200"),
                                                               QStringLiteral("F:uf1 Core team U:u301")}));
    EXPECT_TRUE(Favourites(QStringLiteral("u102")).isEmpty());
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << qPrintable(m_peer.Rejects().join(u'\n'));

    // Unknown folders and people are refused and logged.
    alice->Send(Folder(QStringLiteral("<USERADD FOLDERKEY=\"uf9\" USERKEY=\"u102\" GROUPKEY=\"\"/>")));
    const QString refused = alice->WaitFor(QStringLiteral("<USERADD "));
    EXPECT_EQ(ReplyAttribute(refused, "USERADD", "RESULT"), "0");
    EXPECT_EQ(ReplyAttribute(refused, "USERADD", "FOLDERKEY"), "uf9");
    favourite("U", "nobody", "ADD");
    // The folder goes; the next folder's answer tells that the peer got there.
    alice->Send(Folder(QStringLiteral("<FOLDERDEL FOLDERKEY=\"uf1\"/>")));
    alice->Send(Folder(QStringLiteral("<FOLDERCREATE NAME=\"Next\" PFOLDERKEY=\"0\" FOLDERKEY=\"\"/>")));
    // uf2 shows that the deleted folder's key is not given out again.
    EXPECT_EQ(ReplyAttribute(alice->WaitFor(QStringLiteral("Next")), "FOLDERCREATE", "FOLDERKEY"), "uf2");
    EXPECT_EQ(Favourites(QStringLiteral("u101")),
              QStringList({QStringLiteral("U:u102"), QStringLiteral("G:g200"), QStringLiteral("F:uf2 Next")}));
    // One for the unknown folder uf9, one for the favourite nobody.
    EXPECT_EQ(m_peer.Rejects().size(), 2);
}

TEST_F(PeerFolderTest, RoomNameReachesEveryMember)
{
    auto alice = SignIn(QStringLiteral("alice"));
    auto minjun = SignIn(QStringLiteral("minjun"));
    ASSERT_TRUE(alice && minjun);
    alice->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMNAME NAME=\" Lunch plans \" ROOMKEY=\"r1\"/>")));
    for (CWireClient *client : {alice.get(), minjun.get()}) {
        const QString named = client->WaitFor(QStringLiteral("<ROOMNAME "));
        EXPECT_EQ(ReplyAttribute(named, "ROOMNAME", "RESULT"), "1");
        EXPECT_EQ(ReplyAttribute(named, "ROOMNAME", "ROOMKEY"), "r1");
        // Sent with a blank at both ends, the name comes back trimmed.
        EXPECT_EQ(ReplyAttribute(named, "ROOMNAME", "NAME"), "Lunch plans");
    }
    // The room list carries the new name.
    minjun->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMLIST/>")));
    EXPECT_TRUE(minjun->WaitFor(QStringLiteral("<ROOMLIST ")).contains(QStringLiteral("ALIAS=\"Lunch plans\"")));
    // Not a member: refused, nobody hears of it.
    auto emma = SignIn(QStringLiteral("emma"));
    ASSERT_TRUE(emma);
    emma->Send(Request(QStringLiteral("CHAT"), QStringLiteral("<ROOMNAME NAME=\"Mine\" ROOMKEY=\"r1\"/>")));
    // The refusal is awaited first: silence before the peer has read the request would prove
    // nothing.
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_peer.Rejects().isEmpty(); }));
    EXPECT_TRUE(alice->WaitFor(QStringLiteral("\"Mine\""), kQuietMs).isEmpty());
    EXPECT_EQ(m_peer.Rejects().size(), 1);
}
