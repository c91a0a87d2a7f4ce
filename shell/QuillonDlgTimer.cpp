// The owner's timers, the idle check that turns the presence idle and locks
// the messenger, and the lock and unlock of its windows.
#include "core/UserInfo.h"
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/StatusButton.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MemoWindowHost.h"
#include "core/MessengerConnection.h"
#include "platform/SessionKind.h"
#include "protocol/XmlWork.h"
#include "shell/DlgConfig.h"
#include "shell/DlgGusetList.h"
#include "shell/IdleSource.h"
#include "shell/LockMessDlg.h"
#include "shell/TaskbarNotifier.h"
#include "shell/TrayIcon.h"
#include "shell/TrayPlace.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

constexpr UINT kTickMs = 1000; // timer 3 and the connect retry
constexpr qint64 kMsPerMinute = 60000;

// Starts a stopped one-shot timer again when the scope ends, unless the tick
// got through and said otherwise: an exception in a handler must not end the
// idle check, the notices or the reconnect for the rest of the session.
class CTimerRestart
{
public:
    CTimerRestart(platform::MessageTarget *target, UINT_PTR id, UINT ms) : m_pTarget(target), m_nId(id), m_nMs(ms) {}
    ~CTimerRestart()
    {
        if (m_bArmed)
            m_pTarget->SetTimer(m_nId, m_nMs);
    }
    CTimerRestart(const CTimerRestart &) = delete;
    CTimerRestart &operator=(const CTimerRestart &) = delete;
    void Dismiss() { m_bArmed = false; }

private:
    platform::MessageTarget *m_pTarget;
    UINT_PTR m_nId;
    UINT m_nMs;
    bool m_bArmed = true;
};

bool IsOn(BYTE value)
{
    return value == 1;
}

// A Wayland desktop places every window itself: the program can neither say
// nor learn where a window goes, and a tiling desktop puts a window that comes
// back beside the one in focus, not where it was.
bool DesktopPlacesWindows()
{
    return platform::GetSessionKind() == platform::SessionKind::kNativeWayland;
}

// The windows in the order they first came on screen: a window's native
// window is made at its first show.
void SortByFirstShow(QList<QWidget *> &windows)
{
    const QWindowList made = QGuiApplication::topLevelWindows();
    std::stable_sort(windows.begin(), windows.end(), [&made](const QWidget *a, const QWidget *b) {
        return made.indexOf(a->windowHandle()) < made.indexOf(b->windowHandle());
    });
}

} // namespace

void CQuillonDlg::OnTimer(UINT_PTR id)
{
    if (!g_pMessengerSocket)
        return;
    try {
        switch (id) {
        case kTimerConnectRetry: {
            KillTimer(kTimerConnectRetry);
            CTimerRestart retry(this, kTimerConnectRetry, kTickMs);
            LoginProc(m_nRetryRelogin);
            retry.Dismiss(); // the attempt itself arms the next retry when it fails
            break;
        }
        case kTimerTick:
            OnTick();
            break;
        case kTimerTimeCard: {
            CXmlWork xml;
            GetMessengerConnection()->SendXml(xml.BuildAlarmTimeCard());
            break;
        }
        case kTimerReAlarm:
            DebugTrace(QStringLiteral("TIME_REALARAM"));
            RunAlarmCheck();
            break;
        case kTimerSilentLogin:
            KillTimer(kTimerSilentLogin);
            DebugTrace(QStringLiteral("TIME_SILENTLOGINTIMEOUT"));
            OnMenuLogOut();
            break;
        default:
            break;
        }
    } catch (...) {
        DebugTrace(QStringLiteral("[TRY]DLG_UI::CQuillonDlg::OnTimer(UINT_PTR nIDEvent)]"));
    }
}

void CQuillonDlg::OnTick()
{
    KillTimer(kTimerTick);
    CTimerRestart restart(this, kTimerTick, kTickMs);
    const CMainSetting &setting = g_MainData.m_Setting;
    if (IsOn(setting.m_bSeatCheck) || IsOn(setting.m_bFullScreenCheck) || IsOn(setting.m_bMessengerLockCheck)
        || IsOn(setting.m_bMessengerLogoff)) {
        CheckIdle();
        return;
    }
    SetTimer(kTimerTick, kTickMs);
    restart.Dismiss();
    ShowPendingAlarms();
}

void CQuillonDlg::OnMenuLogOut()
{
    DebugTrace(QStringLiteral("CQuillonDlg::OnMenuLogOut"));
    m_bLoginSent = 0;
    Logout(1);
}

COM_CONTROL::CBmpMenuButton *CQuillonDlg::GetStatusButton() const
{
    return m_pMainPanel ? m_pMainPanel->findChild<COM_CONTROL::CBmpMenuButton *>() : nullptr;
}

