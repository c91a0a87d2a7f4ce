/*
 * Gives the settings record its tab list access, storage paths, ID check and error reporting, each
 * working without file or network access of its own.
 */
#include "core/MainSetting.h"

#include "platform/KnownFolders.h"

#include <QDir>

namespace {

// Where the settings live below the documents folder.
constexpr char kSettingsFile[] = "Messenger/save_set.xml";
// The passwords of server mode when no keyring answers.
constexpr char kSecretFile[] = "Messenger/save_pass.xml";
// The notice sound shipped beside the program.
constexpr char kDefaultSound[] = "Media/notify.wav";

} // namespace

CMainSetting::CMainSetting() = default;

QString CMainSetting::GetTabMenu(int index) const
{
    // With two entries, 0 and 1 reach at(), which needs a valid index; -1 and 2 stop here.
    if (index < 0 || index >= m_arrTabMenu.size()) {
        Q_ASSERT_X(false, "CMainSetting::GetTabMenu", "index outside the tab list");
        return QString();
    }
    return m_arrTabMenu.at(index);
}

void CMainSetting::AddTabMenu(const QString &name)
{
    // Appending at the end keeps the indexes of earlier entries valid for GetTabMenu.
    if (!m_arrTabMenu.contains(name, Qt::CaseSensitive))
        m_arrTabMenu.append(name);
}

QString CMainSetting::GetFilePath()
{
    // Only joins the names: the folder and file may not exist yet.
    return QDir(platform::GetDocumentsFolder()).filePath(QLatin1String(kSettingsFile));
}

QString CMainSetting::GetSecretFilePath()
{
    return QDir(platform::GetDocumentsFolder()).filePath(QLatin1String(kSecretFile));
}

QString CMainSetting::GetDefaultSoundPath()
{
    return QDir(platform::GetProgramFolder()).filePath(QLatin1String(kDefaultSound));
}

bool CMainSetting::IsValidId(const QString &id)
{
    // Two dots in a row are refused anywhere, so "a..b" fails while "a.b" passes.
    if (id.isEmpty() || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Returns FALSE so that a caller can store the reason and leave in one statement.
BOOL CMainSetting::Fail(const QString &error)
{
    m_strLastError = error;
    return FALSE;
}
