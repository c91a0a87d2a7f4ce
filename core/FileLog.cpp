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
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Under the documents folder.
constexpr char kLogFolder[] = "Messenger/KestrunMessengerLog";
constexpr char kLogSuffix[] = "_log.txt";
// The time stamp's form, and what stands between it and the text.
constexpr char kStampPattern[] = "[00:00:00]";
constexpr char kStampGap[] = "   ";
// Owner read and write only: entries may name people and rooms.
constexpr mode_t kLogFileMode = S_IRUSR | S_IWUSR;
// Permission bits that must stay clear on a log file.
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
// A first-delete limit that never triggers.
constexpr quint64 kNoLimit = std::numeric_limits<quint64>::max();
// Longest an entry waits in the buffer before the writer thread puts it into the file.
constexpr qint64 kFlushDelayMs = 200;
// Buffered bytes the entry that reaches them writes at once (a burst): each such
// write wakes the writer thread and hands the bytes over to another core, which
// costs a busy connection more than making its many small entries, so a steady
// stream of them should reach it seldom.
constexpr qsizetype kFlushBytes = 1024 * 1024;
// Large documents (user list pages, presence lists) come seldom and each is
// worth a hand-over: behind one of at least kLargeEntryBytes the buffer goes to
// the file once it holds kLargeFlushBytes, so that a sign-in's run of them
// gathers no more memory than that in the buffer, whose room stays with it.
constexpr qsizetype kLargeEntryBytes = 16 * 1024;
constexpr qsizetype kLargeFlushBytes = 256 * 1024;
// Room a written buffer keeps for the next entries; more (a very large entry's)
// is given back.
constexpr qsizetype kKeptBufferRoom = 4 * 1024 * 1024;
// Pieces of memory one write call takes at most.
constexpr int kMaxWritePieces = IOV_MAX;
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

// Opens for appending, creating the file owner-only, and fills info; an older
// file made with wider rights is narrowed. -1 on failure, with errno.
int OpenLog(const QByteArray &path, struct stat &info)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & kOthersBits) != 0)
        ::fchmod(fd, kLogFileMode);
    return fd;
}

// Pieces of memory written to the file in order with as few calls as they
// allow: a piece that goes on where the last one ends joins it.
class CPieces
{
public:
    void Add(const char *data, qsizetype size)
    {
        if (!m_pieces.empty() && static_cast<const char *>(m_pieces.back().iov_base) + m_pieces.back().iov_len == data)
            m_pieces.back().iov_len += size_t(size);
        else
            m_pieces.push_back(iovec{const_cast<char *>(data), size_t(size)});
    }

    void Clear() { m_pieces.clear(); }

    // A failed write drops the rest, as a full disk would.
    void WriteTo(int fd)
    {
        size_t at = 0;
        while (at < m_pieces.size()) {
            const int count = int(std::min<size_t>(m_pieces.size() - at, kMaxWritePieces));
            const ssize_t n = ::writev(fd, m_pieces.data() + at, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Skips what went out; a piece written in part keeps its rest.
            size_t left = size_t(n);
            while (left > 0 && left >= m_pieces[at].iov_len)
                left -= m_pieces[at++].iov_len;
            if (left > 0) {
                m_pieces[at].iov_base = static_cast<char *>(m_pieces[at].iov_base) + left;
                m_pieces[at].iov_len -= left;
            }
        }
        m_pieces.clear();
    }

private:
    std::vector<iovec> m_pieces;
};

// Where one entry ends among the entries put together, and the file it goes to.
struct CEntryMark
{
    qsizetype end;
    int target;
};

// Entries put together for the file: bytes and where each entry ends.
struct CEntries
{
    QByteArray bytes;
    std::vector<CEntryMark> marks;
    bool bOneTarget = true; // every entry goes to the same file

    void Add(const CEntryMark &mark)
    {
        bOneTarget = bOneTarget && (marks.empty() || marks.back().target == mark.target);
        marks.push_back(mark);
    }

