#include "core/FileLog.h"

#include "core/DebugTrace.h"
#include "core/SecretMask.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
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

// The debugger texts of the failures, as the program has always written them.
constexpr char kOpenError[] = "CFile fe error...";
constexpr char kSizeError[] = "CFile fsize error...";

// Every log file of the process is written under this one lock, so entries of
// several threads never interleave.
QMutex g_logLock;

// The file written last, kept open (under g_logLock). It is used again only while
// its path still names it: a file deleted or replaced meanwhile is opened anew.
struct COpenLog
{
    QByteArray path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
COpenLog g_openLog;

// The documents folder of the last lookup and the environment it was made in:
// the lookup probes and creates folders, which every entry need not repeat.
struct CDefaultFolder
{
    QByteArray home;
    QByteArray override;
    QString folder;
};

// Opens for appending, creating the file owner-only; an older file made with
// wider rights is narrowed. -1 on failure.
int OpenLog(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && (info.st_mode & kOthersBits) != 0)
        ::fchmod(fd, kLogFileMode);
    return fd;
}

void CloseOpenLog()
{
    if (g_openLog.fd >= 0)
        ::close(g_openLog.fd);
    g_openLog = COpenLog();
}

// The open file of path and its size now; -1 when it cannot be opened.
int OpenLogAt(const QByteArray &path, const QString &folder, qint64 &size)
{
    struct stat info {};
    if (g_openLog.fd >= 0 && g_openLog.path == path && ::stat(path.constData(), &info) == 0 &&
        info.st_dev == g_openLog.device && info.st_ino == g_openLog.inode) {
        size = qint64(info.st_size);
        return g_openLog.fd;
    }
    CloseOpenLog();
    QDir().mkpath(folder); // the documents folder may lack "Messenger" on a first run
    const int fd = OpenLog(path);
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    g_openLog = COpenLog{path, fd, info.st_dev, info.st_ino};
    size = qint64(info.st_size);
    return fd;
}

void RemoveOpenLog()
{
    const QByteArray path = g_openLog.path;
    CloseOpenLog();
    ::unlink(path.constData());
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

} // namespace

CFileLog::CFileLog(QString folder) : m_strFolder(std::move(folder)), m_clock([] { return QTime::currentTime(); }) {}

QString CFileLog::DefaultFolder()
{
    static QMutex lock;
    static CDefaultFolder last;
    const QByteArray home = qgetenv("HOME");
    const QByteArray override = qgetenv(platform::kKestrunHomeVariable);
    QMutexLocker locker(&lock);
    if (last.folder.isEmpty() || last.home != home || last.override != override)
        last = CDefaultFolder{home, override, platform::GetDocumentsFolder() + QLatin1Char('/') + QLatin1String(kLogFolder)};
    return last.folder;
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

QString CFileLog::Stamp() const
{
    const QTime now = m_clock();
    return QString::asprintf("[%02d:%02d:%02d]", now.hour(), now.minute(), now.second());
}

void CFileLog::WriteLog(const QString &serverName, const QString &text)
{
    if (!g_ServerInfo.m_bSaveLog)
        return;
    Append(serverName, Stamp() + QLatin1String(kStampGap) + text, kNoLimit);
}

void CFileLog::WriteServerInfoLog(const QString &serverName, const QString &text, int deleteAbove)
{
    // Widened with its sign, then taken as unsigned: a negative limit never deletes.
    const quint64 limit = quint64(qint64(deleteAbove));
    Append(serverName, QLatin1Char(' ') + Stamp() + QLatin1String(kStampGap) + text, limit);
}

void CFileLog::Append(const QString &serverName, const QString &entry, quint64 deleteFirstAbove)
{
    QByteArray bytes = StringToAnsi(CSecretMask::Mask(entry));
    // Appended in place: a large entry's buffer grows, it is not copied again.
    bytes.append(kEntrySeparator);
    const QString folder = Folder();
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + SafeFileStem(serverName) + QLatin1String(kLogSuffix));
    QMutexLocker lock(&g_logLock);
    qint64 size = 0;
    int fd = OpenLogAt(path, folder, size);
    if (deleteFirstAbove != kNoLimit) {
        if (fd < 0) {
            DebugOutput(QLatin1String(kSizeError));
        } else if (quint64(size) > deleteFirstAbove) {
            RemoveOpenLog();
            fd = OpenLogAt(path, folder, size);
        }
    }
    if (fd < 0) {
        DebugOutput(QLatin1String(kOpenError));
        return;
    }
    WriteAll(fd, bytes);
    if (size + bytes.size() > kMaxFileBytes)
        RemoveOpenLog();
}
