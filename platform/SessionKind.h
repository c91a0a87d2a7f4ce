// What kind of desktop session the program runs in, and the window platform
// it asks Qt for there. Every part that behaves differently on Wayland or X11
// asks GetSessionKind, so that they all agree on what the desktop is.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

enum class SessionKind {
    // No desktop to show on: the offscreen platform and the other ones
    // without a display.
    kNone,
    // An X11 desktop.
    kX11,
    // A Wayland desktop, the program an X11 client of its XWayland server:
    // it may place and embed windows and grab the screen as on X11, but the
    // session's own services (idle time, screen capture) are Wayland's.
    kXWayland,
    // A Wayland desktop, the program its own client: the desktop places the
    // windows, never says whether one is minimised, and shows menus only
    // over a window of the program.
    kNativeWayland,
};

// What the kind is told from.
struct CSessionFacts
{
    QProcessEnvironment env;
    // Qt's window platform ("xcb", "wayland", "offscreen", ...); empty before
    // the application object exists, when the environment alone tells the
    // kind the session offers.
    QString platform;
    // The names of the screens Qt's platform found: an XWayland server's
    // screens tell a Wayland desktop where the environment does not.
    QStringList screens;

    // The running program's.
    static CSessionFacts Current();
};

// The kind of session the facts describe; a kind set by SetSessionKind comes
// first.
SessionKind GetSessionKind(const CSessionFacts &facts = CSessionFacts::Current());

// Makes GetSessionKind answer this kind, for a test that plays a desktop the
// offscreen platform cannot be; nothing goes back to the facts.
void SetSessionKind(std::optional<SessionKind> kind);

// The platform to ask Qt for, empty to leave Qt's own choice: X11 (falling
// back to Wayland) on a Wayland session that also offers XWayland, unless the
// user has chosen one in QT_QPA_PLATFORM.
QString PreferredQtPlatform(const QProcessEnvironment &env);

// Asks Qt for the preferred platform (before the application object is
// made); true when it set QT_QPA_PLATFORM, which the caller then removes
// again so that programs it starts make their own choice.
bool PreferXWayland();

} // namespace platform