    // Empty again, keeping the room of usual entries for the next ones.
    void Clear()
    {
        marks.clear();
        bOneTarget = true;
        if (bytes.capacity() > kKeptBufferRoom)
            bytes = QByteArray(); // a very large entry's room is not kept
        bytes.resize(0);
    }
};

// Local time for the stamps. The C library's conversion looks at the zone file
// on every call; the offset holds from one transition of the zone to the next,
// so it is taken once for such a stretch (and at least once a minute). The
// stamp of a second is formatted once for all the entries made in it.
class CStampClock
{
public:
    // "[HH:MM:SS]" and the gap behind it.
    static constexpr size_t kStampChars = sizeof kStampPattern - 1;
    using Stamp = std::array<char, kStampChars + sizeof kStampGap - 1>;

    // The stamp of now.
    const Stamp &Now()
    {
        const qint64 seconds = NowSeconds();
        if (seconds != m_nStampSecond) {
            m_stamp = StampOf(TimeOf(seconds));
            m_nStampSecond = seconds;
        }
        return m_stamp;
    }

    static Stamp StampOf(const QTime &time)
    {
        Stamp stamp;
        std::memcpy(stamp.data(), kStampPattern, kStampChars);
        std::memcpy(stamp.data() + kStampChars, kStampGap, sizeof kStampGap - 1);
        const auto two = [&stamp](int at, int value) {
            stamp[size_t(at)] = char('0' + value / 10 % 10);
            stamp[size_t(at) + 1] = char('0' + value % 10);
        };
        two(1, time.hour());
        two(4, time.minute());
        two(7, time.second());
        return stamp;
    }

private:
    // The seconds of the coarse clock, half the cost of asking for the clock whole.
    static qint64 NowSeconds() { return qint64(::time(nullptr)); }

