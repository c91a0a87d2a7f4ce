#include "controls/OutsideResources.h"

#include "controls/OutsideHtml.h"

#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace COM_CONTROL {

namespace {

// A picture the engine is given for one it may not load: blank, never null.
constexpr int kBlankPictureSide = 1;
// Scheme of the program's compiled-in resources, and their path prefix.
constexpr char kQrcScheme[] = "qrc";
constexpr char kQrcPrefix[] = ":";

bool IsInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

bool IsInsideAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.begin(), folders.end(), [&](const QString &folder) { return IsInside(path, folder); });
}

// The folders a view may read pictures from, as the program names them and
// as they are on disk.
struct CAllowedFolders
{
    QStringList named;
    QStringList canonical;
};

CAllowedFolders AllowedFolders()
{
    QStringList folders{platform::GetProgramFolder()};
    if (CMainData::Exists()) {
        folders.append(ReceivedFilesFolder());
        const QString photo = g_MainData.GetUserPhotoCachePath(QStringLiteral("0"));
        if (!photo.isEmpty())
            folders.append(QFileInfo(photo).absolutePath());
    }
    CAllowedFolders allowed;
    for (const QString &folder : std::as_const(folders)) {
        const QString named = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!named.isEmpty() && named != QLatin1String("/"))
            allowed.named.append(named);
        if (!canonical.isEmpty() && canonical != QLatin1String("/"))
            allowed.canonical.append(canonical);
    }
    return allowed;
}

// The file open for reading when it is a regular file of bounded size, or
// -1; opened without waiting, so that whatever took its place since it was
// looked at cannot hold the thread.
int OpenRegularFile(const QString &path, qsizetype &size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxViewResourceBytes) {
        ::close(fd);
        return -1;
    }
    size = qsizetype(info.st_size);
    return fd;
}

// The file's bytes when it is a regular file of bounded size.
bool ReadRegularFile(const QString &path, QByteArray &bytes)
{
    qsizetype size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0)
        return false;
    bytes.resize(size);
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += ok ? qsizetype(n) : 0;
    }
    ::close(fd);
    return ok;
}

// A picture of the program's compiled-in resources, open for reading when it
// is of bounded size.
bool OpenCompiledIn(const QUrl &name, QFile &file)
{
    file.setFileName(QLatin1String(kQrcPrefix) + name.path(QUrl::FullyDecoded));
    return file.open(QIODevice::ReadOnly) && file.size() <= kMaxViewResourceBytes;
}

bool ReadCompiledIn(const QUrl &name, QByteArray &bytes)
{
    QFile file;
    if (!OpenCompiledIn(name, file))
        return false;
    bytes = file.read(kMaxViewResourceBytes);
    return true;
}

// The file of the named picture open for reading, when a view may read it.
bool OpenViewPicture(const QUrl &name, QFile &file)
{
    if (name.scheme() == QLatin1String(kQrcScheme))
        return OpenCompiledIn(name, file);
    const QString path = AllowedResourcePath(name);
    qsizetype size = 0;
    const int fd = path.isEmpty() ? -1 : OpenRegularFile(path, size);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The size a view shows the named picture at when no width or height is
// written for it: the one the gate decodes it to; the blank picture's when a
// view may not read it or the gate refuses it. Only the header is read.

QVariant AsPicture(const QImage &image)
{
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(kBlankPictureSide, kBlankPictureSide, QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
    }
    // Pixmaps live on the user-interface thread only.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return shown;
    return QPixmap::fromImage(shown);
}

// The document's pictures of that name laid out anew: it has been given the
// picture that a blank one stood in for.
void LayOutPictureAgain(QTextDocument *document, const QUrl &name)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && document->baseUrl().resolved(QUrl(format.toImageFormat().name())) == name)
                document->markContentsDirty(fragment.position(), fragment.length());
        }
    }
}

// A file's picture decoded on the gate's worker, then given to the document.
void ShowViewPictureLater(const QString &path, const QUrl &name, QTextDocument *document)
{
    DecodeOutsidePictureFileLater(path, ViewPictureLimits(), document,
                                  [document, name](const QImage &picture, EPictureRefusal) {
                                      document->addResource(QTextDocument::ImageResource, name, AsPicture(picture));
                                      LayOutPictureAgain(document, name);
                                  });
}

} // namespace

namespace OutsideResources {

QSize ViewPictureSize(const QUrl &name)
{
    const QSize blank(kBlankPictureSide, kBlankPictureSide);
    QFile file;
    if (!OpenViewPicture(name, file))
        return blank;
    const QSize planned = PlannedPictureSize(ReadPictureHeader(file), ViewPictureLimits());
    return planned.isValid() ? planned : blank;
}

} // namespace OutsideResources

CPictureLimits ViewPictureLimits()
{
    CPictureLimits limits;
    limits.box = QSize(kMaxViewImageSide, kMaxViewImageSide);
    limits.maxDecodeBytes = kMaxViewImageDecodeBytes;
    limits.maxBytes = kMaxViewResourceBytes;
    return limits;
}

QString AllowedResourcePath(const QUrl &name)
{
    QString path;
    if (name.scheme().isEmpty()) {
        path = name.path(QUrl::FullyDecoded);
    } else if (name.scheme() == QLatin1String("file") && name.host().isEmpty()) {
        path = name.toLocalFile();
    }
    if (path.isEmpty())
        return QString();
    if (QDir::isRelativePath(path))
        path = QDir(platform::GetProgramFolder()).filePath(path);
    // Judged by its name before anything is looked up: resolving a name
    // elsewhere (under an automounter, a network mount that does not answer)
    // could hold the thread. Resolved then, and judged again where it leads.
    const QString cleaned = QDir::cleanPath(path);
    const CAllowedFolders folders = AllowedFolders();
    if (!IsInsideAny(cleaned, folders.named) && !IsInsideAny(cleaned, folders.canonical))
        return QString();
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    if (canonical.isEmpty() || !IsInsideAny(canonical, folders.canonical) || !QFileInfo(canonical).isFile())
        return QString();
    return canonical;
}

QVariant COutsideTextDocument::loadResource(int type, const QUrl &name)
{
    return LoadViewResource(type, name);
}

QVariant LoadViewResource(int type, const QUrl &name, QTextDocument *shownIn)
{
    if (type != QTextDocument::ImageResource)
        return QVariant(QByteArray());
    QByteArray bytes;
    bool read = false;
    if (name.scheme() == QLatin1String(kQrcScheme)) {
        read = ReadCompiledIn(name, bytes);
    } else if (const QString path = AllowedResourcePath(name); !path.isEmpty()) {
        if (shownIn) {
            ShowViewPictureLater(path, name, shownIn);
            return AsPicture(QImage());
        }
        read = ReadRegularFile(path, bytes);
    }
    return AsPicture(read ? DecodeOutsidePicture(bytes, ViewPictureLimits()) : QImage());
}

} // namespace COM_CONTROL
