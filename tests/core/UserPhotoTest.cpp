// User photos without a server: cache file names that stay in their folder
// and never collide, the default picture, PHOTOTIME as the file's time, and
// the cases that neither fetch nor write.
#include "AppDataFixture.h"

#include "core/PhotoFiles.h"
#include "core/UserPhotos.h"
#include "platform/KnownFolders.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

namespace {

using kctest::AppDataTest;

// Gives each test an empty photo folder and the same domain, because a cache path is built from
// both.
class UserPhotoTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        m_folder = platform::GetDocumentsFolder() + QStringLiteral("/Messenger/one");
        // A picture left by an earlier test would otherwise be found in place of the default one.
        QDir(m_folder).removeRecursively();
        // g_MainData is shared and some tests change its domain, so it is set anew each time.
        g_MainData.m_strDomain = QStringLiteral("kestrun.test");
    }
    // Ownership of the node moves to g_MainData; the returned pointer is for use only and must not
    // be deleted by the test.
    TreeCtrlItem *User(const QString &key, const QString &photoTime)
    {
        auto node = std::make_unique<TreeCtrlItem>(key);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_strPhotoTime = photoTime;
        return g_MainData.AddUserItem(std::move(node));
    }
    // The format is named outright because cache files have no picture extension to derive it
    // from. Returns void since ASSERT_TRUE requires it; a failed save leaves this helper but does
    // not stop the calling test.
    static void WritePicture(const QString &path, Qt::GlobalColor colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "JPG"));
    }

    QString m_folder;
};

// The tilde joins domain and key. Without it "a.co" + "m1" and "a.com" + "1" would both give
// "a.com1"; without escaping tildes inside the parts, "x" + "~a" and "x~" + "a" would both give
// "x~~a". Separators and the line feed are percent-encoded too, while ".." may stay, as behind the
// domain prefix it is just part of a name.
TEST_F(UserPhotoTest, CacheNamesStayInTheFolderAndNeverCollide)
{
    const struct
    {
        const char *domain;
        const char *key;
        const char *name; // empty: no cache file for this key
    } cases[] = {
        {"kestrun.test", "u101", "kestrun.test~u101"},
        {"kestrun.test", "../../secret", "kestrun.test~..%2F..%2Fsecret"},
        {"kestrun.test", "..\\..\\secret", "kestrun.test~..%5C..%5Csecret"},
        {"kestrun.test", "..", "kestrun.test~.."},
        {"kestrun.test", "u1\n", "kestrun.test~u1%0A"},
        {"a.co", "m1", "a.co~m1"},
        {"a.com", "1", "a.com~1"},
        {"x", "~a", "x~%7Ea"},
        {"x~", "a", "x%7E~a"},
        {"../..", "u1", "..%2F..~u1"},
        {"kestrun.test", "", ""},
    };
    QStringList names;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString name = UserPhotoFileName(QString::fromUtf8(c.domain), QString::fromUtf8(c.key));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        // Compares with the names of all earlier rows, so each new row must give a name of its
        // own; for that reason only one row may expect an empty name.
        EXPECT_FALSE(names.contains(name));
        names.append(name);
        // The path takes its domain from g_MainData, not from an argument, so it has to follow the
        // row.
        g_MainData.m_strDomain = QString::fromUtf8(c.domain);
        const QString path = g_MainData.GetUserPhotoCachePath(QString::fromUtf8(c.key));
        if (!name.isEmpty()) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), m_folder);
        }
    }
    EXPECT_TRUE(UserPhotoFileName(QStringLiteral("d"), QString(300, u'k')).isEmpty()); // longer than a file name
}

TEST_F(UserPhotoTest, TheDefaultPictureStandsInUntilACacheFileExists)
{
    const QString key = QStringLiteral("u101");
    // Asking for the path also creates the folder that SetUp removed. WritePicture below depends
    // on that, since QImage::save makes no directories.
    EXPECT_EQ(g_MainData.GetUserPhotoPath(key), CMainData::GetDefaultPhotoPath());
    EXPECT_TRUE(QFileInfo(m_folder).isDir()); // made when the path was built
    EXPECT_TRUE(QFileInfo(CMainData::GetDefaultPhotoPath()).isFile());
    WritePicture(g_MainData.GetUserPhotoCachePath(key), Qt::red);
    EXPECT_EQ(g_MainData.GetUserPhotoPath(key), m_folder + QStringLiteral("/kestrun.test~u101"));
    g_MainData.m_strDomain = QStringLiteral("other.test"); // another server keeps its own files
    EXPECT_EQ(g_MainData.GetUserPhotoPath(key), CMainData::GetDefaultPhotoPath());
}

