// The owner's dispatch of received documents and raw frames, and what the
// owner does with the USER, ALARM and GUEST records its receivers hand it.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/OutsideText.h"
#include "controls/TabMenu.h"
#include "core/CallWindowHost.h"
#include "core/ChatWindowHost.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/FreeMemory.h"
#include "protocol/ResultCodes.h"
#include "protocol/XmlWork.h"
#include "shell/DlgLogin.h"
#include "shell/QuillonApp.h"
#include "shell/RawFrame.h"
#include "shell/ShellArrivals.h"
#include "transport/TcpSocketEx.h"

#include <QDialog>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

namespace {

constexpr int kMinDocumentChars = 10; // shorter texts are noise
constexpr int kTickMs = 1000;         // owner tick
constexpr int kTimeCardMs = 1800000;  // time-card request period
constexpr int kAutoPunchKind = 14;    // WEBAUTOLOGIN kind of the punch-in page
// Longest stretch one turn of the event loop spends on received records: a
// queue that filled up (a user list of many pages) is worked off over several.
constexpr qint64 kDrainSliceMs = 20;
// What the keep-alive answer's list takes for a user besides the key: ":3:1,4|".
constexpr qsizetype kPresenceEntryExtraChars = 7;
// After the trees of a sign-in are built, how long until the allocator's free
// pages go back to the system: time for the work that follows the trees (the
// tree cache written from the list text, the sign-in's own presence list) to
// let go of its buffers.
constexpr int kReturnFreeMemoryMs = 500;

// The characters of a keep-alive answer that lists every user.
qsizetype PresenceListChars()
{
    qsizetype chars = 0;
    for (const TreeCtrlItem *user : g_MainData.m_arrUsers)
        chars += user->m_UserInfo.m_strKey.size() + kPresenceEntryExtraChars;
    return chars;
}

} // namespace

LRESULT CQuillonDlg::OnSockRev()
{
    // Drains until the queue is empty, also when a modal window entered it again;
    // every turn checks that the connection still exists. The socket posts a
    // notice per record, and one turn of the event loop handles every notice
    // posted before it began: the turn's records share one stretch of time,
    // and once it is spent the rest waits for the next turn.
    if (!m_bDrainTurnOpen) {
        m_bDrainTurnOpen = true;
        m_drainTurn.start();
        m_pDrainBatch = std::make_unique<CTurnBatch>();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bDrainTurnOpen = false;
                m_pDrainBatch.reset();
                if (std::exchange(m_bDrainDeferred, false))
                    OnSockRev();
            },
            Qt::QueuedConnection);
    }
    if (m_bDrainDeferred)
        return 1;
    // One record for all of them: each text's room serves a frame to come.
    COM_SOCKET::SData data;
    while (g_pMessengerSocket) {
        // Records that follow a user list wait until its trees are whole,
        // as they would if the trees were filled at once.
        if (m_bTreesPending && m_pMainPanel && m_pMainPanel->IsBuildingTrees())
            return 1;
        if (m_drainTurn.elapsed() >= kDrainSliceMs) {
            m_bDrainDeferred = true;
            return 1;
        }
        if (!g_pMessengerSocket->PopReceived(data))
            break;
        // A compressed reply keeps its archive beside the unpacked text: it
        // is a document like any other, not a raw frame.
        if (data.pData && data.strText.isEmpty())
            HandleRawFrame(data);
        else
            HandleReceivedText(data.strText, data.utf8);
    }
    // A close is acted on after what came before it.
    if (std::exchange(m_bCloseWaiting, false))
        OnSockClose();
    return 1;
}

void CQuillonDlg::HandleRawFrame(const COM_SOCKET::SData &data)
{
    const CRawFrame frame =
        ReadRawFrame(QByteArray(reinterpret_cast<const char *>(data.pData.get()), data.pData ? data.nLength : 0));
    if (frame.kind == CRawFrame::Capture)
        g_MainData.OnCaptureView(frame.payload, int(frame.payload.size()), frame.value1, frame.roomKey,
                                 frame.senderKey);
    else if (frame.kind == CRawFrame::Stroke)
        g_MainData.OnCaptureDraw(frame.payload, 0, frame.value1, frame.value2, frame.roomKey, frame.senderKey);
    else
        DebugTrace(QStringLiteral("[OnSockRev] raw frame dropped"));
}

