// The owner's tray icon, its caption menu and the commands behind the entries
// of both menus, with the sibling programs some of them start.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/StatusButton.h"
#include "controls/ControlNotify.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "platform/Process.h"
#include "platform/ShellOpen.h"
#include "protocol/XmlWork.h"
#include "shell/AboutDlg.h"
#include "shell/DlgConfig.h"
#include "shell/DlgLogin.h"
#include "shell/OwnerMenus.h"
#include "shell/TrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {

// WEBAUTOLOGIN kinds of the menu commands.
constexpr int kWebPunchOut = 15;
constexpr int kWebGroupwareHome = 2;
constexpr int kWebDisk = 3;
constexpr int kPostitNew = 1; // RunPostit mode of the post-it commands
constexpr int kEndByMenu = 1; // the owner's result after the close command

// Commands that reach the owner without an action of their own.
constexpr UINT kQuietCommands[] = {ID_MENU_EMPTY_32847,     ID_MENU_USERSEARCH,  ID_MENU_TODOLIST,
                                   ID_MENU_MEMOLIST,        ID_MENU_HELP,        ID_MENU_GUEST,
                                   ID_MENU_HISTORY_CHATLOG, ID_MENU_MEMOHISTORY, ID_MENU_TODOSHOW};

template <size_t N>
bool Contains(const UINT (&table)[N], UINT id)
{
    return std::find(std::begin(table), std::end(table), id) != std::end(table);
}

} // namespace

void CQuillonDlg::CreateTrayIcon()
{
    if (!m_pTrayIcon) {
        m_pTrayIcon = new COM_CONTROL::CTrayIcon(this);
        WatchLockedRestore();
    }
    if (!m_pTrayIcon->AddToTray(this, this))
        DebugTrace(QStringLiteral("[OnInitDialog] no tray: the owner stays on the taskbar"));
}

bool CQuillonDlg::IsTrayShown() const
{
    return m_pTrayIcon && m_pTrayIcon->IsCreated();
}

LRESULT CQuillonDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam)
{
    if (lParam == COM_CONTROL::WM_LBUTTONDOWN || lParam == COM_CONTROL::WM_LBUTTONDBLCLK) {
        UnlockAndShow();
        return 1;
    }
    if (m_pTrayIcon && lParam == COM_CONTROL::WM_RBUTTONUP && COM_CONTROL::CTrayIcon::MenuNeedsParent()
        && wParam == COM_CONTROL::CTrayIcon::kIconId && !m_pTrayIcon->GetOpenMenu()) {
        // The host asked the program to show the menu, which opens over the
        // owner: the owner comes into sight first, through the password when
        // locked; a password not given opens no menu.
        if (!isVisible() || isMinimized())
            UnlockAndShow();
        if (!isVisible() || g_MainData.m_bLocked != 0)
            return 1;
    }
    return m_pTrayIcon ? m_pTrayIcon->OnIconMessage(wParam, lParam) : 0;
}

void CQuillonDlg::OnMenuButton()
{
    // Always the popup menu: the window has no menu bar to put the entries in.
    std::unique_ptr<QMenu> menu(CreatePopupMenu(BuildCaptionMenu(GetStatus()), this, [this](UINT command) {
        platform::PostMessage(this, COM_CONTROL::WM_COMMAND, command, 0);
    }));
    menu->exec(QCursor::pos());
}

