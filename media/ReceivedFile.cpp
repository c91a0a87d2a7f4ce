#include "media/ReceivedFile.h"

#include "protocol/FileTransInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReceivedFile {

namespace {

// Mode of received files: readable by all, never executable.
constexpr mode_t kReceivedFileMode = 0644;

// Moves from to a name that does not exist: false with EEXIST when it does.
bool MoveToNewName(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename: a hard link is exclusive too.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

} // namespace

QString PartialPath(const QString &path)
{
    return path + QLatin1String(kPartialFileSuffix);
}

QString CandidatePath(const QString &path, int n)
{
    if (n == 0)
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return info.dir().filePath(base + QStringLiteral("(%1)").arg(n) + ext);
}

int CreateNew(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kReceivedFileMode);
}

int CreateFreePartial(const QString &path, QString &target)
{
    for (int n = 0; n <= kMaxReceivedNameNumber; ++n) {
        const QString candidate = CandidatePath(path, n);
        if (QFileInfo::exists(candidate))
            continue;
        const int fd = CreateNew(PartialPath(candidate));
        if (fd >= 0) {
            target = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

QString PromotePartial(const QString &partial, const QString &target)
{
    // A file that took the name meanwhile is kept: the next free "(n)" name instead.
    for (int n = 0; n <= kMaxReceivedNameNumber; ++n) {
        const QString candidate = CandidatePath(target, n);
        if (MoveToNewName(partial, candidate))
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace ReceivedFile
