/*
 * ShellOpen sends a target to the opener in force, and the built-in one turns it into a URL with
 * ShellTargetToUrl before handing it to the desktop's URL handler.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>

#include <atomic>

namespace platform {

namespace {

class CRealShellOpener final : public CShellOpener
{
public:
    BOOL Open(const QString &target) override
    {
        const QUrl url = ShellTargetToUrl(target);
        // The desktop services live in the GUI application; without one there is no desktop.
        if (!url.isValid() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return FALSE;
        return QDesktopServices::openUrl(url) ? TRUE : FALSE;
    }
};

CRealShellOpener g_realOpener;
// Null stands for g_realOpener.
std::atomic<CShellOpener *> g_pOpener{nullptr};

} // namespace

QUrl ShellTargetToUrl(const QString &target)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    // Paths go first, as file names may hold characters that mean something in a URL:
    // /tmp/a/../b#1.txt becomes the file /tmp/b#1.txt, its # no fragment mark.
    if (QDir::isAbsolutePath(text))
        return QUrl::fromLocalFile(QDir::cleanPath(text));
    QUrl url(text, QUrl::StrictMode);
    // A bare example.com parses as a relative URL without a scheme and is refused.
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

CShellOpener &GetShellOpener()
{
    CShellOpener *opener = g_pOpener.load();
    return opener ? *opener : g_realOpener;
}

void SetShellOpener(CShellOpener *opener)
{
    g_pOpener.store(opener);
}

BOOL ShellOpen(const QString &target)
{
    return GetShellOpener().Open(target);
}

} // namespace platform
