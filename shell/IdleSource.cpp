/*
 * Answers how long the user has been idle by comparing two 32-bit ticks, the last input and now,
 * which must come from the same source because each source may count from its own start.
 * GetIdleSource returns a source put in place by SetIdleSource, or else the desktop's, which
 * ChooseIdleSource makes once from the session kind and keeps. On Wayland two clients are asked at
 * the same time and report through a state handler, so availability can change after construction;
 * on X11 the server is queried at each call. When nothing can tell, GetLastInputInfo returns FALSE
 * and GetIdleMilliseconds passes that on.
 */
#include "shell/IdleSource.h"

#include "core/DebugTrace.h"
#include "platform/SessionIdleTime.h"
#include "platform/SessionKind.h"
#include "platform/WaylandIdleTime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>

#ifdef KC_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace {

DWORD MonotonicTick()
{
    using namespace std::chrono;
    // The steady clock does not follow changes of the wall clock. The cast keeps the low 32 bits,
    // so the tick wraps about every 49.7 days.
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

// A Wayland session's idle time: the desktop's idle service over the session
// bus, or the compositor's own idle notice where it offers no such service
// (wlroots desktops). Both are asked at once; the first that answers serves
// and the other is let go. The clients live with the application object,
// which closes its bus link before the program ends.
class CSessionIdleSource final : public CIdleSource
{
public:
    CSessionIdleSource()
        : m_pBus(new platform::CSessionIdleTime(QCoreApplication::instance())),
          m_pCompositor(new platform::CWaylandIdleTime(QCoreApplication::instance()))
    {
        if (!platform::CWaylandIdleTime::IsBuilt())
            DebugTrace(QStringLiteral("[MESS]idle time: built without the Wayland idle protocols; only the "
                                      "desktop's D-Bus idle service can tell"));
        m_pBus->SetStateHandler([this](platform::CSessionIdleTime::State) { OnStateChanged(); });
        m_pCompositor->SetStateHandler([this](platform::CWaylandIdleTime::State) { OnStateChanged(); });
        // A client may have settled before its handler was set, so the states are looked at once
        // here.
        OnStateChanged();
    }
    ~CSessionIdleSource() override
    {
        // The application object is the parent of both clients and may have deleted them already;
        // the QPointer is then null and the delete does nothing. Deleting them here also ends the
        // handlers that hold this object's pointer.
        delete m_pBus.data();
        delete m_pCompositor.data();
    }
    // Answers from the serving client alone, and FALSE while none has been picked or the picked
    // one is gone or has no answer yet.
    BOOL GetLastInputInfo(DWORD &lastInputTick) override
    {
        quint64 idle = 0;
        qint64 at = 0;
        bool ok = false;
        if (m_nServing == kBus)
            ok = m_pBus && m_pBus->LastAnswer(idle, at);
        else if (m_nServing == kCompositor)
            ok = m_pCompositor && m_pCompositor->LastAnswer(idle, at);
        if (!ok)
            return FALSE;
        // The idle time was true at the moment of the answer, so the input lies that far before
        // it: an answer at 100000 with 30000 idle gives 70000. Asked again at 105000 with no newer
        // answer, the caller gets 35000, so the idle time keeps growing between answers.
        lastInputTick = DWORD(at) - DWORD(idle);
        return TRUE;
    }
    // Must read the clock of the client that GetLastInputInfo used, as the two ticks are
    // subtracted from each other.
    DWORD GetTickCount() override
    {
        if (m_nServing == kBus && m_pBus)
            return DWORD(m_pBus->NowMs());
        if (m_nServing == kCompositor && m_pCompositor)
            return DWORD(m_pCompositor->NowMs());
        return MonotonicTick();
    }
    // Once a client serves, only its own state counts; the other is not brought back if it fails.
    Availability GetAvailability() override
    {
        if (m_nServing == kBus)
            return m_pBus && m_pBus->GetState() == platform::CSessionIdleTime::kAvailable ? kIdleAvailable
                                                                                          : kIdleUnavailable;
        if (m_nServing == kCompositor)
            return m_pCompositor && m_pCompositor->GetState() == platform::CWaylandIdleTime::kAvailable
                       ? kIdleAvailable
                       : kIdleUnavailable;
        return m_bNone ? kIdleUnavailable : kIdleProbing;
    }

private:
    enum Serving { kNobody, kBus, kCompositor };

    // Runs on each state change of either client. The first one available is picked for good, the
    // bus winning when both are up in the same call, since m_nServing never goes back to kNobody.
    void OnStateChanged()
    {
        const bool busUp = m_pBus && m_pBus->GetState() == platform::CSessionIdleTime::kAvailable;
        const bool compositorUp = m_pCompositor && m_pCompositor->GetState() == platform::CWaylandIdleTime::kAvailable;
        if (m_nServing == kNobody && busUp) {
            m_nServing = kBus;
            DebugTrace(QStringLiteral("[MESS]idle time: from %1").arg(m_pBus->ServiceName()));
            // Let go later: this may run inside the other client's own handler.
            QTimer::singleShot(0, m_pBus.data(), [c = m_pCompositor] { delete c.data(); });
        } else if (m_nServing == kNobody && compositorUp) {
            m_nServing = kCompositor;
            DebugTrace(QStringLiteral("[MESS]idle time: from the compositor (%1)").arg(m_pCompositor->ProtocolName()));
            QTimer::singleShot(0, m_pCompositor.data(), [c = m_pBus] { delete c.data(); });
        }
        // A client that no longer exists counts as out, the same as one that reported itself
        // unavailable.
        const bool busOut = !m_pBus || m_pBus->GetState() == platform::CSessionIdleTime::kUnavailable;
        const bool compositorOut =
            !m_pCompositor || m_pCompositor->GetState() == platform::CWaylandIdleTime::kUnavailable;
        // m_bNone keeps the trace to one line. It does not end the search: a client that becomes
        // available later is still picked, and GetAvailability looks at the serving client first.
        if (m_nServing == kNobody && busOut && compositorOut && !m_bNone) {
            m_bNone = true;
            TraceUnavailable();
        }
    }

    QPointer<platform::CSessionIdleTime> m_pBus;
    QPointer<platform::CWaylandIdleTime> m_pCompositor;
    Serving m_nServing = kNobody;
    bool m_bNone = false;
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
        // The server gives a duration, not a tick, so it is taken back from the present tick; an
        // idle time longer than the tick wraps below zero and comes out right in the later
        // subtraction.
        lastInputTick = GetTickCount() - idle;
        return TRUE;
    }
    DWORD GetTickCount() override { return MonotonicTick(); }
    // Opens the display: FALSE where the server has no screen-saver extension.
    bool Open()
    {
        // The display is tried once only; a failed first try stays the answer for every later
        // call.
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
    // Fills idle with the server's milliseconds cut to 32 bits; the value counts only when the
    // result is true. The info block is allocated for each query and freed before returning.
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

// Not owned: whoever set it keeps it alive until another source or nullptr replaces it.
CIdleSource *g_pIdleSource = nullptr;
std::unique_ptr<CIdleSource> g_pDesktopSource;

} // namespace

std::unique_ptr<CIdleSource> MakeDesktopIdleSource()
{
    const platform::SessionKind kind = platform::GetSessionKind();
    if (kind == platform::SessionKind::kXWayland || kind == platform::SessionKind::kNativeWayland)
        return std::make_unique<CSessionIdleSource>();
#ifdef KC_HAVE_XSS
    // Only a program shown on X11 asks X11: elsewhere its idle time is not the user's.
    if (kind == platform::SessionKind::kX11) {
        auto x11 = std::make_unique<CX11IdleSource>();
        // A display that does not open or lacks the extension falls through to the source that
        // knows nothing, so the result is never null.
        if (x11->Open())
            return x11;
    }
#endif
    return std::make_unique<CNoIdleSource>();
}

void ChooseIdleSource()
{
    // A second call keeps the first source, and with it whatever its clients have found out.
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
    // Unsigned subtraction carries over a wrap: a last input at 4294966796, 500 before the wrap,
    // and a present tick of 500 give 1000. On FALSE above, idleMs is left untouched.
    idleMs = source.GetTickCount() - last;
    return TRUE;
}
