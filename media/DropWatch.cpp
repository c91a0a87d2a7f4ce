#include "media/DropWatch.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "platform/KnownFolders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace COM_CONTROL {

namespace {

// A marker's name: the prefix, the time's digits, the suffix.
constexpr char kMarkerPrefix[] = "~temp_";
constexpr char kMarkerSuffix[] = "_qev";
constexpr int kWatchDepth = 2; // levels below each root that get a watch
constexpr char kMountInfoFile[] = "/proc/self/mountinfo";
const char *const kRemovableMountParents[] = {"/media/", "/run/media/", "/mnt/"};

QString Canonical(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool IsUnder(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The created-callback of the watch thread's watchers.
void OnDropWatchAdded(FILESYSTEMEVENT *event)
{
    // Every new entry of the watched folders comes here: only a name shaped
    // like a marker goes on to the registry (and its lock).
    const QString name = event->strName.section(u'/', -1);
    if (!name.startsWith(QLatin1String(kMarkerPrefix)) || !name.endsWith(QLatin1String(kMarkerSuffix)))
        return;
    const QString path = event->GetFullPath();
    if (CDropWatch::IsMarkerDrop(path))
        QMetaObject::invokeMethod(
            qApp, [path] { CDropWatch::DeliverDrop(path); }, Qt::QueuedConnection);
}

} // namespace

QString MakeDropMarkerName(const QTime &time)
{
    return (QLatin1String(kMarkerPrefix) + QStringLiteral("%1%2%3%4") + QLatin1String(kMarkerSuffix))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 2, 10, QLatin1Char('0'));
}

QString RegisterDropMarker(platform::MessageTarget *window)
{
    const QString name = MakeDropMarkerName(QTime::currentTime());
    bool first = false;
    {
        QMutexLocker lock(&g_MainData.m_mutexDrop);
        g_MainData.m_mapDropMarkers.insert(name, window);
        first = g_MainData.m_mapDropMarkers.size() == 1;
    }
    if (first || !CDropWatch::Instance().IsRunning())
        CDropWatch::Instance().Start();
    return name;
}

void UnregisterDropMarkers(platform::MessageTarget *window)
{
    QMutexLocker lock(&g_MainData.m_mutexDrop);
    for (auto it = g_MainData.m_mapDropMarkers.begin(); it != g_MainData.m_mapDropMarkers.end();)
        it = it.value() == window ? g_MainData.m_mapDropMarkers.erase(it) : std::next(it);
}

QStringList RemovableMountRoots(const QString &mountInfo)
{
    QStringList roots;
    for (const QString &line : mountInfo.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        if (fields.size() < 5)
            continue;
        // Mount points escape blanks as \040.
        QString point = fields[4];
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        for (const char *parent : kRemovableMountParents) {
            if (point.startsWith(QLatin1String(parent)) && !roots.contains(point))
                roots.append(point);
        }
    }
    return roots;
}

CDropWatch &CDropWatch::Instance()
{
    static CDropWatch watch;
    return watch;
}

CDropWatch::~CDropWatch()
{
    Stop();
}

QStringList CDropWatch::DefaultRoots() const
{
    QStringList roots;
    for (auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                          QStandardPaths::DownloadLocation, QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && !roots.contains(folder))
            roots.append(folder);
    }
    QFile mounts{QString::fromLatin1(kMountInfoFile)};
    if (mounts.open(QIODevice::ReadOnly))
        roots += RemovableMountRoots(QString::fromLocal8Bit(mounts.readAll()));
    return roots;
}

void CDropWatch::Start()
{
    if (IsRunning())
        return;
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        DebugTrace(QStringLiteral("[DropWatch] cannot make the watch's stop signal"));
        return;
    }
    m_nStopFd = stopFd;
    m_bStop = false;
    const QStringList roots = m_arrRoots.isEmpty() ? DefaultRoots() : m_arrRoots;
    // Watches are set before the thread runs, so a drop right after the
    // first registration is not missed. A folder that cannot be watched
    // keeps a closed watcher and is left out of the waits.
    m_arrWatchers.clear();
    int watches = 0;
    for (const QString &root : roots) {
        auto watcher = std::make_unique<cFileSystemWatcher>(root, kWatchDepth);
        watcher->m_pfnCreated = &OnDropWatchAdded;
        watcher->m_pUser = this;
        watches += watcher->WatchCount();
        m_arrWatchers.push_back(std::move(watcher));
    }
    m_nWatches = watches;
    m_worker = std::thread([this, stopFd] { Run(stopFd); });
}

void CDropWatch::Run(int stopFd)
{
    std::vector<struct pollfd> fds;
    std::vector<cFileSystemWatcher *> owners;
    for (const auto &watcher : m_arrWatchers) {
        if (!watcher->IsOpen())
            continue;
        fds.push_back({watcher->GetHandle(), POLLIN, 0});
        owners.push_back(watcher.get());
    }
    fds.push_back({stopFd, POLLIN, 0});
    // Blocks until a change or the stop; no watch at all still just waits for the stop.
    while (!m_bStop && poll(fds.data(), nfds_t(fds.size()), -1) >= 0) {
        if (fds.back().revents)
            break;
        for (std::size_t i = 0; i < owners.size(); ++i) {
            if (fds[i].revents & POLLIN)
                owners[i]->OnChangesRead();
        }
    }
}

void CDropWatch::Stop()
{
    if (!IsRunning())
        return;
    // Its own flag: the watch may be stopped at exit, after the application data.
    m_bStop = true;
    for (const auto &watcher : m_arrWatchers)
        watcher->Stop();
    const uint64_t one = 1;
    if (write(m_nStopFd, &one, sizeof one) < 0)
        DebugTrace(QStringLiteral("[DropWatch] cannot wake the watch"));
    m_worker.join();
    close(m_nStopFd);
    m_nStopFd = -1;
    m_arrWatchers.clear();
}

bool CDropWatch::IsMarkerDrop(const QString &path)
{
    {
        QMutexLocker lock(&g_MainData.m_mutexDrop);
        if (!g_MainData.m_mapDropMarkers.contains(path.section(u'/', -1)))
            return false;
    }
    // The drag's own marker lives in the cache folder: that is no drop.
    return !IsUnder(Canonical(path), Canonical(platform::GetCacheFolder()));
}

void CDropWatch::DeliverDrop(const QString &path)
{
    platform::MessageTarget *window = nullptr;
    {
        QMutexLocker lock(&g_MainData.m_mutexDrop);
        window = g_MainData.m_mapDropMarkers.value(path.section(u'/', -1));
    }
    // A window that went took its markers along; a marker that cannot be
    // removed is not the empty folder the drag made.
    if (!window || !QDir().rmdir(path))
        return;
    QString folder = path.section(u'/', 0, -2);
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    {
        QMutexLocker lock(&g_MainData.m_mutexDrop);
        g_MainData.m_strDropFolder = folder;
    }
    platform::SendMessage(window, UWM_DROP_FOLDER_FOUND);
    QMutexLocker lock(&g_MainData.m_mutexDrop);
    g_MainData.m_strDropFolder.clear();
}

} // namespace COM_CONTROL
