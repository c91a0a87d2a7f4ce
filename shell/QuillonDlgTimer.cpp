// The owner's timers, the idle check that turns the presence idle and locks
// the messenger, and the lock and unlock of its windows.
#include "core/UserInfo.h"
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/StatusButton.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "protocol/XmlWork.h"
#include "shell/IdleSource.h"
#include "shell/LockMessDlg.h"
#include "shell/TrayPlace.h"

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
    if (IsTrayShown())
        HideToTray(this);
    else
        showMinimized(); // no tray: the taskbar entry is the way back, through the unlock window
    g_MainData.m_bLocked = 1;
    g_MainData.HideAllWindows();
    HideMemoComposeWindows();
}

// Compose windows hold unsent text on screen: the lock hides them with the
// others and the unlock shows the ones it hid.
void CQuillonDlg::HideMemoComposeWindows()
{
    for (IMemoWriteWindow *memo : std::as_const(g_MainData.m_arrMemoWriteWnds)) {
        auto *window = dynamic_cast<QWidget *>(memo);
        if (window && window->isVisible()) {
            window->hide();
            m_arrLockHiddenMemos.append(window);
        }
    }
}

void CQuillonDlg::ShowMemoComposeWindows()
{
    for (const QPointer<QWidget> &window : std::exchange(m_arrLockHiddenMemos, {})) {
        if (window)
            window->show();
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
        g_MainData.ShowAllWindows();
        ShowMemoComposeWindows();
    }
    showNormal();
    raise();
    activateWindow();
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