void CQuillonDlg::HandleReceivedText(const QString &text, QByteArrayView utf8)
{
    if (text.size() < kMinDocumentChars)
        return;
    // The receivers act through this window on the records of this document
    // as they read them, after what they apply themselves.
    const CArrivalsOwnerScope owner(this, this, this);
    CReceivedXml work;
    // The chat receiver acts on its records as it reads them as well; the
    // window's own step after a whole room list is all that is left here.
    if ((*work).ParseReceived(text, utf8) == kCodeRoomList)
        OnRoomListDone();
}

void CQuillonDlg::OnUserListPage(const CUserListPage &page)
{
    if (page.code == kCodeFavUserList) {
        CXmlWork request;
        SendXml(request.BuildUserPureUserList(QString()));
        return;
    }
    // Only the last page completes the list; earlier pages wait for the rest
    // and never ask for the list again.
    if (page.lastPage)
        OnUserListReady(page.document);
    else
        DebugTrace(QStringLiteral("JOB_USERLIST.. page"));
}

void CQuillonDlg::OnPassword(const CUserPassword &answer)
{
    OnPasswordAnswer(answer.result);
}

void CQuillonDlg::OnWebAutoLogin(const CUserWebAutoLogin &key)
{
    OpenGroupwarePage(key.key, key.kind, key.parameter, key.parameter2);
}

void CQuillonDlg::OnClose(const CUserClose &)
{
    Logout(0);
}

void CQuillonDlg::OnNotices(const CAlarmNotices &)
{
    ShowPendingAlarms();
}

void CQuillonDlg::OnSipCall(const CSipCall &call)
{
    if (m_pMainPanel)
        m_pMainPanel->ShowIncomingCall(call.sipKey, call.fromKey, call.video);
}

// The call's answers go to the open window of the call they concern, so that
// a second call does not cut the first off.
void CQuillonDlg::OnSipAnswer(const CSipAnswer &answer)
{
    if (answer.code == kCodeSipRes) {
        if (ICallWindow *window = FindCallWaitingForKey(answer.fromKey, answer.toKey))
            window->SetSipKey(answer.sipKey);
        return;
    }
    ICallWindow *window = FindCallWindow(answer.sipKey, answer.fromKey, answer.toKey);
    if (!window)
        return;
    if (answer.code == kCodeSipResult && window->GetRole() != kCallRoleCaller)
        return; // only the caller waits for the callee's readiness
    if (answer.code == kCodeSipResult && answer.result == 1)
        window->StartCall();
    else
        window->CloseCall();
}

void CQuillonDlg::OnRunResource(const CRunResource &)
{
    g_MainData.RunQevcol();
}

void CQuillonDlg::OnLoginAnswer(const CLoginAnswer &answer)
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
    // With the settings kept on the server, only now is the user known whose
    // copy is to be read; it replaces what the start-up read. The sign-in goes
    // on when the download has ended, off this thread; a second answer while
    // it runs joins it (or outdates it, for another user's copy).
    const bool silent = answer.mode == u"SILENT" && !m_bFullSignInWaiting;
    m_bFullSignInWaiting = !silent;
    g_MainData.m_Setting.LoadInBackground(this, [this, silent](BOOL) {
        m_bFullSignInWaiting = false;
        if (GetStatus() == 1) // still signed in
            ContinueLoginAnswer(silent);
    });
}

void CQuillonDlg::ContinueLoginAnswer(bool silent)
{
    // Every sign-in, a silent one too, read the settings again: the server's
    // times go over them each time (in memory only, until the next load).
    g_ServerInfo.ApplyIdleTimes(g_MainData.m_Setting);
    if (silent) {
        g_MainData.ResetAllUserStatus();
        CXmlWork request;
        SendXml(request.BuildAlarmLive());
        CatchUpRooms();
        RequestUserListIfMissing();
        SetSessionUp(true);
        return;
    }
    SetSessionUp(true);
    m_bUserListReceived = 0;
    setWindowTitle(COM_CONTROL::OutsideTitleText(g_ServerInfo.m_strTitle));
    RunSignInChecks();
    PublishIdBlock();
    CreateMainPanel();
    g_MainData.LoadUserList();
    SetTimer(kTimerTick, kTickMs);
    if (g_MainData.m_Setting.m_strAutoPunch == u"1") {
        CXmlWork request;
        SendXml(request.BuildUserWebAutoLogin(kAutoPunchKind, QString(), QString()));
    }
}

