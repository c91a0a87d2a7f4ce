/*
 * Drives the talk list as a real widget and checks the order of its rooms, the lines it shows, the
 * windows it opens and the pixels it paints. Rooms are made as registry records and then put in
 * the list, so a record can outlive its place there. The checks keep two sequences apart: the
 * records the list holds and the lines it shows, which differ under a filter or before a re-sort.
 * The fixture hands the list and a fake window factory to the shared main data before each test,
 * and takes windows, list and registry down in that order. The paint tests compare grabbed pixels
 * at fixed offsets, line n starting at n times the row height.
 */
#include "contacts/ListTalkBox.h"
#include "common/HostileTexts.h"
#include "common/StallDetector.h"
#include "common/TestUtil.h"
#include "contacts/TalkListPainter.h"
#include "controls/SkinImage.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/RoomRegistry.h"

#include <QDir>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using COM_CONTROL::CListTalkBox;
using COM_CONTROL::CTalkListPainter;

namespace {

constexpr int kRow = CListTalkBox::kRowHeight;
// StateIconsAndUnreadMark reads pixels in the fourth row, so the height must cover at least four
// rows.
constexpr QSize kListSize(400, 300);

// A chat window that records how it was bound and shown.
class CFakeChat : public QObject, public IChatWindow
{
public:
    // The room reference starts unbound: the key alone does not make GetRoomItem give a record,
    // BindRoom has to be called first.
    CFakeChat(const QString &roomKey, int skin) : m_strRoomKey(roomKey), m_nSkin(skin) {}
    QObject *GetObject() override { return this; }
    QString GetRoomKey() const override { return m_strRoomKey; }
    CListTalkBoxItem *GetRoomItem() const override { return m_room.Get(); }
    // Binds by key, not by the record's address, and does not touch the record's own m_pChatDlg.
    // Tests that need both links set the other one themselves.
    void BindRoom() override { m_room.Bind(m_strRoomKey); }
    void UnbindRoom() override { m_room.Unbind(); }
    void SetMaxNumber(int) override {}
    void SetMinNumber(int) override {}
    void RefreshTitle() override {}
    void SetAlarmState(BOOL) override {}
    void ShowWindow(int nCmdShow) override { m_arrShow.append(nCmdShow); }
    void SetForegroundWindow() override {}
    // Only the last show command decides: no command yet gives false, SW_RESTORE gives true,
    // SW_RESTORE followed by SW_HIDE gives false again.
    BOOL IsWindowVisible() const override { return !m_arrShow.isEmpty() && m_arrShow.back() != SW_HIDE; }
    int GetKeepHidden() const override { return 0; }
    void ResetFlash() override {}
    // Hands the id back as if the timer had started, but no tick ever comes, so nothing in a test
    // may wait for one.
    UINT_PTR SetTimer(UINT_PTR id, UINT) override { return id; }
    QStringList GetMemberKeys() const override { return {}; }
    BOOL IsMember(const QString &) const override { return FALSE; }
    void AddMember(const QString &, const QString &, const QString &) override {}
    void RepaintMemberList() override {}
    void WriteMessage(TreeCtrlItem *, CHATMESSAGE *, int, const CHATALERT &) override {}
    void MarkAllRead(int) override {}
    void SetReadMark(const ChatNumber &, const QString &, qint64) override {}
    QString GetLastMessageTime() const override { return {}; }
    void OnCaptureView(const QByteArray &, int, int, const QString &) override {}
    void OnCaptureDraw(const QByteArray &, const QString &, int, int) override {}
    BOOL HasActiveTransfer() const override { return m_bTransfer; }
    BOOL HasPendingOffer() const override { return FALSE; }

