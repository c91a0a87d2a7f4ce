#include "core/UserPhotos.h"

#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/OutsidePicture.h"
#include "core/PhotoFiles.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Between the encoded domain and the encoded key; encoded itself where it
// stands in either, so no two pairs give one name.
constexpr char kNameSeparator = '~';
// Bytes kept as they are in a cache file name; every other byte is "%XX".
constexpr char kPlainNameBytes[] = "-._";
// Longest file name the file systems take, in bytes.
constexpr int kMaxFileNameBytes = 255;
// An answer of this many bytes or fewer is no picture.
constexpr qsizetype kMinPhotoBytes = 10;
// A photo answer larger than this is refused whole rather than cut into a
// broken picture.
constexpr qint64 kMaxPhotoBytes = 1024 * 1024;
// Time-outs of one photo fetch: connecting, silence, and the whole exchange.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kIdleTimeoutMs = 5000;
constexpr int kTotalTimeoutMs = 15000;
// Photos fetched at the same time.
constexpr int kFetchThreads = 2;
// The stamp of a cache file whose status cannot be read.
constexpr char kNoStamp[] = "111";

QByteArray EncodeNamePart(const QString &text)
{
    // "~" is one of the bytes percent-encoding keeps by default: not here.
    return text.toUtf8().toPercentEncoding(QByteArray(kPlainNameBytes), QByteArray(1, kNameSeparator));
}

} // namespace

QString UserPhotoFileName(const QString &domain, const QString &userKey)
{
    if (userKey.isEmpty())
        return QString();
    const QByteArray name = EncodeNamePart(domain) + kNameSeparator + EncodeNamePart(userKey);
    if (name.size() > kMaxFileNameBytes)
        return QString();
    return QString::fromLatin1(name);
}

QString UserPhotoStamp(const QString &path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return QString::fromLatin1(kNoStamp);
    return file.lastModified().toLocalTime().toString(QLatin1String(kPhotoStampFormat));
}

CUserPhotoFetcher::CUserPhotoFetcher()
{
    m_pool.setMaxThreadCount(kFetchThreads);
}

CUserPhotoFetcher::~CUserPhotoFetcher()
{
    m_cancel.Cancel();
    m_pool.waitForDone();
}

QImage DecodeUserPhoto(const QByteArray &bytes)
{
    CPictureLimits limits;
    limits.box = QSize(kMaxPhotoSide, kMaxPhotoSide);
    limits.maxBytes = kMaxPhotoBytes;
    return DecodeOutsidePicture(bytes, limits);
}

void CUserPhotoFetcher::Fetch(const QString &userKey, const QString &url, const QString &cachePath,
                              const QString &photoTime)
{
    if (m_setPending.contains(userKey) || m_mapFailed.value(userKey, QStringLiteral("\n")) == photoTime)
        return;
    m_setPending.insert(userKey);
    DebugTrace(url);
    platform::CHttpRequest request;
    request.m_strUrl = url;
    request.m_nConnectTimeoutMs = kConnectTimeoutMs;
    request.m_nIdleTimeoutMs = kIdleTimeoutMs;
    request.m_nTotalTimeoutMs = kTotalTimeoutMs;
    request.m_nMaxResponseBytes = kMaxPhotoBytes;
    request.m_pCancel = &m_cancel;
    // The picture is decoded, re-encoded and written here too: a large photo
    // must not hold up the windows. The nodes take it once the file is ready.
    m_pool.start([this, request, userKey, cachePath, photoTime] {
        const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
        QImage photo;
        if (response.IsSuccess() && response.m_body.size() >= kMinPhotoBytes)
            photo = DecodeUserPhoto(response.m_body);
        if (!photo.isNull())
            CMainData::SaveUserPhoto(photo, cachePath, photoTime);
        const QString error = response.m_strError;
        QMetaObject::invokeMethod(
            this, [this, userKey, photoTime, photo, error] { OnFetched(userKey, photoTime, photo, error); },
            Qt::QueuedConnection);
    });
}

void CUserPhotoFetcher::OnFetched(const QString &userKey, const QString &photoTime, const QImage &photo,
                                  const QString &error)
{
    m_setPending.remove(userKey);
    if (photo.isNull()) {
        // What the cache holds stays: a passing failure must not replace a
        // good photo, and this PHOTOTIME is not asked for again in this run.
        m_mapFailed.insert(userKey, photoTime);
        DebugTrace(QStringLiteral("[PHOTO] no picture for %1: %2").arg(userKey, error));
        return;
    }
    if (!CMainData::Exists())
        return;
    QList<TreeCtrlItem *> nodes;
    g_MainData.FindUserItems(userKey, nodes);
    for (TreeCtrlItem *node : std::as_const(nodes)) {
        if (node->m_UserInfo.m_strPhotoTime != photoTime)
            continue;
        node->m_pPhoto = std::make_unique<QImage>(photo);
        node->m_nPhotoSource = 0;
    }
    // A listener may go while it is told.
    const QList<IUserPhotoListener *> listeners = m_arrListeners;
    for (IUserPhotoListener *listener : listeners) {
        if (m_arrListeners.contains(listener))
            listener->OnUserPhotoChanged(userKey);
    }
}

void CUserPhotoFetcher::AddListener(IUserPhotoListener *listener)
{
    if (listener && !m_arrListeners.contains(listener))
        m_arrListeners.append(listener);
}

void CUserPhotoFetcher::RemoveListener(IUserPhotoListener *listener)
{
    m_arrListeners.removeAll(listener);
}