    QTime TimeOf(qint64 seconds)
    {
        if (seconds < m_nFrom || seconds >= m_nTo)
            TakeOffset(seconds);
        qint64 ofDay = (seconds + m_nOffset) % kSecondsPerDay;
        if (ofDay < 0)
            ofDay += kSecondsPerDay;
        const int second = int(ofDay);
        return QTime(second / kSecondsPerHour, second / kSecondsPerMinute % kSecondsPerMinute,
                     second % kSecondsPerMinute);
    }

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
    qint64 m_nStampSecond = -1;
    Stamp m_stamp{};
};

// The same text; the same string (every entry of a connection names its
// server with one) is told at once.
bool SameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Room for n more bytes at the end of out: where they are to be written.
// Grown by hand, as an append goes through an insert.
char *Extend(QByteArray &out, qsizetype n)
{
    const qsizetype at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

// Fixed texts of the program (a head or tail around a document) are ASCII,
// the same bytes in every code page, and go in as they stand.
bool IsAscii(QLatin1StringView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Copies bytes to `at` and returns where they end (an empty view may have no data at all).
char *Put(char *at, const char *bytes, qsizetype size)
{
    if (size > 0)
        std::memcpy(at, bytes, size_t(size));
    return at + size;
}

// One entry appended to out: the optional leading blank, the stamp and its gap, the fixed head, the masked text,
// the fixed tail and the separator; ASCII heads and tails (the program's) grow out with the stamp and the separator,
// and with the text too when it is a document's plain ASCII bytes in a UTF-8 code page (the usual entry).
// In a UTF-8 code page (the usual one) the text's own bytes, when given and where they come to the same, go in
// masked; else the text is encoded and masked in place. Another code page gets the masked copy converted.
void FormatEntry(QByteArray &out, const CStampClock::Stamp &stamp, bool leadingBlank, const QString &text,
                 QLatin1StringView head = {}, QLatin1StringView tail = {}, QByteArrayView utf8 = {})
{
    const QLatin1StringView separator(CFileLog::kEntrySeparator);
    const bool ascii = IsAscii(head) && IsAscii(tail);
    const qsizetype plain = ascii && !utf8.isNull() && CAnsiCodec::IsUtf8CodePage() ? utf8.size() : -1;
    char *at = Extend(out, (leadingBlank ? 1 : 0) + qsizetype(stamp.size()) + (ascii ? head.size() : 0)
                               + (plain < 0 ? 0 : plain + tail.size() + separator.size()));
    if (leadingBlank)
        *at++ = ' ';
    at = Put(Put(at, stamp.data(), qsizetype(stamp.size())), head.data(), ascii ? head.size() : 0);
    if (plain >= 0 && CSecretMask::PutPlainBytes(at, utf8)) {
        at += plain;
    } else {
        out.resize(at - out.constData()); // the rest of the room goes
        if (!ascii)
            CAnsiCodec::AppendFromUnicode(QString(head), out);
        if (!CAnsiCodec::IsUtf8CodePage())
            CAnsiCodec::AppendFromUnicode(CSecretMask::Mask(text), out);
        else if (utf8.isNull() || !CSecretMask::AppendMaskedBytes(out, utf8))
            CSecretMask::AppendMaskedUtf8(out, text);
        if (!ascii)
            CAnsiCodec::AppendFromUnicode(QString(tail), out);
        at = Extend(out, (ascii ? tail.size() : 0) + separator.size());
    }
    Put(Put(at, tail.data(), ascii ? tail.size() : 0), separator.data(), separator.size());
}

// The one log file of the process at a time and its writer thread. Every
// thread formats its entries straight into one buffer, in the order they are
// made; a round of the writer takes the buffer whole, leaving an empty one of
// the same room in its place, and puts the entries into their files.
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
            std::lock_guard<std::mutex> wake(m_wakeLock);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_bEnded = true;
        std::lock_guard<std::mutex> lock(m_fileLock);
        WriteRound(true);
    }

    // One entry for the file of server in folder (empty: the default folder),
    // formatted into the buffer. A large entry, or a burst, goes to the file
    // at once, but on the writer thread: the thread of the entry (often the
    // user-interface one) does not wait on the file for it.
    void Add(const QString &folder, const QString &server, const CFileLog::Clock &clock, const QString &text,
             QLatin1StringView head, QLatin1StringView tail, QByteArrayView utf8)
    {
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(m_entryLock);
            if (m_nLastTarget < 0 || !SameText(folder, m_strLastFolder) || !SameText(server, m_strLastServer)) {
                m_nLastTarget = TargetOf(folder, server);
                m_strLastFolder = folder;
                m_strLastServer = server;
            }
            QByteArray &bytes = m_entries.bytes;
            const qsizetype before = bytes.size();
            FormatEntry(bytes, clock ? CStampClock::StampOf(clock()) : m_stampClock.Now(), false, text, head, tail,
                        utf8);
            const qsizetype size = bytes.size();
            m_entries.Add(CEntryMark{size, m_nLastTarget});
            const bool large = size - before >= kLargeEntryBytes;
            if ((size >= kFlushBytes || (large && size >= kLargeFlushBytes)) && !m_bFlushAsked) {
                m_bFlushAsked = true;
                full = true;
            }
        }
        Added(full);
    }

    // One entry made now, behind every entry before it: the server
    // description's own entries. The file is deleted first when it is longer
    // than deleteAbove.
    void WriteNow(const QString &folder, const QString &server, const QByteArray &entry, quint64 deleteAbove)
    {
        const int target = TargetOf(folder, server);
        std::lock_guard<std::mutex> lock(m_fileLock);
        WriteRound(true);
        Switch(target);
        if (deleteAbove != kNoLimit) {
            struct stat info = {};
            if (!EnsureOpen())
                DebugOutput(QLatin1String(kSizeError));
            else if (::fstat(m_fd, &info) == 0 && quint64(info.st_size) > deleteAbove)
                RemoveFile();
        }
        Put(target, entry.constData(), entry.size());
        WritePieces();
    }

    // Writes every entry, closes the file and forgets the paths.
    void Flush()
    {
        std::lock_guard<std::mutex> lock(m_fileLock);
        WriteRound(true);
        Close();
        m_nTarget = -1;
    }

private:
    CLogWriter() = default;

    // The number of the file of server in folder (empty: the default folder).
    int TargetOf(const QString &folder, const QString &server)
    {
        std::lock_guard<std::mutex> lock(m_targetLock);
        for (size_t i = 0; i < m_targets.size(); ++i) {
            if (m_targets[i].first == folder && m_targets[i].second == server)
                return int(i);
        }
        m_targets.emplace_back(folder, server);
        return int(m_targets.size() - 1);
    }

