// Finds where a dragged-out memo attachment was dropped. The read window drags
// an empty marker folder with a unique name; when a file manager moves it into
// a folder, the watch sees the new entry, removes it and tells the window the
// folder, which then downloads there. The watch covers a bounded set of
// folders with inotify (home, desktop, documents, downloads and mounted
// removable disks, a few levels deep) and blocks while nothing happens.
#pragma once

#include "platform/FileSystemWatcher.h"
#include "platform/Message.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace COM_CONTROL {

// Sent to the read window whose marker appeared; g_MainData.m_strDropFolder
// holds the folder during the call.
inline constexpr UINT UWM_DROP_FOLDER_FOUND = 8123;

// "~temp_%02d%02d%02d%02d_qev" of hour, minute, second and millisecond.
QString MakeDropMarkerName(const QTime &time);
// Registers a marker for the window (a name already there goes to the later
// window) and starts the watch with the first one.
QString RegisterDropMarker(platform::MessageTarget *window);
// Removes every marker of a window that goes.
void UnregisterDropMarkers(platform::MessageTarget *window);
// Mount points of removable disks in a /proc/self/mountinfo text: mounts
// under /media, /run/media and /mnt.
QStringList RemovableMountRoots(const QString &mountInfo);

class CDropWatch
{
public:
    static CDropWatch &Instance();
    ~CDropWatch();

    // The folders watched from the next start on (tests); by default the
    // user's folders and the removable disks.
    void SetRoots(const QStringList &roots) { m_arrRoots = roots; }
    QStringList DefaultRoots() const;
    void Start();
    void Stop();
    bool IsRunning() const { return m_worker.joinable(); }
    // Folders that had a watch at the last start.
    int WatchCount() const { return m_nWatches.load(); }

    // Whether the entry is a drop of a registered marker (on any thread).
    static bool IsMarkerDrop(const QString &path);
    // On the user-interface thread: removes the marker folder and tells its
    // window; nothing when the window has gone or the folder stays.
    static void DeliverDrop(const QString &path);

private:
    CDropWatch() = default;
    // The watch thread: waits on every open watcher and the stop signal.
    void Run(int stopFd);

    QStringList m_arrRoots;
    std::vector<std::unique_ptr<cFileSystemWatcher>> m_arrWatchers; // made and freed on the starting thread
    std::thread m_worker;
    int m_nStopFd = -1;
    std::atomic<int> m_nWatches{0};
    std::atomic<bool> m_bStop{false};
};

} // namespace COM_CONTROL
