#include "core/FileLog.h"

#include "core/AnsiCodec.h"
#include "core/DebugTrace.h"
#include "core/SecretMask.h"
#include "core/ServerInfo.h"
#include "platform/KnownFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Under the documents folder.
constexpr char kLogFolder[] = "Messenger/KestrunMessengerLog";
constexpr char kLogSuffix[] = "_log.txt";
// Between the time stamp and the text.
constexpr char kStampGap[] = "   ";
// Owner read and write only: entries may name people and rooms.
constexpr mode_t kLogFileMode = S_IRUSR | S_IWUSR;
// Permission bits that must stay clear on a log file.
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
// A first-delete limit that never triggers.
constexpr quint64 kNoLimit = std::numeric_limits<quint64>::max();
// Longest an entry waits in the buffer before the writer thread puts it into the file.
constexpr qint64 kFlushDelayMs = 200;
// Buffered bytes the entry that reaches them writes at once (a large document, a
// burst): each such write wakes the writer thread, so a steady stream of entries
// (a busy connection) should reach it seldom.
constexpr qsizetype kFlushBytes = 256 * 1024;
// Room a thread keeps for formatting its next entry.
constexpr qsizetype kKeptEntryRoom = 1024 * 1024;
// The zone offset of the stamps is taken again at least this often, so that a
// changed system zone shows within a minute.
constexpr qint64 kZoneRecheckSeconds = 60;
constexpr qint64 kSecondsPerDay = 86400;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

// The debugger texts of the failures, as the program has always written them.
constexpr char kOpenError[] = "CFile fe error...";
constexpr char kSizeError[] = "CFile fsize error...";

qint64 MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Local time for the stamps. The C library's conversion looks at the zone file
// on every call; the offset holds from one transition of the zone to the next,
// so it is taken once for such a stretch (and at least once a minute).
class CStampClock
{
public:
    QTime Now()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const qint64 seconds = now.tv_sec;
        if (seconds < m_nFrom || seconds >= m_nTo)
            TakeOffset(seconds);
        qint64 ofDay = (seconds + m_nOffset) % kSecondsPerDay;
        if (ofDay < 0)
            ofDay += kSecondsPerDay;
        const int second = int(ofDay);
        return QTime(second / kSecondsPerHour, second / kSecondsPerMinute % kSecondsPerMinute,
                     second % kSecondsPerMinute);
    }

private:
    void TakeOffset(qint64 seconds)
    {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        m_nOffset = zone.isValid() ? zone.offsetFromUtc(at) : at.toLocalTime().offsetFromUtc();
        m_nFrom = seconds;
        m_nTo = seconds + kZoneRecheckSeconds;
        if (zone.isValid() && zone.hasTransitions()) {
            const QDateTime next = zone.nextTransition(at).atUtc;
            if (next.isValid())
                m_nTo = std::min(m_nTo, next.toSecsSinceEpoch());
        }
    }

    qint64 m_nFrom = 0;
    qint64 m_nTo = 0;
    int m_nOffset = 0;
};

