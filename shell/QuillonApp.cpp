#include "shell/QuillonApp.h"

#include "core/AppVersion.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/WindowPosition.h"
#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/SelfDump.h"
#include "shell/ChatRequest.h"
#include "shell/CommandLine.h"
#include "shell/DlgGuestLogin.h"
#include "shell/DlgLogin.h"
#include "shell/DumpUpload.h"
#include "shell/InstanceChannel.h"
#include "shell/QuillonDlg.h"
#include "shell/UpdateCheck.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr char kMutexPrefix[] = "KestrunChat v"; // the lock's name carries the program's version
constexpr int kOwnerWidth = 360;                 // owner window's first size
constexpr int kOwnerHeight = 650;
constexpr char kDataFolder[] = "/Messenger/";
constexpr char kReceivedFolder[] = "/Messenger/Received File/";
constexpr char kMessengerKey[] = "Software\\Kestrun\\messenger"; // holds the post-it switch
constexpr char kPostitValue[] = "postit";
constexpr quint32 kDumpFolderLimit = 0x500000; // bytes of dumps kept before the oldest go

// The application data's monitor list, one entry per screen.
void ListMonitors()
{
    g_MainData.m_arrMonitors.clear();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        MonitorEnumProc(i, screens.at(i)->geometry(), g_MainData);
}

void CreateDataFolders()
{
    const QString docs = platform::GetDocumentsFolder();
    QDir().mkpath(docs + QLatin1String(kDataFolder));
    QDir().mkpath(docs + QLatin1String(kReceivedFolder));
    QDir().mkpath(GetDumpFolder());
}
} // namespace

int IsPostitEnabled()
{
    // The machine's value counts only where the user has no key of their own.
    platform::CRegKey key;
    if (!key.Open(platform::RegRoot::CurrentUser, QLatin1String(kMessengerKey))
        && !key.Open(platform::RegRoot::LocalMachine, QLatin1String(kMessengerKey)))
        return 0;
    DWORD value = 0;
    return key.QueryDword(QLatin1String(kPostitValue), value) ? int(value) : 0;
}

CQuillonApp *CQuillonApp::s_pApp = nullptr;

CQuillonApp::CQuillonApp()
{
    s_pApp = this;
}

CQuillonApp::~CQuillonApp()
{
    delete m_pChannel;
    if (s_pApp == this)
        s_pApp = nullptr;
}

QString CQuillonApp::InstanceLockName()
{
    return QLatin1String(kMutexPrefix) + QLatin1String(kAppVersion);
}

QString CQuillonApp::TakePendingChatRequest()
{
    QString out = m_strPendingChat;
    m_strPendingChat.clear();
    return out;
}

int CQuillonApp::HandOver(const CCommandLine &commandLine)
{
    if (!commandLine.HasLink())
        return -1;
    const QString text = ExtractChatRequestText(commandLine.m_strLink);
    CChatRequest request;
    if (!ParseChatRequest(text, request))
        return -1; // too long or empty: ignored
    if (CInstanceChannel::Send(CInstanceChannel::KindChat, text) > 0)
        return TRUE;
    m_strPendingChat = request.m_strIdList;
    return -1;
}

void CQuillonApp::ApplyHost(const CCommandLine &commandLine)
{
    if (!commandLine.HasHost())
        return;
    g_MainData.m_Setting.m_strDomain = commandLine.Host();
    // Saved only outside guest mode, and after the stored settings are loaded,
    // so that the rest of them is kept.
    // No window is up yet: the host is used all the same, and the trace and the log say why it is not kept.
    if (!commandLine.IsGuest() && !g_MainData.m_Setting.Save()) {
        const QString text = QStringLiteral("[CQuillonApp] settings not saved: ") + g_MainData.m_Setting.GetLastError();
        DebugTrace(text);
        g_MainData.WriteLog(text);
    }
}

