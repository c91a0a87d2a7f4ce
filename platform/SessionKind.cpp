#include "platform/SessionKind.h"

namespace platform {

namespace {

// X11 first: the slide-in notices, their placement beside the taskbar and the
// window's own minimising need what a Wayland client is not given; Wayland
// itself where the X11 connection fails.
constexpr char kXWaylandPlatforms[] = "xcb;wayland";

} // namespace

bool IsWaylandSession(const QProcessEnvironment &env)
{
    return env.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
           || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

QString PreferredQtPlatform(const QProcessEnvironment &env)
{
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return QString();
    if (!IsWaylandSession(env) || env.value(QStringLiteral("DISPLAY")).isEmpty())
        return QString();
    return QLatin1String(kXWaylandPlatforms);
}

bool PreferXWayland()
{
    const QString platform = PreferredQtPlatform(QProcessEnvironment::systemEnvironment());
    if (platform.isEmpty())
        return false;
    qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    return true;
}

} // namespace platform
