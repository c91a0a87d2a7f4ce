#include "shell/QuillonDlg.h"

#include "chat/DlgChatHistory.h"
#include "contacts/DlgMain.h"
#include "contacts/StatusButton.h"
#include "controls/ControlNotify.h"
#include "controls/DlgMessageBox.h"
#include "controls/OutsideText.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/RoomRegistry.h"
#include "core/ServerInfo.h"
#include "protocol/Arrivals.h"
#include "protocol/RequestsOut.h"
#include "protocol/XmlWork.h"
#include "shell/AlarmCheck.h"
#include "shell/CertPrompt.h"
#include "shell/CertQuestionDlg.h"
#include "shell/DlgConfig.h"
#include "shell/DlgLogin.h"
#include "shell/MessengerConnect.h"
#include "shell/ShellArrivals.h"
#include "shell/TaskbarNotifier.h"
#include "shell/TrayIcon.h"
#include "shell/TrayPlace.h"
#include "transport/AsyncSslSocketLayer.h"
#include "transport/SocketConnection.h"

#include <QCloseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

#include <unistd.h>

using DLG_UI::CDlgCertQuestion;

namespace {

// A file transfer's request to arrange it again: held while no session is up.
constexpr char kFileWantTag[] = "<MFILEWANT ";

// The connection as the windows see it while the owner lives: up only once
// signed in on it, as what is sent before goes nowhere. Sending goes to the
// connection that was in force before. A transfer's request to be arranged
// again waits for the sign-in (the server refuses it before, and the
// transfer would take the refusal as the file's end); each once.
class COwnerConnection : public IMessengerConnection
{
public:
    COwnerConnection(const CQuillonDlg *owner, IMessengerConnection *under) : m_pOwner(owner), m_pUnder(under) {}
    BOOL IsConnected() const override { return m_pUnder->IsConnected() && m_pOwner->IsSessionUp() ? TRUE : FALSE; }
    int SendXml(const QString &xml) override
    {
        if (m_pOwner->IsSessionUp() || !xml.contains(QLatin1String(kFileWantTag)))
            return m_pUnder->SendXml(xml);
        if (!m_held.contains(xml))
            m_held.append(xml);
        return 0;
    }
    // Capture pictures and strokes belong to the session: before the sign-in
    // there is nobody to take them, as IsConnected tells the windows.
    int WriteRaw(const QByteArray &frame) override { return IsConnected() ? m_pUnder->WriteRaw(frame) : -1; }
    qint64 GetReceivedBytes() const override { return m_pUnder->GetReceivedBytes(); }
    int GetUnhandledCount() const override { return m_pUnder->GetUnhandledCount(); }
    bool IsFrameArriving() const override { return m_pUnder->IsFrameArriving(); }
    IMessengerConnection *Under() const { return m_pUnder; }
    // Signed in: what waited goes, in order.
    void SendHeld()
    {
        for (const QString &xml : std::exchange(m_held, {}))
            m_pUnder->SendXml(xml);
    }
    void DropHeld() { m_held.clear(); }

private:
    const CQuillonDlg *m_pOwner;
    IMessengerConnection *m_pUnder;
    QStringList m_held;
};

constexpr double kRetryJitter = 0.25;  // part of the wait taken off at random
constexpr int kMaxRetryDoublings = 31; // more would pass any wait a UINT holds
constexpr int kMinWidth = 360;         // smallest owner window
constexpr int kMinHeight = 650;
constexpr int kAfterLoginSendMs = 10; // pause after a plain LOGIN send
// Latest start of the trust store's reading when the login window has not
// painted by then (a hidden or minimised start).
constexpr int kTrustStoreLatestMs = 1000;

// Starts the reading of the system's trust store once the login window has
// painted for the first time: on a single core the worker would otherwise
// take its time from that first paint.
class CTrustStoreStarter : public QObject
{
public:
    explicit CTrustStoreStarter(QWidget *login) : QObject(login)
    {
        login->installEventFilter(this);
        QTimer::singleShot(kTrustStoreLatestMs, this, [this] { Start(); });
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [this] { Start(); }, Qt::QueuedConnection); // after the paint
        return false;
    }

private:
    void Start()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        parent()->removeEventFilter(this);
        COM_SOCKET::CAsyncSslSocketLayer::PrepareInBackground();
    }
    bool m_bStarted = false;
};
const QColor kOwnerBackground(255, 255, 242);
constexpr UINT kTemplateId = 102;              // the owner's dialog template
constexpr char kStartText[] = "START........"; // opens the server's TLS handshake

