// The talk-list and organisation caches on disk under KESTRUN_HOME: the
// archive's text form on exact bytes, both files written and read back, and
// the stale, damaged, foreign and planted files that must not be believed.
#include "contacts/CacheArchive.h"
#include "contacts/DlgFavSet.h"
#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "core/MainData.h"
#include "core/RoomRegistry.h"
#include "platform/KnownFolders.h"
#include "protocol/ReplyWindows.h"
#include "tests/contacts/TreeTestUtil.h"
#include "tests/core/FakeWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

using COM_CONTROL::CCacheReader;
using COM_CONTROL::CCacheWriter;
using COM_CONTROL::CListTalkBox;
using DLG_UI::CDlgMain;

// The archive's wide text as the format gives it, for short texts.
QByteArray Wide(const QString &text)
{
    // Layout: the three mark bytes, one length byte, then each UTF-16 unit with its low byte
    // first. "r1" gives FF FE FF 02 72 00 31 00, and an empty text is still four bytes, FF FE FF
    // 00. The single length byte holds for up to 254 units only, since 255 there announces a
    // longer length form.
    QByteArray bytes("\xFF\xFE\xFF", 3);
    bytes.append(char(text.size()));
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

QByteArray Dword(quint32 value)
{
    // The array copies the four bytes, so the parameter's address may end with the call. 9 gives
    // 09 00 00 00.
    return QByteArray(reinterpret_cast<const char *>(&value), 4); // the machine is little-endian, as the file
}

// Only the room-list stamp of the owner window is used by the caches.
class StampHost : public IReplyHost
{
public:
    void AppendTalkItem(CListTalkBoxItem *) override {}
    void RebuildTalkList(int) override {}
    void InvalidateTalkList() override {}
    QString GetRoomListStamp() const override { return m_strStamp; }
    void SetRoomListStamp(const QString &stamp) override { m_strStamp = stamp; }
    QString LoadUserPhoto(const QString &, TreeCtrlItem *) override { return QString(); }
    void InsertTreeItem(TreeCtrlItem *, TreeCtrlItem *) override {}
    void DeleteTreeItem(TreeCtrlItem *) override {}
    void InvalidateTree() override {}
    void KillLiveTimer() override {}
    void OpenMemoRead(const MEMOINFO &, int) override {}
    void ShowMessageBox(const QString &) override {}
    // Tests set this before SaveRoomList, which writes it into the file's header, and read it
    // after LoadRoomList, which sets it from there.
    QString m_strStamp;
};

// Fixture for both caches: a fixed account, three known users and a panel with an empty talk list.
// A test fills the list with Room(), saves through the panel, calls NewPanel() as the next sign-in
// and loads again. g_MainData lives on across NewPanel(), so the users and the account stay while
// the rooms go.
class CachesTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        // The home is made once per process, so a cache file left by one test would otherwise be
        // loaded by the next one run in it.
        QDir(platform::GetDocumentsFolder() + QStringLiteral("/Messenger")).removeRecursively();
        // The account, sort order and language decide whether a cache file is accepted. The tests
        // also spell them out in the bytes they expect or plant, so a change here must be made
        // there too.
        g_MainData.m_strDomain = QStringLiteral("kestrun.test");
        g_MainData.m_strUserId = QStringLiteral("alice");
        g_MainData.m_strLanguage = QStringLiteral("en");
        g_MainData.m_Setting.m_nTreeItemSort = 1;
        g_MainData.m_Setting.m_bFirstTalkListSort = 0;
        // The own user's key in member lists, which is not the sign-in id "alice". Room titles
        // leave this member out.
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u101");
        // One fake serves as request sink and as connection, so m_sink.m_sent and
        // m_sink.m_arrParsed show whether a list came from the server or from the cache.
        g_MainData.m_pRequestSink = &m_sink;
        SetMessengerConnection(&m_sink);
        SetReplyHost(&m_host);
        // The names turn up as room titles: members u201 and u301 give "Carol,Emma". A key that is
        // not added here, such as x9, is a stranger to the loader.
        User(QStringLiteral("u101"), QStringLiteral("g1"), QStringLiteral("Alice"));
        User(QStringLiteral("u201"), QStringLiteral("g1"), QStringLiteral("Carol"));
        User(QStringLiteral("u301"), QStringLiteral("g1"), QStringLiteral("Emma"));
        NewPanel();
    }
    void TearDown() override
    {
        // The panel goes first, while the host, the sink and the connection are still set. It
        // takes the talk list with it, so the global list pointer is cleared next. The other
        // globals point at members of this fixture and must not outlive it.
        m_pPanel.reset();
        g_MainData.m_pTalkList = nullptr;
        SetReplyHost(nullptr);
        g_MainData.m_pRequestSink = nullptr;
        SetMessengerConnection(nullptr);
        CTreeDataTest::TearDown();
    }
    // A new sign-in's panel with an empty talk list.
    void NewPanel()
    {
        // Without this reset, make_unique would build the new panel while the old one still lived,
        // because the assignment destroys the old one last. From here until the last line
        // g_MainData.m_pTalkList points at a list that is gone.
        m_pPanel.reset();
        m_pPanel = std::make_unique<CDlgMain>(&m_owner);
        m_pList = new CListTalkBox;
        m_pPanel->SetTalkList(m_pList, [](const QString &) { return nullptr; });
        g_MainData.m_pTalkList = m_pList;
    }
    // Adds a closed room whose saved values sit in m_RoomInfo; the item's own m_strMsg,
    // m_strLastTime and m_strAlias are left alone. An unread room gets two unread messages, a read
    // one none. The last time is in milliseconds: 1717405200000 is second 1717405200.
    CListTalkBoxItem *Room(const QString &key, const QStringList &members, int read)
    {
        CListTalkBoxItem *item = CRoomRegistry::Instance().Create();
        item->m_strRoomKey = key;
        item->m_RoomInfo.m_strRoomKey = key;
        item->m_RoomInfo.m_arrUsers = members;
        item->m_RoomInfo.m_strLastTime = QStringLiteral("1717405200000");
        item->m_RoomInfo.m_strMsg = QStringLiteral("hi ") + key;
        item->m_RoomInfo.m_strLastMessageNumber = QStringLiteral("7");
        item->m_RoomInfo.m_strStatusTime = QStringLiteral("42");
        item->m_bRead = read;
        item->m_nUnread = read ? 0 : 2;
        EXPECT_EQ(m_pList->AddItem(item), 1);
        return item;
    }
    static QString RoomFile() { return platform::GetDocumentsFolder() + QStringLiteral("/Messenger/QRlist.dat"); }
    static QString TreeFile() { return platform::GetDocumentsFolder() + QStringLiteral("/Messenger/QRlistTree.dat"); }
    // A missing or unreadable file gives an empty array, so a comparison fails with a message
    // instead of ending the test early.
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A failed ASSERT leaves only this helper; the calling test runs on. The file is closed when
    // the helper returns, so a load right after it sees all the bytes.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Keys in record order, so comparing them checks the sorting as well as which rooms are there.
    QStringList RoomKeys() const
    {
        QStringList keys;
        for (int i = 0; i < m_pList->GetRecordCount(); ++i)
            keys.append(m_pList->GetRecord(i)->m_strRoomKey);
        return keys;
    }
    // The smallest reply that SaveTreeCache accepts as a whole user list. The name is put in as it
    // stands, so it must hold no characters that XML would need escaped.
    static QString UserList(const QString &name)
    {
        return QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"00000\" TOTAL=\"00000\">"
                              "<ITEM KEY=\"u201\" PKEY=\"g1\" NAME=\"%1\"/></USERLIST></USER></XML>")
            .arg(name);
    }

    kctest::FakeRequestSink m_sink;
    kctest::FakeOwnerWindow m_owner;
    StampHost m_host;
    // Declared after m_owner, whose address it is built with, so it would be destroyed first even
    // without TearDown.
    std::unique_ptr<CDlgMain> m_pPanel;
    CListTalkBox *m_pList = nullptr; // owned by the panel
};

