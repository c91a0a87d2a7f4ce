#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

// Our own sub-folder inside the desktop's shared configuration, runtime and cache roots.
constexpr char kAppFolderName[] = "kestrunchat";
// Sub-folders of KESTRUN_HOME for each kind of folder.
constexpr char kHomeDocuments[] = "Documents";
constexpr char kHomeConfig[] = "config";
constexpr char kHomeRuntime[] = "run";
constexpr char kHomeCache[] = "cache";

// Owner-only access for folders that hold settings, locks and sockets.
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString HomeOverride()
{
    return qEnvironmentVariable(kKestrunHomeVariable);
}

// Creates the folder when missing; the path is returned even when that fails,
// so that the caller's own file operation reports the problem.
QString Ensure(const QString &path, bool isPrivate)
{
    QDir().mkpath(path);
    if (isPrivate)
        QFile::setPermissions(path, kPrivateFolder);
    return QDir::cleanPath(path);
}

QString UnderHome(const char *sub, bool isPrivate)
{
    return Ensure(QDir(HomeOverride()).absoluteFilePath(QLatin1String(sub)), isPrivate);
}

QString Standard(QStandardPaths::StandardLocation kind)
{
    QString root = QStandardPaths::writableLocation(kind);
    if (root.isEmpty())
        root = QDir::homePath();
    return root;
}

} // namespace

QString GetProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString GetDocumentsFolder()
{
    if (!HomeOverride().isEmpty())
        return UnderHome(kHomeDocuments, false);
    return Ensure(Standard(QStandardPaths::DocumentsLocation), false);
}

QString GetConfigFolder()
{
    if (!HomeOverride().isEmpty())
        return UnderHome(kHomeConfig, true);
    return Ensure(Standard(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + QLatin1String(kAppFolderName),
                  true);
}

QString GetRuntimeFolder()
{
    if (!HomeOverride().isEmpty())
        return UnderHome(kHomeRuntime, true);
    return Ensure(Standard(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + QLatin1String(kAppFolderName), true);
}

QString GetCacheFolder()
{
    if (!HomeOverride().isEmpty())
        return UnderHome(kHomeCache, true);
    return Ensure(Standard(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + QLatin1String(kAppFolderName),
                  true);
}

} // namespace platform