CReconnectTimes &ReconnectTimes()
{
    static CReconnectTimes times;
    return times;
}

CQuillonDlg::MessageBoxFn &MessageBoxFunction()
{
    static CQuillonDlg::MessageBoxFn fn;
    return fn;
}

} // namespace

void CQuillonDlg::SetMessageBoxFunction(MessageBoxFn fn)
{
    MessageBoxFunction() = std::move(fn);
}

bool CQuillonDlg::HasMessageBoxFunction()
{
    return bool(MessageBoxFunction());
}

int CQuillonDlg::MessageBox(const QString &text, const QString &caption, UINT type)
{
    if (MessageBoxFunction())
        return MessageBoxFunction()(text, caption, type);
    return ::ShowMessageBox(text, caption, type, nullptr);
}

int CQuillonDlg::GetStatus()
{
    return g_MainData.m_MyInfo.m_nStatus;
}

CQuillonDlg::CQuillonDlg() : DLG_UI::CQevDialog(kTemplateId, nullptr)
{
    setObjectName(QStringLiteral("KestrunChat_App"));
    setMinimumSize(kMinWidth, kMinHeight);
    g_MainData.m_MyInfo.m_nStatus = 0;
    g_MainData.m_pRequestSink = &m_requestSink;
    COM_SOCKET::CTcpSocketEx::SetMainWindow(this);
    SetReplyHost(this);
    // Everything the owner sends goes through the one connection seam, which
    // is the messenger socket unless a caller put another in its place.
    if (!HasMessengerConnection())
        InstallMessengerConnection();
    m_pConnection = std::make_unique<COwnerConnection>(this, GetMessengerConnection());
    SetMessengerConnection(m_pConnection.get());
    // The program's receivers act through this window on what its dispatch
    // parses; an owner made without the program's wiring (a test's) sets them itself.
    if (!Arrivals().pUser)
        InstallShellArrivals();
    // A server copy of the settings that cannot be fetched is told to the user.
    g_MainData.m_Setting.SetErrorNotifier([](const QString &error) { MessageBox(error, g_ServerInfo.m_strTitle); });
}

CQuillonDlg::~CQuillonDlg()
{
    if (GetReplyHost() == this)
        SetReplyHost(nullptr);
    g_MainData.m_Setting.SetErrorNotifier({});
    DeleteMainPanel();
    DeleteConnection();
    // Item notices still sliding would report to a window that is gone.
    for (const QPointer<COM_CONTROL::CTaskbarNotifier> &notice : std::as_const(m_arrNoticeWnds))
        delete notice.data();
    if (GetMessengerConnection() == m_pConnection.get())
        SetMessengerConnection(static_cast<COwnerConnection *>(m_pConnection.get())->Under());
    COM_SOCKET::CTcpSocketEx::SetMainWindow(nullptr);
    if (g_MainData.m_pRequestSink == &m_requestSink)
        g_MainData.m_pRequestSink = nullptr;
}

