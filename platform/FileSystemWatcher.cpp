/*
 * Turns inotify's per-folder notifications into created, changed, deleted and renamed callbacks
 * for a directory tree. Opening takes one descriptor and adds a watch per folder; a table keyed by
 * watch number keeps each folder's relative path and remaining depth, which is how an event gets
 * its path back. Waiting polls the descriptor, reads one batch and runs the callbacks on the
 * calling thread. Descriptor, table and buffer have no lock, so they belong to that one thread;
 * the stop flag is atomic.
 */
#include "platform/FileSystemWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace COM_CONTROL {

namespace {

constexpr int kBufferBytes = 16384; // one read of notifications at most
constexpr int kMaxWatches = 4000;   // inotify watches one watcher takes at most
// Names, folders, contents and times. A change of contents counts once, when
// the writer closes the file, not at every write: a busy file would
// otherwise wake the watching thread without pause.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr QChar kSeparator = u'/';

QString WithSeparator(const QString &path)
{
    return path.endsWith(kSeparator) ? path : path + kSeparator;
}

} // namespace

// For a rename this gives the old path, since strNewName is not used.
QString FILESYSTEMEVENT::GetFullPath() const
{
    return strDirectory.endsWith(kSeparator) ? strDirectory + strName : strDirectory + kSeparator + strName;
}

cFileSystemWatcher::cFileSystemWatcher(const QString &directory, int depth) : m_nDepth(depth)
{
    Open(directory);
}

cFileSystemWatcher::~cFileSystemWatcher()
{
    Close();
}

BOOL cFileSystemWatcher::Open(const QString &directory)
{
    Close();
    const QString path = WithSeparator(directory);
    // The argument itself is tested for emptiness, because an empty one has already become "/" in
    // path and would pass as a folder.
    if (directory.isEmpty() || !QFileInfo(path).isDir())
        return FALSE;
    m_hDirectory = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_hDirectory < 0)
        return FALSE;
    m_strDirectory = path;
    AddWatches(QString(), m_nDepth);
    // Empty only when the top folder itself got no watch; a subfolder that fails is skipped and
    // the watcher still opens.
    if (m_mapWatches.isEmpty()) {
        Close();
        return FALSE;
    }
    m_buffer.assign(kBufferBytes, 0);
    return Rearm();
}

BOOL cFileSystemWatcher::Rearm()
{
    if (!IsOpen())
        return FALSE;
    // inotify keeps its watches between reads: arming is clearing the stop
    // word and the buffer for the next read.
    m_bStop = false;
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    return TRUE;
}

void cFileSystemWatcher::Close()
{
    m_bStop = true;
    m_strDirectory.clear();
    if (m_hDirectory >= 0)
        ::close(m_hDirectory); // drops every watch with it
    m_hDirectory = -1;
    m_mapWatches.clear();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

void cFileSystemWatcher::AddWatches(const QString &relative, int depth)
{
    if (int(m_mapWatches.size()) >= kMaxWatches)
        return;
    const QString folder = m_strDirectory + relative;
    // The watch is added before the subfolders are listed, so one created in between is either
    // listed or reported.
    const int wd = inotify_add_watch(m_hDirectory, QFile::encodeName(folder).constData(), kWatchMask | IN_ONLYDIR);
    if (wd < 0)
        return;
    m_mapWatches.insert(wd, CWatched{relative, depth});
    if (depth == 0)
        return;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        // A depth of 2 passes 1, then 0, which ends the descent; the negative kWholeTree is passed
        // on unchanged.
        AddWatches(relative + it.fileName() + kSeparator, depth > 0 ? depth - 1 : depth);
    }
}

void cFileSystemWatcher::Report(FileSystemCallback callback, int kind, const QString &name, const QString &newName)
{
    if (!callback)
        return;
    // The event lives on this stack frame, so a callback must copy what it wants to keep.
    FILESYSTEMEVENT event;
    event.nKind = kind;
    event.strDirectory = m_strDirectory;
    event.strName = name;
    event.strNewName = newName;
    event.pUser = m_pUser;
    callback(&event);
}

