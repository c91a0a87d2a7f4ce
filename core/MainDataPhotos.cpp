// The application data's user photos: cache paths, the lazy load into a
// tree node (the cache file decoded on the photo worker), and the JPEG cache
// files stamped with PHOTOTIME.
#include "core/MainData.h"

#include "core/PhotoFiles.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "platform/KnownFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

namespace {

// Photo cache below the documents folder.
constexpr char kPhotoFolder[] = "/Messenger/one/";
// The generic picture of a user without a photo, in the skin's control folder.
constexpr char kDefaultPhotoFile[] = "one.bmp";
// Its format, known since the file ships with the program: read as such, it
// does not make the reader probe every format and load all image plugins.
constexpr char kDefaultPhotoFormat[] = "bmp";
constexpr char kPhotoPage[] = "/eapproval/photo_mobiletalk.php?userkey=";
constexpr char kPhotoSize[] = "&width=100&height=100";
constexpr char kPhotoFormat[] = "JPG";
constexpr int kPhotoQuality = 100;
// Cached photos are the server's files about colleagues: for this user alone,
// as every other file taken from the server.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
// Characters of a PHOTOTIME.
constexpr int kStampLength = 14;
// PHOTOTIME of a user without a photo.
constexpr char kNoPhotoTime[] = "0";

// Keys of guest and live-chat visitors carry these letters; they have no photo.
bool IsVisitorKey(const QString &userKey)
{
    return userKey.contains(u'G') || userKey.contains(u'L');
}

bool HasNoPhoto(const QString &photoTime)
{
    return photoTime.isEmpty() || photoTime == QLatin1String(kNoPhotoTime);
}

const QImage &DefaultPhoto()
{
    static const QImage picture = [] {
        QImageReader reader(CMainData::GetDefaultPhotoPath(), kDefaultPhotoFormat);
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }();
    return picture;
}

void SetPhoto(TreeCtrlItem *node, const QImage &picture, int source)
{
    node->m_pPhoto = std::make_unique<QImage>(picture);
    node->m_nPhotoSource = source;
}

// PHOTOTIME read as local time; invalid when it is not one.
QDateTime PhotoTimeAsLocal(const QString &photoTime)
{
    if (photoTime.size() != kStampLength)
        return QDateTime();
    return QDateTime::fromString(photoTime, QLatin1String(kPhotoStampFormat));
}

} // namespace

QString CMainData::GetDefaultPhotoPath()
{
    return COM_CONTROL::CGetResourcePath().GetImagePath(kControlCategory, QLatin1String(kDefaultPhotoFile));
}

QString CMainData::GetUserPhotoCachePath(const QString &userKey)
{
    const QString folder = platform::GetDocumentsFolder() + QLatin1String(kPhotoFolder);
    QDir().mkpath(folder);
    const QString name = UserPhotoFileName(m_strDomain, userKey);
    return name.isEmpty() ? QString() : folder + name;
}

QString CMainData::GetUserPhotoPath(const QString &userKey)
{
    const QString path = GetUserPhotoCachePath(userKey);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : GetDefaultPhotoPath();
}

CUserPhotoFetcher &CMainData::PhotoFetcher()
{
    if (!m_pPhotoFetcher)
        m_pPhotoFetcher = std::make_unique<CUserPhotoFetcher>();
    return *m_pPhotoFetcher;
}

void CMainData::LoadUserPhoto(const QString &userKey, TreeCtrlItem *node)
{
    AssertUiThread();
    if (!node)
        node = FindUserItem(userKey);
    if (!node || node->m_pPhoto)
        return;
    const QString &photoTime = node->m_UserInfo.m_strPhotoTime;
    if (IsVisitorKey(userKey)) {
        SetPhoto(node, DefaultPhoto(), 1);
        return;
    }
    const QString cachePath = GetUserPhotoCachePath(userKey);
    if (HasNoPhoto(photoTime) || cachePath.isEmpty()) {
        SaveUserPhoto(QImage(), cachePath, QString());
        SetPhoto(node, DefaultPhoto(), 1);
        return;
    }
    // Until the fetch brings the new photo, the old one (or the default)
    // shows; the old one as soon as the photo worker has decoded it.
    const bool cached = QFileInfo(cachePath).isFile();
    const QImage *decoded = cached ? CPhotoFiles::Instance().UserPicture(cachePath, userKey) : nullptr;
    SetPhoto(node, decoded && !decoded->isNull() ? *decoded : DefaultPhoto(), 1);
    if (cached && UserPhotoStamp(cachePath) == photoTime && (!decoded || !decoded->isNull()))
        return;
    const QString url = g_ServerInfo.GetHttpScheme() + GetWebHost() + QLatin1String(kPhotoPage)
                        + QString::fromLatin1(QUrl::toPercentEncoding(userKey)) + QLatin1String(kPhotoSize);
    PhotoFetcher().Fetch(userKey, url, cachePath, photoTime);
}

void CMainData::SaveUserPhoto(const QImage &image, const QString &path, const QString &photoTime)
{
    if (path.isEmpty())
        return;
    if (HasNoPhoto(photoTime)) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile)
        || !image.save(&file, kPhotoFormat, kPhotoQuality) || !file.commit())
        return;
    const QDateTime time = PhotoTimeAsLocal(photoTime);
    QFile stamped(path);
    if (time.isValid() && stamped.open(QIODevice::ReadWrite)) {
        stamped.setFileTime(time, QFileDevice::FileAccessTime);
        stamped.setFileTime(time, QFileDevice::FileModificationTime);
    }
}
