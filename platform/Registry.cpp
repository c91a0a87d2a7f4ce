/*
 * Keeps registry-style keys and profile entries in two INI files in the configuration folder. A
 * CRegKey holds just the group name that Open or Create gave it; the value calls append an escaped
 * value name to that group and return FALSE while the key is closed. Reads and writes take one
 * process-wide lock and open their own QSettings. Changes go through Flush, so a failed write
 * comes back as FALSE.
 */
#include "platform/Registry.h"

#include "platform/KnownFolders.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>

namespace platform {

namespace {

// Files of the two stores in the configuration folder.
constexpr char kRegistryFile[] = "registry.ini";
constexpr char kProfileFile[] = "profile.ini";
// Group names of the two roots.
constexpr char kCurrentUserGroup[] = "HKEY_CURRENT_USER";
constexpr char kLocalMachineGroup[] = "HKEY_LOCAL_MACHINE";
// Entry that marks a created key; value names are escaped, so none can read "%key".
constexpr char kKeyMarker[] = "%key";
// Type tags in front of stored data, so that a text "5" and a DWORD 5 stay apart.
constexpr char kTypeText[] = "sz";
constexpr char kTypeDword[] = "dword";

// Serialises read-modify-write of the stores between threads of this process.
QMutex g_storeLock;

QString StorePath(const char *file)
{
    return GetConfigFolder() + QLatin1Char('/') + QLatin1String(file);
}

// One level of a key path or one value name as a store key: no case, and the
// characters the store treats as separators escaped.
QString EscapeName(const QString &name)
{
    QString out = name.toLower();
    // The percent sign goes first, or the "%" of a fresh "%2f" would be escaped again. "A/B%"
    // becomes "a/b%", then "a/b%25", then "a%2fb%25".
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2f"));
    out.replace(QLatin1Char('\\'), QLatin1String("%5c"));
    return out;
}

// Turns a backslash path into a slash-separated group: "Software\\App" under CurrentUser gives
// "HKEY_CURRENT_USER/software/app". Empty levels are skipped, so an empty path names the root
// itself.
QString KeyGroup(RegRoot root, const QString &path)
{
    QStringList levels{QLatin1String(root == RegRoot::CurrentUser ? kCurrentUserGroup : kLocalMachineGroup)};
    for (const QString &level : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        levels << EscapeName(level);
    return levels.join(QLatin1Char('/'));
}

QString ValueKey(const QString &group, const QString &name)
{
    return group + QLatin1Char('/') + EscapeName(name);
}

BOOL Flush(QSettings &store)
{
    // Changes sit in memory until sync writes them, so the status is read only afterwards.
    store.sync();
    return store.status() == QSettings::NoError ? TRUE : FALSE;
}

} // namespace

BOOL CRegKey::Open(RegRoot root, const QString &path)
{
    // Closing first means a failed Open leaves the object closed, not on its earlier key.
    Close();
    const QString group = KeyGroup(root, path);
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    store.beginGroup(group);
    // allKeys also lists entries in nested groups, so a key counts as existing when only a subkey
    // has something stored.
    if (store.allKeys().isEmpty())
        return FALSE;
    m_strGroup = group;
    return TRUE;
}

BOOL CRegKey::Create(RegRoot root, const QString &path)
{
    Close();
    const QString group = KeyGroup(root, path);
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    // A group without entries would look missing to Open; the marker keeps a key without values
    // findable.
    const QString marker = group + QLatin1Char('/') + QLatin1String(kKeyMarker);
    if (!store.contains(marker)) {
        store.setValue(marker, QString());
        if (!Flush(store))
            return FALSE;
    }
    m_strGroup = group;
    return TRUE;
}

void CRegKey::Close()
{
    m_strGroup.clear();
}

BOOL CRegKey::Query(const QString &name, const QString &type, QString &data) const
{
    if (!IsOpen())
        return FALSE;
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    const QString stored = store.value(ValueKey(m_strGroup, name)).toString();
    const QString prefix = type + QLatin1Char(':');
    // A missing value and one of another type fail alike, leaving data untouched. For "dword:5"
    // the prefix is "dword:", and "5" is returned.
    if (!stored.startsWith(prefix))
        return FALSE;
    data = stored.mid(prefix.size());
    return TRUE;
}

BOOL CRegKey::Set(const QString &name, const QString &type, const QString &data)
{
    if (!IsOpen())
        return FALSE;
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    store.setValue(ValueKey(m_strGroup, name), type + QLatin1Char(':') + data);
    return Flush(store);
}

BOOL CRegKey::QueryString(const QString &name, QString &value) const
{
    return Query(name, QLatin1String(kTypeText), value);
}

BOOL CRegKey::QueryDword(const QString &name, DWORD &value) const
{
    QString data;
    if (!Query(name, QLatin1String(kTypeDword), data))
        return FALSE;
    bool ok = false;
    // Text that is no unsigned 32-bit number fails here, before the caller's value is changed.
    const uint number = data.toUInt(&ok);
    if (!ok)
        return FALSE;
    value = number;
    return TRUE;
}

BOOL CRegKey::SetString(const QString &name, const QString &value)
{
    return Set(name, QLatin1String(kTypeText), value);
}

BOOL CRegKey::SetDword(const QString &name, DWORD value)
{
    return Set(name, QLatin1String(kTypeDword), QString::number(value));
}

BOOL CRegKey::DeleteValue(const QString &name)
{
    if (!IsOpen())
        return FALSE;
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    const QString key = ValueKey(m_strGroup, name);
    if (!store.contains(key))
        return FALSE;
    // Only this entry goes; a key made by Create keeps its marker and still opens.
    store.remove(key);
    return Flush(store);
}

BOOL CRegKey::DeleteKey(RegRoot root, const QString &path)
{
    const QString group = KeyGroup(root, path);
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kRegistryFile), QSettings::IniFormat);
    store.beginGroup(group);
    const bool existed = !store.allKeys().isEmpty();
    // Leave the group before removing, since remove would otherwise take the full group name as
    // relative to it.
    store.endGroup();
    if (!existed)
        return FALSE;
    // Takes all values and subkeys with it, and for an empty path the whole root. A CRegKey
    // already open there keeps its group name, so a later Set stores under it again.
    store.remove(group);
    return Flush(store);
}

QString GetProfileString(const QString &section, const QString &entry, const QString &defaultValue)
{
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kProfileFile), QSettings::IniFormat);
    const QString key = ValueKey(EscapeName(section), entry);
    // Testing contains keeps a stored empty text apart from a missing entry.
    return store.contains(key) ? store.value(key).toString() : defaultValue;
}

BOOL WriteProfileString(const QString &section, const QString &entry, const QString &value)
{
    QMutexLocker lock(&g_storeLock);
    QSettings store(StorePath(kProfileFile), QSettings::IniFormat);
    store.setValue(ValueKey(EscapeName(section), entry), value);
    return Flush(store);
}

int GetProfileInt(const QString &section, const QString &entry, int defaultValue)
{
    bool ok = false;
    // No lock here: GetProfileString takes it, and the mutex is not recursive. " 12 " reads as 12,
    // while "12px" gives the default.
    const int value = GetProfileString(section, entry).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

BOOL WriteProfileInt(const QString &section, const QString &entry, int value)
{
    return WriteProfileString(section, entry, QString::number(value));
}

} // namespace platform
