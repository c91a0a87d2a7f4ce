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
// Buffered bytes the entry that reaches them writes at once (a burst): each such
// write wakes the writer thread and hands the bytes over to another core, which
// costs a busy connection more than making its many small entries, so a steady
// stream of them should reach it seldom.
constexpr qsizetype kFlushBytes = 1024 * 1024;
// Large documents (user list pages, presence lists) come seldom and each is
// worth a hand-over: behind one of at least kLargeEntryBytes a batch goes to the
// file once it holds kLargeFlushBytes, so that a sign-in's run of them gathers
// no more memory than that in the batch, whose room stays with it.
constexpr qsizetype kLargeEntryBytes = 16 * 1024;
constexpr qsizetype kLargeFlushBytes = 256 * 1024;
// Room a written batch keeps for the next entries; more (a very large entry's)
// is given back.
constexpr qsizetype kKeptBatchRoom = 4 * 1024 * 1024;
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
        if (!m_pieces.empty()) {
            iovec &last = m_pieces.back();
            if (static_cast<const char *>(last.iov_base) + last.iov_len == data) {
                last.iov_len += size_t(size);
                return;
            }
        }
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

// Where one entry of a batch ends, its place among the entries of every
// thread, and the file it goes to.
struct CEntryMark
{
    quint64 order;
    qsizetype end;
    int target;
};

// Entries put together for the file: bytes and where each entry ends.
struct CEntries
{
    QByteArray bytes;
    std::vector<CEntryMark> marks;
    size_t next = 0;        // the first entry the writer has not put yet
    bool bOneTarget = true; // every entry goes to the same file

    void Add(const CEntryMark &mark)
    {
        bOneTarget = bOneTarget && (marks.empty() || marks.back().target == mark.target);
        marks.push_back(mark);
    }
};

// Local time for the stamps. The C library's conversion looks at the zone file
// on every call; the offset holds from one transition of the zone to the next,
// so it is taken once for such a stretch (and at least once a minute). The
// stamp of a second is formatted once for all the entries made in it.
class CStampClock
{
public:
    // "[HH:MM:SS]" and the gap behind it, for now.
    QByteArrayView Stamp()
    {
        const qint64 seconds = NowSeconds();
        if (seconds != m_nStampSecond) {
            m_stamp.resize(0);
            AppendStamp(m_stamp, TimeOf(seconds));
            m_nStampSecond = seconds;
        }
        return m_stamp;
    }

    static void AppendStamp(QByteArray &out, const QTime &time)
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

private:
    static qint64 NowSeconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec;
    }

    QTime TimeOf(qint64 seconds)
    {
        if (seconds < m_nFrom || seconds >= m_nTo) {
            TakeOffset(seconds);
            m_nStampSecond = -1; // the same second may read otherwise in the new offset
        }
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
    QByteArray m_stamp;
};

// The entries one thread has made since the writer last took them. Its thread
// formats each entry straight into it; the writer takes the whole batch at
// once, leaving an empty one of the same room in its place.
struct CBatch
{
    std::mutex lock; // the thread's for one entry, the writer's for the exchange
    CEntries entries;
    bool bFlushAsked = false; // the writer was told the batch is full
    bool bOwned = false;      // a thread adds to it; a free one goes to the next new thread

    // The thread's own: its stamps and the file of its last entry.
    CStampClock stampClock;
    QString strLastFolder;
    QString strLastServer;
    int nLastTarget = -1;
};