    QString m_strRoomKey;
    int m_nSkin = 0;
    CRoomRef m_room;
    // Each show command in the order it came, so a test can ask for one among several.
    QList<int> m_arrShow;
    // Set by the painting test to make the row show its transfer icon.
    BOOL m_bTransfer = FALSE;
};

// Keeps plain pointers to the windows it made and does not delete them, so m_arrMade may be read
// only while those windows live, that is, before TearDown.
class CFakeChatFactory : public IChatWindowFactory
{
public:
    IChatWindow *CreateChatDlg(const QString &roomKey, int skin, int) override
    {
        auto *window = new CFakeChat(roomKey, skin);
        m_arrMade.append(window);
        return window;
    }
    QList<CFakeChat *> m_arrMade;
};

// Short form of a room for the tests. A read of 0 means unread and 1 means read; a larger time is
// a later message.
struct CRoom
{
    const char *key;
    int read;
    qint64 time;
    const char *title = "";
};

class ListTalkBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main data is created once and stays for the tests that follow, so whatever a test
        // changes in it must be set again here.
        if (!CMainData::Exists())
            CMainData::Create();
        // 0 lets rooms move by read state and time. ArrivalOrderSettingOnlyStoresTheFlagAndAppends
        // sets it to 1, which would otherwise carry over into later tests.
        g_MainData.m_Setting.m_bFirstTalkListSort = 0;
        g_MainData.m_pChatDlgFactory = &m_factory;
        m_pList = std::make_unique<CListTalkBox>();
        m_pList->resize(kListSize);
        g_MainData.m_pTalkList = m_pList.get();
    }
    void TearDown() override
    {
        // Windows go first, while the list and the records they may refer to still exist.
        g_MainData.DeleteAllChatDlgs();
        // Objects given to deleteLater wait for an event loop, which does not run here; this
        // carries out their deletion before the list goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_pList.reset();
        g_MainData.m_pChatDlgFactory = nullptr;
        g_MainData.m_pTalkList = nullptr;
        // The registry comes last, once neither the list nor the windows made by the factory need
        // its records.
        CRoomRegistry::Instance().Clear();
    }
    // The record belongs to the caller and is in neither the registry nor the list, which suits a
    // probe that is only compared with listed rooms.
    static std::unique_ptr<CListTalkBoxItem> MakeLoose(const CRoom &room)
    {
        auto item = std::make_unique<CListTalkBoxItem>();
        item->m_strRoomKey = QString::fromLatin1(room.key);
        item->m_bRead = room.read;
        item->m_nLastTime = room.time;
        item->m_strTitle = QString::fromUtf8(room.title);
        return item;
    }
    // A record of the room registry, which the list shows.
    static CListTalkBoxItem *Make(const CRoom &room) { return CRoomRegistry::Instance().Add(MakeLoose(room)); }
    // For keys the list does not hold yet, since AddItem answers 0 for a listed one. A new list
    // takes the same key again even though the registry still has the record made for the old
    // list.
    CListTalkBoxItem *Add(const CRoom &room)
    {
        CListTalkBoxItem *item = Make(room);
        EXPECT_EQ(m_pList->AddItem(item), 1);
        return item;
    }
    // What the user sees: rooms that a filter hides, or that were appended without a re-sort, are
    // absent here but present in RecordKeys.
    QStringList LineKeys() const
    {
        QStringList keys;
        for (int i = 0; i < m_pList->GetCount(); ++i)
            keys.append(m_pList->GetItemDataPtr(i)->m_strRoomKey);
        return keys;
    }
    QStringList RecordKeys() const
    {
        QStringList keys;
        for (int i = 0; i < m_pList->GetRecordCount(); ++i)
            keys.append(m_pList->GetRecord(i)->m_strRoomKey);
        return keys;
    }
    // Skipping empty parts makes "" an empty list and not a list of one empty key; the last case
    // of FindersByMembers needs that.
    static QStringList Keys(const char *joined) { return QString::fromLatin1(joined).split(u',', Qt::SkipEmptyParts); }

    CFakeChatFactory m_factory;
    std::unique_ptr<CListTalkBox> m_pList;
};

// --- ordering

TEST_F(ListTalkBoxTest, RebuildPutsUnreadFirstAndLatestFirst)
{
    struct Case
    {
        int arg;
        const char *order;
    };
    // With 0 the unread C (2000) and B (1000) come before the read A, although A is the latest at
    // 3000. With 1 the time alone decides: 3000, 2000, 1000.
    const Case cases[] = {{0, "C,B,A"}, {1, "A,C,B"}};
    for (const Case &c : cases) {
        // A new list for each case, so the second sort does not start from the order the first one
        // left.
        m_pList = std::make_unique<CListTalkBox>();
        Add({"B", 0, 1000});
        Add({"A", 1, 3000});
        Add({"C", 0, 2000});
        m_pList->Rebuild(c.arg);
        EXPECT_EQ(RecordKeys(), Keys(c.order)) << c.arg;
        EXPECT_EQ(LineKeys(), Keys(c.order)) << c.arg;
    }
}