BOOL CQuillonDlg::OnInitDialog()
{
    if (m_pDlgLogin)
        return TRUE; // set up already
    CQevDialog::OnInitDialog();
    AddCaptionButton(DLG_UI::CAPTION_MENU);
    setWindowTitle(COM_CONTROL::OutsideTitleText(g_ServerInfo.m_strTitle));
    // Before the first show, so that starting never hides and shows it again.
    ApplyKeepOnTop();
    SetSsl(g_ServerInfo.m_bSsl != 0);
    if (!m_idBlock.Create())
        DebugTrace(QStringLiteral("[OnInitDialog] shared block not created"));
    CreateTrayIcon();
    CreateNotifiers();
    m_pDlgLogin = new DLG_UI::CDlgLogin(this);
    // Reading the system's trust store is done before a sign-in needs it.
    new CTrustStoreStarter(m_pDlgLogin);
    m_pDlgLogin->show();
    RelayoutChildren();
    if (!g_MainData.m_arrMonitors.isEmpty())
        RestoreMainWindowPos(*this);
    m_pDlgLogin->OnInitDialog();
    return TRUE;
}

void HideToTray(QWidget *window)
{
    // A window the window manager placed would be placed anew when the tray
    // shows it again (at the screen's centre): fixing its place first brings
    // it back where the user left it.
    window->move(window->pos());
    window->hide();
}

void CQuillonDlg::MoveWindow(const QRect &rect, BOOL repaint)
{
    setGeometry(rect);
    if (repaint)
        update();
}

void CQuillonDlg::reject()
{
    // Escape and the caption's close button end here: same rule as closing.
    if (!IsTrayShown()) {
        TakeOutOfSight(true);
        return;
    }
    HideToTray(this);
}

void CQuillonDlg::OnPaint(QPainter &dc)
{
    dc.fillRect(ClientRect(), kOwnerBackground);
}

void CQuillonDlg::RelayoutChildren()
{
    const QRect client = ClientRect();
    if (m_pDlgLogin)
        m_pDlgLogin->setGeometry(client);
    if (m_pMainPanel)
        m_pMainPanel->setGeometry(client);
}

void CQuillonDlg::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    RelayoutChildren();
}

void CQuillonDlg::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; the tray shows it again.
    event->ignore();
    if (!IsTrayShown()) {
        TakeOutOfSight(true); // no tray to come back from: the taskbar keeps it, or a second start
        return;
    }
    HideToTray(this);
}

int CQuillonDlg::SendXml(const QString &xml)
{
    return m_pConnection->SendXml(xml);
}

void CQuillonDlg::SetSsl(bool ssl)
{
    m_bSsl = ssl ? 1 : 0;
    if (g_ServerInfo.m_bTlsKept == 0)
        return;
    g_ServerInfo.m_bTlsKept = 0; // told once per description read
    MessageBox(g_MainData.GetLangText(QStringLiteral("SSL_KEPT")), g_ServerInfo.m_strTitle);
}

UINT CQuillonDlg::RetryDelayMs(int step, double random)
{
    const CReconnectTimes &times = ReconnectTimes();
    UINT base = times.m_nFirstRetryMs;
    for (int i = std::min(step, kMaxRetryDoublings); i > 0 && base < times.m_nRetryLimitMs; --i)
        base *= 2;
    base = std::min(base, times.m_nRetryLimitMs);
    return base - UINT(base * kRetryJitter * std::clamp(random, 0.0, 1.0));
}

void CQuillonDlg::SetReconnectTimes(const CReconnectTimes &times)
{
    ReconnectTimes() = times;
}

void CQuillonDlg::ScheduleRetry()
{
    SetTimer(kTimerConnectRetry, RetryDelayMs(m_nRetryStep, QRandomGenerator::global()->generateDouble()));
    ++m_nRetryStep;
}

bool CQuillonDlg::SessionLasted() const
{
    return m_bSessionUp && m_sessionClock.isValid() && m_sessionClock.elapsed() >= ReconnectTimes().m_nHealthySessionMs;
}

void CQuillonDlg::SetSessionUp(bool up)
{
    if (m_bSessionUp == (up ? 1 : 0))
        return;
    // Only a session that lasted starts the back-off afresh: a server that
    // takes the sign-in and then fails has the waits grow as if it refused.
    if (!up && SessionLasted())
        m_nRetryStep = 0;
    m_bSessionUp = up ? 1 : 0;
    if (up)
        m_sessionClock.start();
    ShowConnectionState();
    if (!CMainData::Exists())
        return;
    if (up) {
        static_cast<COwnerConnection *>(m_pConnection.get())->SendHeld();
        g_MainData.NotifySignedIn();
    } else {
        // The closed connection answers none of the member lists asked on it.
        ForgetRequestsOut(AskedAnswer::RoomOne);
        g_MainData.NotifyConnectionLost();
    }
}