void CQuillonDlg::PublishIdBlock()
{
    // The server's name of the organisation, not the address the user typed.
    const QString user = g_MainData.m_strUserId + u'@' + g_MainData.m_MyInfo.m_strDomain;
    m_idBlock.Write(CMessengerIdBlock::Build(user, g_MainData.m_strDomain, quint32(::getpid()),
                                             quint32(StrToInt(g_MainData.m_MyInfo.m_strKey))));
}

void CQuillonDlg::OnReLoginAnswer(const CReLogin &answer)
{
    KillTimer(kTimerSilentLogin);
    CXmlWork request;
    if (answer.result == 1) {
        SendXml(request.BuildAlarmLive());
        CatchUpRooms();
        RequestUserListIfMissing();
        SetSessionUp(true);
        return;
    }
    SendXml(request.BuildUserLogin(g_MainData.m_strUserId, g_MainData.m_strPassword, g_MainData.m_strDomain, QString(),
                                   QStringLiteral("SILENT"), QStringLiteral("0")));
    SetTimer(kTimerSilentLogin, kSilentLoginLimitMs);
}

void CQuillonDlg::CatchUpRooms()
{
    g_MainData.RequestRoomList();
    // The windows' catch-up reaches only rooms with an open window: the talk
    // list asks for every room changed since its newest known time, which
    // also asks again for a first room list that went with the connection.
    // Before the user list (and so the first room list) was asked, its
    // arrival asks for the whole list anyway.
    if (!m_pMainPanel || m_bUserListReceived == 0)
        return;
    const qint64 newest = StrToInt64(m_strRoomListStamp);
    const QString since = newest > kSameTimeMarginMs ? QString::number(newest - kSameTimeMarginMs) : m_strRoomListStamp;
    CXmlWork request;
    SendXml(request.BuildChatRoomList(QString(), since, QString()));
}

void CQuillonDlg::RequestUserListIfMissing()
{
    // A connection lost between the LOGIN answer and the user list took the
    // list's answer with it; nothing else would ask again.
    if (m_bUserListReceived == 0)
        g_MainData.LoadUserList();
}

void CQuillonDlg::OnUserStatus(const CUserStatus &status)
{
    // While the panel is hidden (signing in) the trees are built from the list later.
    if (!m_pMainPanel || !m_pMainPanel->isVisible())
        return;
    TreeCtrlItem *node = g_MainData.FindUserItem(status.userKey);
    if (node && m_pMainPanel->GetOrgTree())
        m_pMainPanel->GetOrgTree()->UpdateUserStatus(node, status.status);
}

void CQuillonDlg::OnLogOnOff(const CUserLogOnOff &change)
{
    const QString &userKey = change.userKey;
    const int on = change.login;
    if (userKey == g_MainData.m_MyInfo.m_strKey) {
        if (on == 0) {
            DebugTrace(QStringLiteral("JOB_LOGONOFF_LOGOUT"));
            Logout(1);
        }
        return;
    }
    COM_CONTROL::CSimpleTreeCtrl *tree = m_pMainPanel ? m_pMainPanel->GetOrgTree() : nullptr;
    QList<TreeCtrlItem *> nodes;
    if (tree)
        g_MainData.FindUserItems(userKey, nodes);
    for (TreeCtrlItem *node : std::as_const(nodes)) {
        if (on == 0 && g_MainData.m_Setting.m_nOnlineView == 1) {
            node->m_UserInfo.m_nStatus = 0;
            if (node->m_pTree == tree)
                tree->DeleteTreeItem(node, FALSE);
        } else if (on != 0) {
            tree->ApplyLoginFilter(node, 1, change.loginType);
        }
    }
    ShowLogOnOffNotice(userKey, on != 0);
}