void CQuillonDlg::CheckIdle()
{
    DWORD idle = 0;
    if (!GetIdleMilliseconds(GetIdleSource(), idle))
        return;
    const CMainSetting &setting = g_MainData.m_Setting;
    COM_CONTROL::CBmpMenuButton *button = GetStatusButton();
    if (qint64(idle) > qint64(setting.m_nSeatCheckMin) * kMsPerMinute) {
        if (GetStatus() == kStatusOnline && button)
            button->OnIdle();
    } else if (GetStatus() == kStatusIdle && button) {
        button->OnStatusOnline();
    }
    if (IsOn(setting.m_bMessengerLogoff) && IsOn(setting.m_bMessengerLockCheck)
        && qint64(idle) > qint64(setting.m_nMessengerLockMin) * kMsPerMinute)
        LockScreen();
}

void CQuillonDlg::LockScreen()
{
    if (g_MainData.m_bLocked != 0)
        return;
    // Taken before the owner goes: its own child windows would go with it and
    // come back with it, before the unlock.
    const QList<QWidget *> shown = SessionWindowsInSight();
    if (IsTrayShown())
        HideToTray(this);
    else
        TakeOutOfSight(false); // the taskbar entry, or a second start, is the way back through the unlock window
    g_MainData.m_bLocked = 1;
    g_MainData.HideAllWindows();
    HideNotices();
    HideSessionWindows(shown);
}

// Every window of the session on screen but the owner itself: what shows other
// people's names or texts (guest list, compose windows, archive, cards, calls).
// The tray icon's own window is the way back and stays.
QList<QWidget *> CQuillonDlg::SessionWindowsInSight() const
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && !dynamic_cast<COM_CONTROL::CTaskbarNotifier *>(window)
            && !COM_CONTROL::CTrayIcon::IsIconWindow(window))
            shown.append(window);
    }
    // Shown again in this order, a tiling desktop lays them out as they were.
    SortByFirstShow(shown);
    return shown;
}

// The lock hides them; the unlock shows again the ones it hid (menus and
// tooltips only close).
void CQuillonDlg::HideSessionWindows(const QList<QWidget *> &windows)
{
    for (QWidget *window : windows) {
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip)
            m_arrLockHidden.append(window);
        window->hide();
    }
}

void CQuillonDlg::ShowSessionWindows()
{
    for (const QPointer<QWidget> &window : std::exchange(m_arrLockHidden, {})) {
        if (window)
            window->show();
    }
}

void CQuillonDlg::CloseSessionWindows()
{
    m_arrLockHidden.clear();
    HideNotices();
    if (m_pGuestList) {
        m_pGuestList->SetGuestList({});
        m_pGuestList->hide();
    }
    for (IMemoWriteWindow *memo : QList<IMemoWriteWindow *>(g_MainData.m_arrMemoWriteWnds))
        memo->DestroyWindow();
    // What is left (archive browser, cards, call and capture windows) leaves
    // the screen; the settings window shows only the user's own data.
    const QWidget *settings = m_pConfigDlg.get();
    for (QWidget *window : SessionWindowsInSight()) {
        if (window != settings)
            window->hide();
    }
}

void CQuillonDlg::UnlockAndShow()
{
    if (g_MainData.m_bLocked == 1) {
        if (m_pLockDlg)
            return; // the unlock window is open already
        auto dialog = std::make_unique<DLG_UI::CLockMessDlg>();
        m_pLockDlg = dialog.get();
        const int result = dialog->exec();
        const bool unlocked = result == DLG_UI::CLockMessDlg::kUnlocked && dialog->IsUnlocked();
        m_pLockDlg = nullptr;
        dialog.reset();
        if (unlocked)
            g_MainData.m_bLocked = 0;
        if (g_MainData.m_bLocked != 0)
            return;
        if (COM_CONTROL::CBmpMenuButton *button = GetStatusButton())
            button->OnStatusOnline();
        // The owner first, as the windows first came: a tiling desktop lays
        // them out again in the order they come back.
        ShowOwner();
        g_MainData.ShowAllWindows();
        ShowSessionWindows();
    }
    ShowOwner();
    raise();
    activateWindow();
}

void CQuillonDlg::ShowOwner()
{
    KeepInSight();
    if (isVisible() || !DesktopPlacesWindows()) {
        showNormal();
        return;
    }
    // Come back alone, the owner would stand in another place than the one it
    // was hidden from: the windows beside it go and come back after it, as
    // they first came, and the desktop lays them all out as before. A modal
    // box stays: hidden, its run would end as if the user had said no.
    QList<QWidget *> beside = SessionWindowsInSight();
    beside.removeIf([](const QWidget *window) {
        return window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip || window->isModal();
    });
    for (QWidget *window : std::as_const(beside))
        window->hide();
    showNormal();
    for (QWidget *window : std::as_const(beside))
        window->show();
}

void CQuillonDlg::OnPasswordAnswer(int result)
{
    if (result == 1) {
        if (m_pLockDlg)
            m_pLockDlg->Unlock();
        return;
    }
    MessageBox(g_MainData.GetLangText(QStringLiteral("INPUTPASSWORDWRONG")),
               g_MainData.GetLangText(QStringLiteral("LOCKFREE")));
}