// Opens for appending, creating the file owner-only; an older file made with
// wider rights is narrowed. -1 on failure.
int OpenLog(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
    struct stat info
    {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && (info.st_mode & kOthersBits) != 0)
        ::fchmod(fd, kLogFileMode);
    return fd;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The one log file of the process at a time, its buffer and its writer thread.
// Every member is used under m_lock, so entries of several threads never
// interleave, except the buffer the writer thread has taken out to write (see
// WriteUnlocked); the thread ends, and the buffer is written, at the program's end.
class CLogWriter
{
public:
    // Never destroyed: entries still come at the program's end, from other
    // objects' destructors and from threads that have not ended yet. The end
    // only stops the writer thread and writes what is pending; entries after it
    // are written at once, on the thread that makes them.
    static CLogWriter &Instance()
    {
        static CLogWriter *writer = [] {
            auto *created = new CLogWriter;
            std::atexit([] { Instance().End(); });
            return created;
        }();
        return *writer;
    }

    void End()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_lock);
        WritePending();
    }

    std::mutex m_lock;

    // Sends the following entries to the file of server in folder (empty: the
    // default folder); entries buffered for another file are written first.
    void Target(const QString &folder, const QString &server)
    {
        if (m_bTarget && folder == m_strAskedFolder && server == m_strServer)
            return;
        WritePending();
        Close();
        m_strAskedFolder = folder;
        m_strServer = server;
        m_bTarget = true;
        Resolve();
    }

    // The open file; false, with the reason written to the debugger output by
    // the caller, when it cannot be opened.
    bool EnsureOpen()
    {
        if (m_fd >= 0)
            return true;
        QDir().mkpath(m_strFolder); // the documents folder may lack "Messenger" on a first run
        const int fd = OpenLog(m_path);
        struct stat info
        {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        m_fd = fd;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_nSize = qint64(info.st_size) + m_pending.size();
        return true;
    }

    // The file's own size, the buffer written first.
    qint64 WrittenSize()
    {
        WritePending();
        struct stat info
        {};
        return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? qint64(info.st_size) : m_nSize;
    }

    // Takes one entry, formatted by its thread beforehand: the lock is held
    // for a copy of its bytes, not for the masking and encoding of a document.
    void Append(const QByteArray &entry)
    {
        const qsizetype bytes = entry.size();
        m_pending.append(entry.constData(), bytes);
        m_nSize += bytes;
        if (m_nSize > CFileLog::kMaxFileBytes) {
            // Written and deleted at once comes to the same: the entries of
            // this file go, and the next entry starts a new one. The writer
            // thread deletes it (the pages of a full file take a while to
            // give back) before it writes anything after it.
            m_pending.resize(0);
            m_nSize = 0;
            m_bRemove = true;
            if (m_bStop) {
                RemoveFile();
                return;
            }
            StartThread();
            m_wake.notify_one();
            return;
        }
        if (m_bStop) {
            WritePending(); // the writer thread has ended with the program
            return;
        }
        if (m_pending.size() >= kFlushBytes) {
            // A large entry, or a burst, goes to the file at once, but on the
            // writer thread: the thread of the entry (often the user-interface
            // one) does not wait on the file for it.
            m_nPendingSinceMs = MonotonicMs() - kFlushDelayMs;
            StartThread();
            m_wake.notify_one();
            return;
        }
        if (m_pending.size() == bytes) {
            m_nPendingSinceMs = MonotonicMs();
            StartThread();
            // A writer thread that is counting down already takes these
            // entries with its next round; only an idle one needs waking.
            if (m_bWriterIdle)
                m_wake.notify_one();
        }
    }

    // Every write of the buffer looks at the path first (at most every
    // kFlushDelayMs, for many entries): a file removed or replaced meanwhile,
    // or a documents folder moved, gets the entries anew.
    void WritePending()
    {
        if (m_bRemove)
            RemoveFile();
        if (m_pending.isEmpty())
            return;
        WaitForWriter(); // its entries came first
        Recheck();
        if (m_fd >= 0 || EnsureOpen())
            WriteAll(m_fd, m_pending);
        else
            DebugOutput(QLatin1String(kOpenError));
        m_pending.resize(0); // keeps its room for the next entries
    }

    void RemoveFile()
    {
        Close();
        ::unlink(m_path.constData());
        m_nSize = 0;
        m_bRemove = false;
    }

    void Close()
    {
        WaitForWriter();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Writes the buffer, closes the file and forgets the paths.
    void Flush()
    {
        WritePending();
        Close();
        m_bTarget = false;
    }

private:
    CLogWriter() = default;

    void Resolve()
    {
        m_strFolder = m_strAskedFolder.isEmpty() ? CFileLog::DefaultFolder() : m_strAskedFolder;
        m_path = QFile::encodeName(m_strFolder + QLatin1Char('/') + CFileLog::SafeFileStem(m_strServer)
                                   + QLatin1String(kLogSuffix));
    }

    // The path still names the open file, in the folder the environment gives now.
    void Recheck()
    {
        if (m_fd < 0)
            return;
        const QByteArray before = m_path;
        Resolve();
        struct stat info
        {};
        if (m_path != before || ::stat(m_path.constData(), &info) != 0 || info.st_dev != m_device
            || info.st_ino != m_inode)
            Close(); // the pending entries go to the file at the path, made anew
    }

    void StartThread()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_bStop) {
            if (m_bRemove) {
                RemoveFile();
                continue;
            }
            if (m_pending.isEmpty()) {
                m_bWriterIdle = true;
                m_wake.wait(lock);
                m_bWriterIdle = false;
                continue;
            }
            const qint64 wait = m_nPendingSinceMs + kFlushDelayMs - MonotonicMs();
            if (wait > 0) {
                m_wake.wait_for(lock, std::chrono::milliseconds(wait));
                continue;
            }
            WriteUnlocked(lock);
        }
    }

    // The buffer is taken out and written with m_lock released, so that new
    // entries are formatted meanwhile; m_fileLock, held for the write, keeps
    // every other use of the file (a write, a close) until it ends.
    void WriteUnlocked(std::unique_lock<std::mutex> &lock)
    {
        // A burst fills the buffer many times a second; the path is looked at
        // once per kFlushDelayMs of them, as for entries that trickle in.
        const qint64 now = MonotonicMs();
        if (now - m_nCheckedMs >= kFlushDelayMs) {
            m_nCheckedMs = now;
            Recheck();
        }
        if (m_fd < 0 && !EnsureOpen()) {
            DebugOutput(QLatin1String(kOpenError));
            m_pending.resize(0);
            return;
        }
        m_writing.swap(m_pending); // the emptied buffer keeps its room for the next entries
        const int fd = m_fd;
        std::unique_lock<std::mutex> file(m_fileLock);
        lock.unlock();
        WriteAll(fd, m_writing);
        m_writing.resize(0);
        file.unlock();
        lock.lock();
    }

    // Waits for the writer thread's write in progress, if any (m_lock held).
    void WaitForWriter() { std::lock_guard<std::mutex> file(m_fileLock); }

    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_bStop = false;
    bool m_bWriterIdle = false; // waiting for a first entry, with no time set
    bool m_bRemove = false;     // the file passed its limit: deleted before the next write

    bool m_bTarget = false;
    QString m_strAskedFolder;
    QString m_strServer;
    QString m_strFolder;
    QByteArray m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_nSize = 0; // the file's bytes with the buffered ones
    qint64 m_nPendingSinceMs = 0;
    qint64 m_nCheckedMs = 0; // the writer thread's last look at the path
    QByteArray m_pending;
    // Taken by the writer thread while it writes; m_lock is not held meanwhile.
    std::mutex m_fileLock;
    QByteArray m_writing;
};