int CQuillonApp::TakeInstanceLock()
{
    if (!m_pChannel)
        m_pChannel = new CInstanceChannel;
    if (g_MainData.m_Setting.m_bMultiMessenger == 0 && !m_pChannel->TryLock(InstanceLockName())) {
        CInstanceChannel::Send(CInstanceChannel::KindShow, QString());
        return FALSE;
    }
    m_pChannel->Listen();
    return -1;
}

int CQuillonApp::Prepare(const QString &commandLine)
{
    return Prepare(commandLine.split(u' ', Qt::SkipEmptyParts));
}

int CQuillonApp::Prepare(const QStringList &arguments)
{
    const CCommandLine commandLine = ReadCommandLine(arguments);
    const int handed = HandOver(commandLine);
    if (handed >= 0)
        return handed;
    ListMonitors();
    CreateDataFolders();
    if (commandLine.IsGuest())
        return PrepareGuest(commandLine);
    platform::CSelfDump::Install(QLatin1String(kAppVersion), kDumpFolderLimit, GetDumpFolder());
    // The program's version from its version record, as the update check records it.
    ReadOwnFileVersion();
    g_MainData.m_Setting.Load();
    ApplyHost(commandLine);
    g_MainData.LoadLanguage();
    g_MainData.m_strDomain = g_MainData.m_Setting.m_strDomain;
    g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
    if (RunUpdater())
        return TRUE;
    // The lock comes before the server description, which the owner window
    // fetches once it shows: a second instance ends at once instead of after
    // a slow server has answered.
    return TakeInstanceLock();
}

int CQuillonApp::PrepareGuest(const CCommandLine &commandLine)
{
    // The stored settings are not read: the visitor is nobody's user.
    g_MainData.m_bGuestMode = 1;
    ApplyHost(commandLine);
    g_MainData.LoadLanguage();
    g_MainData.m_strDomain = g_MainData.m_Setting.m_strDomain;
    // The server description is fetched by the guest window, behind its waiting line.
    g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
    m_bRunGuest = true;
    return TRUE;
}

int CQuillonApp::RunGuest()
{
    {
        DLG_UI::CDlgGuestLogin guest;
        g_MainData.m_pGuestWnd = &guest;
        guest.Run();
        g_MainData.m_pGuestWnd = nullptr;
    }
    // The visitor's chat goes with the program.
    g_MainData.DeleteAllChatDlgs();
    return TRUE;
}

void CQuillonApp::StartOwner(CQuillonDlg &owner)
{
    ConnectChannel(&owner);
    owner.resize(kOwnerWidth, kOwnerHeight);
    owner.OnInitDialog();
    owner.show();
    // Off the user-interface thread, with the login window's animation; an
    // automatic login at set-up has already asked for the same page.
    if (DLG_UI::CDlgLogin *login = owner.GetLoginDlg())
        login->FetchServerInfo();
}

void CQuillonApp::ConnectChannel(CQuillonDlg *owner)
{
    QObject::connect(m_pChannel, &CInstanceChannel::ChatRequest, owner,
                     [owner](const QString &text) { owner->OnCopyData(text); });
    QObject::connect(m_pChannel, &CInstanceChannel::ShowRequest, owner,
                     [owner]() { platform::SendMessage(owner, UWM_SHOW_MAINWINDOW); });
}

BOOL CQuillonApp::InitInstance(const QString &commandLine)
{
    return InitInstance(commandLine.split(u' ', Qt::SkipEmptyParts));
}

BOOL CQuillonApp::InitInstance(const QStringList &arguments)
{
    const int prepared = Prepare(arguments);
    if (m_bRunGuest) {
        // Only the guest window ends the program, not its hiding or the chat's.
        QApplication::setQuitOnLastWindowClosed(false);
        return RunGuest();
    }
    if (prepared >= 0)
        return prepared;
    CQuillonDlg owner;
    StartOwner(owner);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::exec();
    return FALSE;
}