TEST_F(ListTalkBoxTest, RebuildComparesTimesAsSigned64BitAndDropsRepeatedKeys)
{
    // Added out of order on purpose. Sorted by time the keys are 10^18, 9*10^12, 99, 70, 0 and -5:
    // the two largest do not fit in 32 bits, and -5 would come first if it were read as unsigned.
    m_pList->AppendItem(Make({"old", 1, -5}));
    m_pList->AppendItem(Make({"big", 1, 9000000000000LL}));
    m_pList->AppendItem(Make({"mid", 1, 99}));
    // By its time of 50 the twin would stand between plus (70) and junk (0). It is missing from
    // the expected order because the later mid (99) already has the key.
    CListTalkBoxItem *twin = Make({"mid", 1, 50});
    m_pList->AppendItem(twin);
    m_pList->AppendItem(Make({"huge", 1, 1000000000000000000LL}));
    CListTalkBoxItem *junk = Make({"junk", 1, 0});
    junk->m_nLastTime = 0; // a time that is no number reads as 0 where it arrives
    m_pList->AppendItem(junk);
    CListTalkBoxItem *plus = Make({"plus", 1, 0});
    plus->m_nLastTime = 70;
    m_pList->AppendItem(plus);
    EXPECT_EQ(m_pList->GetCount(), 0); // appends carry no line until the re-sort
    m_pList->Rebuild(0);
    EXPECT_EQ(RecordKeys(), Keys("huge,big,mid,plus,junk,old"));
    EXPECT_EQ(LineKeys(), RecordKeys());
    // The dropped twin is still a live record (the list keeps it until it goes).
    EXPECT_EQ(twin->m_strRoomKey, u"mid");
    EXPECT_EQ(twin->m_pList, m_pList.get());
}

TEST_F(ListTalkBoxTest, ReadingAndNewMessagesMoveRooms)
{
    Add({"u1", 0, 500});
    CListTalkBoxItem *r1 = Add({"r1", 1, 400});
    CListTalkBoxItem *r2 = Add({"r2", 1, 300});
    CListTalkBoxItem *r3 = Add({"r3", 1, 200});

    // The move ignores the time: r3 (200) goes above the unread u1 (500).
    r3->SetRead(0); // a message arrived: to the very top
    EXPECT_EQ(RecordKeys(), Keys("r3,u1,r1,r2"));
    EXPECT_EQ(r3->m_bRead, 0);
    EXPECT_EQ(m_pList->HasUnread(), 1);

    r3->m_nLastTime = 350;
    // 350 falls between r1 (400) and r2 (300), so r3 lands between them and below the unread u1.
    r3->SetRead(1); // read: among the read rooms by time
    EXPECT_EQ(RecordKeys(), Keys("u1,r1,r3,r2"));
    EXPECT_EQ(LineKeys(), Keys("u1,r1,r3,r2"));

    r2->m_nLastTime = 900;
    // r2 stops below u1 although its 900 is later than 500: a read room does not pass an unread
    // one.
    m_pList->MoveToTop(r2); // read: to the top of the read rooms
    EXPECT_EQ(RecordKeys(), Keys("u1,r2,r1,r3"));
    r1->m_bRead = 0;
    m_pList->MoveToTop(r1); // unread: to the very top
    EXPECT_EQ(RecordKeys(), Keys("r1,u1,r2,r3"));
    EXPECT_EQ(LineKeys(), RecordKeys());
}

TEST_F(ListTalkBoxTest, ArrivalOrderSettingOnlyStoresTheFlagAndAppends)
{
    // Must be set before the rooms are added, as the setting also governs where they go.
    g_MainData.m_Setting.m_bFirstTalkListSort = 1;
    Add({"a", 1, 1});
    CListTalkBoxItem *b = Add({"b", 1, 2});
    b->SetRead(0);
    EXPECT_EQ(b->m_bRead, 0);
    EXPECT_EQ(RecordKeys(), Keys("a,b"));
    // The unread c goes to the end here, while the same call with the same second argument puts a
    // room at the top in the filter test.
    m_pList->InsertItem(Make({"c", 0, 3}), 0);
    EXPECT_EQ(RecordKeys(), Keys("a,b,c"));
    EXPECT_EQ(LineKeys(), Keys("a,b,c"));
}

TEST_F(ListTalkBoxTest, PositionsForReadAndUnreadRooms)
{
    Add({"u", 0, 800});
    Add({"r1", 1, 600});
    Add({"r2", 1, 200});
    struct Case
    {
        qint64 time;
        int unread;
        int read;
    };
    // The list holds u (unread, 800), r1 (600) and r2 (200). A time of 900 goes before u as
    // unread, index 0, but as read no higher than index 1, the first read room. A time of 100 goes
    // to 1 as unread, still above the read rooms, and to 3, the end, as read.
    const Case cases[] = {{900, 0, 1}, {700, 1, 1}, {500, 1, 2}, {100, 1, 3}};
    for (const Case &c : cases) {
        // A loose record, so asking for a position leaves the list as it was for the next case.
        const std::unique_ptr<CListTalkBoxItem> probe = MakeLoose({"p", 1, c.time});
        EXPECT_EQ(m_pList->FindUnreadPosition(probe.get()), c.unread) << c.time;
        EXPECT_EQ(m_pList->FindReadPosition(probe.get()), c.read) << c.time;
    }
    EXPECT_EQ(m_pList->FirstReadIndex(), 1);
}

