/*
 * Turns a program's enumerator into the path where it should lie and tests whether it can be
 * started from there. Some names are joined to the application's folder, the others to the web
 * disk's folder, which is read from the current user's registry on each call. When that folder is
 * not known, an empty path comes back, and the installed check answers false on it without looking
 * at the disk.
 */
#include "core/SiblingPrograms.h"

#include "core/ResourcePath.h"
#include "platform/Registry.h"

#include <QFileInfo>

namespace {

constexpr char kWebDiskKey[] = "Software\\Kestrun\\webdisk";
constexpr char kSetupFolderValue[] = "SetupFolder";
constexpr char kPostitProgram[] = "QevPostit.exe";
constexpr char kOfficeViewerProgram[] = "OfficeViewer.exe";
constexpr char kOfficeProxyProgram[] = "OfficeProxy.exe";
constexpr char kWebDriveProgram[] = "webdrive.exe";
constexpr char kFileVaultProgram[] = "filevault.exe";

// The web disk's set-up folder with a closing "/"; empty when not set up.
QString WebDiskFolder()
{
    platform::CRegKey key;
    QString folder;
    if (!key.Open(platform::RegRoot::CurrentUser, QLatin1String(kWebDiskKey))
        || !key.QueryString(QLatin1String(kSetupFolderValue), folder) || folder.isEmpty())
        return QString();
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString InWebDiskFolder(const char *program)
{
    const QString folder = WebDiskFolder();
    // Joining to an empty folder would leave the bare name, which file checks resolve against the
    // current directory.
    return folder.isEmpty() ? QString() : folder + QLatin1String(program);
}

} // namespace

QString SiblingProgramPath(ESiblingProgram program)
{
    const QString appFolder = COM_CONTROL::CGetResourcePath().GetAppFolder();
    switch (program) {
    case ESiblingProgram::Postit:
        return appFolder + QLatin1String(kPostitProgram);
    case ESiblingProgram::OfficeViewer:
        return appFolder + QLatin1String(kOfficeViewerProgram);
    case ESiblingProgram::OfficeProxy:
        return appFolder + QLatin1String(kOfficeProxyProgram);
    case ESiblingProgram::WebDrive:
        return InWebDiskFolder(kWebDriveProgram);
    case ESiblingProgram::FileVault:
        return InWebDiskFolder(kFileVaultProgram);
    }
    return QString();
}

bool IsSiblingProgramInstalled(ESiblingProgram program)
{
    const QString path = SiblingProgramPath(program);
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    // A folder can carry the execute permission too, so both tests are needed.
    return file.isFile() && file.isExecutable();
}
