// A reusable directory watcher over inotify: it reports entries created,
// changed, deleted and renamed below one directory to optional callbacks, on
// the thread that waits for them. The drop detection's watch thread runs one
// per watched folder.
#pragma once

#include "platform/WinTypes.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <vector>

namespace COM_CONTROL {

// One change, built for one callback.
struct FILESYSTEMEVENT
{
    enum Kind : int { kCreated = 0, kChanged = 1, kDeleted = 2, kRename = 3 };

    int nKind = kCreated;
    QString strDirectory; // the watcher's directory, ending in "/"
    QString strName;      // relative to the directory; for a rename the old one
    QString strNewName;   // rename only
    void *pUser = nullptr;

    // The directory joined with the name.
    QString GetFullPath() const;
};

using FileSystemCallback = void (*)(FILESYSTEMEVENT *event);

class cFileSystemWatcher
{
public:
    // Levels below the directory that are watched when no depth is given: the
    // whole tree, as far as the bound on watches allows.
    static constexpr int kWholeTree = -1;

    // Opens the watch; on failure the watcher stays closed (empty directory,
    // invalid handle). The creator then fills the callbacks and m_pUser.
    explicit cFileSystemWatcher(const QString &directory, int depth = kWholeTree);
    virtual ~cFileSystemWatcher();
    cFileSystemWatcher(const cFileSystemWatcher &) = delete;
    cFileSystemWatcher &operator=(const cFileSystemWatcher &) = delete;

    BOOL Open(const QString &directory);
    // Ready for the next changes; FALSE when not open.
    BOOL Rearm();
    void Close();
    BOOL IsOpen() const { return m_hDirectory >= 0; }
    // Keeps later completions from arming the watch again (any thread).
    void Stop() { m_bStop = true; }

    // The descriptor to wait on for changes (poll for reading); -1 when closed.
    int GetHandle() const { return m_hDirectory; }
    // Reads what has arrived and runs the callbacks, then arms the watch
    // again unless stopped. Never blocks.
    void OnChangesRead();
    // Waits at most timeoutMs for changes and handles them: the alertable
    // wait of a thread that runs one watcher. TRUE when changes were read.
    BOOL WaitForChanges(int timeoutMs);
    // Folders below the directory that have a watch (the directory included).
    int WatchCount() const { return int(m_mapWatches.size()); }

    QString m_strDirectory;
    int m_hDirectory = -1; // the inotify descriptor
    FileSystemCallback m_pfnCreated = nullptr;
    FileSystemCallback m_pfnChanged = nullptr;
    FileSystemCallback m_pfnDeleted = nullptr;
    FileSystemCallback m_pfnRename = nullptr;
    void *m_pUser = nullptr;

private:
    // Watches the folder (relative to the directory) and those below it to the depth.
    void AddWatches(const QString &relative, int depth);
    void Report(FileSystemCallback callback, int kind, const QString &name, const QString &newName = QString());

    struct CWatched
    {
        QString relative; // "" for the directory itself, else "a/b/"
        int depth = 0;    // levels below that get a watch; kWholeTree: all
    };
    QHash<int, CWatched> m_mapWatches;
    std::vector<char> m_buffer; // the notification buffer, while open
    int m_nDepth = kWholeTree;
    std::atomic<bool> m_bStop{false};
};

} // namespace COM_CONTROL