// The lengths lie on the borders of the three length forms: one byte up to 254, FF and 16 bits up
// to 65533, then FF FF FF and 32 bits. 65534 cannot use 16 bits: its bytes FE FF behind the FF
// would look like the mark FF FE FF again. 70000 is 0x11170, hence 70 11 01 00.
TEST(CacheArchive, TextsInTheArchivesStringForm)
{
    const struct
    {
        int length;
        QByteArray head;
    } cases[] = {
        {0, QByteArray("\xFF\xFE\xFF\x00", 4)},
        {254, QByteArray("\xFF\xFE\xFF\xFE", 4)},
        {255, QByteArray("\xFF\xFE\xFF\xFF\xFF\x00", 6)},
        {300, QByteArray("\xFF\xFE\xFF\xFF\x2C\x01", 6)},
        {65533, QByteArray("\xFF\xFE\xFF\xFF\xFD\xFF", 6)},
        {65534, QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 10)},
        {70000, QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\x70\x11\x01\x00", 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // The character is U+AC00, whose two bytes differ, so swapped bytes would show up as AC
        // 00.
        const QString text(c.length, u'가');
        CCacheWriter out;
        out.WriteText(text);
        ASSERT_EQ(out.Bytes().size(), c.head.size() + 2 * c.length);
        EXPECT_EQ(out.Bytes().left(c.head.size()), c.head);
        if (c.length > 0) {
            EXPECT_EQ(out.Bytes().mid(c.head.size(), 2), QByteArray("\x00\xAC", 2));
        }
        // The number behind the text is read back as 5 only if ReadText took exactly its own
        // bytes, neither one fewer nor one more.
        CCacheReader in(out.Bytes() + Dword(5));
        QString back;
        quint32 after = 0;
        EXPECT_TRUE(in.ReadText(back) && in.ReadDword(after));
        EXPECT_EQ(back, text);
        EXPECT_EQ(after, 5u);
    }
}

