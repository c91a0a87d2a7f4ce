// Photo files decoded off the user-interface thread: a cached user photo may
// be any size, and decoding a large one would hold up the windows. Pictures
// are kept by path, scaled to the largest place that shows a photo, and read
// again when the file changes. User-interface thread only.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

// Longest side a photo is decoded to: the largest place that shows a photo
// (the user card, 110 pixels high) at twice the density, with room.
inline constexpr int kMaxPhotoSide = 256;

class CPhotoFiles : public QObject
{
    Q_OBJECT
public:
    static CPhotoFiles &Instance();
    // Waits for the decodes under way; their answers go nowhere.
    ~CPhotoFiles() override;
    // Drops the decodes still queued and waits for the one under way; no
    // file is decoded after it (the program is ending).
    void StopDecoding();

    // The picture of the file as it is now: null while it is being decoded
    // (the caller shows the generic picture; Decoded tells when to paint
    // again) and for a file that is missing or no picture.
    const QImage &Picture(const QString &path);
    // Picture for the user's nodes: when the file is still being decoded,
    // the nodes that show what the cache gave (m_nPhotoSource 1) take the
    // picture once it is decoded. Null until then.
    const QImage *UserPicture(const QString &path, const QString &userKey);

    int DecodingCount() const { return int(m_mapDecoding.size()); }

signals:
    // The file's picture is ready; userKey names the user whose nodes took
    // it (empty when nobody waited).
    void Decoded(const QString &path, const QString &userKey);

private:
    CPhotoFiles();

    // What tells a file's versions apart: two writes within a second keep the
    // modification time (a cache file carries its PHOTOTIME), not the change time.
    struct CStamp
    {
        QDateTime modified;
        QDateTime changed;
        qint64 size = -1;
        bool operator==(const CStamp &other) const = default;
    };
    struct CEntry
    {
        CStamp stamp;
        QImage picture;
    };
    static CStamp StampOf(const QString &path);
    const CEntry *Current(const QString &path, const CStamp &stamp) const;
    void Decode(const QString &path, const CStamp &stamp);
    void OnDecoded(const QString &path, quint64 serial, const CStamp &stamp, const QImage &picture);

    QThreadPool m_pool;
    QHash<QString, CEntry> m_mapPictures;
    QHash<QString, quint64> m_mapDecoding; // path -> serial of the decode under way
    QHash<QString, QString> m_mapWaiting;  // path -> user whose nodes wait for it
    quint64 m_nLastDecode = 0;
    bool m_bStopped = false;
};