TEST_F(UserPhotoTest, SavedPhotosCarryPhotoTimeAsTheirLocalTime)
{
    const QString path = g_MainData.GetUserPhotoCachePath(QStringLiteral("u1"));
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The stamp reads as year, month, day, hour, minute, second: 3 June 2024, 09:08:07, taken as
    // local time.
    CMainData::SaveUserPhoto(image, path, QStringLiteral("20240603090807"));
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).lastModified(), QDateTime(QDate(2024, 6, 3), QTime(9, 8, 7)));
    EXPECT_EQ(UserPhotoStamp(path), QStringLiteral("20240603090807"));
    EXPECT_FALSE(QImage(path).isNull());
    // A file that does not exist still yields a stamp, the fixed text "111", not an empty string.
    EXPECT_EQ(UserPhotoStamp(path + QStringLiteral("-missing")), QStringLiteral("111"));
    // With the time "0" a save removes the file written above, even though a valid image is
    // passed.
    CMainData::SaveUserPhoto(image, path, QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Colleagues' photos are kept for this user alone, whatever the umask, also
// when an older file of looser mode stood in their place.
TEST_F(UserPhotoTest, SavedPhotosAreReadableByTheUserAlone)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther | QFile::ExeOwner;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QString fresh = g_MainData.GetUserPhotoCachePath(QStringLiteral("u21"));
    const QString older = g_MainData.GetUserPhotoCachePath(QStringLiteral("u22"));
    WritePicture(older, Qt::red);
    ASSERT_TRUE(QFile::setPermissions(older, ownerOnly | QFile::ReadGroup | QFile::ReadOther));
    for (const QString &path : {fresh, older}) {
        SCOPED_TRACE(path.toStdString());
        CMainData::SaveUserPhoto(image, path, QStringLiteral("20240603090807"));
        ASSERT_TRUE(QFileInfo(path).isFile());
        // QFile::permissions also reports the rights of the current user in separate flags. The
        // mask leaves those out, so that only owner, group and other bits are compared.
        EXPECT_EQ(QFile::permissions(path) & (ownerOnly | others), ownerOnly);
    }
}

TEST_F(UserPhotoTest, CachedPhotosOfTheirTimeAreUsedWithoutAFetch)
{
    TreeCtrlItem *user = User(QStringLiteral("u7"), QStringLiteral("20240101000000"));
    const QString path = g_MainData.GetUserPhotoCachePath(QStringLiteral("u7"));
    // The 12 by 12 size is what the wait below recognises the cached picture by.
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::green);
    CMainData::SaveUserPhoto(image, path, QStringLiteral("20240101000000"));
    // The first call returns a picture at once, before the cached file has been decoded. The
    // node's photo time equals the file's stamp, so nothing is queued for fetching, neither now
    // nor after the decode.
    ASSERT_NE(user->GetPhoto(), nullptr);
    EXPECT_EQ(g_MainData.PhotoFetcher().PendingCount(), 0);
    // The file is decoded off this thread; the node takes it once it is.
    ASSERT_TRUE(QTest::qWaitFor([user] { return user->GetPhoto()->size() == QSize(12, 12); }));
    EXPECT_EQ(user->m_nPhotoSource, 1);
    EXPECT_EQ(CPhotoFiles::Instance().DecodingCount(), 0);
    EXPECT_EQ(g_MainData.PhotoFetcher().PendingCount(), 0);
}

TEST_F(UserPhotoTest, VisitorsAndUsersWithoutPhotosNeitherFetchNorKeepFiles)
{
    // A PHOTOTIME "0" removes the user's cache file, and only that file: a
    // key that climbs out of the folder finds nothing there to delete.
    const QString outside = platform::GetDocumentsFolder() + QStringLiteral("/Messenger/secret");
    // Joined unescaped to the cache folder, the key "../secret" would name exactly this file.
    // SetUp clears only the folder "one", so the parent is made here if needed.
    QDir().mkpath(QFileInfo(outside).absolutePath());
    WritePicture(outside, Qt::black);
    // Put in place beforehand, so that the check for a missing file in the u8 row proves a
    // removal.
    WritePicture(g_MainData.GetUserPhotoCachePath(QStringLiteral("u8")), Qt::red);
    const struct
    {
        const char *key;
        const char *photoTime;
    } cases[] = {{"G100", "20240101000000"}, {"xL1", "20240101000000"}, {"u8", "0"}, {"../secret", "0"}, {"u9", ""}};
    // User() gives every row the same kind, so G100 and xL1, which do have a photo time, are told
    // apart by their keys alone. The other rows have the time "0" or none. All five must end with
    // the default picture.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        TreeCtrlItem *node = User(QString::fromUtf8(c.key), QString::fromUtf8(c.photoTime));
        g_MainData.LoadUserPhoto(node->m_UserInfo.m_strKey, node);
        // Stops the test on a null photo, as the next line dereferences it.
        ASSERT_NE(node->m_pPhoto, nullptr);
        EXPECT_EQ(*node->m_pPhoto, QImage(CMainData::GetDefaultPhotoPath()));
        EXPECT_EQ(node->m_nPhotoSource, 1);
        EXPECT_FALSE(QFileInfo::exists(g_MainData.GetUserPhotoCachePath(node->m_UserInfo.m_strKey)));
    }
    // Checked after the loop, so it covers the rows together: not one of them may have left a
    // fetch waiting.
    EXPECT_EQ(g_MainData.PhotoFetcher().PendingCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(outside));
}

} // namespace

namespace {

// The buffer writes straight into the local array, so the encoded picture exists only in memory
// and no file name can hint at its format.
QByteArray Encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// The server's photos are JPEG; one it sends in another format the picture
// gate reads still loads, and bytes of any other format give no picture.
TEST(UserPhotoDecode, FormatsOfThePictureGateLoad)
{
    // The sides differ so that the size check would notice a swapped width and height.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const struct
    {
        const char *what;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"jpeg", Encoded(picture, "jpeg"), true},
        {"png", Encoded(picture, "png"), true},
        {"bmp", Encoded(picture, "bmp"), true},
        {"ico, which the picture gate does not read", Encoded(picture, "ico"), false},
        {"no picture", QByteArray("not a picture at all"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the bytes are passed, so the format has to be recognised from their content. A
        // refusal comes back as a null image.
        const QImage photo = DecodeUserPhoto(c.bytes);
        EXPECT_EQ(photo.isNull(), !c.loads);
        if (c.loads) {
            EXPECT_EQ(photo.size(), picture.size());
        }
    }
}
