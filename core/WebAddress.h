// Addresses the client hands to the desktop: only web pages are opened, and
// the sign-in password never goes into one (it would land in browser
// histories, proxy logs and the opener's command line).
#pragma once

#include "platform/WinTypes.h"

#include <QString>

// Whether the text is an http or https address with a host.
BOOL IsWebAddress(const QString &target);

// The server's mail address pattern with every "%messengerid%" replaced by the
// percent-encoded user id and every "%messengerpass%" removed; empty when the
// result is not a web address.
QString MailPageAddress(const QString &pattern, const QString &userId);

// Opens a web address with the desktop; anything else is refused (FALSE).
BOOL ShellOpen(const QString &target);