TEST(CacheArchive, ShortTextsAndDamagedLengths)
{
    // Without the mark a text has one byte per character: 03 and "abc", then FF with the 16-bit
    // length 0x0104, which is 260. The literal is split after \x03 because a, b and c are hex
    // digits and would be taken into the escape.
    CCacheReader shortForm(QByteArray("\x03"
                                      "abc"
                                      "\xFF\x04\x01",
                                      7)
                           + QByteArray(260, 'x'));
    QString text;
    EXPECT_TRUE(shortForm.ReadText(text));
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_TRUE(shortForm.ReadText(text));
    EXPECT_EQ(text, QString(260, u'x'));

    // Lengths beyond the bytes left fail without reading (or allocating) them,
    // and every later read fails too.
    for (const QByteArray &bytes :
         {QByteArray("\xFF\xFE\xFF\x05\x41\x00", 6), QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10),
          QByteArray("\xFF\xFE\xFF\xFF\xFE\xFF\x01", 7), QByteArray("\xFF\xFE", 2)}) {
        // The number behind each text leaves bytes that a reader could still take, so the failing
        // ReadDword shows that the failure sticks. The first case claims 5 characters, 10 bytes,
        // with 6 left. In the last, FF FE runs into the number's 01: an FF length of 0x01FE, 510
        // characters, with 3 bytes left.
        CCacheReader in(bytes + Dword(1));
        quint32 value = 0;
        EXPECT_FALSE(in.ReadText(text));
        EXPECT_FALSE(in.ReadDword(value));
        EXPECT_TRUE(in.Failed());
    }
}

