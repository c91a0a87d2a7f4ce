#include "platform/SessionKind.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace platform {

namespace {

// X11 first: the slide-in notices, their placement beside the taskbar and the
// window's own minimising need what a Wayland client is not given; Wayland
// itself where the X11 connection fails.
constexpr char kXWaylandPlatforms[] = "xcb;wayland";
// Qt's X11 platform, and the prefix of its Wayland ones ("wayland-egl", ...).
constexpr char kX11Platform[] = "xcb";
constexpr char kWaylandPlatform[] = "wayland";
// The name Qt's X11 platform gives the screen of an XWayland server.
constexpr char kXWaylandScreenPrefix[] = "XWAYLAND";

std::optional<SessionKind> g_setKind;

// Whether the desktop itself is a Wayland one, whatever the program shows on.
bool IsWaylandDesktop(const CSessionFacts &facts)
{
    if (facts.env.value(QStringLiteral("XDG_SESSION_TYPE"))
            .compare(QLatin1String(kWaylandPlatform), Qt::CaseInsensitive)
        == 0)
        return true;
    if (!facts.env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    return std::any_of(facts.screens.begin(), facts.screens.end(),
                       [](const QString &name) { return name.startsWith(QLatin1String(kXWaylandScreenPrefix)); });
}

SessionKind KindOf(const CSessionFacts &facts)
{
    if (facts.platform.startsWith(QLatin1String(kWaylandPlatform)))
        return SessionKind::kNativeWayland;
    if (facts.platform == QLatin1String(kX11Platform))
        return IsWaylandDesktop(facts) ? SessionKind::kXWayland : SessionKind::kX11;
    if (!facts.platform.isEmpty())
        return SessionKind::kNone;
    // No window platform yet: what the session offers a program by itself.
    if (IsWaylandDesktop(facts))
        return SessionKind::kNativeWayland;
    return facts.env.value(QStringLiteral("DISPLAY")).isEmpty() ? SessionKind::kNone : SessionKind::kX11;
}

} // namespace

CSessionFacts CSessionFacts::Current()
{
    CSessionFacts facts;
    facts.env = QProcessEnvironment::systemEnvironment();
    // A program (a test's) may have made only a core application: it has no screens.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        facts.platform = QGuiApplication::platformName();
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *screen : screens)
            facts.screens.append(screen->name());
    }
    return facts;
}

SessionKind GetSessionKind(const CSessionFacts &facts)
{
    return g_setKind ? *g_setKind : KindOf(facts);
}

void SetSessionKind(std::optional<SessionKind> kind)
{
    g_setKind = kind;
}

QString PreferredQtPlatform(const QProcessEnvironment &env)
{
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return QString();
    CSessionFacts facts;
    facts.env = env;
    if (KindOf(facts) != SessionKind::kNativeWayland || env.value(QStringLiteral("DISPLAY")).isEmpty())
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
