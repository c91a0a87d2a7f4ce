#include "media/DropWatch.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "platform/KnownFolders.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QStandardPaths>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace COM_CONTROL {

namespace {

constexpr int kWatchDepth = 2;    // levels below each root that get a watch
constexpr int kMaxWatches = 4000; // the watch never takes more inotify watches than this
constexpr int kEventBufferBytes = 16384;
constexpr char kMountInfoFile[] = "/proc/self/mountinfo";
const char *const kRemovableMountParents[] = {"/media/", "/run/media/", "/mnt/"};
constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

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

// A watched folder and how many levels below it are watched too.
struct CWatched
{
    QString path;
    int depth = 0;
};

// Adds watches on the folder and the folders below it, to the depth.
void AddWatches(int fd, const QString &root, int depth, QHash<int, CWatched> &watches)
{
    if (int(watches.size()) >= kMaxWatches)
        return;
    const int wd = inotify_add_watch(fd, QFile::encodeName(root).constData(), kWatchMask);
    if (wd < 0)
        return;
    watches.insert(wd, CWatched{root, depth});
    if (depth <= 0)
        return;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext())
        AddWatches(fd, it.next(), depth - 1, watches);
}

} // namespace

QString MakeDropMarkerName(const QTime &time)
{
    return QStringLiteral("~temp_%1%2%3%4_qev")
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
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0 || stopFd < 0) {
        DebugTrace(QStringLiteral("[DropWatch] inotify is not available"));
        if (fd >= 0)
            close(fd);
        if (stopFd >= 0)
            close(stopFd);
        return;
    }
    m_nStopFd = stopFd;
    m_bStop = false;
    const QStringList roots = m_arrRoots.isEmpty() ? DefaultRoots() : m_arrRoots;
    // Watches are set before the thread runs, so a drop right after the
    // first registration is not missed.
    auto watches = std::make_shared<QHash<int, CWatched>>();
    for (const QString &root : roots)
        AddWatches(fd, root, kWatchDepth, *watches);
    m_nWatches = int(watches->size());
    m_worker = std::thread([this, fd, stopFd, watches] {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        alignas(inotify_event) char buffer[kEventBufferBytes];
        // Blocks until a change or the stop; no watch at all still just waits for the stop.
        while (!m_bStop && poll(fds, 2, -1) >= 0) {
            if (fds[1].revents)
                break;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (!event->len || !(event->mask & IN_ISDIR))
                    continue;
                const CWatched parent = watches->value(event->wd);
                const QString path = parent.path + u'/' + QFile::decodeName(event->name);
                if (IsMarkerDrop(path))
                    QMetaObject::invokeMethod(
                        qApp, [path] { DeliverDrop(path); }, Qt::QueuedConnection);
                else if (parent.depth > 0)
                    AddWatches(fd, path, parent.depth - 1, *watches); // a folder made after the start
            }
        }
        close(fd);
    });
}

void CDropWatch::Stop()
{
    if (!IsRunning())
        return;
    // Its own flag: the watch may be stopped at exit, after the application data.
    m_bStop = true;
    const uint64_t one = 1;
    if (write(m_nStopFd, &one, sizeof one) < 0)
        DebugTrace(QStringLiteral("[DropWatch] cannot wake the watch"));
    m_worker.join();
    close(m_nStopFd);
    m_nStopFd = -1;
}

bool CDropWatch::IsMarkerDrop(const QString &path)
{
    // The drag's own marker lives in the cache folder: that is no drop.
    if (IsUnder(Canonical(path), Canonical(platform::GetCacheFolder())))
        return false;
    QMutexLocker lock(&g_MainData.m_mutexDrop);
    return g_MainData.m_mapDropMarkers.contains(path.section(u'/', -1));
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