void CQuillonDlg::ShowConnectionState()
{
    // Logged out is no lost connection: only a signed-in user is told.
    const BOOL offline = GetStatus() != 0 && m_bSessionUp == 0 ? TRUE : FALSE;
    if (COM_CONTROL::CBmpMenuButton *button = GetStatusButton())
        button->SetOffline(offline);
    if (m_pTrayIcon)
        m_pTrayIcon->SetOffline(offline);
}

void CQuillonDlg::DeleteConnection()
{
    SetSessionUp(false);
    CloseMessengerConnection();
}

void CQuillonDlg::LoadTrustedCertificates()
{
    DLG_UI::LoadAcceptedCertificates(g_MainData.m_strDomain, m_trusted);
}

int CQuillonDlg::LoginProc(int relogin)
{
    DebugTrace(QStringLiteral("[LoginProc] Start"));
    ++m_nConnectAttempts;
    m_bLoginSent = 0;
    DeleteConnection();
    LoadTrustedCertificates();
    if (m_pDlgLogin)
        m_pDlgLogin->StartLoadingAnimation();
    return OpenMessengerConnection(this, &m_trusted, m_bSsl, relogin);
}

QString CQuillonDlg::BuildLogin(const QString &mode)
{
    CXmlWork xml;
    return xml.BuildUserLogin(g_MainData.m_strUserId, g_MainData.m_strPassword, g_MainData.m_strDomain, QString(), mode,
                              QStringLiteral("0"));
}

LRESULT CQuillonDlg::OnSockConnect()
{
    DebugTrace(QStringLiteral("OnSockConnect"));
    if (!g_pMessengerSocket)
        return 1;
    if (m_bSsl) {
        g_pMessengerSocket->SendXml(QString::fromLatin1(kStartText));
        return 1;
    }
    CXmlWork xml;
    g_pMessengerSocket->SendXml(g_pMessengerSocket->m_bRelogin ? xml.BuildUserReLogin() : BuildLogin(QString()));
    QThread::msleep(kAfterLoginSendMs);
    return 1;
}

LRESULT CQuillonDlg::OnSockEstableish()
{
    DebugTrace(QStringLiteral("OnSockEstableish..."));
    if (m_bLoginSent == 1 || !g_pMessengerSocket)
        return 1;
    CXmlWork xml;
    const bool relogin = g_pMessengerSocket->m_bRelogin != 0;
    if (g_pMessengerSocket->SendXml(relogin ? xml.BuildUserReLogin() : BuildLogin(QString())) != -1) {
        m_bLoginSent = 1;
        DebugTrace(relogin ? QStringLiteral("bReLonginning TRUE") : QStringLiteral("bLonginning TRUE"));
    }
    return 1;
}

LRESULT CQuillonDlg::OnSockNotConnect()
{
    DebugTrace(QStringLiteral("OnSockNotConnect..."));
    m_nRetryRelogin = g_pMessengerSocket ? g_pMessengerSocket->m_bRelogin : m_nRetryRelogin;
    ScheduleRetry();
    return 1;
}

LRESULT CQuillonDlg::OnSockClose()
{
    if (GetStatus() == 0)
        return 1;
    if (SessionLasted()) {
        LoginProc(1); // a session that lasted is taken up again at once
        return 1;
    }
    // Closed before the sign-in completed (a server starting up, or going
    // down) or soon after it (a server that breaks every session): the next
    // attempt waits like a refused one, longer each time, and at a random
    // point, so that a sick server is not hammered by all its clients at once.
    SetSessionUp(false);
    m_nRetryRelogin = 1;
    ScheduleRetry();
    return 1;
}

