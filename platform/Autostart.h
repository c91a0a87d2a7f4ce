// Starting the program when the user logs in to the desktop: a desktop entry in
// the desktop's autostart folder ($XDG_CONFIG_HOME/autostart; under KESTRUN_HOME
// when that is set).
#pragma once

#include "platform/WinTypes.h"

#include <QString>

namespace platform {

QString GetAutostartFolder();
// Writes <fileName> (a bare file name) starting the program under that name.
// FALSE when the folder or the file cannot be written or the name is not bare.
BOOL WriteAutostartEntry(const QString &fileName, const QString &displayName, const QString &programPath);
// Removes the entry; a missing one is no failure.
void RemoveAutostartEntry(const QString &fileName);

} // namespace platform
