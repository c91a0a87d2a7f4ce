// The owner out of sight where no tray holds it (closing and the lock):
// minimised where the desktop minimises, else hidden; and the way back from
// a minimised lock, through the unlock window.
#include "shell/QuillonDlg.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/SessionKind.h"
#include "shell/TrayPlace.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace {

// After asking to minimise: a window the window manager has not taken off the
// screen by then stays in sight (no manager, or one that does not minimise, as
// tiling compositors) and is hidden instead.
constexpr int kMinimiseCheckMs = 500;
// Set on the owner once the user has been told how a hidden window comes back.
constexpr char kToldHiddenProperty[] = "kcToldHidden";

// The check's wait, which tests lengthen so that a restore surely comes before it.
int &MinimiseCheckMs()
{
    static int ms = kMinimiseCheckMs;
    return ms;
}

// A native Wayland client never learns whether its window went: the protocol
// has no minimised state (Qt takes the request back at once) and a restore
// from the taskbar is not told. There only hiding is sure.
bool DesktopTellsMinimised()
{
    return platform::GetSessionKind() != platform::SessionKind::kNativeWayland;
}

// Without a tray the lock leaves the owner minimised on the taskbar where the
// desktop minimises: bringing it back from there asks for the password first.
class CLockedRestoreFilter : public QObject
{
public:
    explicit CLockedRestoreFilter(CQuillonDlg *owner) : QObject(owner), m_pOwner(owner) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_pOwner && event->type() == QEvent::WindowStateChange && g_MainData.m_bLocked == 1
            && m_pOwner->isVisible() && !m_pOwner->isMinimized())
            m_pOwner->OnRestoredWhileLocked();
        return false;
    }

private:
    CQuillonDlg *m_pOwner;
};

// Notes when the owner's window leaves the screen while a minimise is being
// checked: the desktop minimises, whatever the window's state at the check
// (the user may have restored it from the taskbar meanwhile).
class CMinimiseSeenFilter : public QObject
{
public:
    explicit CMinimiseSeenFilter(QObject *parent, bool &seen) : QObject(parent), m_bSeen(seen) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !static_cast<QWindow *>(watched)->isExposed())
            m_bSeen = true;
        return false;
    }

private:
    bool &m_bSeen;
};

} // namespace

void CQuillonDlg::SetMinimiseCheckMs(int ms)
{
    MinimiseCheckMs() = ms > 0 ? ms : kMinimiseCheckMs;
}

void CQuillonDlg::WatchLockedRestore()
{
    installEventFilter(new CLockedRestoreFilter(this));
}

bool CQuillonDlg::IsInSight() const
{
    const QWindow *window = windowHandle();
    return isVisible() && window && window->isExposed();
}

void CQuillonDlg::TakeOutOfSight(bool tellHidden)
{
    if (!DesktopTellsMinimised() || m_bNoMinimising) {
        HideOutOfReach(tellHidden);
        return;
    }
    const int request = ++m_nMinimiseRequest;
    m_bMinimiseAsked = true;
    m_bMinimiseSeen = false;
    if (QWindow *window = windowHandle()) {
        if (!m_pMinimiseSeenFilter)
            m_pMinimiseSeenFilter = new CMinimiseSeenFilter(this, m_bMinimiseSeen);
        window->installEventFilter(m_pMinimiseSeenFilter); // once: installing again moves it to the front
    }
    showMinimized();
    QTimer::singleShot(MinimiseCheckMs(), this, [this, request, tellHidden] {
        if (request != m_nMinimiseRequest)
            return; // a later request decides
        m_bMinimiseAsked = false;
        ++m_nMinimiseChecks;
        // Gone from the screen at some point: the desktop minimises, and a
        // window in sight now was restored by the user (from the taskbar).
        if (IsTrayShown() || !IsInSight() || m_bMinimiseSeen)
            return;
        m_bNoMinimising = true; // from now on hidden at once
        HideOutOfReach(tellHidden);
    });
}

void CQuillonDlg::HideOutOfReach(bool tellHidden)
{
    KeepInSight(); // a check still pending has nothing left to decide
    HideToTray(this);
    if (!tellHidden)
        return;
    DebugTrace(QStringLiteral("[MESS]no tray and no minimising here: the window is hidden; starting the program "
                              "again shows it"));
    if (property(kToldHiddenProperty).toBool())
        return;
    setProperty(kToldHiddenProperty, true);
    // After the closing's own handling: the box runs a loop of its own.
    QTimer::singleShot(
        0, this, [] { MessageBox(g_MainData.GetLangText(QStringLiteral("HIDDEN_NO_TRAY")), g_ServerInfo.m_strTitle); });
}

void CQuillonDlg::KeepInSight()
{
    ++m_nMinimiseRequest;
    m_bMinimiseAsked = false;
}

void CQuillonDlg::OnRestoredWhileLocked()
{
    if (m_bMinimiseAsked && !m_bMinimiseSeen) {
        // The desktop took the minimise back at once: asking again would only
        // repeat it, so the window goes for good.
        m_bNoMinimising = true;
        HideOutOfReach(false);
        return;
    }
    if (m_bRestorePending || m_pLockDlg)
        return;
    m_bRestorePending = true;
    QTimer::singleShot(0, this, [this] {
        m_bRestorePending = false;
        if (g_MainData.m_bLocked != 1)
            return;
        TakeOutOfSight(false); // out of sight again before the password is asked
        UnlockAndShow();
    });
}
