// What kind of desktop session the program runs in, and the window platform
// it asks Qt for there.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace platform {

// Whether the session is a Wayland one, whatever platform Qt chose for the
// windows (an X11 program under XWayland runs in a Wayland session too).
bool IsWaylandSession(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The platform to ask Qt for, empty to leave Qt's own choice: X11 (falling
// back to Wayland) on a Wayland session that also offers XWayland, unless the
// user has chosen one in QT_QPA_PLATFORM.
QString PreferredQtPlatform(const QProcessEnvironment &env);

// Asks Qt for the preferred platform (before the application object is
// made); true when it set QT_QPA_PLATFORM, which the caller then removes
// again so that programs it starts make their own choice.
bool PreferXWayland();

} // namespace platform
