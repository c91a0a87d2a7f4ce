#include "shell/IdleSource.h"

#include <QGuiApplication>

#include <chrono>

#ifdef KC_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace {

DWORD MonotonicTick()
{
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

#ifdef KC_HAVE_XSS
// The X server's screen-saver extension keeps the idle time of the session.
// The display stays open for the life of the program.
class CX11IdleSource final : public CIdleSource
{
public:
    BOOL GetLastInputInfo(DWORD &lastInputTick) override
    {
        DWORD idle = 0;
        if (!QueryIdle(idle))
            return FALSE;
        lastInputTick = GetTickCount() - idle;
        return TRUE;
    }
    DWORD GetTickCount() override { return MonotonicTick(); }

private:
    bool QueryIdle(DWORD &idle)
    {
        if (!Open())
            return false;
        XScreenSaverInfo *info = XScreenSaverAllocInfo();
        if (!info)
            return false;
        const bool ok = XScreenSaverQueryInfo(m_pDisplay, DefaultRootWindow(m_pDisplay), info) != 0;
        idle = DWORD(info->idle);
        XFree(info);
        return ok;
    }
    bool Open()
    {
        if (m_bTried)
            return m_pDisplay != nullptr;
        m_bTried = true;
        // Only a program shown on X11 asks X11: elsewhere its idle time is not the user's.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        m_pDisplay = XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        if (m_pDisplay && !XScreenSaverQueryExtension(m_pDisplay, &event, &error)) {
            XCloseDisplay(m_pDisplay);
            m_pDisplay = nullptr;
        }
        return m_pDisplay != nullptr;
    }

    Display *m_pDisplay = nullptr;
    bool m_bTried = false;
};
using CDesktopIdleSource = CX11IdleSource;
#else
// No session idle time can be had: the idle check changes nothing.
class CNoIdleSource final : public CIdleSource
{
public:
    BOOL GetLastInputInfo(DWORD &) override { return FALSE; }
    DWORD GetTickCount() override { return MonotonicTick(); }
};
using CDesktopIdleSource = CNoIdleSource;
#endif

CIdleSource *g_pIdleSource = nullptr;

} // namespace

CIdleSource &GetIdleSource()
{
    static CDesktopIdleSource desktop;
    return g_pIdleSource ? *g_pIdleSource : desktop;
}

void SetIdleSource(CIdleSource *source)
{
    g_pIdleSource = source;
}

BOOL GetIdleMilliseconds(CIdleSource &source, DWORD &idleMs)
{
    DWORD last = 0;
    if (!source.GetLastInputInfo(last))
        return FALSE;
    idleMs = source.GetTickCount() - last;
    return TRUE;
}
