// Opening a file, folder or web address with the desktop's default handler.
// Tests put their own opener in place of the real one.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QUrl>

namespace platform {

class CShellOpener
{
public:
    virtual ~CShellOpener() = default;
    // FALSE when the target names nothing that can be opened or the desktop refuses.
    virtual BOOL Open(const QString &target) = 0;
};

// The address a target stands for: an absolute path becomes a file address, a
// text with a scheme is taken as an address; anything else gives an invalid QUrl.
QUrl ShellTargetToUrl(const QString &target);

// The opener in force: the real one unless a test has put its own in place.
CShellOpener &GetShellOpener();
// Puts an opener in place (not owned); nullptr brings the real one back.
void SetShellOpener(CShellOpener *opener);

// Shorthand for GetShellOpener().Open(target).
BOOL ShellOpen(const QString &target);

} // namespace platform
