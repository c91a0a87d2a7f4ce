#include "core/PhotoFiles.h"

#include "core/MainData.h"
#include "core/OutsidePicture.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Files decoded at the same time.
constexpr int kDecodeThreads = 1;

// A cache file holds the server's bytes as they came (or as this client
// wrote them): through the picture gate, and a large JPEG scaled while it is
// decoded, which costs a fraction of decoding it whole.
QImage DecodeScaled(const QString &path)
{
    CPictureLimits limits;
    limits.box = QSize(kMaxPhotoSide, kMaxPhotoSide);
    return DecodeOutsidePictureFile(path, limits);
}

} // namespace

CPhotoFiles &CPhotoFiles::Instance()
{
    static CPhotoFiles files;
    return files;
}

CPhotoFiles::CPhotoFiles()
{
    m_pool.setMaxThreadCount(kDecodeThreads);
    // The files are a function-local static, ended among the program's last
    // static objects, after the application object and the image formats a
    // decode reads with: decodes still queued then would run without them.
    // They are dropped, and the one under way waited for, while both are
    // there: when the program quits its event loop, and at the latest when
    // the application object goes (a program that never ran its loop).
    if (const QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CPhotoFiles::StopDecoding);
    qAddPostRoutine([] { Instance().StopDecoding(); });
}

CPhotoFiles::~CPhotoFiles()
{
    m_pool.waitForDone();
}

CPhotoFiles::CStamp CPhotoFiles::StampOf(const QString &path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return {};
    return {file.lastModified(), file.metadataChangeTime(), file.size()};
}

const CPhotoFiles::CEntry *CPhotoFiles::Current(const QString &path, const CStamp &stamp) const
{
    const auto it = m_mapPictures.constFind(path);
    return it != m_mapPictures.cend() && it->stamp == stamp ? &*it : nullptr;
}

const QImage &CPhotoFiles::Picture(const QString &path)
{
    static const QImage none;
    const CStamp stamp = StampOf(path);
    if (stamp.size < 0)
        return none;
    if (const CEntry *entry = Current(path, stamp))
        return entry->picture;
    Decode(path, stamp);
    return none;
}

const QImage *CPhotoFiles::UserPicture(const QString &path, const QString &userKey)
{
    const CStamp stamp = StampOf(path);
    if (const CEntry *entry = Current(path, stamp))
        return &entry->picture;
    if (stamp.size < 0)
        return nullptr;
    m_mapWaiting.insert(path, userKey);
    Decode(path, stamp);
    return nullptr;
}

void CPhotoFiles::StopDecoding()
{
    m_bStopped = true;
    m_pool.clear();
    m_pool.waitForDone();
    m_mapDecoding.clear();
    m_mapWaiting.clear();
}

void CPhotoFiles::Decode(const QString &path, const CStamp &stamp)
{
    if (m_bStopped)
        return; // the program is ending: nobody would see the picture
    if (m_mapDecoding.contains(path))
        return; // a changed file is read again when the running decode ends
    const quint64 serial = ++m_nLastDecode;
    m_mapDecoding.insert(path, serial);
    m_pool.start([this, path, serial, stamp] {
        const QImage picture = DecodeScaled(path);
        QMetaObject::invokeMethod(
            this, [this, path, serial, stamp, picture] { OnDecoded(path, serial, stamp, picture); },
            Qt::QueuedConnection);
    });
}

void CPhotoFiles::OnDecoded(const QString &path, quint64 serial, const CStamp &stamp, const QImage &picture)
{
    if (m_mapDecoding.value(path) != serial)
        return;
    m_mapDecoding.remove(path);
    // Kept under the stamp seen before the decode: a file written meanwhile
    // differs from it and is decoded again when next asked for.
    m_mapPictures.insert(path, CEntry{stamp, picture});
    const QString userKey = m_mapWaiting.take(path);
    if (!userKey.isEmpty() && !picture.isNull() && CMainData::Exists()) {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(userKey, nodes);
        for (TreeCtrlItem *node : std::as_const(nodes)) {
            // A photo fetched meanwhile (source 0) is newer than the file was.
            if (node->m_pPhoto && node->m_nPhotoSource == 1)
                node->m_pPhoto = std::make_unique<QImage>(picture);
        }
    }
    emit Decoded(path, userKey);
}
