#include "shell/DlgGuestLogin.h"

#include "chat/ChatDlg.h"
#include "controls/VEdit.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/ResultCodes.h"
#include "protocol/XmlWork.h"
#include "shell/CertPrompt.h"
#include "shell/ChatArrivals.h"
#include "shell/MessengerConnect.h"
#include "shell/QuillonDlg.h"
#include "shell/ShellArrivals.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace DLG_UI {

namespace {

constexpr int kBorderWidth = 12;
constexpr int kCaptionHeight = 30;
constexpr QRgb kBorderColour = 0xFFE7F3FC;
constexpr UINT kWaitStepMs = 500;     // the waiting line moves this often
constexpr UINT kOpenChatMs = 500;     // the chat opens this long after the user list
constexpr int kMinDocumentChars = 10; // shorter texts are noise
// Client-area layout; the name edit's place is the system's.
constexpr QRect kStatusRect(18, 12, 202, 24);
constexpr QRect kInputFrameRect(10, 38, 218, 52);
constexpr QRect kNameRect(18, 46, 202, 36);
constexpr QRect kConnectRect(18, 100, 98, 30);
constexpr QRect kCloseRect(122, 100, 98, 30);
constexpr QSize kClientSize(238, 142);
constexpr int kEditPoints = 9;
constexpr int kEditMarginLeft = 10;
constexpr int kEditMarginRight = 2;
// The staff member joins the visitor's member list as a plain user.
constexpr char kStaffType[] = "2";

QString Text(const char *key)
{
    return g_MainData.GetLangText(QLatin1String(key));
}

} // namespace

CDlgGuestLogin::CDlgGuestLogin() : CQevDialog(kTemplateId, nullptr)
{
    setObjectName(QStringLiteral("KestrunGuestLogin"));
    // Unknown certificates are this window's question while it runs.
    COM_SOCKET::CTcpSocketEx::SetMainWindow(this);
    g_MainData.m_pRequestSink = &m_requestSink;
    // The guest key and room reach the application data through the program's
    // receivers; a window made without the program's wiring (a test's) sets them.
    if (!Arrivals().pGuest)
        InstallShellArrivals();
}

CDlgGuestLogin::~CDlgGuestLogin()
{
    if (g_pGuestDlg == this)
        g_pGuestDlg = nullptr;
    if (g_MainData.m_pGuestWnd == this)
        g_MainData.m_pGuestWnd = nullptr;
    DeleteConnection();
    COM_SOCKET::CTcpSocketEx::SetMainWindow(nullptr);
    if (g_MainData.m_pRequestSink == &m_requestSink)
        g_MainData.m_pRequestSink = nullptr;
}

BOOL CDlgGuestLogin::OnInitDialog()
{
    if (m_pName)
        return TRUE; // set up already
    CQevDialog::OnInitDialog();
    m_nBorderWidth = kBorderWidth;
    m_nCaptionHeight = kCaptionHeight;
    m_clrBorder = kBorderColour;
    RemoveCaptionButton(CAPTION_MAXIMIZE);
    RemoveCaptionButton(CAPTION_MINIMIZE);
    const QMargins margins = ClientMargins();
    setFixedSize(kClientSize.grownBy(margins));

    QWidget *client = ClientArea();
    m_pInputFrame = new QFrame(client);
    m_pInputFrame->setObjectName(QStringLiteral("1051"));
    m_pInputFrame->setFrameShape(QFrame::StyledPanel);
    m_pInputFrame->setGeometry(kInputFrameRect);
    m_pName = new COM_CONTROL::CVEdit(client);
    m_pName->setObjectName(QString::number(kNameEditId));
    m_pName->setGeometry(kNameRect);
    QFont font; // the system's default face
    font.setPointSize(kEditPoints);
    m_pName->setFont(font);
    m_pName->SetMargins(kEditMarginLeft, kEditMarginRight);
    m_pName->SetCueText(Text("GUEST_NAMEINPUT"));
    m_pStatus = new QLabel(client);
    m_pStatus->setObjectName(QString::number(kStatusId));
    m_pStatus->setGeometry(kStatusRect);
    m_pConnect = new QPushButton(client);
    m_pConnect->setObjectName(QString::number(kConnectId));
    m_pConnect->setGeometry(kConnectRect);
    m_pClose = new QPushButton(client);
    m_pClose->setObjectName(QString::number(kCloseId));
    m_pClose->setGeometry(kCloseRect);
    connect(m_pConnect, &QPushButton::clicked, this, &CDlgGuestLogin::OnConnect);
    connect(m_pClose, &QPushButton::clicked, this, &CDlgGuestLogin::OnCloseButton);
    connect(m_pName, &QLineEdit::returnPressed, this, [this] {
        if (m_pConnect->isEnabled())
            OnConnect();
    });
    setWindowTitle(Text("GUEST_GUEST"));
    // Asking goes only once the connection can carry the request.
    m_pConnect->setEnabled(false);
    m_pStatus->setText(Text("GUEST_NAMEINPUT"));
    m_pConnect->setText(Text("GUEST_CONNECT"));
    m_pClose->setText(Text("GUEST_CLOSE"));
    if (g_MainData.m_strDomain.isEmpty()) {
        OpenConnection();
        return TRUE;
    }
    // The server description says where to connect: fetched off this thread,
    // behind the waiting line, so that the window shows and answers meanwhile.
    SetTimer(kTimerWait, kWaitStepMs);
    g_ServerInfo.GetServerInfoAsync(this, [this](BOOL fetched) {
        KillTimer(kTimerWait);
        m_pStatus->setText(Text("GUEST_NAMEINPUT"));
        if (!fetched)
            DebugTrace(QStringLiteral("[Guest] no server description; its defaults hold"));
        g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
        OpenConnection();
    });
    return TRUE;
}

