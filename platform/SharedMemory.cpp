#include "platform/SharedMemory.h"

#include "platform/EndingCleanup.h"
#include "platform/KnownFolders.h"

#include <QCryptographicHash>
#include <QDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Prefix of every POSIX object name this program makes.
constexpr char kPosixPrefix[] = "/kestrun-";
// Owner read and write only.
constexpr mode_t kBlockMode = 0600;
// Permission bits that must be clear on a block we accept: none for group or others.
constexpr mode_t kForeignBits = 0077;
// Hex digits of the KESTRUN_HOME hash kept in the name: enough to keep test homes apart.
constexpr int kHomeHashDigits = 12;
// Longest POSIX object name the system accepts (NAME_MAX, the leading "/" included).
constexpr int kMaxPosixName = 255;
// Attempts at create-or-open while another process creates or removes the same name.
constexpr int kOpenAttempts = 3;
// Where the system keeps the POSIX objects.
constexpr char kShmFolder[] = "/dev/shm";
// Blocks one process can have created at a time and still remove when it ends.
constexpr int kMaxCreatedBlocks = 32;

// The names of the blocks this process created, for the exit and the
// signal handlers to remove.
CSignalSafeNames<kMaxCreatedBlocks, kMaxPosixName + 1> g_created;
std::atomic<bool> g_exitHookInstalled{false};

void RemoveCreatedAtExit()
{
    CSharedMemory::RemoveCreatedBlocks();
}

void RememberCreated(const QByteArray &posix)
{
    if (!g_exitHookInstalled.exchange(true))
        std::atexit(RemoveCreatedAtExit);
    // With more blocks than slots this one stays until the next start finds it stale.
    g_created.Add(posix);
}

void ForgetCreated(const QByteArray &posix)
{
    g_created.Forget(posix);
}

// A block someone else made, or one that others may read, is not ours to use.
bool IsPrivate(int fd, struct stat &info)
{
    if (::fstat(fd, &info) != 0)
        return false;
    return info.st_uid == ::geteuid() && (info.st_mode & kForeignBits) == 0;
}

} // namespace

CSharedMemory::~CSharedMemory()
{
    Close();
}

QByteArray CSharedMemory::PosixName(const QString &name)
{
    if (name.isEmpty())
        return {};
    QByteArray out = kPosixPrefix;
    out += QByteArray::number(static_cast<qulonglong>(::geteuid()));
    const QString home = qEnvironmentVariable(kKestrunHomeVariable);
    if (!home.isEmpty()) {
        const QByteArray hash = QCryptographicHash::hash(QDir(home).absolutePath().toUtf8(), QCryptographicHash::Sha1);
        out += '-' + hash.toHex().left(kHomeHashDigits);
    }
    // The system's names are plain ASCII words; anything else is escaped so that
    // no name can reach outside the shared-memory directory.
    out += '-' + name.toUtf8().toPercentEncoding("", "/");
    if (out.size() > kMaxPosixName)
        return {};
    return out;
}

BOOL CSharedMemory::Map(int fd, std::size_t size)
{
    void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return FALSE;
    }
    m_pData = static_cast<BYTE *>(data);
    m_nSize = size;
    m_fd = fd; // kept open: its shared lock tells a later start that the block is in use
    return TRUE;
}

namespace {

// Takes the shared lock every user of a block holds while it has the block
// mapped. False when the name was removed before the lock was ours (a start
// that found the block unused took it away): the caller then starts again.
bool HoldInUse(int fd)
{
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR)
            return false;
    }
    struct stat info
    {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

} // namespace