// The one log file of the process at a time and its writer thread. Entries
// wait in their threads' batches, numbered in the order they were made; a
// round of the writer takes every batch, one at a time, and puts the entries
// numbered before the round into their files in that order. Entries taken
// with them but numbered later wait for the next round. m_lock is held for a
// round and for every use of the file.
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
        std::lock_guard<std::mutex> lock(m_lock);
        WriteRound(true);
    }

    std::mutex m_lock;

    // A batch for a thread that has none: a free one (its room already
    // grown), else a new one.
    CBatch *Adopt()
    {
        std::lock_guard<std::mutex> registry(m_registryLock);
        for (CBatch *batch : m_batches) {
            std::lock_guard<std::mutex> lock(batch->lock);
            if (!batch->bOwned) {
                batch->bOwned = true;
                return batch;
            }
        }
        auto *batch = new CBatch;
        batch->bOwned = true;
        m_batches.push_back(batch);
        return batch;
    }

    // The thread ends: its entries stay for the next round.
    static void Release(CBatch *batch)
    {
        std::lock_guard<std::mutex> lock(batch->lock);
        batch->bOwned = false;
    }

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

    // Taken with the batch lock held, so that a batch's entries go in order
    // and a round that reads the count afterwards finds the entry in its batch.
    quint64 NextOrder() { return m_nNextOrder.fetch_add(1); }

    // After an entry went into a batch (its lock released): a round is due
    // within kFlushDelayMs, at once for a full batch. Only the first entry
    // after a round, or a full batch, wakes the writer thread.
    void Added(bool full)
    {
        if (m_bEnded) {
            std::lock_guard<std::mutex> lock(m_lock); // the writer thread has ended with the program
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

    // Takes every batch and writes its entries, in the order they were made,
    // each into its file (m_lock held). Every file written in the round looks
    // at its path first (at most every kFlushDelayMs unless checkPath): a
    // file removed or replaced meanwhile, or a documents folder moved, gets
    // the entries anew.
    void WriteRound(bool checkPath)
    {
        const qint64 now = MonotonicMs();
        m_bCheckPath = checkPath || now - m_nCheckedMs >= kFlushDelayMs;
        if (m_bCheckPath)
            m_nCheckedMs = now;
        // Every entry numbered below the cut is in its batch by the time the
        // writer holds that batch's lock; later ones wait for the next round.
        const quint64 cut = m_nNextOrder.load();
        TakeBatches();
        for (;;) {
            // The batch whose next entry was made first, and how far its
            // entries go before one of another batch was made.
            CEntries *first = nullptr;
            quint64 bound = cut;
            for (CEntries &entries : m_taken) {
                if (entries.next >= entries.marks.size() || entries.marks[entries.next].order >= cut)
                    continue;
                const quint64 order = entries.marks[entries.next].order;
                if (!first || order < first->marks[first->next].order) {
                    if (first)
                        bound = std::min(bound, first->marks[first->next].order);
                    first = &entries;
                } else {
                    bound = std::min(bound, order);
                }
            }
            if (!first)
                break;
            PutRun(*first, bound);
        }
        WritePieces();
        const auto written = [](const CEntries &entries) { return entries.next == entries.marks.size(); };
        for (CEntries &entries : m_taken) {
            if (!written(entries))
                continue;
            entries.next = 0;
            entries.marks.clear();
            entries.bOneTarget = true;
            if (entries.bytes.capacity() > kKeptBatchRoom)
                entries.bytes = QByteArray(); // a very large entry's room is not kept
            entries.bytes.resize(0);
            m_spare.push_back(std::move(entries));
        }
        m_taken.erase(std::remove_if(m_taken.begin(), m_taken.end(), written), m_taken.end());
    }

    // One entry made now, behind every entry before it: the server
    // description's own entries, and entries of a thread that is ending.
    // The file is deleted first when it is longer than deleteAbove.
    void WriteNow(int target, const QByteArray &entry, quint64 deleteAbove)
    {
        WriteRound(true);
        Switch(target);
        if (deleteAbove != kNoLimit) {
            struct stat info
            {};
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
        WriteRound(true);
        Close();
        m_nTarget = -1;
    }

private:
    CLogWriter() = default;

    // Every batch with entries exchanged for an empty one of the spares.
    void TakeBatches()
    {
        std::lock_guard<std::mutex> registry(m_registryLock);
        for (CBatch *batch : m_batches) {
            std::lock_guard<std::mutex> lock(batch->lock);
            if (batch->entries.marks.empty())
                continue;
            if (m_spare.empty())
                m_spare.emplace_back();
            m_taken.push_back(std::move(batch->entries));
            batch->entries = std::move(m_spare.back());
            m_spare.pop_back();
            batch->bFlushAsked = false;
        }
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

    // The entries of a batch from its next one on, in order, up to the first
    // made at bound or later. Entries for one file, the usual case, go as one
    // piece (or as few as the file's limit asks for), so that the writer does
    // not read every entry's mark.
    void PutRun(CEntries &entries, quint64 bound)
    {
        const auto begin = entries.marks.begin() + qsizetype(entries.next);
        const auto end = std::partition_point(begin, entries.marks.end(),
                                              [bound](const CEntryMark &mark) { return mark.order < bound; });
        const char *bytes = entries.bytes.constData();
        qsizetype from = entries.next > 0 ? entries.marks[entries.next - 1].end : 0;
        entries.next = size_t(end - entries.marks.begin());
        if (!entries.bOneTarget) {
            for (auto mark = begin; mark != end; from = (mark++)->end)
                Put(mark->target, bytes + from, mark->end - from);
            return;
        }
        for (auto mark = begin; mark != end;) {
            if (!Prepare(mark->target)) {
                from = (mark++)->end; // dropped, as in Put; the next one tries again
                continue;
            }
            // As many entries as the file takes within its limit.
            const qsizetype room = CFileLog::kMaxFileBytes - m_nSize;
            const auto fits = std::partition_point(
                mark, end, [from, room](const CEntryMark &entry) { return entry.end - from <= room; });
            if (fits != mark) {
                const qsizetype to = (fits - 1)->end;
                m_pieces.Add(bytes + from, to - from);
                m_nSize += to - from;
                from = to;
                mark = fits;
            }
            if (mark != end) {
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
        struct stat info
        {};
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
        struct stat info
        {};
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
            // Cleared before the batches are taken: an entry made meanwhile
            // is either taken now or asks for the next round.
            m_bArmed = false;
            m_bFlushNow = false;
            wake.unlock();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                WriteRound(false);
            }
            wake.lock();
        }
    }

    // Batches, each made for a thread and kept (its room with it) for the
    // next thread once that one ends.
    std::mutex m_registryLock;
    std::vector<CBatch *> m_batches;
    std::atomic<quint64> m_nNextOrder{0};

    // The files entries were made for, by number.
    std::mutex m_targetLock;
    std::vector<std::pair<QString, QString>> m_targets;

    // The writer thread's waking (m_lock is not taken for it: an entry never
    // waits on a round).
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_bStop = false;
    bool m_bFlushNow = false;
    std::atomic<bool> m_bArmed{false}; // a round is due
    std::atomic<bool> m_bEnded{false}; // the writer thread ended with the program

    // Used under m_lock.
    std::vector<CEntries> m_taken; // may hold entries for the next round
    std::vector<CEntries> m_spare;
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

// In a UTF-8 code page (the usual one) a received document's bytes go into
// the entry as they came, masked in place; other texts are encoded and masked
// the same way. Another code page gets the masked copy converted.
void AppendMasked(QByteArray &out, const QString &text, QByteArrayView received)
{
    if (CAnsiCodec::IsUtf8CodePage())
        CSecretMask::AppendMaskedUtf8(out, text, received);
    else
        CAnsiCodec::AppendFromUnicode(CSecretMask::Mask(text), out);
}

// Fixed texts of the program (a head or tail around a document): ASCII, the
// same bytes in every code page, is appended as it stands.
bool IsAscii(QLatin1StringView text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void AppendFixed(QByteArray &out, QLatin1StringView text)
{
    if (IsAscii(text))
        out.append(text.data(), text.size());
    else
        CAnsiCodec::AppendFromUnicode(QString(text), out);
}

// Plain thread-local values stay readable while the thread (or the program)
// ends, after the objects with destructors are gone: entries made then, from
// other objects' destructors, are written at once.
thread_local CBatch *t_pBatch = nullptr;
thread_local bool t_bBatchGone = false;

struct CBatchOwner
{
    ~CBatchOwner()
    {
        if (t_pBatch)
            CLogWriter::Release(t_pBatch);
        t_pBatch = nullptr;
        t_bBatchGone = true;
    }
};
thread_local CBatchOwner t_batchOwner;

CBatch *ThreadBatch()
{
    if (!t_pBatch && !t_bBatchGone) {
        (void)&t_batchOwner; // made now, so that it gives the batch back when the thread ends
        t_pBatch = CLogWriter::Instance().Adopt();
    }
    return t_pBatch;
}

// One entry appended to out: the optional leading blank, the stamp, the gap,
// the fixed head, the masked text, the fixed tail and the separator.
void FormatEntry(QByteArray &out, CStampClock &stampClock, const CFileLog::Clock &clock, bool leadingBlank,
                 const QString &text, QLatin1StringView head = {}, QLatin1StringView tail = {},
                 QByteArrayView received = {})
{
    if (leadingBlank)
        out += ' ';
    if (clock)
        CStampClock::AppendStamp(out, clock());
    else
        out.append(stampClock.Stamp());
    AppendFixed(out, head);
    AppendMasked(out, text, received);
    AppendFixed(out, tail);
    out += CFileLog::kEntrySeparator;
}

// Formats one entry on the calling thread, straight into its batch, for the
// file of server in folder.
void WriteEntry(const QString &folder, const QString &server, const CFileLog::Clock &clock, const QString &text,
                QLatin1StringView head = {}, QLatin1StringView tail = {}, QByteArrayView received = {})
{
    CLogWriter &writer = CLogWriter::Instance();
    CBatch *batch = ThreadBatch();
    if (!batch) {
        CStampClock stampClock;
        QByteArray entry;
        FormatEntry(entry, stampClock, clock, false, text, head, tail, received);
        const int target = writer.TargetOf(folder, server);
        std::lock_guard<std::mutex> lock(writer.m_lock);
        writer.WriteNow(target, entry, kNoLimit);
        return;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(batch->lock);
        if (batch->nLastTarget < 0 || folder != batch->strLastFolder || server != batch->strLastServer) {
            batch->nLastTarget = writer.TargetOf(folder, server);
            batch->strLastFolder = folder;
            batch->strLastServer = server;
        }
        // Numbered before it is formatted: the formatting's stores need not
        // have reached memory for the number to be taken.
        const quint64 order = writer.NextOrder();
        CEntries &entries = batch->entries;
        const qsizetype before = entries.bytes.size();
        FormatEntry(entries.bytes, batch->stampClock, clock, false, text, head, tail, received);
        const qsizetype size = entries.bytes.size();
        entries.Add(CEntryMark{order, size, batch->nLastTarget});
        const bool large = size - before >= kLargeEntryBytes;
        if ((size >= kFlushBytes || (large && size >= kLargeFlushBytes)) && !batch->bFlushAsked) {
            // A large entry, or a burst, goes to the file at once, but on the
            // writer thread: the thread of the entry (often the user-interface
            // one) does not wait on the file for it.
            batch->bFlushAsked = true;
            full = true;
        }
    }
    writer.Added(full);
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

void CFileLog::WriteLog(const QString &serverName, QLatin1StringView head, const QString &text, QLatin1StringView tail,
                        QByteArrayView received)
{
    if (!g_ServerInfo.m_bSaveLog)
        return;
    WriteEntry(m_strFolder, serverName, m_clock, text, head, tail, received);
}

void CFileLog::WriteServerInfoLog(const QString &serverName, const QString &text, int deleteAbove)
{
    // Widened with its sign, then taken as unsigned: a negative limit never deletes.
    const quint64 limit = quint64(qint64(deleteAbove));
    CStampClock stampClock; // rare: a buffer and clock of its own
    QByteArray entry;
    FormatEntry(entry, stampClock, m_clock, true, text);
    CLogWriter &writer = CLogWriter::Instance();
    const int target = writer.TargetOf(m_strFolder, serverName);
    std::lock_guard<std::mutex> lock(writer.m_lock);
    writer.WriteNow(target, entry, limit); // read right after by whoever looks for the failure
}

void CFileLog::Flush()
{
    CLogWriter &writer = CLogWriter::Instance();
    std::lock_guard<std::mutex> lock(writer.m_lock);
    writer.Flush();
}