    // After an entry went into the buffer (its lock released): a round is due
    // within kFlushDelayMs, at once for a full buffer. Only the first entry
    // after a round, or a full buffer, wakes the writer thread.
    void Added(bool full)
    {
        if (m_bEnded) {
            std::lock_guard<std::mutex> lock(m_fileLock); // the writer thread has ended with the program
            WriteRound(false);
            return;
        }
        if (!full && m_bArmed.load())
            return;
        {
            std::lock_guard<std::mutex> wake(m_wakeLock);
            if (m_bStop)
                return; // the end's own round takes it
            m_bArmed = true;
            m_bFlushNow = m_bFlushNow || full;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_one();
    }

    // Takes the buffer and writes its entries, in the order they were made,
    // each into its file (m_fileLock held). Every file written in the round
    // looks at its path first (at most every kFlushDelayMs unless checkPath):
    // a file removed or replaced meanwhile, or a documents folder moved, gets
    // the entries anew.
    void WriteRound(bool checkPath)
    {
        const qint64 now = MonotonicMs();
        m_bCheckPath = checkPath || now - m_nCheckedMs >= kFlushDelayMs;
        if (m_bCheckPath)
            m_nCheckedMs = now;
        {
            std::lock_guard<std::mutex> lock(m_entryLock);
            std::swap(m_entries, m_taken);
            m_bFlushAsked = false;
        }
        PutEntries(m_taken);
        WritePieces();
        m_taken.Clear();
    }

    // Sends the following entries to the file of target; entries for the
    // file before are written first.
    void Switch(int target)
    {
        if (target == m_nTarget)
            return;
        WritePieces();
        Close();
        m_nTarget = target;
        {
            std::lock_guard<std::mutex> lock(m_targetLock);
            m_strAskedFolder = m_targets[size_t(target)].first;
            m_strServer = m_targets[size_t(target)].second;
        }
        Resolve();
    }

    // The entries in order, each run of them for one file as one piece (or as
    // few as the file's limit asks for); when all go to one file, the usual
    // case, the writer does not read every entry's mark.
    void PutEntries(const CEntries &entries)
    {
        const char *bytes = entries.bytes.constData();
        qsizetype from = 0;
        const auto end = entries.marks.end();
        for (auto mark = entries.marks.begin(); mark != end;) {
            if (!Prepare(mark->target)) {
                from = (mark++)->end; // dropped, as in Put; the next one tries again
                continue;
            }
            const auto run = entries.bOneTarget ? end : std::find_if(mark, end, [mark](const CEntryMark &entry) {
                return entry.target != mark->target;
            });
            // As many entries of the run as the file takes within its limit.
            const qsizetype room = CFileLog::kMaxFileBytes - m_nSize;
            const auto fits = std::partition_point(
                mark, run, [from, room](const CEntryMark &entry) { return entry.end - from <= room; });
            if (fits != mark) {
                const qsizetype to = (fits - 1)->end;
                m_pieces.Add(bytes + from, to - from);
                m_nSize += to - from;
                from = to;
                mark = fits;
            }
            if (mark != run) {
                // The entry that passes the limit: as in Put.
                m_pieces.Clear();
                RemoveFile();
                from = (mark++)->end;
            }
        }
    }

    // The file of target open for the next entry: false, with the reason
    // written to the debugger output, when it cannot be opened.
    bool Prepare(int target)
    {
        Switch(target);
        if (m_bCheckPath) {
            m_bCheckPath = false;
            Recheck();
        }
        if (!EnsureOpen()) {
            DebugOutput(QLatin1String(kOpenError));
            return false;
        }
        return true;
    }

    // One entry, in order, for the file of target.
    void Put(int target, const char *data, qsizetype size)
    {
        if (!Prepare(target))
            return;
        if (m_nSize + size > CFileLog::kMaxFileBytes) {
            // Written and deleted at once comes to the same: the entries of
            // this file go, this one with them, and the next entry starts a
            // new one.
            m_pieces.Clear();
            RemoveFile();
            return;
        }
        m_pieces.Add(data, size);
        m_nSize += size;
    }

    void WritePieces()
    {
        if (m_fd >= 0)
            m_pieces.WriteTo(m_fd);
        m_pieces.Clear();
    }

    // The open file; false, with the reason written to the debugger output by
    // the caller, when it cannot be opened.
    bool EnsureOpen()
    {
        if (m_fd >= 0)
            return true;
        struct stat info = {};
        int fd = OpenLog(m_path, info);
        if (fd < 0 && errno == ENOENT) {
            // The documents folder may lack "Messenger" on a first run.
            QDir().mkpath(m_strFolder);
            fd = OpenLog(m_path, info);
        }
        if (fd < 0)
            return false;
        m_fd = fd;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_nSize = qint64(info.st_size);
        return true;
    }

    void RemoveFile()
    {
        Close();
        ::unlink(m_path.constData());
        m_nSize = 0;
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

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
        struct stat info = {};
        if (m_path != before || ::stat(m_path.constData(), &info) != 0 || info.st_dev != m_device
            || info.st_ino != m_inode)
            Close(); // the entries go to the file at the path, made anew
    }

    void Run()
    {
        std::unique_lock<std::mutex> wake(m_wakeLock);
        while (!m_bStop) {
            if (!m_bArmed) {
                m_wake.wait(wake);
                continue;
            }
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushDelayMs);
            m_wake.wait_until(wake, due, [this] { return m_bStop || m_bFlushNow; });
            if (m_bStop)
                break;
            // Cleared before the buffer is taken: an entry made meanwhile is
            // either taken now or asks for the next round.
            m_bArmed = false;
            m_bFlushNow = false;
            wake.unlock();
            {
                std::lock_guard<std::mutex> lock(m_fileLock);
                WriteRound(false);
            }
            wake.lock();
        }
    }

