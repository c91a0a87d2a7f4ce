// User photos fetched from the local peer's photo page: off the user-interface
// thread into the user's nodes, the cache file and the talk list's rooms; not
// fetched again while PHOTOTIME holds; a failure keeps what the cache had.
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/RoomRegistry.h"
#include "core/ServerInfo.h"
#include "peer/PeerProcess.h"
#include "platform/KnownFolders.h"
#include "tests/TestDirs.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/TreeTestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>

#include <algorithm>

namespace {

// PHOTOTIME of the demo users with a photo.
const QString kDemoPhotoTime = QStringLiteral("20240603090000");
constexpr int kFetchLimitMs = kctest::kHangMs;
// How often the cache is looked at while the windows thread stands still.
constexpr int kStillPollMs = 10;
// A large photo: costly to decode and to encode again, still under the answer cap.
constexpr int kLargePhotoSide = 2400;
constexpr int kLargePhotoQuality = 60;
// A cached photo far larger than any the server sends, and the side the
// windows get of it.
constexpr int kHugeCachedSide = 4000;
constexpr int kShownPhotoSide = 256;

class PhotoFetchTest : public kctest::CTreeDataTest
{
protected:
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        ASSERT_TRUE(m_peer.Start());
        QDir(platform::GetDocumentsFolder() + QStringLiteral("/Messenger/one")).removeRecursively();
        m_savedHost = g_ServerInfo.m_strSetDomain;
        m_savedHttps = g_ServerInfo.m_bHttps;
        g_ServerInfo.m_strSetDomain = QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http"));
        g_ServerInfo.m_bHttps = 0;
        g_MainData.m_strDomain = QStringLiteral("kestrun.test");
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u999");
        g_MainData.m_pPhotoFetcher.reset(); // nothing failed in this run yet
    }
    void TearDown() override
    {
        g_MainData.m_pPhotoFetcher.reset();
        g_ServerInfo.m_strSetDomain = m_savedHost;
        g_ServerInfo.m_bHttps = m_savedHttps;
        CTreeDataTest::TearDown();
    }
    TreeCtrlItem *Member(const QString &key, const QString &photoTime)
    {
        TreeCtrlItem *node = User(key, QStringLiteral("g1"), key);
        node->m_UserInfo.m_strPhotoTime = photoTime;
        return node;
    }
    static bool Settled()
    {
        return kctest::WaitFor(
            [] {
                return g_MainData.PhotoFetcher().PendingCount() == 0 && CPhotoFiles::Instance().DecodingCount() == 0;
            },
            kFetchLimitMs);
    }
    int PeerPhotoRequests()
    {
        const QStringList lines = m_peer.Control(QStringLiteral("photos"));
        return lines.isEmpty() ? -1 : lines.last().section(u' ', 1).toInt();
    }
    static QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    kcpeer::CPeerProcess m_peer;
    QString m_savedHost;
    int m_savedHttps = 0;
};