BOOL CQuillonDlg::OnCommand(UINT id)
{
    if (id >= ID_MENU_STATUS_ONLINE && id <= ID_MENU_STATUS_OUT) {
        // The tray's and caption's status entries do what the status button's do.
        if (COM_CONTROL::CBmpMenuButton *button = GetStatusButton())
            button->OnCommand(COM_CONTROL::CBmpMenuButton::ID_STATUS_ONLINE + (id - ID_MENU_STATUS_ONLINE));
        return TRUE;
    }
    switch (id) {
    case ID_MENU_LOGIN:
        if (m_pDlgLogin && GetStatus() == 0)
            m_pDlgLogin->OnLogin();
        return TRUE;
    case ID_MENU_LOGOUT:
        OnMenuLogOut();
        return TRUE;
    case ID_MENU_PUNCHOUT:
        SendWebAutoLogin(kWebPunchOut);
        return TRUE;
    case ID_MENU_DOCWORK:
        SendWebAutoLogin(kWebGroupwareHome);
        return TRUE;
    case ID_MENU_WEBDISK:
        SendWebAutoLogin(kWebDisk);
        return TRUE;
    case ID_MENU_RECEIVEFILE:
        platform::ShellOpen(ReceivedFilesFolder());
        return TRUE;
    case ID_MENU_LOCK:
        LockScreen();
        return TRUE;
    case ID_MENU_LOCKFREE:
        UnlockAndShow();
        return TRUE;
    case ID_MENU_CLOSE:
        OnClose_proc();
        EndDialog(kEndByMenu);
        return TRUE;
    case ID_MENU_POSTIT:
        RunPostit(kPostitNew);
        return TRUE;
    case ID_MENU_FILEVAULT:
    case ID_MENU_GROUPWAREDOCVIEW:
    case ID_MENU_OFFICEPROXY:
        RunSibling(SiblingProgram(id), {});
        return TRUE;
    case ID_MENU_USERINFO:
        if (m_pMainPanel)
            m_pMainPanel->OnUserInfo();
        return TRUE;
    case ID_MENU_CHATLOG:
        OnMenuChatLog();
        return TRUE;
    case ID_MENU_CONFIG:
        OpenConfig();
        return TRUE;
    case ID_MENU_INFO: {
        DLG_UI::CAboutDlg about(this);
        about.exec();
        return TRUE;
    }
    default:
        break;
    }
    return Contains(kQuietCommands, id) ? TRUE : FALSE;
}

void CQuillonDlg::OpenConfig()
{
    if (m_pConfigDlg && (m_pConfigDlg->IsBrowsing() || m_pConfigDlg->IsSaving()) && !m_pConfigDlg->IsDestroyed()) {
        // A page's file dialog runs inside the open window, or its save is on
        // its way: that window stays and comes to the front.
        m_pConfigDlg->show();
        m_pConfigDlg->raise();
        m_pConfigDlg->activateWindow();
        return;
    }
    // The open window ends as a close by its caption does, putting back what its pages changed.
    if (m_pConfigDlg)
        m_pConfigDlg->OnClose();
    DLG_UI::CDlgConfig::Dispose(std::move(m_pConfigDlg));
    m_pConfigDlg = std::make_unique<DLG_UI::CDlgConfig>(this);
    m_pConfigDlg->show(); // the first show makes the pages
}

void CQuillonDlg::ArmReAlarm(UINT ms)
{
    m_nReAlarmMs = ms;
    SetTimer(kTimerReAlarm, ms);
}

void CQuillonDlg::OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized)
{
    if (nState != DLG_UI::WA_INACTIVE)
        ApplyKeepOnTop();
    CQevDialog::OnActivate(nState, pWndOther, bMinimized);
}

void CQuillonDlg::ApplyKeepOnTop()
{
    const bool onTop = g_MainData.m_Setting.m_bTopWindows == 1;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (!isVisible() || !windowHandle()) {
        setWindowFlags(flags);
        return;
    }
    // Changed on the shown window itself: setting the widget's flags would
    // hide it and show it again, inside its own activation, which loses the
    // activation and leaves the caption unpainted.
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
    update();
}

void CQuillonDlg::SendWebAutoLogin(int kind)
{
    CXmlWork xml;
    SendXml(xml.BuildUserWebAutoLogin(kind, QString(), QString()));
}

void CQuillonDlg::RunPostit(int mode)
{
    RunSibling(SiblingProgram(ID_MENU_POSTIT),
               mode == kPostitPlain ? QStringList() : QStringList{QStringLiteral("/new")});
}

void CQuillonDlg::RunWebDrive()
{
    // The long-lived web key is not handed over: any local user could read it
    // on a command line. The web drive signs in by itself.
    RunSibling(SiblingProgram(ID_MENU_WEBDISK), {});
}

void CQuillonDlg::RunSibling(const QString &program, const QStringList &arguments)
{
    // A missing program fails quietly; its arguments are never traced.
    if (program.isEmpty() || !platform::StartProgram(program, arguments))
        DebugTrace(QStringLiteral("[RunSibling] not installed: ") + program.section(u'/', -1));
}

void CQuillonDlg::EndDialog(int result)
{
    m_nEndResult = result;
    // Only a running loop can be ended: asked with none, the next modal run
    // (an unlock window, a message box) would end at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(result);
}