    // The entries made since the last round, with what they are made with.
    // The lock is held for one entry, and by a round to take the buffer.
    std::mutex m_entryLock;
    CEntries m_entries;
    bool m_bFlushAsked = false; // the writer was told the buffer is full
    CStampClock m_stampClock;
    QString m_strLastFolder; // the file of the last entry
    QString m_strLastServer;
    int m_nLastTarget = -1;

    // The files entries were made for, by number.
    std::mutex m_targetLock;
    std::vector<std::pair<QString, QString>> m_targets;

    // The writer thread's waking (m_fileLock is not taken for it: an entry
    // never waits on a round).
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_bStop = false;
    bool m_bFlushNow = false;
    std::atomic<bool> m_bArmed{false}; // a round is due
    std::atomic<bool> m_bEnded{false}; // the writer thread ended with the program

    // Held for a round and for every use of the file.
    std::mutex m_fileLock;
    CEntries m_taken; // the entries of the round, written by it
    CPieces m_pieces;
    bool m_bCheckPath = false;
    int m_nTarget = -1;
    QString m_strAskedFolder;
    QString m_strServer;
    QString m_strFolder;
    QByteArray m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_nSize = 0;      // the file's bytes with those put for it in this round
    qint64 m_nCheckedMs = 0; // the last look at the path
};

// The documents folder of the last lookup and the environment it was made in:
// the lookup probes and creates folders, which every entry need not repeat.
struct CDefaultFolder
{
    QByteArray home;
    QByteArray override;
    QString folder;
};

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
    WriteLog(serverName, {}, text, {});
}

void CFileLog::WriteLog(const QString &serverName, QLatin1StringView head, const QString &text, QLatin1StringView tail,
                        QByteArrayView utf8)
{
    if (!g_ServerInfo.m_bSaveLog)
        return;
    CLogWriter::Instance().Add(m_strFolder, serverName, m_clock, text, head, tail, utf8);
}

void CFileLog::WriteServerInfoLog(const QString &serverName, const QString &text, int deleteAbove)
{
    // Widened with its sign, then taken as unsigned: a negative limit never deletes.
    const quint64 limit = quint64(qint64(deleteAbove));
    CStampClock stampClock; // rare: a clock of its own
    QByteArray entry;
    FormatEntry(entry, m_clock ? CStampClock::StampOf(m_clock()) : stampClock.Now(), true, text);
    // Read right after by whoever looks for the failure.
    CLogWriter::Instance().WriteNow(m_strFolder, serverName, entry, limit);
}

void CFileLog::Flush()
{
    CLogWriter::Instance().Flush();
}