void CQuillonDlg::OnUserListReady(const QString &listText)
{
    DebugTrace(QStringLiteral("JOB_USERLIST.. TRUE"));
    // The post-it program starts with the sign-in, not again with every later
    // list (a new sort or language reloads it).
    if (m_bUserListReceived == 0 && IsPostitEnabled())
        RunPostit(kPostitPlain);
    m_bUserListReceived = 1;
    m_bTreesPending = true;
    m_strPendingListText = listText;
    if (!m_pMainPanel) {
        CreateMainPanel(); // fills its trees as it is made
        OnTreesBuilt();
        return;
    }
    // A company of tens of thousands fills the trees over many turns of the
    // event loop; the rest follows once they are whole.
    m_pMainPanel->BuildTreesInSlices();
}

void CQuillonDlg::OnTreesBuilt()
{
    if (!std::exchange(m_bTreesPending, false))
        return;
    const QString listText = std::exchange(m_strPendingListText, QString());
    RebindChatWindows();
    if (m_bRoomList != 1) // a later list: the sign-in requests went out already
        SendSignInRequests(listText);
    // What was received while the trees were filled, in order.
    platform::PostMessage(this, UWM_SOCKET_RECEIVE);
    // The freed pages of the sign-in's large buffers (the user list's pages
    // and text) would stay with the program until the next sign-in; the
    // rooms readied for the answers to come are in use and stay.
    QTimer::singleShot(kReturnFreeMemoryMs, this, [] { platform::ReturnFreeMemory(); });
}

void CQuillonDlg::SendSignInRequests(const QString &listText)
{
    RelayoutChildren();
    SetTabMenuCounts();
    CXmlWork request;
    if (g_ServerInfo.m_nNewMemoDay > 0)
        SendXml(request.BuildAlarmNewMemoReq(QString::number(g_ServerInfo.m_nNewMemoDay)));
    SendXml(request.BuildAlarmTimeCard());
    SetTimer(kTimerTimeCard, kTimeCardMs);
    // The answer lists every user: its rooms are readied while it is on its
    // way (the decoded text's on a worker), and kept for the answers that follow.
    const qsizetype presenceChars = PresenceListChars();
    COM_SOCKET::CTcpSocketEx::PrepareTextRooms(presenceChars);
    if (g_pMessengerSocket)
        g_pMessengerSocket->PrepareFrameRoom(presenceChars);
    SendXml(request.BuildAlarmLive());
    if (m_pMainPanel) {
        m_pMainPanel->SaveTreeCache(g_MainData.m_strUserListStamp, listText);
        m_pMainPanel->LoadRoomList();
    }
    SendXml(request.BuildChatRoomList(QString(), m_strRoomListStamp, QString()));
    RunAlarmCheck();
    if (m_pDlgLogin) {
        m_pDlgLogin->hide();
        m_pDlgLogin->StopLoadingAnimation();
    }
    if (m_pMainPanel)
        m_pMainPanel->show();
}

void CQuillonDlg::SetTabMenuCounts()
{
    COM_CONTROL::CTabMenu *menu = m_pMainPanel ? m_pMainPanel->GetTabMenu() : nullptr;
    if (!menu)
        return;
    const int counts[] = {g_MainData.m_nMail, g_MainData.m_nDecide,      g_MainData.m_nReport, g_MainData.m_nMemo,
                          g_MainData.m_nTodo, g_MainData.m_nCirculation, g_MainData.m_nBoard};
    for (int key = 0; key < int(std::size(counts)); ++key)
        menu->SetCount(counts[key], key);
}

void CQuillonDlg::RebindChatWindows()
{
    for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
        window->RebindMembers();
        CListTalkBoxItem *item = m_pTalkList ? m_pTalkList->FindItem(window->GetRoomKey()) : nullptr;
        if (!item)
            continue;
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->AttachRoom();
        else
            window->BindRoom();
        item->m_pChatDlg = window;
        window->RefreshTitle();
        window->SetAlarmState(item->m_bAlert != 0 ? TRUE : FALSE);
    }
}