LRESULT CQuillonDlg::OnCertVerify(COM_SOCKET::SSLCERTINFO *pInfo)
{
    if (!pInfo)
        return 0;
    switch (DLG_UI::AskServerCertificate(pInfo, this)) {
    case DLG_UI::CertAnswer::Trusted:
        return 1;
    case DLG_UI::CertAnswer::NoConnection:
        return 0;
    case DLG_UI::CertAnswer::Refused:
        break;
    }
    Logout(0);
    MessageBox(g_MainData.GetLangText(QStringLiteral("SSL_CERT_REFUSED")), CDlgCertQuestion::Caption());
    return 0;
}

void CQuillonDlg::Logout(int sendLogout)
{
    // The sibling handle at offset 768 is never acted on: any program may write it.
    KillTimer(kTimerSilentLogin);
    if (g_MainData.m_bLocked == 1) {
        g_MainData.m_bLocked = 0;
        showNormal();
        raise();
        activateWindow();
    }
    // The 1 s tick and the time-card timer keep running: without a connection
    // their ticks do nothing, and the next sign-in arms them again.
    KillTimer(kTimerConnectRetry);
    m_nRetryStep = 0; // the next sign-in is the user's own: its first retry comes soon
    m_bRoomList = 0;
    m_bUserListReceived = 0;
    m_bCloseWaiting = false;
    if (g_pMessengerSocket && sendLogout == 1) {
        CXmlWork xml;
        g_pMessengerSocket->SendXml(xml.BuildUserLogout(QStringLiteral("0")));
    }
    g_MainData.m_MyInfo.m_nStatus = 0;
    g_MainData.m_Setting.MarkServerCopyUnread();
    if (m_pMainPanel)
        m_pMainPanel->SaveRoomList();
    DeleteConnection();
    // The boxes they were for go with this session.
    static_cast<COwnerConnection *>(m_pConnection.get())->DropHeld();
    for (IMemoReadWindow *memo : std::exchange(g_MainData.m_arrMemoReadWnds, {}))
        delete memo;
    DeleteMainPanel();
    g_MainData.DeleteAllChatDlgs();
    // The session's rooms go with it, whatever a window on its way out held.
    CRoomRegistry::Instance().Clear();
    CloseSessionWindows();
    if (m_pDlgLogin) {
        m_pDlgLogin->StopLoadingAnimation();
        m_pDlgLogin->ResetForLogin();
    }
}

void CQuillonDlg::OnClose_proc()
{
    if (m_pMainPanel)
        m_pMainPanel->SaveRoomList();
    DeleteMainPanel();
    SaveMainWindowPos(*this);
    hide();
    g_MainData.DeleteAllChatDlgs();
    DeleteConnection();
    delete m_pDlgLogin;
    m_pDlgLogin = nullptr;
    DLG_UI::CDlgConfig::Dispose(std::move(m_pConfigDlg));
}

LRESULT CQuillonDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case UWM_SOCKET_CONNECT:
        return OnSockConnect();
    case UWM_SOCKET_CONNECT_FAILED:
        return OnSockNotConnect();
    case UWM_SOCKET_RECEIVE:
        return OnSockRev();
    case UWM_SOCKET_CLOSE:
        // What the connection received before it closed is acted on first.
        if (g_pMessengerSocket && g_pMessengerSocket->GetReceivedCount() > 0) {
            m_bCloseWaiting = true;
            return 1;
        }
        return OnSockClose();
    case UWM_SOCKET_SSL_READY:
        return OnSockEstableish();
    case UWM_SSL_UNKNOWN_CERT:
        return OnCertVerify(reinterpret_cast<COM_SOCKET::SSLCERTINFO *>(wParam));
    case UWM_SHOW_MAINWINDOW:
        UnlockAndShow();
        return 1;
    case UWM_TRAY_NOTIFY:
        return OnTrayNotify(wParam, lParam);
    case COM_CONTROL::WM_COMMAND:
        return OnCommand(COM_CONTROL::LOWORD(wParam));
    case UWM_NOTIFIER_CLICK:
        return OnNotifierClick(wParam, lParam);
    default:
        return 0;
    }
}