// --- adding, removing, finding

TEST_F(ListTalkBoxTest, AddRefusesAListedKeyAndRemoveKeepsTheRecordAlive)
{
    CListTalkBoxItem *a = Add({"a", 1, 1});
    // The registry takes a second record with the same key; it is the list that refuses it, and a
    // refused record is not marked as belonging to the list.
    CListTalkBoxItem *again = Make({"a", 1, 2});
    EXPECT_EQ(m_pList->AddItem(again), 0);
    EXPECT_EQ(again->m_pList, nullptr);
    EXPECT_EQ(RecordKeys(), Keys("a"));

    // The answer is 1 for an unknown key too, so it does not tell whether anything was removed.
    EXPECT_EQ(m_pList->RemoveItem(QStringLiteral("nobody")), 1);
    EXPECT_EQ(RecordKeys(), Keys("a"));

    CFakeChat window(QStringLiteral("a"), 0);
    // The two links are separate: the record points to the window, and the window refers to the
    // record. RemoveItem clears the first, while the second still holds at the end of this part.
    a->m_pChatDlg = &window;
    window.BindRoom();
    EXPECT_EQ(m_pList->RemoveItem(QStringLiteral("a")), 1);
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("a")), nullptr);
    EXPECT_EQ(m_pList->GetCount(), 0);
    EXPECT_EQ(a->m_pChatDlg, nullptr);
    // Taken out of the lines and records, the room still names this list as its own, and the same
    // record can be inserted again.
    EXPECT_EQ(a->m_pList, m_pList.get());
    // Re-inserting leaves the window unbound until it attaches again.
    m_pList->InsertItem(a, 0);
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("a")), a);
    EXPECT_EQ(a->m_pChatDlg, nullptr);

    m_pList->DetachItem(QStringLiteral("a"));
    EXPECT_EQ(m_pList->GetRecordCount(), 0);
    EXPECT_EQ(m_pList->GetCount(), 0);
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(window.GetRoomItem(), a); // out of the list: the registry's while the window refers to it

    // A window still referring to its room when the list goes keeps a record
    // it can read; the record goes once the window lets go of the room.
    CFakeChat other(QStringLiteral("b"), 0);
    CListTalkBoxItem *b = Add({"b", 1, 1});
    other.BindRoom();
    // The window has to be among the open ones while the list is destroyed, since that is the
    // moment under test.
    g_MainData.m_arrChatDlgs.append(&other);
    m_pList.reset();
    // The window lives on the stack, so it must leave the shared array before TearDown calls
    // DeleteAllChatDlgs.
    g_MainData.m_arrChatDlgs.removeAll(&other);
    CRoomRegistry::Instance().Settle();
    ASSERT_EQ(other.GetRoomItem(), b);
    EXPECT_EQ(b->m_strRoomKey, u"b");
    other.UnbindRoom();
    // With the window's reference gone nothing holds the record, and this time Settle drops it;
    // the same call above kept it.
    CRoomRegistry::Instance().Settle();
    EXPECT_EQ(CRoomRegistry::Instance().Find(QStringLiteral("b")), nullptr);
    EXPECT_EQ(other.GetRoomItem(), nullptr);
}

TEST_F(ListTalkBoxTest, FindItemGivesTheFirstOfSharedKeys)
{
    CListTalkBoxItem *first = Make({"k", 1, 1});
    m_pList->AppendItem(first);
    // InsertItem accepts a key that is already there, unlike AddItem, which is how two records
    // come to share one.
    m_pList->InsertItem(Make({"k", 1, 2}), 1);
    m_pList->InsertItem(Make({"x", 1, 2}), 0);
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("k")), first);
    EXPECT_EQ(m_pList->GetItem(QStringLiteral("k")), first);
    // Removes one record per call: the first goes and the second is found in its place.
    m_pList->RemoveItem(QStringLiteral("k"));
    EXPECT_NE(m_pList->FindItem(QStringLiteral("k")), nullptr);
    EXPECT_NE(m_pList->FindItem(QStringLiteral("k")), first);
    EXPECT_EQ(m_pList->FindItem(QStringLiteral("K")), nullptr); // exact comparison
}