TEST_F(PhotoFetchTest, APhotoArrivesInTheNodesTheCacheAndTheTalkList)
{
    TreeCtrlItem *carol = Member(QStringLiteral("u201"), kDemoPhotoTime);
    TreeCtrlItem *carolToo = Member(QStringLiteral("u201"), kDemoPhotoTime); // her node in a second place
    COM_CONTROL::CListTalkBox list;
    CListTalkBoxItem *room = CRoomRegistry::Instance().Create();
    room->m_strRoomKey = QStringLiteral("r1");
    room->m_RoomInfo.m_arrUsers = {QStringLiteral("u999"), QStringLiteral("u201")};
    room->m_arrPhoto = {CMainData::GetDefaultPhotoPath()};
    ASSERT_EQ(list.AddItem(room), 1);

    ASSERT_NE(carol->GetPhoto(), nullptr);
    EXPECT_EQ(*carol->GetPhoto(), QImage(CMainData::GetDefaultPhotoPath())); // until the fetch lands
    EXPECT_TRUE(g_MainData.PhotoFetcher().IsPending(QStringLiteral("u201")));
    ASSERT_TRUE(Settled());

    const QString cache = g_MainData.GetUserPhotoCachePath(QStringLiteral("u201"));
    EXPECT_EQ(carol->GetPhoto()->size(), QSize(100, 100));
    EXPECT_EQ(carol->m_nPhotoSource, 0);
    ASSERT_NE(carolToo->m_pPhoto, nullptr);
    EXPECT_EQ(carolToo->m_pPhoto->size(), QSize(100, 100));
    EXPECT_EQ(UserPhotoStamp(cache), kDemoPhotoTime);
    EXPECT_EQ(room->m_arrPhoto, QStringList{cache});
    EXPECT_EQ(PeerPhotoRequests(), 1);

    // The next run finds the file of its time and asks for nothing.
    TreeCtrlItem *later = Member(QStringLiteral("u201"), kDemoPhotoTime);
    ASSERT_NE(later->GetPhoto(), nullptr);
    EXPECT_EQ(g_MainData.PhotoFetcher().PendingCount(), 0);
    ASSERT_TRUE(Settled()); // the cache file is decoded off this thread
    EXPECT_EQ(later->m_nPhotoSource, 1);
    EXPECT_EQ(later->GetPhoto()->size(), QSize(100, 100));

    // A second's change of PHOTOTIME fetches again.
    TreeCtrlItem *renewed = Member(QStringLiteral("u201"), QStringLiteral("20240603090001"));
    g_MainData.LoadUserPhoto(QStringLiteral("u201"), renewed);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(renewed->m_nPhotoSource, 0);
    EXPECT_EQ(UserPhotoStamp(cache), QStringLiteral("20240603090001"));
    EXPECT_EQ(PeerPhotoRequests(), 2);
}

TEST_F(PhotoFetchTest, AFailedFetchKeepsTheCachedPhotoAndIsNotRepeated)
{
    // The peer has no photo of u102: its page answers 404.
    const QString cache = g_MainData.GetUserPhotoCachePath(QStringLiteral("u102"));
    QImage old(40, 40, QImage::Format_RGB32);
    old.fill(Qt::darkCyan);
    CMainData::SaveUserPhoto(old, cache, QStringLiteral("20200101000000"));
    const QByteArray before = Bytes(cache);

    TreeCtrlItem *node = Member(QStringLiteral("u102"), QStringLiteral("20240101000000"));
    ASSERT_NE(node->GetPhoto(), nullptr);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(node->GetPhoto()->size(), QSize(40, 40)); // the old photo stays in view
    EXPECT_EQ(node->m_nPhotoSource, 1);
    EXPECT_EQ(Bytes(cache), before);
    EXPECT_EQ(UserPhotoStamp(cache), QStringLiteral("20200101000000"));

    TreeCtrlItem *again = Member(QStringLiteral("u102"), QStringLiteral("20240101000000"));
    again->GetPhoto();
    EXPECT_EQ(g_MainData.PhotoFetcher().PendingCount(), 0);
    EXPECT_EQ(PeerPhotoRequests(), 1);

    // Without any cached photo a failure writes nothing: the user is asked for
    // again in the next run.
    TreeCtrlItem *none = Member(QStringLiteral("u103"), QStringLiteral("20240101000000"));
    none->GetPhoto();
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(QFileInfo::exists(g_MainData.GetUserPhotoCachePath(QStringLiteral("u103"))));
    EXPECT_EQ(g_MainData.GetUserPhotoPath(QStringLiteral("u103")), CMainData::GetDefaultPhotoPath());
}