TEST_F(CachesTest, TalkListFileHoldsTheRoomsInTheFormatsOrder)
{
    m_host.m_strStamp = QStringLiteral("1717405200123");
    CListTalkBoxItem *room = Room(QStringLiteral("r1"), {QStringLiteral("u101"), QStringLiteral("u201")}, 0);
    room->m_RoomInfo.m_strType = QStringLiteral("G");
    room->m_bAlert = 0;
    m_pPanel->SaveRoomList();

    // The header is the version 9, the domain, the user id, the stamp and a number. Each room
    // follows with thirteen texts and two numbers, the first being the unread count, 2 from
    // Room(). An unset value is written as an empty text, so every field keeps its place.
    QByteArray expected = Dword(9) + Wide(QStringLiteral("kestrun.test")) + Wide(QStringLiteral("alice"))
                          + Wide(QStringLiteral("1717405200123")) + Dword(1);
    for (const QString &text : {QString(), QString(), QStringLiteral("42"), QStringLiteral("0"), QStringLiteral("7"),
                                QStringLiteral("1717405200000"), QStringLiteral("hi r1"), QStringLiteral("r1"),
                                QString(), QStringLiteral("G"), QStringLiteral("u101,u201"), QString(), QString()})
        expected += Wide(text);
    expected += Dword(2) + Dword(0);
    EXPECT_EQ(Read(RoomFile()), expected);
    // Room() never sets this field: saving fills it in the room itself, "0" for an unread one.
    EXPECT_EQ(room->m_RoomInfo.m_strIRead, QStringLiteral("0"));
    // The file holds members and message text, so group and others must get no access to it.
    const QFileDevice::Permissions mode = QFileInfo(RoomFile()).permissions();
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(
        mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// With a window attached, the item's own message, time and alias and the window's member list win
// over m_RoomInfo, which still says "hi r1", 1717405200000 and u201 alone. m_bLiveChat likewise
// beats the two "0" flags: the first two texts come out as "1".
TEST_F(CachesTest, ARoomWithItsWindowOpenIsSavedFromTheWindow)
{
    CListTalkBoxItem *room = Room(QStringLiteral("r1"), {QStringLiteral("u201")}, 1);
    room->m_RoomInfo.m_strGuestChat = QStringLiteral("0");
    room->m_RoomInfo.m_strLiveChat = QStringLiteral("0");
    room->m_bLiveChat = 1;
    room->m_strMsg = QStringLiteral("newer");
    room->m_strLastTime = QStringLiteral("1717405299000");
    room->m_strAlias = QStringLiteral("Team");
    kctest::FakeChatWindow window(QStringLiteral("r1"));
    window.m_arrMembers = {QStringLiteral("u101"), QStringLiteral("u201"), QStringLiteral("u301")};
    room->m_pChatDlg = &window;
    m_pPanel->SaveRoomList();
    // The window is a local that ends with this test, while the room lives on until TearDown.
    room->m_pChatDlg = nullptr;

    const QByteArray bytes = Read(RoomFile());
    // Skips the header: the version, three texts and a number. The stamp is empty here but still
    // takes four bytes.
    CCacheReader in(bytes.mid(4 + Wide(QStringLiteral("kestrun.test")).size() + Wide(QStringLiteral("alice")).size()
                              + Wide(QString()).size() + 4));
    QStringList fields;
    for (int i = 0; i < 13; ++i) {
        QString text;
        ASSERT_TRUE(in.ReadText(text));
        fields.append(text);
    }
    EXPECT_EQ(fields.mid(0, 2), (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(fields.at(5), QStringLiteral("1717405299000"));
    EXPECT_EQ(fields.at(6), QStringLiteral("newer"));
    EXPECT_EQ(fields.at(8), QStringLiteral("Team"));
    EXPECT_EQ(fields.at(10), QStringLiteral("u101,u201,u301"));
}

TEST_F(CachesTest, TheNextSignInGetsEachRoomBackOnce)
{
    m_host.m_strStamp = QStringLiteral("99");
    Room(QStringLiteral("r1"), {QStringLiteral("u101"), QStringLiteral("u201"), QStringLiteral("u301")}, 1);
    Room(QStringLiteral("r2"), {QStringLiteral("u101"), QStringLiteral("u301")}, 0);
    Room(QString(), {QStringLiteral("u201")}, 1); // dropped: no room key
    m_pPanel->SaveRoomList();
    const QByteArray saved = Read(RoomFile());

    // Cleared so that the "99" expected below can only have come from the file.
    m_host.m_strStamp.clear();
    NewPanel();
    m_pPanel->LoadRoomList();
    m_pPanel->LoadRoomList(); // a second user list of the sign-in adds nothing
    EXPECT_EQ(RoomKeys(), (QStringList{QStringLiteral("r2"), QStringLiteral("r1")})); // unread first
    EXPECT_EQ(m_host.m_strStamp, QStringLiteral("99"));
    const CListTalkBoxItem *r1 = m_pList->FindItem(QStringLiteral("r1"));
    ASSERT_NE(r1, nullptr);
    // The title joins the other members' names in saved order. The own key u101 is gone from the
    // member list too, and each remaining member has one photo.
    EXPECT_EQ(r1->m_strTitle, QStringLiteral("Carol,Emma"));
    EXPECT_EQ(r1->m_RoomInfo.m_arrUsers, (QStringList{QStringLiteral("u201"), QStringLiteral("u301")}));
    EXPECT_EQ(r1->m_arrPhoto, (QStringList{CMainData::GetDefaultPhotoPath(), CMainData::GetDefaultPhotoPath()}));
    EXPECT_EQ(r1->m_strMsg, QStringLiteral("hi r1"));
    EXPECT_EQ(r1->m_strLastMsgNo, QStringLiteral("7"));
    EXPECT_EQ(r1->m_strTime, QDateTime::fromSecsSinceEpoch(1717405200).toString(QStringLiteral("MM-dd HH:mm")));
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("r2"))->m_bRead, 0);
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("r2"))->m_nUnread, 2);

    // Written again and read by a third sign-in: the same rooms, in the same order.
    m_pPanel->SaveRoomList();
    NewPanel();
    m_pPanel->LoadRoomList();
    EXPECT_EQ(RoomKeys(), (QStringList{QStringLiteral("r2"), QStringLiteral("r1")}));
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("r2"))->m_strTitle, QStringLiteral("Emma"));
    // The first save did write the keyless room; the load left it out, so the second save is
    // shorter.
    EXPECT_LT(Read(RoomFile()).size(), saved.size()); // without the room that had no key
}

