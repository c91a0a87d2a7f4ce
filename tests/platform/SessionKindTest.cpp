// The window platform the program asks Qt for by the session it runs in.
#include "platform/SessionKind.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionKind, XWaylandIsChosenOnAWaylandSessionThatOffersItUnlessTheUserChose)
{
    struct Case
    {
        const char *sessionType, *waylandDisplay, *display, *userPlatform;
        bool wayland;
        const char *chosen;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", ":0", nullptr, true, "xcb;wayland"}, // XWayland at hand
        {nullptr, "wayland-1", ":1", nullptr, true, "xcb;wayland"},   // known by the display alone
        {"wayland", "wayland-0", nullptr, nullptr, true, ""},         // no XWayland: natively
        {"wayland", "wayland-0", ":0", "wayland", true, ""},          // the user's choice stands
        {"wayland", "wayland-0", ":0", "offscreen", true, ""},
        {"x11", nullptr, ":0", nullptr, false, ""}, // an X11 session: Qt's own choice
        {"tty", nullptr, nullptr, nullptr, false, ""},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        const std::pair<const char *, const char *> vars[] = {{"XDG_SESSION_TYPE", c.sessionType},
                                                              {"WAYLAND_DISPLAY", c.waylandDisplay},
                                                              {"DISPLAY", c.display},
                                                              {"QT_QPA_PLATFORM", c.userPlatform}};
        for (const auto &[name, value] : vars) {
            if (value)
                env.insert(QLatin1String(name), QLatin1String(value));
        }
        EXPECT_EQ(platform::IsWaylandSession(env), c.wayland) << c.sessionType << ' ' << c.display;
        EXPECT_EQ(platform::PreferredQtPlatform(env), QLatin1String(c.chosen)) << c.sessionType << ' ' << c.display;
    }
}

} // namespace