void cFileSystemWatcher::OnChangesRead()
{
    if (!IsOpen())
        return;
    // The descriptor is non-blocking: with nothing to read n is negative and the loop is skipped.
    // What does not fit the buffer stays queued for the next read.
    const ssize_t n = ::read(m_hDirectory, m_buffer.data(), m_buffer.size());
    // A name moved away whose arrival has not been read yet: a move within one
    // folder is a rename, into another folder a deletion and a creation.
    struct CMovedFrom
    {
        uint32_t cookie = 0;
        QString name;
        QString folder;
        bool isDir = false;
    } from;
    const auto flushFrom = [&] {
        if (from.cookie == 0)
            return;
        if (from.isDir) {
            const QString gone = from.name + kSeparator;
            for (auto it = m_mapWatches.begin(); it != m_mapWatches.end();) {
                // Watches follow a folder wherever it moves, so these would go on reporting under
                // the old path. The separator in the prefix keeps "ab/" when "a" has gone.
                if (it.value().relative.startsWith(gone)) {
                    inotify_rm_watch(m_hDirectory, it.key());
                    it = m_mapWatches.erase(it);
                } else {
                    ++it;
                }
            }
        }
        Report(m_pfnDeleted, FILESYSTEMEVENT::kDeleted, from.name);
        from = CMovedFrom();
    };
    for (ssize_t at = 0; n > 0 && at + ssize_t(sizeof(inotify_event)) <= n;) {
        inotify_event header;
        memcpy(&header, m_buffer.data() + at, sizeof header);
        const char *rawName = m_buffer.data() + at + sizeof(inotify_event);
        // Advanced before the checks below, so that each continue moves on to the next event.
        at += ssize_t(sizeof(inotify_event) + header.len);
        if (at > n)
            break;
        if (header.mask & IN_IGNORED) {
            m_mapWatches.remove(header.wd);
            continue;
        }
        const auto watched = m_mapWatches.constFind(header.wd);
        if (header.len == 0 || watched == m_mapWatches.cend())
            continue;
        // A copy, because flushFrom may erase table entries and the rename loop rewrites them
        // while parent is still needed.
        const CWatched parent = watched.value();
        const QString name = parent.relative + QFile::decodeName(QByteArray(rawName, qstrnlen(rawName, header.len)));
        const bool isDir = (header.mask & IN_ISDIR) != 0;
        const bool renameDone = (header.mask & IN_MOVED_TO) && from.cookie != 0 && from.cookie == header.cookie;
        // Anything but the matching arrival settles the held name first, which keeps the callbacks
        // in event order.
        if (!renameDone)
            flushFrom();
        if (header.mask & IN_MOVED_FROM) {
            from = CMovedFrom{header.cookie, name, parent.relative, isDir};
            continue;
        }
        if (renameDone) {
            const CMovedFrom old = from;
            from = CMovedFrom();
            if (old.isDir) {
                // The folder's watches go on under its new name.
                const QString before = old.name + kSeparator;
                // Renaming "a/b" to "a/c" turns the entry "a/b/x/" into "a/c/x/".
                for (CWatched &entry : m_mapWatches) {
                    if (entry.relative.startsWith(before))
                        entry.relative = name + kSeparator + entry.relative.mid(before.size());
                }
            }
            if (old.folder == parent.relative) {
                Report(m_pfnRename, FILESYSTEMEVENT::kRename, old.name, name);
            } else {
                Report(m_pfnDeleted, FILESYSTEMEVENT::kDeleted, old.name);
                Report(m_pfnCreated, FILESYSTEMEVENT::kCreated, name);
            }
            continue;
        }
        // A move arrives here when its departure was not seen, as from an unwatched folder, and
        // counts as a creation.
        if (header.mask & (IN_CREATE | IN_MOVED_TO)) {
            // A folder made or moved in gets its watches before anything lands in it.
            if (isDir && parent.depth != 0)
                AddWatches(name + kSeparator, parent.depth > 0 ? parent.depth - 1 : parent.depth);
            Report(m_pfnCreated, FILESYSTEMEVENT::kCreated, name);
        } else if (header.mask & IN_DELETE) {
            Report(m_pfnDeleted, FILESYSTEMEVENT::kDeleted, name);
        } else if (header.mask & (IN_CLOSE_WRITE | IN_ATTRIB)) {
            Report(m_pfnChanged, FILESYSTEMEVENT::kChanged, name);
        }
    }
    // A departure is not held over to the next read: if its arrival comes then, the move is
    // reported as a deletion and a creation.
    flushFrom();
    if (!m_bStop)
        Rearm();
}

BOOL cFileSystemWatcher::WaitForChanges(int timeoutMs)
{
    if (!IsOpen())
        return FALSE;
    struct pollfd fd = {m_hDirectory, POLLIN, 0};
    // A timeout and a failed or interrupted poll both give FALSE.
    if (::poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN))
        return FALSE;
    OnChangesRead();
    return TRUE;
}

} // namespace COM_CONTROL