void CDlgGuestLogin::OpenConnection()
{
    DeleteConnection();
    LoadAcceptedCertificates(g_MainData.m_strDomain, m_trusted);
    m_bSsl = g_ServerInfo.m_bSsl ? 1 : 0;
    OpenMessengerConnection(this, &m_trusted, m_bSsl, 0);
    ProgramChatArrivals().SetGuest(true);
}

void CDlgGuestLogin::DeleteConnection()
{
    CloseMessengerConnection();
    ProgramChatArrivals().SetGuest(false);
}

int CDlgGuestLogin::SendXml(const QString &xml)
{
    return g_pMessengerSocket ? g_pMessengerSocket->SendXml(xml) : -1;
}

void CDlgGuestLogin::OnConnect()
{
    // Enter in the name field reaches both the field and the default button:
    // the visitor asks once.
    if (m_bAsked)
        return;
    m_bAsked = true;
    CXmlWork xml;
    SendXml(xml.BuildGuestGuestAdd(m_pName->text()));
}

void CDlgGuestLogin::OnCloseButton()
{
    EndDialog(IDOK);
}

void CDlgGuestLogin::EndDialog(int result)
{
    done(result);
}

int CDlgGuestLogin::Run()
{
    // Not exec(): a modal loop ends as soon as the window hides, which it does
    // when the visitor's chat opens.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    show();
    return loop.exec();
}

void CDlgGuestLogin::SetRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName)
{
    m_strRoomKey = roomKey;
    m_strUserKey = userKey;
    m_strUserName = userName;
}

int &CDlgGuestLogin::WaitStep()
{
    static int step = 0;
    return step;
}

QString CDlgGuestLogin::WaitText(int step)
{
    return QStringLiteral("  ").repeated(step) + QStringLiteral("...< ") + Text("GUEST_CONNECTWAIT")
           + QStringLiteral(" >...");
}

QString CDlgGuestLogin::FittingWaitText(int step) const
{
    // The line moves right while the whole text still fits the status line;
    // past that it starts again from the left, so the words are never cut.
    // Each step adds two blanks: the text and the blanks are measured once,
    // and the estimate checked, not every step's whole line measured anew.
    const QFontMetrics metrics(m_pStatus->font());
    const int room = m_pStatus->contentsRect().width();
    const int blanks = metrics.horizontalAdvance(WaitText(1)) - metrics.horizontalAdvance(WaitText(0));
    int widest = blanks > 0 ? std::clamp((room - metrics.horizontalAdvance(WaitText(0))) / blanks, 0, kMaxWaitSteps)
                            : kMaxWaitSteps;
    while (widest > 0 && metrics.horizontalAdvance(WaitText(widest)) > room)
        --widest;
    return WaitText(step % (widest + 1));
}

void CDlgGuestLogin::OnConnectionReady()
{
    // Once waiting, the request went: there is no way back to asking.
    if (m_pName && m_pName->isEnabled())
        m_pConnect->setEnabled(true);
}

