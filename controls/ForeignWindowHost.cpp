/*
 * Embeds another program's window through Qt's window container and gives it back before the
 * container dies. Embed wraps the window id in a QWindow and remembers that object as a property
 * of the container, which is how Release finds it again. Callers reach the host through
 * GetForeignWindowHost, which prefers a host put in place over the built-in X11 one.
 */
#include "controls/ForeignWindowHost.h"

#include "core/DebugTrace.h"
#include "platform/SessionKind.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace COM_CONTROL {

namespace {

// Where the container keeps the foreign window it shows.
constexpr char kWindowProperty[] = "kcForeignWindow";

class CX11WindowHost : public CForeignWindowHost
{
public:
    QWidget *Embed(QWidget *pParent, quint32 window) override
    {
        const platform::SessionKind kind = platform::GetSessionKind();
        // XWayland passes too, since the program is then an X11 client. Otherwise the caller gets
        // null, as it does for a window that is not found.
        if (kind != platform::SessionKind::kX11 && kind != platform::SessionKind::kXWayland) {
            DebugTrace(QStringLiteral("foreign window %1 not embedded: the %2 platform cannot embed")
                           .arg(window)
                           .arg(QGuiApplication::platformName()));
            return nullptr;
        }
        QWindow *foreign = QWindow::fromWinId(WId(window));
        if (!foreign) {
            DebugTrace(QStringLiteral("foreign window %1 not found").arg(window));
            return nullptr;
        }
        // The container takes ownership of the foreign QWindow, which is why Release has to detach
        // it first.
        QWidget *container = QWidget::createWindowContainer(foreign, pParent);
        container->setProperty(kWindowProperty, QVariant::fromValue(static_cast<QObject *>(foreign)));
        container->show();
        return container;
    }

    void Release(QWidget *pContainer) override
    {
        if (!pContainer)
            return;
        // Unparented first: destroying our window would otherwise take the
        // other program's window with it.
        if (auto *foreign = qobject_cast<QWindow *>(pContainer->property(kWindowProperty).value<QObject *>()))
            foreign->setParent(nullptr);
        delete pContainer;
    }
};

// Returns a reference, so that SetForeignWindowHost can assign through it; null means the X11
// host. The pointer is not owned, so a host must be taken out of place before it is destroyed.
CForeignWindowHost *&HostInPlace()
{
    static CForeignWindowHost *host = nullptr;
    return host;
}

} // namespace

CForeignWindowHost &GetForeignWindowHost()
{
    static CX11WindowHost x11;
    CForeignWindowHost *host = HostInPlace();
    return host ? *host : x11;
}

void SetForeignWindowHost(CForeignWindowHost *host)
{
    HostInPlace() = host;
}

} // namespace COM_CONTROL