// The documents folder of the last lookup and the environment it was made in:
// the lookup probes and creates folders, which every entry need not repeat.
struct CDefaultFolder
{
    QByteArray home;
    QByteArray override;
    QString folder;
};

// "[HH:MM:SS]" and the gap behind it, as one piece.
void AppendStamp(QByteArray &out, const QTime &time)
{
    char stamp[] = "[00:00:00]";
    const auto two = [&stamp](int at, int value) {
        stamp[at] = char('0' + value / 10 % 10);
        stamp[at + 1] = char('0' + value % 10);
    };
    two(1, time.hour());
    two(4, time.minute());
    two(7, time.second());
    out.append(stamp, qsizetype(sizeof stamp - 1));
    out.append(kStampGap, qsizetype(sizeof kStampGap - 1));
}

// A UTF-8 code page (the usual one) takes the masked text in one walk over
// it; another gets the masked copy converted.
void AppendMasked(QByteArray &out, const QString &text)
{
    if (CAnsiCodec::IsUtf8CodePage())
        CSecretMask::AppendMaskedUtf8(text, out);
    else
        CAnsiCodec::AppendFromUnicode(CSecretMask::Mask(text), out);
}

// Fixed texts of the program (a head or tail around a document): ASCII, the
// same bytes in every code page, is appended as it stands.
void AppendFixed(QByteArray &out, QLatin1StringView text)
{
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        out.append(text.data(), text.size());
    else
        CAnsiCodec::AppendFromUnicode(QString(text), out);
}

// What a thread formats its entries in: bytes that keep their room from one
// entry to the next, and its own stamp clock.
struct CEntryBuffer
{
    QByteArray bytes;
    CStampClock stampClock;
};

// Plain thread-local values stay readable while the thread (or the program)
// ends, after the objects with destructors are gone: entries made then, from
// other objects' destructors, get a buffer of their own.
thread_local CEntryBuffer *t_pEntryBuffer = nullptr;
thread_local bool t_bEntryBufferGone = false;

struct CEntryBufferOwner
{
    ~CEntryBufferOwner()
    {
        delete t_pEntryBuffer;
        t_pEntryBuffer = nullptr;
        t_bEntryBufferGone = true;
    }
};
thread_local CEntryBufferOwner t_entryBufferOwner;

CEntryBuffer *ThreadEntryBuffer()
{
    if (!t_pEntryBuffer && !t_bEntryBufferGone) {
        (void)&t_entryBufferOwner; // made now, so that it deletes the buffer when the thread ends
        t_pEntryBuffer = new CEntryBuffer;
    }
    return t_pEntryBuffer;
}

