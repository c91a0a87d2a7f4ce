// The kind of desktop session told from the environment and Qt's platform,
// and the window platform the program asks Qt for by it.
#include "platform/SessionKind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::SessionKind;

// Restores an environment variable at the end of a scope.
class CKeptVariable
{
public:
    // qgetenv gives an empty array for an unset variable as well as for one set to nothing, so
    // whether it was set is recorded separately.
    explicit CKeptVariable(const char *name) : m_name(name), m_bSet(qEnvironmentVariableIsSet(name))
    {
        m_value = qgetenv(name);
    }
    // A variable that was absent is removed again, because putting back its empty value would
    // leave it set. This also runs when a test returns early.
    ~CKeptVariable()
    {
        if (m_bSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of another scope.
    CKeptVariable(const CKeptVariable &) = delete;
    CKeptVariable &operator=(const CKeptVariable &) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    bool m_bSet;
    QByteArray m_value;
};

// Starts from an empty environment rather than the process's own, so the desktop that runs the
// tests can't change the results. A null argument leaves its variable out.
QProcessEnvironment Environment(const char *sessionType, const char *waylandDisplay, const char *display,
                                const char *userPlatform = nullptr)
{
    QProcessEnvironment env;
    const std::pair<const char *, const char *> vars[] = {{"XDG_SESSION_TYPE", sessionType},
                                                          {"WAYLAND_DISPLAY", waylandDisplay},
                                                          {"DISPLAY", display},
                                                          {"QT_QPA_PLATFORM", userPlatform}};
    for (const auto &[name, value] : vars) {
        // Without this check a null would be inserted as a variable that is present but empty,
        // which is not the same as an absent one.
        if (value)
            env.insert(QLatin1String(name), QLatin1String(value));
    }
    return env;
}

TEST(SessionKind, IsToldFromTheEnvironmentQtsPlatformAndItsScreens)
{
    struct Case
    {
        const char *name;
        const char *platform; // empty: before the application object
        // Null stands for a variable absent from the environment.
        const char *sessionType, *waylandDisplay, *display;
        QStringList screens;
        SessionKind kind;
    };
    // With xcb, one sign of Wayland is enough for kXWayland: the session type, WAYLAND_DISPLAY or
    // an XWAYLAND screen. So x11 with wayland-1 is XWayland, while x11 with DP-1 and no Wayland
    // display is plain X11. With offscreen or minimal the variables no longer count.
    const Case cases[] = {
        {"a Wayland client", "wayland", "wayland", "wayland-0", ":0", {}, SessionKind::kNativeWayland},
        {"Qt's other Wayland platforms", "wayland-egl", "wayland", "wayland-0", ":0", {}, SessionKind::kNativeWayland},
        {"an X11 desktop", "xcb", "x11", nullptr, ":0", {"DP-1"}, SessionKind::kX11},
        {"XWayland", "xcb", "wayland", "wayland-0", ":0", {"XWAYLAND0"}, SessionKind::kXWayland},
        {"the session type in capitals", "xcb", "Wayland", nullptr, ":0", {}, SessionKind::kXWayland},
        // An X11 program started inside a Wayland desktop.
        {"the Wayland display alone", "xcb", "x11", "wayland-1", ":0", {}, SessionKind::kXWayland},
        {"the XWayland screen alone", "xcb", nullptr, nullptr, ":1", {"XWAYLAND0"}, SessionKind::kXWayland},
        // No display to show on, whatever desktop started the program.
        {"offscreen", "offscreen", nullptr, nullptr, nullptr, {}, SessionKind::kNone},
        {"offscreen on Wayland", "offscreen", "wayland", "wayland-0", ":0", {}, SessionKind::kNone},
        {"offscreen on X11", "offscreen", "x11", nullptr, ":0", {}, SessionKind::kNone},
        {"minimal", "minimal", "x11", nullptr, ":0", {}, SessionKind::kNone},
        // Before the application object: what the session offers by itself.
        {"a Wayland session", "", "wayland", "wayland-0", ":0", {}, SessionKind::kNativeWayland},
        {"a Wayland display", "", nullptr, "wayland-1", nullptr, {}, SessionKind::kNativeWayland},
        {"an X11 session", "", "x11", nullptr, ":0", {}, SessionKind::kX11},
        {"a console", "", "tty", nullptr, nullptr, {}, SessionKind::kNone},
    };
    for (const Case &c : cases) {
        // Made anew for each row, so no screens or variables carry over from the row before.
        platform::CSessionFacts facts;
        // The fourth argument is left out, so QT_QPA_PLATFORM is absent in this whole table.
        facts.env = Environment(c.sessionType, c.waylandDisplay, c.display);
        facts.platform = QLatin1String(c.platform);
        facts.screens = c.screens;
        EXPECT_EQ(platform::GetSessionKind(facts), c.kind) << c.name;
    }
}

TEST(SessionKind, XWaylandIsChosenOnAWaylandSessionThatOffersItUnlessTheUserChose)
{
    struct Case
    {
        const char *sessionType, *waylandDisplay, *display, *userPlatform;
        // The kind told from the variables alone. It stays kNativeWayland even where xcb is
        // preferred, since the preference is a request to Qt and not part of what the session
        // offers.
        SessionKind kind;
        // Qt tries the platforms in such a list from left to right, so "xcb;wayland" falls back to
        // Wayland when xcb can't start. DISPLAY decides between the first and third rows: with :0
        // there is an X server to ask for, without it nothing is requested.
        const char *chosen;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", ":0", nullptr, SessionKind::kNativeWayland, "xcb;wayland"}, // XWayland at hand
        {nullptr, "wayland-1", ":1", nullptr, SessionKind::kNativeWayland, "xcb;wayland"}, // known by the display alone
        {"wayland", "wayland-0", nullptr, nullptr, SessionKind::kNativeWayland, ""},       // no XWayland: natively
        {"wayland", "wayland-0", ":0", "wayland", SessionKind::kNativeWayland, ""},        // the user's choice stands
        {"wayland", "wayland-0", ":0", "offscreen", SessionKind::kNativeWayland, ""},
        {"x11", nullptr, ":0", nullptr, SessionKind::kX11, ""}, // an X11 session: Qt's own choice
        {"tty", nullptr, nullptr, nullptr, SessionKind::kNone, ""},
    };
    for (const Case &c : cases) {
        const QProcessEnvironment env = Environment(c.sessionType, c.waylandDisplay, c.display, c.userPlatform);
        // Platform and screens stay as constructed, so the answer rests on the environment, as it
        // does before the application object exists.
        platform::CSessionFacts before;
        before.env = env;
        // Some rows have a null session type or display. A gtest message prints a null C string as
        // (null), so they can be streamed as they are.
        EXPECT_EQ(platform::GetSessionKind(before), c.kind) << c.sessionType << ' ' << c.display;
        EXPECT_EQ(platform::PreferredQtPlatform(env), QLatin1String(c.chosen)) << c.sessionType << ' ' << c.display;
    }
}

// The running program's kind is read from its own environment (this test has
// no window platform), and a kind a test sets comes first until it is let go.
TEST(SessionKind, TheProgramsOwnKindIsReadFromItsEnvironmentUnlessATestSetsOne)
{
    // These three come before the first change to the process environment, which later tests in
    // the same program share.
    const CKeptVariable type("XDG_SESSION_TYPE");
    const CKeptVariable waylandDisplay("WAYLAND_DISPLAY");
    const CKeptVariable display("DISPLAY");
    const struct
    {
        const char *type;
        const char *waylandDisplay;
        SessionKind kind;
    } cases[] = {
        {nullptr, nullptr, SessionKind::kNone},
        {"x11", nullptr, SessionKind::kNone},
        {"wayland", nullptr, SessionKind::kNativeWayland},
        {"Wayland", nullptr, SessionKind::kNativeWayland},
        {"x11", "wayland-1", SessionKind::kNativeWayland},
        {nullptr, "wayland-0", SessionKind::kNativeWayland},
    };
    // Removed for the whole test: x11 with DISPLAY :0 is told as kX11 in the first table, so a
    // display inherited from the desktop could spoil the kNone rows.
    qunsetenv("DISPLAY");
    // The expected kind changes between rows within one process, so this holds only if the
    // environment is read again at each call and not remembered from the first.
    for (const auto &c : cases) {
        // A std::string can't be built from a null pointer, hence the dashes.
        SCOPED_TRACE(std::string(c.type ? c.type : "-") + " " + (c.waylandDisplay ? c.waylandDisplay : "-"));
        // Both variables are either set or removed in each row, so nothing is left from the
        // previous one.
        c.type ? qputenv("XDG_SESSION_TYPE", c.type) : qunsetenv("XDG_SESSION_TYPE");
        c.waylandDisplay ? qputenv("WAYLAND_DISPLAY", c.waylandDisplay) : qunsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::GetSessionKind(), c.kind);
    }

    // With DISPLAY still unset, this environment gives kNone, as in the second row. The kXWayland
    // below can therefore come only from the kind that was set, and the last kNone shows that it
    // was let go.
    qputenv("XDG_SESSION_TYPE", "x11");
    qunsetenv("WAYLAND_DISPLAY");
    platform::SetSessionKind(SessionKind::kXWayland);
    EXPECT_EQ(platform::GetSessionKind(), SessionKind::kXWayland);
    // The set kind belongs to the whole process, so leaving it in place would also answer for
    // tests that run later.
    platform::SetSessionKind(std::nullopt);
    EXPECT_EQ(platform::GetSessionKind(), SessionKind::kNone);
}

} // namespace
