#include "platform/SharedMemory.h"

#include "platform/KnownFolders.h"

#include <QCryptographicHash>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    ::close(fd);
    if (data == MAP_FAILED)
        return FALSE;
    m_pData = static_cast<BYTE *>(data);
    m_nSize = size;
    return TRUE;
}

BOOL CSharedMemory::Create(const QString &name, std::size_t size)
{
    Close();
    const QByteArray posix = PosixName(name);
    if (posix.isEmpty() || size == 0)
        return FALSE;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = ::shm_open(posix.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kBlockMode);
        if (fd >= 0) {
            // The umask may have taken bits away; the owner needs both.
            if (::fchmod(fd, kBlockMode) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                ::close(fd);
                ::shm_unlink(posix.constData());
                return FALSE;
            }
            m_bCreated = true;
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
        struct stat info {};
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
    struct stat info {};
    if (!IsPrivate(fd, info) || info.st_size <= 0) {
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
    m_pData = nullptr;
    m_nSize = 0;
    m_bCreated = false;
}

BOOL CSharedMemory::Remove(const QString &name)
{
    const QByteArray posix = PosixName(name);
    if (posix.isEmpty())
        return FALSE;
    return ::shm_unlink(posix.constData()) == 0 ? TRUE : FALSE;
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
