// Starting sibling programs: an argument list, never a shell string. Tests put
// their own starter in place of the real one.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

namespace platform {

// Starts a program detached; the caller does not wait for it.
class CProcessStarter
{
public:
    virtual ~CProcessStarter() = default;
    // FALSE when the program is not an executable file ("not installed") or
    // cannot be started. workingFolder empty: the caller's current folder.
    virtual BOOL StartDetached(const QString &program, const QStringList &arguments,
                               const QString &workingFolder = QString()) = 0;
};

// The starter in force: the real one unless a test has put its own in place.
CProcessStarter &GetProcessStarter();
// Puts a starter in place (not owned); nullptr brings the real one back.
void SetProcessStarter(CProcessStarter *starter);

// Shorthand for GetProcessStarter().StartDetached(...).
BOOL StartProgram(const QString &program, const QStringList &arguments, const QString &workingFolder = QString());

} // namespace platform
