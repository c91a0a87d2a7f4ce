/*
 * Opens a target in the shell only if it is an http or https address with a host, and fills mail
 * page patterns under the same check.
 */
#include "core/WebAddress.h"

#include "platform/ShellOpen.h"

#include <QUrl>

namespace {

constexpr char kUserIdField[] = "%messengerid%";
constexpr char kPasswordField[] = "%messengerpass%";

} // namespace

BOOL IsWebAddress(const QString &target)
{
    const QUrl parsed(target, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QString MailPageAddress(const QString &pattern, const QString &userId)
{
    QString url = pattern;
    // Encoding keeps the id one value: "a&b" goes in as "a%26b".
    url.replace(QLatin1String(kUserIdField), QString::fromLatin1(QUrl::toPercentEncoding(userId)));
    url.replace(QLatin1String(kPasswordField), QString());
    // Checked after filling, since the replacements change the address; a failure gives an empty
    // string.
    return IsWebAddress(url) ? url : QString();
}

BOOL ShellOpen(const QString &target)
{
    return IsWebAddress(target) ? platform::ShellOpen(target) : FALSE;
}
