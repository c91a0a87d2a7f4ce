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

qint64 FileSize(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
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
    return platform::GetDocumentsFolder() + QLatin1Char('/') + QLatin1String(kLogFolder);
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
    return m_strFolder + QLatin1Char('/') + SafeFileStem(serverName) + QLatin1String(kLogSuffix);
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
    const QByteArray bytes = StringToAnsi(CSecretMask::Mask(entry)) + kEntrySeparator;
    const QByteArray path = QFile::encodeName(FilePath(serverName));
    QMutexLocker lock(&g_logLock);
    QDir().mkpath(m_strFolder); // the documents folder may lack "Messenger" on a first run
    if (deleteFirstAbove != kNoLimit) {
        const int fd = OpenLog(path);
        if (fd < 0) {
            DebugOutput(QLatin1String(kSizeError));
        } else {
            const bool tooLong = quint64(FileSize(fd)) > deleteFirstAbove;
            ::close(fd);
            if (tooLong)
                ::unlink(path.constData());
        }
    }
    const int fd = OpenLog(path);
    if (fd < 0) {
        DebugOutput(QLatin1String(kOpenError));
        return;
    }
    WriteAll(fd, bytes);
    const bool full = FileSize(fd) > kMaxFileBytes;
    ::close(fd);
    if (full)
        ::unlink(path.constData());
}
