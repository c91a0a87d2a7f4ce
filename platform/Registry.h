// Key-value store standing for the registry (keys by path, text and DWORD values)
// and the application profile (section, entry). Both are INI files in the
// configuration folder; key paths and value names compare without case, as the
// registry's do.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

namespace platform {

// The two registry roots the program uses.
enum class RegRoot { CurrentUser, LocalMachine };

// One open key, in the manner of the registry's open/query/set/close calls.
// Paths use "\" between levels ("Software\Kestrun\webdisk"). Safe to use from
// any thread; each call reads or writes the file through.
class CRegKey
{
public:
    // Opens an existing key; FALSE when it has never been created.
    BOOL Open(RegRoot root, const QString &path);
    // Opens the key, creating it and the levels above it when missing.
    BOOL Create(RegRoot root, const QString &path);
    void Close();
    BOOL IsOpen() const { return !m_strGroup.isEmpty(); }

    // FALSE when the key is closed, the value is missing or of the other type.
    BOOL QueryString(const QString &name, QString &value) const;
    BOOL QueryDword(const QString &name, DWORD &value) const;
    BOOL SetString(const QString &name, const QString &value);
    BOOL SetDword(const QString &name, DWORD value);
    // FALSE when the value was not there.
    BOOL DeleteValue(const QString &name);
    // Removes the key with its values and every key below it; FALSE when it was not there.
    static BOOL DeleteKey(RegRoot root, const QString &path);

private:
    BOOL Query(const QString &name, const QString &type, QString &data) const;
    BOOL Set(const QString &name, const QString &type, const QString &data);

    QString m_strGroup; // the key's place in the store; empty while closed
};

// The application profile: a text of an entry in a section, or the default when missing.
QString GetProfileString(const QString &section, const QString &entry, const QString &defaultValue = QString());
BOOL WriteProfileString(const QString &section, const QString &entry, const QString &value);
// The entry read as a decimal number; the default when missing or not a number.
int GetProfileInt(const QString &section, const QString &entry, int defaultValue);
BOOL WriteProfileInt(const QString &section, const QString &entry, int value);

} // namespace platform
