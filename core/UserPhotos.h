// The users' photos: the one place their cache file names are made, the
// photo time stamps of the cache files, and the fetches from the groupware web
// server, which run (with the decoding and the cache file's writing) on worker
// threads and land on the user-interface thread.
// The application data (MainDataPhotos.cpp) serves them to the windows.
#pragma once

#include "platform/HttpClient.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

// PHOTOTIME and the stamp of a cache file: local time to the second.
inline constexpr char kPhotoStampFormat[] = "yyyyMMddhhmmss";

// The cache file's name of a user: the domain and the key, each reduced to
// letters, digits, ".", "-" and "_" with every other byte percent-encoded,
// joined by "~". No key or domain can name another folder or another user's
// file; empty when the key is empty or the name too long for a file system.
QString UserPhotoFileName(const QString &domain, const QString &userKey);

// The cache file's modification time in local time as "yyyyMMddhhmmss", the
// form of PHOTOTIME; "111" when the file cannot be read.
QString UserPhotoStamp(const QString &path);

// The picture of a photo's bytes as the server sends them, through the
// picture gate (core/OutsidePicture.h), no larger than a photo is shown:
// JPEG, the server's format, or another the gate reads; null else.
QImage DecodeUserPhoto(const QByteArray &bytes);

// Told on the user-interface thread when a user's photo arrived and the
// user's nodes hold it.
class IUserPhotoListener
{
public:
    virtual ~IUserPhotoListener() = default;
    virtual void OnUserPhotoChanged(const QString &userKey) = 0;
};

class CUserPhotoFetcher : public QObject
{
    Q_OBJECT
public:
    CUserPhotoFetcher();
    // Stops the running fetches and waits for their threads.
    ~CUserPhotoFetcher() override;

    // Fetches the photo of the user for that PHOTOTIME unless one is on its
    // way or this one failed already in this run; the answer is stored under
    // cachePath and handed to the user's nodes.
    void Fetch(const QString &userKey, const QString &url, const QString &cachePath, const QString &photoTime);
    bool IsPending(const QString &userKey) const { return m_setPending.contains(userKey); }
    int PendingCount() const { return int(m_setPending.size()); }

    void AddListener(IUserPhotoListener *listener);
    void RemoveListener(IUserPhotoListener *listener);

private:
    // On this thread, with the picture decoded and stored (null when none came).
    void OnFetched(const QString &userKey, const QString &photoTime, const QImage &photo, const QString &error);

    QThreadPool m_pool;
    platform::CHttpCancel m_cancel;
    QSet<QString> m_setPending;          // keys being fetched
    QHash<QString, QString> m_mapFailed; // key -> PHOTOTIME whose fetch failed
    QList<IUserPhotoListener *> m_arrListeners;
};