void CDlgGuestLogin::OnConnectionLost()
{
    DeleteConnection();
    KillTimer(kTimerWait);
    KillTimer(kTimerOpenChat);
    if (!m_pName)
        return;
    m_pName->setEnabled(false);
    m_pConnect->setEnabled(false);
    // The reason may need more than the one line the waiting text uses: it
    // wraps, and the line grows downwards over the (disabled) name field.
    m_pStatus->setWordWrap(true);
    m_pStatus->setText(Text("GUEST_CONNECTFAIL"));
    QRect status = kStatusRect;
    status.setHeight(std::max(kStatusRect.height(), m_pStatus->heightForWidth(kStatusRect.width())));
    m_pStatus->setGeometry(status);
    m_pStatus->raise();
    // A visitor already chatting learns it here; the chat stays readable.
    show();
}

LRESULT CDlgGuestLogin::OnCertVerify(COM_SOCKET::SSLCERTINFO *pInfo)
{
    switch (AskServerCertificate(pInfo, this)) {
    case CertAnswer::Trusted:
        return 1;
    case CertAnswer::NoConnection:
        return 0;
    case CertAnswer::Refused:
        break;
    }
    OnConnectionLost();
    return 0;
}

LRESULT CDlgGuestLogin::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case UWM_SOCKET_CONNECT:
        if (m_bSsl == 0)
            OnConnectionReady();
        return 1;
    case UWM_SOCKET_SSL_READY:
        // Posted only once the certificate verified or the visitor trusted it.
        OnConnectionReady();
        return 1;
    case UWM_SOCKET_CONNECT_FAILED:
    case UWM_SOCKET_CLOSE:
        OnConnectionLost();
        return 1;
    case UWM_SOCKET_RECEIVE:
        return OnSockRev();
    case UWM_SSL_UNKNOWN_CERT:
        return OnCertVerify(reinterpret_cast<COM_SOCKET::SSLCERTINFO *>(wParam));
    default:
        return 0;
    }
}

void CDlgGuestLogin::OnTimer(UINT_PTR id)
{
    if (id == kTimerWait) {
        int &step = WaitStep();
        m_pStatus->setText(FittingWaitText(step));
        step = step >= kMaxWaitSteps ? 1 : step + 1;
    } else if (id == kTimerOpenChat) {
        KillTimer(kTimerOpenChat);
        OpenRoomChat();
    }
}

LRESULT CDlgGuestLogin::OnSockRev()
{
    // The frames queued now; one document class serves them all.
    if (!g_pMessengerSocket)
        return 1;
    CReceivedXml received;
    CXmlWork &xml = *received;
    // One record for all of them: each text's room serves a frame to come.
    COM_SOCKET::SData data;
    for (int n = g_pMessengerSocket->GetReceivedCount(); n > 0 && g_pMessengerSocket; --n) {
        if (!g_pMessengerSocket->PopReceived(data))
            break;
        if (data.pData && data.strText.isEmpty())
            CQuillonDlg::HandleRawFrame(data);
        else
            HandleReceivedText(xml, data.strText, data.utf8);
    }
    return 1;
}

void CDlgGuestLogin::HandleReceivedText(CXmlWork &xml, const QString &text, QByteArrayView utf8)
{
    if (text.size() < kMinDocumentChars)
        return;
    const CArrivalsOwnerScope owner(this, nullptr, this);
    xml.ParseReceived(text, utf8);
}

void CDlgGuestLogin::OnGuestAdd(const CGuestAdd &)
{
    // The receiver made the returned key the visitor's own.
    m_pName->setEnabled(false);
    m_pConnect->setEnabled(false);
    SetTimer(kTimerWait, kWaitStepMs);
}

void CDlgGuestLogin::OnGuestRoomGuest(const CGuestRoomGuest &)
{
    g_MainData.LoadUserList();
}

void CDlgGuestLogin::OnUserListPage(const CUserListPage &page)
{
    // Every page of the organisation's list puts the chat off again; the
    // favourites and the plain list are not that list.
    if (page.code == kCodeUserList)
        SetTimer(kTimerOpenChat, kOpenChatMs);
}

void CDlgGuestLogin::OpenRoomChat()
{
    hide();
    IChatWindow *window = g_MainData.GetChatDlg(m_strRoomKey, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin,
                                                kChatPlaceDefault);
    if (!window)
        return;
    // Closing the chat ends the program from now on, not only once the members came.
    g_pGuestDlg = this;
    window->AddMember(m_strUserKey, m_strUserName, QLatin1String(kStaffType));
}

} // namespace DLG_UI