BOOL CSharedMemory::Create(const QString &name, std::size_t size)
{
    Close();
    const QByteArray posix = PosixName(name);
    if (posix.isEmpty() || size == 0)
        return FALSE;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = ::shm_open(posix.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kBlockMode);
        if (fd >= 0) {
            if (!HoldInUse(fd)) {
                ::close(fd);
                continue;
            }
            // The umask may have taken bits away; the owner needs both.
            if (::fchmod(fd, kBlockMode) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                ::close(fd);
                ::shm_unlink(posix.constData());
                return FALSE;
            }
            m_bCreated = true;
            RememberCreated(posix);
            return Map(fd, size);
        }
        if (errno != EEXIST)
            return FALSE;
        fd = ::shm_open(posix.constData(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // removed between the two calls: try to create it again
            return FALSE;
        }
        if (!HoldInUse(fd)) {
            ::close(fd);
            continue;
        }
        struct stat info
        {};
        if (!IsPrivate(fd, info)) {
            ::close(fd);
            return FALSE;
        }
        std::size_t mapped = static_cast<std::size_t>(info.st_size);
        if (mapped < size) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                ::close(fd);
                return FALSE;
            }
            mapped = size;
        }
        m_bCreated = false;
        return Map(fd, mapped);
    }
    return FALSE;
}

BOOL CSharedMemory::Open(const QString &name)
{
    Close();
    const QByteArray posix = PosixName(name);
    if (posix.isEmpty())
        return FALSE;
    const int fd = ::shm_open(posix.constData(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    struct stat info
    {};
    if (!HoldInUse(fd) || !IsPrivate(fd, info) || info.st_size <= 0) {
        ::close(fd);
        return FALSE;
    }
    m_bCreated = false;
    return Map(fd, static_cast<std::size_t>(info.st_size));
}

void CSharedMemory::Close()
{
    if (m_pData)
        ::munmap(m_pData, m_nSize);
    if (m_fd >= 0)
        ::close(m_fd); // and with it the lock
    m_fd = -1;
    m_pData = nullptr;
    m_nSize = 0;
    m_bCreated = false;
}

BOOL CSharedMemory::Remove(const QString &name)
{
    const QByteArray posix = PosixName(name);
    if (posix.isEmpty())
        return FALSE;
    ForgetCreated(posix);
    return ::shm_unlink(posix.constData()) == 0 ? TRUE : FALSE;
}

void CSharedMemory::RemoveCreatedBlocks()
{
    // shm_unlink only builds the path on the stack and unlinks it, which keeps
    // this usable from a signal handler.
    g_created.TakeEach([](const char *name) { ::shm_unlink(name); });
}

namespace {

// The signals that end the program on a user's or the session's request.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT};

void RemoveBlocksAndEnd(int signal)
{
    CSharedMemory::RemoveCreatedBlocks();
    platform::RemoveEndingSignalPaths();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CSharedMemory::RemoveCreatedBlocksOnSignals()
{
    struct sigaction action
    {};
    action.sa_handler = RemoveBlocksAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        ::sigaction(signal, &action, nullptr);
}

int CSharedMemory::RemoveStaleBlocks()
{
    const QByteArray prefix = QByteArray(kPosixPrefix + 1) + QByteArray::number(qulonglong(::geteuid())) + '-';
    const QDir shm(QString::fromLatin1(kShmFolder));
    int removed = 0;
    for (const QString &entry : shm.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QByteArray name = entry.toLocal8Bit();
        if (!name.startsWith(prefix))
            continue;
        const QByteArray posix = '/' + name;
        const int fd = ::shm_open(posix.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0)
            continue;
        struct stat info
        {};
        // Every live user of a block holds its shared lock, so a block whose
        // lock is free now belongs to runs that ended without removing it.
        // The name goes while this lock is held: a start opening it meanwhile
        // waits, sees it gone and makes a new one.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::shm_unlink(posix.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

QByteArray CSharedMemory::Read(std::size_t offset, std::size_t length) const
{
    if (!m_pData || offset > m_nSize || length > m_nSize - offset)
        return {};
    return QByteArray(reinterpret_cast<const char *>(m_pData + offset), static_cast<qsizetype>(length));
}

BOOL CSharedMemory::Write(std::size_t offset, const QByteArray &bytes)
{
    const auto length = static_cast<std::size_t>(bytes.size());
    if (!m_pData || offset > m_nSize || length > m_nSize - offset)
        return FALSE;
    std::memcpy(m_pData + offset, bytes.constData(), length);
    return TRUE;
}

} // namespace platform
