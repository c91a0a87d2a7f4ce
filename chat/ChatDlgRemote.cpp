// The chat window's side of remote control in a room of two: the request's
// echo and the offer, the answer, starting the sharing side's program and the
// viewer, and the program's messages. The programs are started with argument
// lists; an address and a port from the wire are used only when they are an
// address literal and a port number, an answer only when this window asked,
// and the viewer only after this window accepted the sharing side's offer.
#include "chat/ChatDialogs.h"
#include "chat/ChatDlg.h"
#include "chat/DlgRemote.h"
#include "chat/RemoteControlHost.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/TreeCtrlItem.h"
#include "platform/Process.h"
#include "protocol/XmlWork.h"

#include <QDateTime>
#include <QHostAddress>

namespace DLG_UI {

namespace {

// The stop prompt shows this long after the program reported itself.
constexpr UINT kRemoteStatusDelayMs = 3500;
// Connect runs after one answer before the exchange counts as failed.
constexpr int kRemoteConnectLimit = 20;
// Stop commands sent to the program's tray.
constexpr int kRemoteStopCommands = 20;
// Install and uninstall exist from this operating-system class on.
constexpr int kOsClassWithInstall = 9;
constexpr char kRemoteArgument[] = "kestrun-vnc";
constexpr char kViewerArgument[] = "KESTRUN-VNC";
constexpr char kResultAccepted[] = "1";
constexpr char kResultRefused[] = "0";
constexpr quint32 kLowestPort = 1;
constexpr quint32 kHighestPort = 65535;

QString DisplayName(const QString &userKey)
{
    const TreeCtrlItem *user = g_MainData.FindUserItem(userKey);
    return user ? user->m_UserInfo.m_strName : QString();
}

// An address literal and a port number, nothing a program could read as more.
bool IsRemoteEndpoint(const QString &ip, const QString &port)
{
    bool ok = false;
    const uint number = port.toUInt(&ok);
    const bool digits =
        !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return !QHostAddress(ip).isNull() && ok && digits && number >= kLowestPort && number <= kHighestPort;
}

} // namespace

void CChatDlg::NotifyRemoteMissing()
{
    GetChatDialogs()->Notify(g_MainData.GetLangText(QStringLiteral("REMOTE_INSTALL")),
                             g_MainData.GetLangText(QStringLiteral("REMOTECONTROL")), this);
}

void CChatDlg::WriteRemoteSystem(const QString &myKey, const QString &otherKey, const QString &ip, const QString &port)
{
    if (!mReady || !m_pChatView) {
        // Written once the first history page is in; the list goes with the window.
        m_arrWaitingRemoteOffers.append({myKey, otherKey, ip, port});
        if (!mHistoryLoading && !mHistoryEnd)
            RequestHistory(QString());
        return;
    }
    mRemoteIP = ip;
    mRemotePort = port;
    const bool target = otherKey == OwnKey();
    mPeerKey = target ? myKey : otherKey;
    m_bViewerAccepted = false; // a new exchange waits for its own answer
    const QString name = DisplayName(mPeerKey);
    if (!target && name.isEmpty())
        return;
    auto item = std::make_unique<CHATITEM>();
    item->mKind = target ? COM_CONTROL::CHATKIND_REMOTE_OFFER : COM_CONTROL::CHATKIND_SYSTEM;
    item->mText = (name.isEmpty() ? mPeerKey : name)
                  + g_MainData.GetLangText(target ? QStringLiteral("REMOTE_YESNO") : QStringLiteral("REMOTE_EX"));
    item->mName = item->mText;
    item->mLocal = true;
    m_pChatView->AddItem(std::move(item), -1, 1);
    if (g_MainData.m_bLocked != 1)
        ShowWindow(SW_SHOW);
    ShowWindow(SW_RESTORE);
    if (target) {
        ResetFlash();
        StartFlash("[WINDOWFLASH]  CChatDlg::WriteRemoteSystem");
    }
}

LRESULT CChatDlg::OnRemoteClick(int code, CHATITEM *item)
{
    if (item->mAnswerPending != 1)
        return 1;
    const bool accept = code == COM_CONTROL::LINKCODE_REMOTE_ACCEPT;
    if (!accept && code != COM_CONTROL::LINKCODE_REMOTE_CANCEL)
        return 1;
    // Accepting without the programs cannot go on: the user learns why and
    // the other side gets a refusal rather than waiting on an answer that
    // will never come. Either way the offer is answered once.
    const bool canView = accept && GetRemoteControlHost().IsInstalled();
    if (accept && !canView)
        NotifyRemoteMissing();
    CXmlWork xml;
    SendXml(xml.BuildChatRemoteResult(mRoomKey, mPeerKey, OwnKey(),
                                      QLatin1String(canView ? kResultAccepted : kResultRefused), mRemoteIP,
                                      mRemotePort));
    m_bViewerAccepted = canView;
    item->mAnswerPending = 0;
    RepaintTranscript();
    return 1;
}

void CChatDlg::OnRemoteResult(const QString &ip, const QString &port, const QString &myKey, const QString &otherKey,
                              const QString &remoteResult)
{
    // Only the answer to this window's own request starts anything.
    if (!m_bRemoteRequested || myKey != OwnKey()) {
        DebugTrace(QStringLiteral("[REMOTE] answer without a request ignored: ") + mRoomKey);
        return;
    }
    m_bRemoteRequested = false;
    mRemoteConnectCount = 0;
    mRemoteIP = ip;
    mRemotePort = port;
    if (remoteResult == QLatin1String(kResultAccepted)) {
        StartRemoteServer(ip, port);
    } else if (remoteResult == QLatin1String(kResultRefused)) {
        const QString name = DisplayName(otherKey);
        WriteLocalLine((name.isEmpty() ? otherKey : name) + g_MainData.GetLangText(QStringLiteral("REMOTE_CANCLE")), 0);
    }
}

void CChatDlg::StartRemoteServer(const QString &ip, const QString &port)
{
    IRemoteControlHost &host = GetRemoteControlHost();
    if (!host.IsInstalled()) {
        NotifyRemoteMissing();
        return;
    }
    if (!IsRemoteEndpoint(ip, port)) {
        DebugTrace(QStringLiteral("[REMOTE] not an address and port, nothing started: ") + ip + u' ' + port);
        WriteLocalLine(g_MainData.GetLangText(QStringLiteral("REMOTE_FAIL")), QDateTime::currentMSecsSinceEpoch());
        return;
    }
    const QString program = host.RemoteProgram();
    const QString argument = QLatin1String(kRemoteArgument);
    if (host.OsVersionClass() == kOsClassWithInstall)
        platform::StartProgram(program, {argument, QStringLiteral("-install")});
    else if (!platform::StartProgram(program, {argument}))
        return;
    mVncBlock.Write(quint32(winId()), OwnKey());
    StartRemoteConnect();
}

BOOL CChatDlg::StartRemoteConnect()
{
    const QStringList arguments{QLatin1String(kRemoteArgument), OwnKey(), QStringLiteral("-connect"),
                                mRemoteIP + QStringLiteral("::") + mRemotePort};
    const QString program = GetRemoteControlHost().RemoteProgram();
    DebugTrace(program + u' ' + arguments.join(u' '));
    return platform::StartProgram(program, arguments);
}

void CChatDlg::StartRemoteViewer(const QString &roomKey, const QString &myKey, const QString &otherKey)
{
    Q_UNUSED(roomKey);
    // A start nobody here agreed to would show another screen unasked.
    if (!m_bViewerAccepted || myKey != mPeerKey || otherKey != OwnKey()) {
        DebugTrace(QStringLiteral("[REMOTE] start without an accepted offer ignored: ") + mRoomKey);
        return;
    }
    m_bViewerAccepted = false;
    IRemoteControlHost &host = GetRemoteControlHost();
    if (!host.IsInstalled()) {
        NotifyRemoteMissing();
        return;
    }
    if (!IsRemoteEndpoint(mRemoteIP, mRemotePort)) {
        DebugTrace(QStringLiteral("[REMOTE] no address to view, viewer not started: ") + mRoomKey);
        return;
    }
    const QStringList arguments{QLatin1String(kViewerArgument), mRemoteIP, mRemotePort, myKey};
    DebugTrace(host.ViewerProgram() + u' ' + arguments.join(u' '));
    if (!platform::StartProgram(host.ViewerProgram(), arguments))
        NotifyRemoteMissing();
}

LRESULT CChatDlg::OnRemoteMessage(UINT msg, WPARAM wParam)
{
    switch (msg) {
    case UWM_REMOTE_STOP:
        if (wParam == REMOTE_STOP_CODE)
            OnRemoteStop();
        break;
    case UWM_REMOTE_SHOWSTATUS:
        SetTimer(TIMER_REMOTE_STATUS, kRemoteStatusDelayMs);
        break;
    case UWM_REMOTE_READY:
        OnRemoteReady();
        break;
    case UWM_REMOTE_CONNECT:
        OnRemoteConnect();
        break;
    default:
        break;
    }
    return 1;
}

void CChatDlg::OnRemoteReady()
{
    CXmlWork xml;
    SendXml(xml.BuildChatRemoteStart(mRoomKey, OwnKey(), mPeerKey));
}

void CChatDlg::OnRemoteConnect()
{
    if (mRemoteConnectCount == kRemoteConnectLimit) {
        WriteLocalLine(g_MainData.GetLangText(QStringLiteral("REMOTE_FAIL")), QDateTime::currentMSecsSinceEpoch());
        return;
    }
    StartRemoteConnect();
    ++mRemoteConnectCount;
}

void CChatDlg::ShowRemotePrompt()
{
    KillTimer(TIMER_REMOTE_STATUS);
    if (m_pRemoteDlg)
        m_pRemoteDlg->deleteLater();
    m_pRemoteDlg = new CDlgRemote(this);
    m_pRemoteDlg->setAttribute(Qt::WA_DeleteOnClose);
    m_pRemoteDlg->m_pChatDlg = this;
    m_pRemoteDlg->OnInitDialog();
    m_pRemoteDlg->show();
}

void CChatDlg::OnRemoteStop()
{
    // The one stop path: the prompt's button comes here and does not repeat it.
    IRemoteControlHost &host = GetRemoteControlHost();
    for (int i = 0; i < kRemoteStopCommands; ++i) {
        if (host.IsRunning())
            host.RequestStop();
    }
    if (m_pRemoteDlg)
        m_pRemoteDlg->done(IDOK);
    if (host.OsVersionClass() == kOsClassWithInstall)
        platform::StartProgram(host.RemoteProgram(), {QLatin1String(kRemoteArgument), QStringLiteral("-uninstall")});
}

} // namespace DLG_UI