TEST_F(PhotoFetchTest, TheTalkListPaintsTheFetchedPhotos)
{
    const QString keys[] = {QStringLiteral("u201"), QStringLiteral("u101"), QStringLiteral("u301"),
                            QStringLiteral("u102")};
    for (const QString &key : keys)
        Member(key, key == u"u102" ? QStringLiteral("0") : kDemoPhotoTime)->GetPhoto();
    ASSERT_TRUE(Settled());
    COM_CONTROL::CListTalkBox list;
    const struct
    {
        const char *room;
        QStringList members;
        const char *title;
    } rooms[] = {
        {"r1", {QStringLiteral("u201")}, "Carol Jung"},
        {"r2", {QStringLiteral("u101"), QStringLiteral("u301")}, "Alice Park,Emma Yoon"},
        {"r3", {QStringLiteral("u102")}, "김민준"},
    };
    for (const auto &r : rooms) {
        CListTalkBoxItem *room = CRoomRegistry::Instance().Create();
        room->m_strRoomKey = QString::fromLatin1(r.room);
        room->m_strTitle = QString::fromUtf8(r.title);
        room->m_strMsg = QStringLiteral("See you at three");
        room->m_strTime = QStringLiteral("06-03 09:00");
        room->m_RoomInfo.m_arrUsers = r.members;
        for (const QString &key : r.members)
            room->m_arrPhoto.append(g_MainData.GetUserPhotoPath(key));
        ASSERT_EQ(list.AddItem(room), 1);
    }
    list.resize(260, 3 * COM_CONTROL::CListTalkBox::kRowHeight + 4);
    list.show();
    list.viewport()->grab(); // asks for the photo files
    ASSERT_TRUE(Settled());
    const QImage shot = list.viewport()->grab().toImage();
    const QString folder = kctest::BinaryPath("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/talklist-photos.png")));
    // Above the face, Carol's photo shows its green ground; the user without a
    // photo shows the generic picture's.
    const QColor carol = shot.pixelColor(20, 8);
    EXPECT_GT(carol.green(), carol.red() + 20);
    EXPECT_GT(carol.green(), carol.blue() + 20);
    const QColor none = shot.pixelColor(20, 2 * COM_CONTROL::CListTalkBox::kRowHeight + 8);
    EXPECT_NE(none.rgb(), carol.rgb());
}

TEST_F(PhotoFetchTest, LargePhotosAreDecodedAndStoredOffTheWindowsThread)
{
    QImage large(kLargePhotoSide, kLargePhotoSide, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
    }
    const QString keys[] = {QStringLiteral("u101"), QStringLiteral("u102"), QStringLiteral("u103")};
    const QDir photos(QDir(m_peer.DataDir()).filePath(QStringLiteral("photos")));
    ASSERT_TRUE(photos.mkpath(QStringLiteral(".")));
    for (const QString &key : keys)
        ASSERT_TRUE(large.save(photos.filePath(key + QStringLiteral(".jpg")), "JPG", kLargePhotoQuality));

    kctest::StallDetector stalls;
    QList<TreeCtrlItem *> nodes;
    for (const QString &key : keys) {
        nodes.append(Member(key, kDemoPhotoTime));
        nodes.last()->GetPhoto();
    }
    // The windows thread stands still while the photos are fetched, decoded,
    // encoded again and written: only other threads can do that work.
    {
        const kctest::CTestHoldsTheLoop held;
        const auto stored = [&] {
            return std::all_of(std::cbegin(keys), std::cend(keys), [](const QString &key) {
                return UserPhotoStamp(g_MainData.GetUserPhotoCachePath(key)) == kDemoPhotoTime;
            });
        };
        QElapsedTimer clock;
        clock.start();
        while (!stored() && clock.elapsed() < kFetchLimitMs)
            QThread::msleep(kStillPollMs);
        EXPECT_TRUE(stored()) << "the photos were not stored while the windows thread stood still";
    }
    // A fetched file is handed to the decoder through the event loop: both
    // counts read nothing for a moment between the two, so the photos
    // themselves are awaited.
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            return std::all_of(nodes.cbegin(), nodes.cend(), [](const TreeCtrlItem *node) {
                return node->m_pPhoto && node->m_pPhoto->size() == QSize(kMaxPhotoSide, kMaxPhotoSide);
            });
        },
        kFetchLimitMs));
    ASSERT_TRUE(Settled());
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    for (int i = 0; i < nodes.size(); ++i) {
        ASSERT_NE(nodes[i]->m_pPhoto, nullptr);
        // Read no larger than a photo is shown, and stored so.
        EXPECT_EQ(nodes[i]->m_pPhoto->size(), QSize(kMaxPhotoSide, kMaxPhotoSide));
        EXPECT_EQ(QImage(g_MainData.GetUserPhotoCachePath(keys[i])).size(), QSize(kMaxPhotoSide, kMaxPhotoSide));
        EXPECT_EQ(nodes[i]->m_nPhotoSource, 0);
        EXPECT_EQ(UserPhotoStamp(g_MainData.GetUserPhotoCachePath(keys[i])), kDemoPhotoTime);
    }
}