// Members are saved as one text joined by commas, and loading cuts it up again. A rest that begins
// with a comma is not cut but taken whole: "u201,,u301" gives u201 and then ",u301", which no user
// has, so only Carol is named.
TEST_F(CachesTest, MemberWalkAndTimeOfASavedRoom)
{
    const struct
    {
        QStringList members;
        const char *title;
        int photos;
    } cases[] = {
        {{QStringLiteral("u101"), QStringLiteral("x9")}, "", 0},                   // own user, then a stranger
        {{QStringLiteral("u201"), QStringLiteral("u101")}, "Carol", 1},            // the own key ends the walk
        {{QString(), QStringLiteral("u201"), QString()}, "", 0},                   // a leading comma: one key left
        {{QStringLiteral("u201"), QString(), QStringLiteral("u301")}, "Carol", 1}, // ",u301" is one key
    };
    int n = 0;
    for (const auto &c : cases) {
        CListTalkBoxItem *room = Room(QStringLiteral("r%1").arg(n++), c.members, 1);
        room->m_RoomInfo.m_strLastTime.clear();
    }
    m_pPanel->SaveRoomList();
    NewPanel();
    m_pPanel->LoadRoomList();
    // Starts again at r0 so that each case meets the room made from it.
    n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        const CListTalkBoxItem *room = m_pList->FindItem(QStringLiteral("r%1").arg(n++));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->m_strTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(room->m_arrPhoto.size(), c.photos);
        EXPECT_EQ(room->m_strLastTime, QStringLiteral("1"));
        // An empty last time comes back as "1", one millisecond, which is second 0 after dividing
        // by 1000.
        EXPECT_EQ(room->m_strTime, QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("MM-dd HH:mm")));
    }
}

TEST_F(CachesTest, ForeignStaleAndDamagedTalkListFilesAreDeleted)
{
    Room(QStringLiteral("r1"), {QStringLiteral("u201")}, 1);
    Room(QStringLiteral("r2"), {QStringLiteral("u301")}, 1);
    m_host.m_strStamp = QStringLiteral("5");
    m_pPanel->SaveRoomList();
    const QByteArray good = Read(RoomFile());
    // Ten bytes reach past the last room's two numbers, eight bytes, into its final text. The
    // first room is still whole, and it is kept although the file is given up.
    const QByteArray secondRoomCut = good.left(good.size() - 10);
    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *domain;
        const char *userId;
        QStringList rooms;
    } cases[] = {
        {"another user", good, "kestrun.test", "bob", {}},
        {"another server", good, "other.test", "alice", {}},
        {"another version", Dword(8) + good.mid(4), "kestrun.test", "alice", {}},
        {"cut in the second room", secondRoomCut, "kestrun.test", "alice", {QStringLiteral("r1")}},
        {"cut in the header", good.left(9), "kestrun.test", "alice", {}},
    };
    // Each pass writes its file anew, since the load before it deleted the last one. The account
    // is set before the load, which compares it with the header. The stamp must end up empty even
    // where r1 was recovered, so a partial list never passes for a complete one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Write(RoomFile(), c.bytes);
        g_MainData.m_strDomain = QString::fromUtf8(c.domain);
        g_MainData.m_strUserId = QString::fromUtf8(c.userId);
        m_host.m_strStamp = QStringLiteral("stale");
        NewPanel();
        m_pPanel->LoadRoomList();
        EXPECT_EQ(RoomKeys(), c.rooms);
        EXPECT_FALSE(QFileInfo::exists(RoomFile()));
        EXPECT_TRUE(m_host.m_strStamp.isEmpty());
    }
}

