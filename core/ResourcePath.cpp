#include "core/ResourcePath.h"

#include "platform/KnownFolders.h"

#include <QFileInfo>
#include <array>

namespace COM_CONTROL {

namespace {

constexpr QChar kSeparator = u'/';
// File-type icons: the one category whose names come from received files.
constexpr char kDefaultFileTypeIcon[] = "default_file.png";

// Folder under "image/" of each category; index = category, empty = none.
constexpr std::array<const char *, 18> kCategoryFolders = {
    "",               // 0
    "chatview",       // 1
    "splitterview",   // 2
    "status",         // 3
    "chatmenubutton", // 4
    "tabwindows",     // 5
    "tabmenu",        // 6
    "searchedit",     // 7
    "",               // 8
    "listtalkbox",    // 9
    "login_view",     // 10
    "titlebar",       // 11
    "control",        // 12
    "wisper",         // 13
    "tabmain",        // 14
    "captureview",    // 15
    "ext",            // 16
    "voice_noti",     // 17
};

// The path up to and including its last separator; a path without one
// leaves the bare separator.
QString FolderOf(const QString &path)
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    return last < 0 ? QString(kSeparator) : path.left(last + 1);
}

// A received file's extension must not lead the read out of the icon
// folder: separators and ".." are dropped from it.
QString ConfinedName(QString name)
{
    name.remove(kSeparator).remove(QLatin1Char('\\'));
    while (name.contains(QLatin1String("..")))
        name.remove(QLatin1String(".."));
    return name;
}

} // namespace

CGetResourcePath::CGetResourcePath() : CGetResourcePath(ProgramFolder() + kSeparator)
{}

CGetResourcePath::CGetResourcePath(const QString &programFile) : m_strAppFolder(FolderOf(programFile))
{}

QString CGetResourcePath::GetAppFolder() const
{
    return m_strAppFolder;
}

QString CGetResourcePath::GetImagePath(int category, const QString &fileName) const
{
    if (category < 0 || category >= int(kCategoryFolders.size()) || !*kCategoryFolders[size_t(category)])
        return {};
    const QString folder =
        m_strAppFolder + QLatin1String("image/") + QLatin1String(kCategoryFolders[size_t(category)]) + kSeparator;
    if (category != kFileTypeCategory)
        return folder + fileName;
    const QString path = folder + ConfinedName(fileName);
    return QFileInfo(path).isFile() ? path : folder + QLatin1String(kDefaultFileTypeIcon);
}

QString FileTypeIconPath(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return CGetResourcePath().GetImagePath(kFileTypeCategory, ext.isEmpty() ? QLatin1String(kDefaultFileTypeIcon)
                                                                            : ext + QStringLiteral(".png"));
}

// Where the running program lives; Lang/ and image/ lie beside it.
QString CGetResourcePath::ProgramFolder()
{
    return platform::GetProgramFolder();
}

} // namespace COM_CONTROL