TEST_F(ListTalkBoxTest, FindersByMembers)
{
    auto room = [this](const char *key, const char *type, const char *members) {
        CListTalkBoxItem *item = Add({key, 1, 1});
        item->m_RoomInfo.m_strType = QString::fromLatin1(type);
        item->m_RoomInfo.m_arrUsers = Keys(members);
    };
    // g1 and o1 have the same single member and differ in type; o2 and g2 have the same two
    // members in another order.
    room("g1", "G", "u1");
    room("o1", "", "u1");
    room("o2", "N", "u2,u3");
    room("g2", "G", "u3,u2");
    struct Case
    {
        const char *members;
        const char *byMembers;
    };
    // The members must match as a whole: u3 alone finds nothing although o2 and g2 contain it, and
    // adding u4 to u2 and u3 finds nothing either. An empty list gives an empty key.
    const Case cases[] = {{"u1", "g1"}, {"u2,u3", "o2"}, {"u3", ""}, {"u2,u3,u4", ""}, {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(m_pList->FindRoomByMembers(Keys(c.members)), QString::fromLatin1(c.byMembers)) << c.members;
    ASSERT_NE(m_pList->FindOneToOneRoom(QStringLiteral("u1")), nullptr);
    // g1 also has u1 as its only member but is of type G, so it is passed over. u2 stands only in
    // rooms of two, which gives null.
    EXPECT_EQ(m_pList->FindOneToOneRoom(QStringLiteral("u1"))->m_strRoomKey, u"o1");
    EXPECT_EQ(m_pList->FindOneToOneRoom(QStringLiteral("u2")), nullptr);
}

TEST_F(ListTalkBoxTest, EmptyListHasNoUnread)
{
    EXPECT_EQ(m_pList->HasUnread(), 0);
    // With no read room the index is 0, not -1, so it can serve as a place to insert; GetCurSel
    // does use -1 for none.
    EXPECT_EQ(m_pList->FirstReadIndex(), 0);
    EXPECT_EQ(m_pList->GetCurSel(), -1);
}

// --- search

TEST_F(ListTalkBoxTest, FilterMatchesTitlesAnyCaseAndAliasesAsStored)
{
    Add({"t", 1, 4, "Team AB"});
    CListTalkBoxItem *low = Add({"l", 1, 3, "x"});
    low->m_strAlias = QStringLiteral("my ab room");
    CListTalkBoxItem *up = Add({"u", 1, 2, "y"});
    up->m_strAlias = QStringLiteral("AB");
    Add({"n", 1, 1, "none"});

    // The filter is stored in lower case as "ab". Titles are compared in any case, so "Team AB"
    // matches. Aliases are compared as stored: "my ab room" matches and "AB" does not, which
    // leaves u without a line.
    m_pList->SetFilter(QStringLiteral("aB"));
    EXPECT_EQ(m_pList->GetFilter(), u"ab");
    EXPECT_EQ(LineKeys(), Keys("t,l"));
    EXPECT_EQ(m_pList->GetRecordCount(), 4);

    // Rooms coming in while filtering are placed by title and keep the
    // records' order among the lines.
    m_pList->InsertItem(Make({"new", 0, 9, "ABBA"}), 0);
    m_pList->InsertItem(Make({"hid", 0, 9, "zz"}), 0);
    EXPECT_EQ(RecordKeys(), Keys("hid,new,t,l,u,n"));
    EXPECT_EQ(LineKeys(), Keys("new,t,l"));

    // Rebuild looks at titles only, so l, titled "x", drops out of the lines while t and new stay.
    m_pList->Rebuild(1); // a room that passed by its alias only loses its line
    EXPECT_EQ(LineKeys(), Keys("new,t"));
    m_pList->SetFilter(QString());
    EXPECT_EQ(LineKeys(), RecordKeys());
}

// --- window

TEST_F(ListTalkBoxTest, DoubleClickOpensTheRoomWithItsRecordBound)
{
    Add({"a", 1, 2, "Alpha"});
    CListTalkBoxItem *live = Add({"b", 1, 1, "Visitor"});
    live->m_bLiveChat = 1;
    m_pList->show();
    // Ten pixels into the second row, which is room b.
    QTest::mouseDClick(m_pList->viewport(), Qt::LeftButton, {}, QPoint(50, kRow + 10));
    ASSERT_EQ(m_factory.m_arrMade.size(), 1);
    CFakeChat *window = m_factory.m_arrMade.front();
    EXPECT_EQ(window->m_strRoomKey, u"b");
    // The skin is 1 because the room is a live chat.
    EXPECT_EQ(window->m_nSkin, 1);
    EXPECT_EQ(window->GetRoomItem(), live);
    EXPECT_EQ(live->m_pChatDlg, window);
    EXPECT_TRUE(window->m_arrShow.contains(SW_RESTORE));
    EXPECT_EQ(m_pList->GetCurSel(), 1);

    // Below the last line nothing opens.
    QTest::mouseDClick(m_pList->viewport(), Qt::LeftButton, {}, QPoint(50, 3 * kRow + 10));
    EXPECT_EQ(m_factory.m_arrMade.size(), 1);
}

// --- painting

class ListTalkBoxPaintTest : public ListTalkBoxTest
{
protected:
    // The list as painted once the photo files it asked for are decoded.
    QImage Grab()
    {
        m_pList->show();
        // The first grab only makes the painter ask for its photos. They are decoded in the
        // background, so the picture to compare is taken after the count of decodings is back to
        // 0.
        m_pList->viewport()->grab();
        EXPECT_TRUE(kctest::WaitFor([] { return CPhotoFiles::Instance().DecodingCount() == 0; }));
        return m_pList->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    static QImage Skin(const char *name)
    {
        return COM_CONTROL::LoadSkinImage(COM_CONTROL::CTalkListPainter::kSkinCategory, QString::fromLatin1(name), 1.0);
    }
    // Every opaque pixel of the picture shows at its place in the grab.
    static int Mismatches(const QImage &grab, const QImage &picture, QPoint at)
    {
        int bad = 0;
        const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < pic.height(); ++y) {
            for (int x = 0; x < pic.width(); ++x) {
                // Pixels that are partly transparent mix with the row's background and cannot be
                // compared. A picture with no opaque pixel would give 0 mismatches, which is why
                // SkinPicturesAreThere asks for more than 20.
                if (qAlpha(pic.pixel(x, y)) == 255 && grab.pixel(at + QPoint(x, y)) != pic.pixel(x, y))
                    ++bad;
            }
        }
        return bad;
    }
    static int Opaque(const QImage &picture)
    {
        int count = 0;
        const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                count += qAlpha(pic.pixel(x, y)) == 255;
        return count;
    }
    QString SolidPhoto(const char *name, QRgb colour)
    {
        // KESTRUN_HOME must be set to a folder that can be written to. PNG loses nothing, so the
        // exact colour can be looked for in the grab later.
        const QString path = QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QString::fromLatin1(name));
        QImage photo(30, 30, QImage::Format_ARGB32);
        photo.fill(colour);
        EXPECT_TRUE(photo.save(path, "PNG"));
        return path;
    }
};

TEST_F(ListTalkBoxPaintTest, SkinPicturesAreThere)
{
    for (const char *name : {"livecchat.png", "talk list-count.png", "filetran.png", "alarm-off-icon.png"})
        EXPECT_GT(Opaque(Skin(name)), 20) << name;
    EXPECT_FALSE(CTalkListPainter::Photo(CTalkListPainter::OwnPhotoPath()).isNull());
}

TEST_F(ListTalkBoxPaintTest, RowBackgroundsAndSeparator)
{
    struct Case
    {
        int live;
        bool selected;
        QRgb back;
    };
    // Selection changes the back of an ordinary row only; a live chat keeps its yellow either way.
    const Case cases[] = {{0, false, 0xFFFFFFFF}, {0, true, 0xFFDCECF5}, {1, false, 0xFFFCC403}, {1, true, 0xFFFCC403}};
    for (const Case &c : cases) {
        m_pList = std::make_unique<CListTalkBox>();
        m_pList->resize(kListSize);
        Add({"a", 1, 1})->m_bLiveChat = c.live;
        Add({"b", 1, 1});
        if (c.selected)
            m_pList->SetCurSel(0);
        const QImage grab = Grab();
        EXPECT_EQ(grab.pixel(kListSize.width() / 2 - 40, 2), c.back) << c.live << c.selected;
        // The separator is a grey hairline at the row's last pixel line.
        EXPECT_NE(grab.pixel(kListSize.width() / 2 - 40, kRow - 1), c.back);
        // The second room is neither selected nor live, so white here shows that the first row's
        // colour ends with its row.
        EXPECT_EQ(grab.pixel(kListSize.width() / 2 - 40, kRow + 2), 0xFFFFFFFFu);
    }
}

TEST_F(ListTalkBoxPaintTest, StateIconsAndUnreadMark)
{
    CListTalkBoxItem *muted = Add({"m", 0, 3});
    muted->m_bAlert = 0;
    CListTalkBoxItem *sending = Add({"s", 1, 2});
    CListTalkBoxItem *mutedSending = Add({"ms", 1, 1});
    mutedSending->m_bAlert = 0;
    // Unread, yet expected in the fourth row: AddItem leaves rooms in the order they were added,
    // and no Rebuild follows.
    CListTalkBoxItem *live = Add({"l", 0, 0});
    live->m_bLiveChat = 1;
    CFakeChat w1(QStringLiteral("s"), 0), w2(QStringLiteral("ms"), 0);
    w1.m_bTransfer = w2.m_bTransfer = TRUE;
    // Only the record's pointer is set, without binding the window, as the row just needs a window
    // to ask about transfers.
    sending->m_pChatDlg = &w1;
    mutedSending->m_pChatDlg = &w2;

    const QImage grab = Grab();
    // Taken from the grab and not from kListSize, because the icons are placed from the right edge
    // of the viewport, which may be narrower than the widget.
    const int right = grab.width();
    const QImage alarm = Skin("alarm-off-icon.png");
    const QImage transfer = Skin("filetran.png");
    const QImage unread = Skin("talk list-count.png");
    const QPoint icon(right - 110, 8);
    EXPECT_EQ(Mismatches(grab, alarm, icon), 0);
    EXPECT_EQ(Mismatches(grab, transfer, icon + QPoint(0, kRow)), 0);
    EXPECT_EQ(Mismatches(grab, alarm, icon + QPoint(0, 2 * kRow)), 0); // alarm off wins
    EXPECT_GT(Mismatches(grab, transfer, icon + QPoint(0, 2 * kRow)), 0);
    EXPECT_EQ(Mismatches(grab, unread, QPoint(5, 5)), 0);
    EXPECT_GT(Mismatches(grab, unread, QPoint(5, 5 + kRow)), 0); // read: no mark
    // The unread live chat: the visitor picture with the mark over it.
    EXPECT_EQ(Mismatches(grab, unread, QPoint(5, 5 + 3 * kRow)), 0);
    // Point (15, 26) of the visitor picture lies outside the mark, so it must show through
    // unchanged.
    EXPECT_EQ(grab.pixel(5 + 15, 3 * kRow + 5 + 26), Skin("livecchat.png").pixel(15, 26));
}

TEST_F(ListTalkBoxPaintTest, AvatarCellsFromUpToFourPhotos)
{
    const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths.append(SolidPhoto(QByteArray("p" + QByteArray::number(i) + ".png").constData(), colours[i]));
    struct Case
    {
        int photos;
        std::vector<std::pair<QPoint, int>> probes; // avatar point -> colour index
    };
    // One photo fills the circle, two split it left and right, three put the first above the other
    // two, and four take a quarter each. With five photos the quarters still show the first four
    // and the fifth is left out.
    const std::vector<Case> cases = {
        {1, {{{15, 8}, 0}, {{15, 22}, 0}}},
        {2, {{{7, 15}, 0}, {{22, 15}, 1}}},
        {3, {{{15, 7}, 0}, {{8, 22}, 1}, {{22, 22}, 2}}},
        {5, {{{8, 8}, 0}, {{22, 8}, 1}, {{8, 22}, 2}, {{22, 22}, 3}}},
    };
    for (const Case &c : cases) {
        m_pList = std::make_unique<CListTalkBox>();
        m_pList->resize(kListSize);
        Add({"a", 1, 1})->m_arrPhoto = paths.mid(0, c.photos);
        const QImage grab = Grab();
        for (const auto &[point, colour] : c.probes)
            EXPECT_EQ(grab.pixel(QPoint(5, 5) + point), colours[colour])
                << c.photos << " " << point.x() << "," << point.y();
        // Outside the circle the row background stays.
        EXPECT_EQ(grab.pixel(5, 5), 0xFFFFFFFFu);
    }
}

TEST_F(ListTalkBoxPaintTest, RoomWithoutPhotosGetsTheOwnPhotoForGood)
{
    CListTalkBoxItem *room = Add({"a", 1, 1});
    const QImage grab = Grab();
    // Painting itself writes the own photo's path into the room, so the record differs after the
    // first grab.
    ASSERT_EQ(room->m_arrPhoto.size(), 1);
    EXPECT_EQ(room->m_arrPhoto.front(), CTalkListPainter::OwnPhotoPath());
    const QImage &own = CTalkListPainter::Photo(room->m_arrPhoto.front());
    // The avatar is 30 by 30 and starts at (5, 5), so its centre (15, 15) is (20, 20) in the grab.
    const QRgb centre = own.scaled(30, 30).pixel(15, 15);
    EXPECT_EQ(grab.pixel(20, 20), centre);
    // Painting again must not append the path a second time.
    Grab();
    EXPECT_EQ(room->m_arrPhoto.size(), 1);
}

TEST_F(ListTalkBoxPaintTest, TitleAliasMessageAndTimeAreas)
{
    CListTalkBoxItem *named = Add({"a", 1, 1, "Title"});
    named->m_strAlias = QStringLiteral("Alias");
    named->m_strMsg = QStringLiteral("Hello there");
    named->m_strTime = QStringLiteral("12-14 11:30");
    Add({"b", 1, 1, "WWWWWWWW"});
    const QImage grab = Grab();
    const int right = grab.width();
    auto inkIn = [&grab](const QRect &rect, QRgb back) {
        int ink = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                ink += grab.pixel(x, y) != back;
        return ink;
    };
    // The title area ends at right - 118, which leaves 8 pixels before the state icon at right -
    // 110.
    const QRect title(40, 5, right - 158, 15);
    // Alias: the highlight fills the title rectangle, text drawn over it.
    EXPECT_EQ(grab.pixel(title.right() - 1, title.top() + 1), 0xFFDAEBF8u);
    EXPECT_GT(inkIn(title, 0xFFDAEBF8), 10);
    EXPECT_GT(inkIn(QRect(40, 23, right - 158, 15), 0xFFFFFFFF), 10);
    EXPECT_GT(inkIn(QRect(right - 85, 15, 85, 15), 0xFFFFFFFF), 10);
    // No alias: no highlight, the title in ink on white.
    EXPECT_EQ(grab.pixel(title.right() - 1, kRow + title.top() + 1), 0xFFFFFFFFu);
    EXPECT_GT(inkIn(title.translated(0, kRow), 0xFFFFFFFF), 10);
    // The second room has no message, so its message area must hold no ink at all.
    EXPECT_EQ(inkIn(QRect(40, kRow + 23, right - 158, 15), 0xFFFFFFFF), 0);
}

// Titles, aliases and last messages from outside of any length or make-up
// paint their rows in a bounded time, the title still shown. A message of
// 20 KB once held the list for seconds at every paint.
TEST_F(ListTalkBoxPaintTest, HostileTitlesAndMessagesPaintWithoutAHang)
{
    const QVector<kctest::CHostileText> &texts = kctest::HostileTexts();
    Add({"warm", 1, 3, "Title"});
    Grab(); // the own photo is decoded before the watch starts
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : texts) {
        SCOPED_TRACE(hostile.what);
        m_pList = std::make_unique<CListTalkBox>();
        m_pList->resize(kListSize);
        g_MainData.m_pTalkList = m_pList.get();
        CListTalkBoxItem *titled = Add({"t", 1, 2});
        titled->m_strTitle = hostile.text;
        titled->m_strMsg = hostile.text;
        Add({"a", 1, 1})->m_strAlias = hostile.text;
        m_pList->show();
        // Reset after the rooms are set up, so the time measured is that of the paint alone.
        stall.Reset();
        // A single direct grab in place of Grab, whose wait and second paint would be counted as
        // well.
        const QImage grab = m_pList->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        int ink = 0;
        // Looks at the title area of the first row, which has no alias and so a white back: a
        // pixel that is not white is title text.
        for (int y = 5; y < 20; ++y)
            for (int x = 40; x < grab.width() - 158; ++x)
                ink += grab.pixel(x, y) != 0xFFFFFFFFu;
        EXPECT_GT(ink, 0);
    }
}

TEST_F(ListTalkBoxPaintTest, PaintsFromTheTopLineToTheFirstPartlyVisible)
{
    // Room for two whole rows and 20 pixels of a third; the frame is added because resize sets the
    // outer size.
    m_pList->resize(400, kRow * 2 + 20 + 2 * m_pList->frameWidth());
    // Odd numbers are live, so a row's colour tells which line is painted there. The falling times
    // agree with the order of adding.
    for (int i = 0; i < 10; ++i)
        Add({QByteArray("r" + QByteArray::number(i)).constData(), 1, 10 - i})->m_bLiveChat = i % 2;
    // The list is shown and laid out first, since a scroll bar cuts a value down to the range it
    // has at that moment.
    Grab();
    m_pList->verticalScrollBar()->setValue(3);
    const QImage grab = Grab();
    ASSERT_EQ(m_pList->GetTopIndex(), 3);
    EXPECT_EQ(grab.pixel(100, 2), 0xFFFCC403u);            // line 3 (live)
    EXPECT_EQ(grab.pixel(100, kRow + 2), 0xFFFFFFFFu);     // line 4
    EXPECT_EQ(grab.pixel(100, 2 * kRow + 2), 0xFFFCC403u); // line 5, partly shown
}

} // namespace