TEST_F(CachesTest, VisitorRoomsComeBackWithOneVisitorNode)
{
    CListTalkBoxItem *live = Room(QStringLiteral("r1"), {QStringLiteral("u101"), QStringLiteral("G77")}, 1);
    live->m_RoomInfo.m_strLiveChat = QStringLiteral("1");
    live->m_RoomInfo.m_strUserKey = QStringLiteral("G77");
    live->m_RoomInfo.m_strName = QStringLiteral("Visitor");
    CListTalkBoxItem *guest = Room(QStringLiteral("r2"), {QStringLiteral("G88")}, 1);
    guest->m_RoomInfo.m_strGuestChat = QStringLiteral("1");
    guest->m_RoomInfo.m_strUserKey = QStringLiteral("G88");
    guest->m_RoomInfo.m_strName = QStringLiteral("Guest");
    m_pPanel->SaveRoomList();
    // G77 and G88 are in no user list, so loading their rooms has to add them. The users outlive
    // NewPanel(), so the second round finds the nodes of the first: two more in the end, not four.
    // Saving in each round also shows that a loaded room keeps what its next load needs.
    const int users = g_MainData.m_arrUsers.GetCount();
    for (int signIn = 0; signIn < 2; ++signIn) {
        NewPanel();
        m_pPanel->LoadRoomList();
        m_pPanel->SaveRoomList();
    }
    EXPECT_EQ(g_MainData.m_arrUsers.GetCount(), users + 2);
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("G77"))->m_UserInfo.m_strUserType, QStringLiteral("LIVE"));
    EXPECT_EQ(g_MainData.FindUserItem(QStringLiteral("G88"))->m_UserInfo.m_strUserType, QStringLiteral("GUEST"));
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("r1"))->m_strTitle, QStringLiteral("Visitor"));
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("r1"))->m_bLiveChat, 1);
}

TEST_F(CachesTest, OrganisationListIsKeptForItsStampSortLanguageAndAccount)
{
    const QString list = UserList(QStringLiteral("Carol"));
    m_pPanel->SaveTreeCache(QStringLiteral("20240603"), list);
    QByteArray expected = Dword(1) + Wide(QStringLiteral("20240603")) + Dword(1) + Wide(QStringLiteral("en"));
    const QByteArray bytes = Read(TreeFile());
    // Only the front is compared; the list, the domain and the user id follow it.
    EXPECT_TRUE(bytes.startsWith(expected));
    EXPECT_EQ(m_pPanel->LoadTreeCache(QStringLiteral("20240603")), list);

    const struct
    {
        const char *what;
        QString stamp;
        int sort;
        const char *language;
        const char *domain;
        const char *userId;
    } misses[] = {
        {"stamp", QStringLiteral("20240604"), 1, "en", "kestrun.test", "alice"},
        {"sort", QStringLiteral("20240603"), 2, "en", "kestrun.test", "alice"},
        {"language case", QStringLiteral("20240603"), 1, "EN", "kestrun.test", "alice"},
        {"user", QStringLiteral("20240603"), 1, "en", "kestrun.test", "bob"},
        {"server", QStringLiteral("20240603"), 1, "en", "other.test", "alice"},
    };
    // Each miss differs from the saved file in one value, and "update" is the answer for all of
    // them. The language is compared with its case, so "EN" misses "en".
    for (const auto &miss : misses) {
        SCOPED_TRACE(miss.what);
        g_MainData.m_Setting.m_nTreeItemSort = miss.sort;
        g_MainData.m_strLanguage = QString::fromUtf8(miss.language);
        g_MainData.m_strDomain = QString::fromUtf8(miss.domain);
        g_MainData.m_strUserId = QString::fromUtf8(miss.userId);
        EXPECT_EQ(m_pPanel->LoadTreeCache(miss.stamp), QStringLiteral("update"));
    }
    g_MainData.m_Setting.m_nTreeItemSort = 1;
    g_MainData.m_strLanguage = QStringLiteral("en");
    g_MainData.m_strDomain = QStringLiteral("kestrun.test");
    g_MainData.m_strUserId = QStringLiteral("alice");
    // The file was not saved again in between, so a miss leaves it in place, unlike a rejected
    // talk-list file.
    EXPECT_EQ(m_pPanel->LoadTreeCache(QStringLiteral("20240603")), list);
    m_pPanel->SaveTreeCache(QStringLiteral("20240603"), list);
    // The file is read before Write opens and empties it, because arguments are evaluated first.
    // The three bytes cut off belong to the user id at the end, so the list itself is still whole
    // and must be refused all the same.
    Write(TreeFile(), Read(TreeFile()).chopped(3)); // damaged
    EXPECT_EQ(m_pPanel->LoadTreeCache(QStringLiteral("20240603")), QStringLiteral("update"));
}

