// The owner's dispatch of received documents and raw frames.
#include "shell/QuillonDlg.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"
#include "shell/DlgLogin.h"

#include <QCoreApplication>

#include <unistd.h>

namespace {

constexpr int kMinDocumentChars = 10;     // shorter texts are noise
constexpr int kRawHeaderSkip = 5;         // "<JPG" / "<GRA" and one separator byte
constexpr int kRawKeyLimit = 99;          // longest room or sender key of a raw frame
constexpr int kRawNumberDigits = 9;       // longest number field of a raw frame
constexpr int kRawSeparatorWindow = 1000; // separators must lie within these bytes
constexpr int kTickMs = 1000;             // owner tick
constexpr int kTimeCardMs = 1800000;      // time-card request period
constexpr int kAutoPunchKind = 14;        // WEBAUTOLOGIN kind of the punch-in page

enum : int {
    kCodeLogin = 101,
    kCodeUserList = 103,
    kCodePureUserList = 104,
    kCodeFavUserList = 105,
    kCodeReLogin = 131,
    kCodeClose = 132,
    kCodeLogOnOff = 139,
    kCodePassword = 142,
    kCodeLoginReq = 1111,
    kCodeRoomList = 207,
};

// Splits a raw frame's header into count fields and the payload after them;
// false when a field is too long, not a number where one is due, or the
// separators are not within the window.
bool SplitRawHeader(const COM_SOCKET::SData &data, int fields, QList<QByteArray> &out, QByteArray &payload)
{
    if (!data.pData || data.nLength <= kRawHeaderSkip)
        return false;
    const QByteArray bytes(reinterpret_cast<const char *>(data.pData.get()), data.nLength);
    int from = kRawHeaderSkip;
    for (int i = 0; i < fields; ++i) {
        const int bar = bytes.indexOf('|', from);
        if (bar < 0 || bar >= kRawSeparatorWindow || bar - from > kRawKeyLimit)
            return false;
        out.append(bytes.mid(from, bar - from));
        from = bar + 1;
    }
    payload = bytes.mid(from);
    return true;
}

bool IsNumberField(const QByteArray &field)
{
    if (field.isEmpty() || field.size() > kRawNumberDigits)
        return false;
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

LRESULT CQuillonDlg::OnSockRev()
{
    // Drains until the queue is empty, also when a modal window entered it again;
    // every turn checks that the connection still exists.
    while (g_pMessengerSocket) {
        COM_SOCKET::SData data;
        if (!g_pMessengerSocket->PopReceived(data))
            break;
        if (data.pData)
            HandleRawFrame(data);
        else
            HandleReceivedText(data.strText);
    }
    return 1;
}

void CQuillonDlg::HandleRawFrame(const COM_SOCKET::SData &data)
{
    const QByteArray head(reinterpret_cast<const char *>(data.pData.get()), std::min(data.nLength, 4));
    QList<QByteArray> f;
    QByteArray payload;
    if (head == "<JPG" && SplitRawHeader(data, 3, f, payload) && IsNumberField(f[2])) {
        g_MainData.OnCaptureView(payload, int(payload.size()), f[2].toInt(), QString::fromUtf8(f[0]),
                                 QString::fromUtf8(f[1]));
    } else if (head == "<GRA" && SplitRawHeader(data, 4, f, payload) && IsNumberField(f[2]) && IsNumberField(f[3])) {
        g_MainData.OnCaptureDraw(payload, 0, f[2].toInt(), f[3].toInt(), QString::fromUtf8(f[0]),
                                 QString::fromUtf8(f[1]));
    } else {
        DebugTrace(QStringLiteral("[OnSockRev] raw frame dropped"));
    }
}

void CQuillonDlg::HandleReceivedText(const QString &text)
{
    if (text.size() < kMinDocumentChars)
        return;
    CXmlWork xml;
    const int code = xml.ParseReceived(text);
    switch (code) {
    case kCodeLogin:
        OnLoginAnswer(xml);
        break;
    case kCodeReLogin:
        OnReLoginAnswer(xml);
        break;
    case kCodeFavUserList: {
        CXmlWork request;
        SendXml(request.BuildUserPureUserList(QString()));
        break;
    }
    case kCodeUserList:
    case kCodePureUserList:
        // Only the last page completes the list; earlier pages wait for the rest
        // and never ask for the list again.
        if (xml.result.value == 1)
            OnUserListReady(text);
        else
            DebugTrace(QStringLiteral("JOB_USERLIST.. page"));
        break;
    case kCodeRoomList:
        m_bRoomList = 1;
        break;
    case kCodeClose:
        Logout(0);
        break;
    case kCodeLogOnOff:
        OnLogOnOff(xml);
        break;
    case kCodePassword:
        OnPasswordAnswer(xml.result.value);
        break;
    case kCodeLoginReq:
        DebugTrace(QStringLiteral("[OnSockRev] device inquiry not answered"));
        break;
    default:
        break;
    }
}

void CQuillonDlg::OnLoginAnswer(CXmlWork &xml)
{
    m_bLoginSent = 0;
    if (GetStatus() != 1) {
        // A refused login is logged out: a close must not reconnect.
        g_MainData.m_MyInfo.m_nStatus = 0;
        DeleteConnection();
        if (m_pDlgLogin)
            m_pDlgLogin->StopLoadingAnimation();
        MessageBox(g_MainData.GetLangText(QStringLiteral("LOGINFAIL")), QStringLiteral("LOGIN"));
        return;
    }
    KillTimer(kTimerSilentLogin);
    if (xml.mode == u"SILENT") {
        g_MainData.ResetAllUserStatus();
        CXmlWork request;
        SendXml(request.BuildAlarmLive());
        g_MainData.RequestRoomList();
        return;
    }
    setWindowTitle(g_ServerInfo.m_strTitle);
    // No updater exists here: an offered version is traced and the client runs on.
    if (!g_ServerInfo.m_strUpdateVersion.isEmpty())
        DebugTrace(QStringLiteral("[OnSockRev] version offered: ") + g_ServerInfo.m_strUpdateVersion);
    PublishIdBlock(xml);
    CreateMainPanel();
    g_MainData.LoadUserList();
    SetTimer(kTimerTick, kTickMs);
    if (g_MainData.m_Setting.m_strAutoPunch == u"1") {
        CXmlWork request;
        SendXml(request.BuildUserWebAutoLogin(kAutoPunchKind, QString(), QString()));
    }
}

void CQuillonDlg::PublishIdBlock(CXmlWork &)
{
    const QString user = g_MainData.m_strUserId + u'@' + g_MainData.m_strDomain;
    m_idBlock.Write(CMessengerIdBlock::Build(user, g_MainData.m_strDomain, quint32(::getpid()),
                                             quint32(StrToInt(g_MainData.m_MyInfo.m_strKey))));
}

void CQuillonDlg::OnReLoginAnswer(CXmlWork &xml)
{
    KillTimer(kTimerSilentLogin);
    CXmlWork request;
    if (xml.result.value == 1) {
        SendXml(request.BuildAlarmLive());
        g_MainData.RequestRoomList();
        return;
    }
    SendXml(request.BuildUserLogin(g_MainData.m_strUserId, g_MainData.m_strPassword, g_MainData.m_strDomain,
                                   QString(), QStringLiteral("SILENT"), QStringLiteral("0")));
    SetTimer(kTimerSilentLogin, kSilentLoginLimitMs);
}

void CQuillonDlg::OnLogOnOff(CXmlWork &xml)
{
    if (xml.result.text2 == g_MainData.m_MyInfo.m_strKey && StrToInt(xml.result.text4) == 0)
        Logout(1);
}

void CQuillonDlg::OnUserListReady(const QString &)
{
    if (m_bRoomList == 1)
        return; // a later list: the sign-in requests went out already
    CXmlWork request;
    if (g_ServerInfo.m_nNewMemoDay > 0)
        SendXml(request.BuildAlarmNewMemoReq(QString::number(g_ServerInfo.m_nNewMemoDay)));
    SendXml(request.BuildAlarmTimeCard());
    SetTimer(kTimerTimeCard, kTimeCardMs);
    SendXml(request.BuildAlarmLive());
    SendXml(request.BuildChatRoomList(QString(), QString(), QString()));
    if (m_pDlgLogin) {
        m_pDlgLogin->StopLoadingAnimation();
        m_pDlgLogin->hide();
    }
    if (m_pMainPanel)
        m_pMainPanel->show();
}
