#include "shell/IdleSource.h"

#include "core/DebugTrace.h"
#include "platform/SessionIdleTime.h"
#include "platform/SessionKind.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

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

void TraceUnavailable()
{
    DebugTrace(QStringLiteral("[MESS]idle time: no source on this desktop; away by idleness and the idle lock are "
                              "not available"));
}

// No session idle time can be had: the idle check changes nothing.
class CNoIdleSource final : public CIdleSource
{
public:
    CNoIdleSource() { TraceUnavailable(); }
    BOOL GetLastInputInfo(DWORD &) override { return FALSE; }
    DWORD GetTickCount() override { return MonotonicTick(); }
    Availability GetAvailability() override { return kIdleUnavailable; }
};

// The desktop's idle service over the session bus. The client lives with the
// application object, which closes its bus link before the program ends.
class CDBusIdleSource final : public CIdleSource
{
public:
    CDBusIdleSource() : m_pTime(new platform::CSessionIdleTime(QCoreApplication::instance()))
    {
        m_pTime->SetStateHandler([](platform::CSessionIdleTime::State state) {
            if (state == platform::CSessionIdleTime::kUnavailable)
                TraceUnavailable();
        });
    }
    ~CDBusIdleSource() override { delete m_pTime.data(); }
    BOOL GetLastInputInfo(DWORD &lastInputTick) override
    {
        quint64 idle = 0;
        qint64 at = 0;
        if (!m_pTime || !m_pTime->LastAnswer(idle, at))
            return FALSE;
        lastInputTick = DWORD(at) - DWORD(idle);
        return TRUE;
    }
    DWORD GetTickCount() override { return m_pTime ? DWORD(m_pTime->NowMs()) : MonotonicTick(); }
    Availability GetAvailability() override
    {
        if (!m_pTime)
            return kIdleUnavailable;
        switch (m_pTime->GetState()) {
        case platform::CSessionIdleTime::kAvailable:
            return kIdleAvailable;
        case platform::CSessionIdleTime::kUnavailable:
            return kIdleUnavailable;
        default:
            return kIdleProbing;
        }
    }

private:
    QPointer<platform::CSessionIdleTime> m_pTime;
};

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
    // Opens the display: FALSE where the server has no screen-saver extension.
    bool Open()
    {
        if (m_bTried)
            return m_pDisplay != nullptr;
        m_bTried = true;
        m_pDisplay = XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        if (m_pDisplay && !XScreenSaverQueryExtension(m_pDisplay, &event, &error)) {
            XCloseDisplay(m_pDisplay);
            m_pDisplay = nullptr;
        }
        return m_pDisplay != nullptr;
    }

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

    Display *m_pDisplay = nullptr;
    bool m_bTried = false;
};
#endif

CIdleSource *g_pIdleSource = nullptr;
std::unique_ptr<CIdleSource> g_pDesktopSource;

} // namespace

std::unique_ptr<CIdleSource> MakeDesktopIdleSource()
{
    if (platform::IsWaylandSession())
        return std::make_unique<CDBusIdleSource>();
#ifdef KC_HAVE_XSS
    // Only a program shown on X11 asks X11: elsewhere its idle time is not the user's.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto x11 = std::make_unique<CX11IdleSource>();
        if (x11->Open())
            return x11;
    }
#endif
    return std::make_unique<CNoIdleSource>();
}

void ChooseIdleSource()
{
    if (!g_pDesktopSource)
        g_pDesktopSource = MakeDesktopIdleSource();
}

CIdleSource &GetIdleSource()
{
    if (g_pIdleSource)
        return *g_pIdleSource;
    ChooseIdleSource();
    return *g_pDesktopSource;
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