// One entry, formatted by the thread that makes it, before the writer's lock
// is taken: the optional leading blank, the stamp, the gap, the fixed head, the
// masked text, the fixed tail and the separator.
void FormatEntry(CEntryBuffer &buffer, const CFileLog::Clock &clock, bool leadingBlank, const QString &text,
                 QLatin1StringView head = {}, QLatin1StringView tail = {})
{
    QByteArray &out = buffer.bytes;
    if (out.capacity() > kKeptEntryRoom)
        out = QByteArray(); // a very large entry's room is not kept for the small ones
    out.resize(0);
    if (leadingBlank)
        out += ' ';
    AppendStamp(out, clock ? clock() : buffer.stampClock.Now());
    AppendFixed(out, head);
    AppendMasked(out, text);
    AppendFixed(out, tail);
    out += CFileLog::kEntrySeparator;
}

// Formats one entry on the calling thread, then hands its bytes to the file of
// server in folder.
void WriteEntry(const QString &folder, const QString &server, const CFileLog::Clock &clock, const QString &text,
                QLatin1StringView head = {}, QLatin1StringView tail = {})
{
    CEntryBuffer ending;
    CEntryBuffer *buffer = ThreadEntryBuffer();
    if (!buffer)
        buffer = &ending;
    FormatEntry(*buffer, clock, false, text, head, tail);
    CLogWriter &writer = CLogWriter::Instance();
    std::lock_guard<std::mutex> lock(writer.m_lock);
    writer.Target(folder, server);
    if (!writer.EnsureOpen()) {
        DebugOutput(QLatin1String(kOpenError));
        return;
    }
    writer.Append(buffer->bytes);
}

} // namespace

CFileLog::CFileLog(QString folder) : m_strFolder(std::move(folder))
{}

QString CFileLog::DefaultFolder()
{
    // Never destroyed, as the writer: its end still looks the folder up.
    static auto *lock = new QMutex;
    static auto *last = new CDefaultFolder;
    const QByteArray home = qgetenv("HOME");
    const QByteArray override = qgetenv(platform::kKestrunHomeVariable);
    QMutexLocker locker(lock);
    if (last->folder.isEmpty() || last->home != home || last->override != override)
        *last = CDefaultFolder{home, override,
                               platform::GetDocumentsFolder() + QLatin1Char('/') + QLatin1String(kLogFolder)};
    return last->folder;
}

QString CFileLog::Folder() const
{
    return m_strFolder.isEmpty() ? DefaultFolder() : m_strFolder;
}

void CFileLog::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString CFileLog::SafeFileStem(const QString &serverName)
{
    QString stem = serverName;
    stem.replace(QLatin1String(".."), QLatin1String("_"));
    for (QChar &c : stem) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    }
    return stem;
}

QString CFileLog::FilePath(const QString &serverName) const
{
    return Folder() + QLatin1Char('/') + SafeFileStem(serverName) + QLatin1String(kLogSuffix);
}

void CFileLog::WriteLog(const QString &serverName, const QString &text)
{
    if (!g_ServerInfo.m_bSaveLog)
        return;
    WriteEntry(m_strFolder, serverName, m_clock, text);
}

void CFileLog::WriteLog(const QString &serverName, QLatin1StringView head, const QString &text, QLatin1StringView tail)
{
    if (!g_ServerInfo.m_bSaveLog)
        return;
    WriteEntry(m_strFolder, serverName, m_clock, text, head, tail);
}

void CFileLog::WriteServerInfoLog(const QString &serverName, const QString &text, int deleteAbove)
{
    // Widened with its sign, then taken as unsigned: a negative limit never deletes.
    const quint64 limit = quint64(qint64(deleteAbove));
    CEntryBuffer entry; // rare: a buffer of its own
    FormatEntry(entry, m_clock, true, text);
    CLogWriter &writer = CLogWriter::Instance();
    std::lock_guard<std::mutex> lock(writer.m_lock);
    writer.Target(m_strFolder, serverName);
    if (limit != kNoLimit) {
        if (!writer.EnsureOpen())
            DebugOutput(QLatin1String(kSizeError));
        else if (quint64(writer.WrittenSize()) > limit)
            writer.RemoveFile();
    }
    if (!writer.EnsureOpen()) {
        DebugOutput(QLatin1String(kOpenError));
        return;
    }
    writer.Append(entry.bytes);
    writer.WritePending(); // rare, and read right after by whoever looks for the failure
}

void CFileLog::Flush()
{
    CLogWriter &writer = CLogWriter::Instance();
    std::lock_guard<std::mutex> lock(writer.m_lock);
    writer.Flush();
}