TEST_F(PhotoFetchTest, HugeCachedPhotosShowInTheTreeAndTheTalkListWithoutAStall)
{
    // Fresh cache files (stamped with PHOTOTIME): nothing is fetched, and
    // each is decoded once for the nodes and the talk list's avatars.
    const struct
    {
        const char *key;
        QRgb colour;
    } users[] = {{"u101", qRgb(220, 30, 30)}, {"u201", qRgb(30, 200, 30)}, {"u301", qRgb(30, 30, 220)}};
    QList<TreeCtrlItem *> nodes;
    for (const auto &u : users) {
        const QString key = QString::fromLatin1(u.key);
        QImage huge(kHugeCachedSide, kHugeCachedSide, QImage::Format_RGB32);
        huge.fill(u.colour);
        const QString cache = g_MainData.GetUserPhotoCachePath(key);
        CMainData::SaveUserPhoto(huge, cache, kDemoPhotoTime);
        ASSERT_EQ(QImageReader(cache).size(), QSize(kHugeCachedSide, kHugeCachedSide));
        nodes.append(Member(key, kDemoPhotoTime));
    }
    COM_CONTROL::CSimpleTreeCtrl tree;
    InsertAll(tree);
    tree.resize(260, 300);
    COM_CONTROL::CListTalkBox list;
    QList<CListTalkBoxItem *> rooms;
    for (int i = 0; i < 3; ++i) {
        CListTalkBoxItem *room = CRoomRegistry::Instance().Create();
        room->m_strRoomKey = QStringLiteral("r%1").arg(i);
        room->m_strTitle = nodes[i]->m_UserInfo.m_strName;
        room->m_RoomInfo.m_arrUsers = QStringList{nodes[i]->m_UserInfo.m_strKey};
        ASSERT_EQ(list.AddItem(room), 1);
        rooms.append(room);
    }
    list.resize(260, 3 * COM_CONTROL::CListTalkBox::kRowHeight + 4);

    kctest::StallDetector stalls;
    tree.show();
    for (int i = 0; i < nodes.size(); ++i) {
        ASSERT_NE(nodes[i]->GetPhoto(), nullptr); // the generic picture until the file is decoded
        rooms[i]->m_arrPhoto = QStringList{g_MainData.GetUserPhotoPath(nodes[i]->m_UserInfo.m_strKey)};
    }
    list.show();
    // Where each user's avatar shows in the list, and how far its colour lies
    // from the user's photo.
    const auto avatarOff = [&](const QImage &shot, int i) {
        int line = 0;
        while (line < list.GetRecordCount() && list.GetItemDataPtr(line) != rooms[i])
            ++line;
        const QColor avatar = shot.pixelColor(20, line * COM_CONTROL::CListTalkBox::kRowHeight + 20);
        const QColor wanted = QColor::fromRgb(users[i].colour);
        return std::abs(avatar.red() - wanted.red()) + std::abs(avatar.green() - wanted.green())
               + std::abs(avatar.blue() - wanted.blue());
    };
    // The first paint does not wait for the decodes, whatever the machine's
    // speed: it shows the generic picture.
    const QImage first = list.viewport()->grab().toImage();
    for (int i = 0; i < nodes.size(); ++i)
        EXPECT_GE(avatarOff(first, i), 30) << users[i].key;
    ASSERT_TRUE(Settled());
    QCoreApplication::processEvents(); // the repaint the decoded photos asked for
    EXPECT_LT(stalls.LongestMs(), kctest::kHangTurnMs) << stalls.LongestTurn().toStdString();
    EXPECT_EQ(PeerPhotoRequests(), 0);

    const QImage shot = list.viewport()->grab().toImage();
    for (int i = 0; i < nodes.size(); ++i) {
        ASSERT_NE(nodes[i]->m_pPhoto, nullptr);
        EXPECT_EQ(nodes[i]->m_pPhoto->size(), QSize(kShownPhotoSide, kShownPhotoSide));
        EXPECT_EQ(nodes[i]->m_nPhotoSource, 1);
        const QColor centre = nodes[i]->m_pPhoto->pixelColor(kShownPhotoSide / 2, kShownPhotoSide / 2);
        const QColor wanted = QColor::fromRgb(users[i].colour);
        EXPECT_LT(std::abs(centre.red() - wanted.red()) + std::abs(centre.green() - wanted.green())
                      + std::abs(centre.blue() - wanted.blue()),
                  30)
            << users[i].key;
        EXPECT_LT(avatarOff(shot, i), 30) << users[i].key;
    }
}

} // namespace