TEST_F(CachesTest, OnlyAWholeUserListIsCachedAndAPlantedFileDrivesNothing)
{
    m_pPanel->SaveTreeCache(QStringLiteral("s"), UserList(QStringLiteral("Carol")));
    ASSERT_TRUE(QFileInfo::exists(TreeFile()));
    const QString page =
        QStringLiteral("<XML><VER>20150915</VER><USER><PUREUSERLIST CUR=\"1\" TOTAL=\"1\"/></USER></XML>");
    // The stamp is the same as before, so a file left in place would still be accepted by a later
    // load.
    m_pPanel->SaveTreeCache(QStringLiteral("s"), page);
    EXPECT_FALSE(QFileInfo::exists(TreeFile())); // nothing stale stays

    // A file in the cache's form whose payload is another action.
    CCacheWriter planted;
    // Stamp, sort, language, domain and user id all match the fixture, so only the payload can get
    // this file refused.
    planted.WriteDword(1);
    planted.WriteText(QStringLiteral("s"));
    planted.WriteDword(1);
    planted.WriteText(QStringLiteral("en"));
    planted.WriteText(QStringLiteral("<XML><VER>20150915</VER><USER><CLOSE/></USER></XML>"));
    planted.WriteText(QStringLiteral("kestrun.test"));
    planted.WriteText(QStringLiteral("alice"));
    Write(TreeFile(), planted.Bytes());
    // LoadUserList reaches the cache through this pointer. It is cleared again before the panel
    // goes.
    g_MainData.m_pMainDlg = m_pPanel.get();
    g_MainData.m_strUserListStamp = QStringLiteral("s");
    g_MainData.LoadUserList();
    g_MainData.m_pMainDlg = nullptr;
    EXPECT_TRUE(m_sink.m_arrParsed.isEmpty());
    // The refused file counts as a miss: its payload is never parsed and the list is asked from
    // the server.
    EXPECT_EQ(m_sink.m_sent, QStringList{QStringLiteral("USERLIST|")});
}

TEST_F(CachesTest, ClosingTheFavouritesEditorAsksTheServerAndDropsTheCache)
{
    m_pPanel->SaveTreeCache(QStringLiteral("s"), UserList(QStringLiteral("Carol")));
    g_MainData.m_pMainDlg = m_pPanel.get();
    g_MainData.m_strUserListStamp = QStringLiteral("s");
    g_MainData.LoadUserList(); // sign-in: from the cache
    EXPECT_EQ(m_sink.m_arrParsed.size(), 1);
    EXPECT_TRUE(m_sink.m_sent.isEmpty());

    m_pPanel->OnFavouritesEditor();
    ASSERT_NE(m_pPanel->GetFavEditor(), nullptr);
    // The stamp is still "s", so the cache would match and bring back the list from before the
    // edit. Closing therefore has to drop the file and ask the server.
    m_pPanel->GetFavEditor()->OnClose();
    g_MainData.m_pMainDlg = nullptr;
    EXPECT_EQ(m_sink.m_arrParsed.size(), 1); // the pre-edit list is not parsed again
    // Filtered, so other requests sent on closing do not matter; exactly one may ask for the user
    // list.
    EXPECT_EQ(m_sink.m_sent.filter(QStringLiteral("USERLIST|")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(TreeFile()));
}

} // namespace
