// The frame of the chat window: children, layout, splitter, showing, the close
// request, placement beside the main window, messages and timers.
#include "chat/ChatDlg.h"
#include "controls/MessagePage.h"

#include "chat/DlgRemote.h"
#include "chat/LinkPreview.h"
#include "controls/DialogGeometry.h"
#include "controls/OutsideText.h"
#include "controls/ScreenFit.h"
#include "core/CaptureWindowHost.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/PanelHost.h"
#include "core/ServerInfo.h"
#include "protocol/FileTransInfo.h"
#include "protocol/RoomOneRequest.h"
#include "protocol/XmlWork.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>

#include <utility>

IGuestWindow *g_pGuestDlg = nullptr;

namespace DLG_UI {

namespace {

// The visitor has no window to come back to: its chat closing or going ends
// the guest program, whatever the transcript holds.
void EndGuestProgram()
{
    if (IGuestWindow *guest = std::exchange(g_pGuestDlg, nullptr))
        guest->EndDialog(IDOK);
}

// Bar buttons: command id, language key, and when it is added.
enum { kAlways, kIfCapture, kIfRemote, kIfAlertRoom };
struct CBarButton
{
    int id;
    const char *textKey;
    int when;
};
constexpr CBarButton kBarButtons[] = {
    {COM_CONTROL::ID_CHATMENU_FILE, "FILE", kAlways},
    {COM_CONTROL::ID_CHATMENU_FONT, "FONT", kAlways},
    {COM_CONTROL::ID_CHATMENU_CAPTURE, "CAPTURE", kIfCapture},
    {COM_CONTROL::ID_CHATMENU_REMOTE, "REMOTECONTROL", kIfRemote},
    {COM_CONTROL::ID_CHATMENU_ROOMOUT, "ROOMOUT", kAlways},
    {COM_CONTROL::ID_CHATMENU_ALARM, "CONFIG_ALARAM", kIfAlertRoom},
};

// Where the children are made before the first layout moves them.
constexpr QRect kSplitterCreateRect(0, 50, 0, 10); // width: the client's
constexpr int kViewCreateTop = 60;
constexpr int kViewCreateBottom = 500;
constexpr QRect kBarCreateRect(20, 330, 280, 30);
// The editor's message page.
constexpr int kViewMenuId = 180;
// Beside the main window, this far from it.
constexpr int kBesideGap = 15;
// A close request on an empty window narrower than this (client) is ignored.
constexpr int kMinCloseWidth = 100;
// The white band under the transcript reaches this far above the editor.
constexpr int kEditorBandExtra = 20;
constexpr char kTypingOff[] = "0";
constexpr char kRoomOneTrace[] = "RoomOne...........................................^^^^^^^^^^^^^^";

} // namespace

CChatDlg::CChatDlg() : CQevDialog(IDD_CHAT_DLG, nullptr)
{
    setObjectName(QStringLiteral("KestrunChatDlg"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, kMinHeight);
    if (!mVncBlock.Create())
        DebugTrace(QStringLiteral("CChatDlg: the remote-control block could not be made"));
    if (CMainData::Exists())
        g_MainData.PhotoFetcher().AddListener(this);
}

CChatDlg::~CChatDlg()
{
    if (CMainData::Exists() && g_MainData.m_pPhotoFetcher)
        g_MainData.m_pPhotoFetcher->RemoveListener(this);
    mVncBlock.Close();
}

BOOL CChatDlg::OnInitDialog()
{
    if (m_bInited)
        return FALSE;
    m_bInited = true;
    CQevDialog::OnInitDialog();
    setWindowTitle(COM_CONTROL::OutsideTitleText(mRoomKey)); // the server's key, until the members are known
    CreateChildren();
    if (!mRoomKey.isEmpty())
        SendRoomOne();
    DoLayout();
    if (g_MainData.m_pMainDlg)
        g_MainData.m_pMainDlg->UpdateTalkTabMark();
    if (!CascadeFromLastOpen() && mPlaceBesideMain == 1)
        PlaceBesideMain();
    SetTimer(TIMER_CHAT_ACTIVE, CHAT_ACTIVE_MS);
    return FALSE;
}

void CChatDlg::MarkOpenedByUser()
{
    mPlaceBesideMain = 1;
}

void CChatDlg::SetLiveChat(int live)
{
    // Only ever switched on: a room does not stop being a visitor's.
    if (live != 1 || m_nAlternateSkin == 1)
        return;
    m_nAlternateSkin = 1;
    LayoutCaptionButtons();
    update();
}

void CChatDlg::CreateChildren()
{
    // People and files dropped anywhere on the window.
    m_dropTarget.Register(this);
    m_dropTarget.SetFormat(QLatin1String(COM_CONTROL::kChatDropFormat));
    QWidget *client = ClientArea();
    const int w = ClientRect().width();
    m_listUser = new COM_CONTROL::CListUserBox(client);
    m_listUser->setGeometry(0, 0, w, m_nStripHeight);

    m_pSplitter = new COM_CONTROL::CSpitterControl_Chat(client);
    m_pSplitter->Create(0, QRect(kSplitterCreateRect.topLeft(), QSize(w, kSplitterCreateRect.height())), client,
                        COM_CONTROL::CSplitterControl::kSplitterID);
    m_pSplitter->SetRange(kSplitterMin, kSplitterMax);

    m_pChatView = new COM_CONTROL::CQChatView(client);
    m_pChatView->setObjectName(QStringLiteral("Kestrun_Chat_View"));
    m_pChatView->m_pParentWnd = this;
    m_pChatView->setGeometry(0, kViewCreateTop, w, kViewCreateBottom - kViewCreateTop);
    m_pChatView->mMenuId = kViewMenuId;
    m_pChatView->Model().SetLinkPreviewSource(new COM_CONTROL::CLinkPreviewFetcher(m_pChatView->Model(), m_pChatView));
    m_pChatView->show();
    for (std::unique_ptr<CHATITEM> &item : mPendingItems) {
        m_pChatView->AddItem(std::move(item), -1, 1);
        g_MainData.WriteLog(QStringLiteral("[WINDOWFLASH]  CChatDlg::OnInitDialog"));
        if (CListTalkBoxItem *room = GetRoomItem())
            room->SetRead(1);
        ResetFlash();
        SetTimer(TIMER_CHAT_FLASH, CHAT_FLASH_INTERVAL_MS);
    }
    mPendingItems.clear(); // the transcript owns them now

    m_pBuMenu = new COM_CONTROL::CChatBuMenu(client);
    m_pBuMenu->setGeometry(kBarCreateRect);
    m_pBuMenu->show();
    AddBarButtons();

    m_pEditor = new COM_CONTROL::CQHtmlEdit(client);
    m_pEditor->setGeometry(0, 0, kInitialEditorHeight, kInitialEditorHeight);
    m_pEditor->setEnabled(false);
    m_pEditor->show();
    const QString page = COM_CONTROL::GetMessagePageUrl();
    // The editor reports its page to its parent widget, the client area,
    // which takes no messages: the window hears of it here.
    if (m_pEditor->Navigate(page))
        platform::PostMessage(this, COM_CONTROL::UWM_HTMLEDIT_READY, 0, 0);
}

void CChatDlg::AddBarButtons()
{
    for (const CBarButton &button : kBarButtons) {
        const bool wanted = button.when == kAlways || (button.when == kIfCapture && g_ServerInfo.m_bCapture == 1)
                            || (button.when == kIfRemote && g_ServerInfo.m_bRemoteControl == 1)
                            || (button.when == kIfAlertRoom && g_ServerInfo.m_bSupportAlertRoom == 1);
        if (!wanted)
            continue;
        auto *item = new COM_CONTROL::CChatBuMenu::BUITEM;
        item->id = button.id;
        item->tooltip = g_MainData.GetLangText(QLatin1String(button.textKey));
        m_pBuMenu->AddButton(item);
    }
    if (const CListTalkBoxItem *room = GetRoomItem())
        m_pBuMenu->SetAlarmState(room->m_bAlert);
}

void CChatDlg::DoLayout()
{
    if (!m_pSplitter)
        return;
    const QRect client = ClientRect();
    const int w = client.width();
    const int h = client.height();
    const int l = m_listUser->height();
    const int e = m_pEditor->height();
    const int v = h - l - kSplitterHeight - COM_CONTROL::CChatBuMenu::kBarHeight - (e + kEditorMargin);
    m_listUser->setGeometry(0, 0, w, l);
    m_pSplitter->setGeometry(0, l, w, kSplitterHeight);
    m_pChatView->setGeometry(0, l + kSplitterHeight, w, v);
    m_pBuMenu->setGeometry(0, l + kSplitterHeight + v, w, COM_CONTROL::CChatBuMenu::kBarHeight);
    m_pEditor->setGeometry(kEditorMargin, l + kSplitterHeight + v + COM_CONTROL::CChatBuMenu::kBarHeight,
                           w - 2 * kEditorMargin, e);
}

void CChatDlg::OnSplitterMoved(int delta)
{
    COM_CONTROL::CSplitterControl::ChangeWindowEdge(m_listUser, delta, COM_CONTROL::CSplitterControl::SPE_BOTTOM);
    COM_CONTROL::CSplitterControl::ChangeWindowEdge(m_pChatView, -delta, COM_CONTROL::CSplitterControl::SPE_TOP);
    m_pChatView->Relayout();
}

void CChatDlg::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    DoLayout();
}

void CChatDlg::OnPaint(QPainter &dc)
{
    // The member strip paints on its own: a paint of the window under it
    // paints it too, and asking for another here would paint it again at the
    // next turn after every paint of any part of the window.
    CQevDialog::OnPaint(dc);
    const QRect client = ClientRect();
    const int editorHeight = m_pEditor ? m_pEditor->height() : 0;
    const int top = client.bottom() + 1 - editorHeight - kEditorBandExtra;
    dc.fillRect(QRect(0, top, client.width(), client.bottom() + 1 - top), Qt::white);
}

bool CChatDlg::CascadeFromLastOpen()
{
    QList<const QWidget *> opened;
    for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs))
        opened.append(qobject_cast<const QWidget *>(window->GetObject()));
    return CascadeFromLast(*this, opened);
}

void CChatDlg::PlaceBesideMain()
{
    auto *panel = dynamic_cast<QWidget *>(g_MainData.m_pMainDlg);
    if (!panel)
        return;
    const QRect main = panel->window()->frameGeometry();
    QList<QRect> monitors;
    for (const MONITORINFOEx &monitor : std::as_const(g_MainData.m_arrMonitors))
        monitors.append(monitor.ToRect());
    if (monitors.isEmpty()) {
        for (const QScreen *screen : QGuiApplication::screens())
            monitors.append(screen->geometry());
    }
    const int clientWidth = ClientRect().width();
    for (const QRect &monitor : std::as_const(monitors)) {
        // The system's rectangles end one past their last pixel.
        const int right = monitor.right() + 1;
        const int mainRight = main.right() + 1;
        if (monitor.left() < main.left() && main.left() < right) {
            const int x =
                mainRight + clientWidth < right ? mainRight + kBesideGap : main.left() - kBesideGap - clientWidth;
            move(x, main.top());
            return;
        }
    }
}

QString CChatDlg::OwnKey() const
{
    return g_MainData.m_MyInfo.m_strKey;
}

BOOL CChatDlg::IsConnected() const
{
    return GetMessengerConnection()->IsConnected();
}

bool CChatDlg::SendXml(const QString &xml)
{
    // Without a connection nothing goes out; the rest of the operation runs.
    if (!IsConnected())
        return false;
    GetMessengerConnection()->SendXml(xml);
    return true;
}

void CChatDlg::SendRoomOne()
{
    AskRoomOne();
    mRoomOneSent = 1;
}

void CChatDlg::AskRoomOne()
{
    // Without a connection nothing goes out, and no answer is awaited.
    if (IsConnected())
        AskRoomOneOnce(*GetMessengerConnection(), mRoomKey);
}

void CChatDlg::AskForMembers()
{
    SendRoomOne();
    DebugTrace(QLatin1String(kRoomOneTrace));
}

BOOL CChatDlg::HasItems() const
{
    return m_pChatView && m_pChatView->Model().GetItemCount() > 0 ? TRUE : FALSE;
}

void CChatDlg::closeEvent(QCloseEvent *event)
{
    // The request never destroys the window.
    event->ignore();
    OnClose();
}

void CChatDlg::reject()
{
    CQevDialog::reject();
}

void CChatDlg::OnClose()
{
    CloseRequest();
    EndGuestProgram();
}

void CChatDlg::CloseRequest()
{
    if (!IsConnected()) {
        HideCaptureWithChat();
        CQevDialog::reject();
        return;
    }
    CXmlWork xml;
    SendXml(xml.BuildChatTyping(mRoomKey, OwnKey(), QLatin1String(kTypingOff), g_MainData.m_MyInfo.m_strName));
    if (HasItems()) {
        HideCaptureWithChat();
        hide();
        mHiddenByClose = 1;
        CQevDialog::reject();
        return;
    }
    if (ClientRect().width() <= kMinCloseWidth)
        return;
    if (mReady == 1) {
        CXmlWork out;
        SendXml(out.BuildChatRoomOut(mRoomKey, OwnKey()));
        return;
    }
    if (const CListTalkBoxItem *room = GetRoomItem(); room && !room->m_RoomInfo.m_nLastTime && room->m_pList)
        room->m_pList->RemoveItem(mRoomKey);
    CQevDialog::reject();
}

void CChatDlg::PostDestroy()
{
    // Unlisted and deleted later by the application data; when it no longer
    // lists the window, it goes by itself.
    ReportUnsentOffers(true);
    hide();
    EndGuestProgram();
    if (!CMainData::Exists() || !g_MainData.RemoveChatDlg(mRoomKey))
        deleteLater();
}

void CChatDlg::showEvent(QShowEvent *event)
{
    // The base dialog fits the window into its screen at the first showing.
    CQevDialog::showEvent(event);
    if (m_pChatView)
        m_pChatView->Model().mSelection.mSelectMode = COM_CONTROL::SELECTMODE_NONE;
    ShowCaptureWithChat();
    OnFirstShow();
}

void CChatDlg::moveEvent(QMoveEvent *event)
{
    CQevDialog::moveEvent(event);
    if (m_pCaptureView)
        m_pCaptureView->DockBesideChat(nullptr);
}

void CChatDlg::HideCaptureWithChat()
{
    // A window of its own stays on screen when this one hides; while the lock
    // holds every window hidden, the lock brings it back, not this window.
    if (!m_pCaptureView || g_MainData.m_bLocked != 0 || !m_pCaptureView->IsWindowVisible())
        return;
    m_pCaptureView->ShowWindow(false);
    m_bCaptureHiddenWithChat = true;
}

void CChatDlg::ShowCaptureWithChat()
{
    if (!m_bCaptureHiddenWithChat)
        return;
    m_bCaptureHiddenWithChat = false;
    if (!m_pCaptureView || g_MainData.m_bLocked != 0)
        return;
    m_pCaptureView->DockBesideChat(nullptr);
    m_pCaptureView->ShowWindow(true);
}

void CChatDlg::ShowWindow(int nCmdShow)
{
    switch (nCmdShow) {
    case SW_HIDE:
        // A window the window manager placed would be placed anew when shown
        // again (the lock hides every window): fixing its place first brings
        // it back where the user left it.
        if (isVisible())
            move(pos());
        hide();
        break;
    case SW_MINIMIZE:
        showMinimized();
        break;
    case SW_RESTORE:
        if (isMinimized() || isMaximized())
            showNormal();
        break;
    default:
        show();
        break;
    }
}

void CChatDlg::SetForegroundWindow()
{
    raise();
    activateWindow();
}

void CChatDlg::SetAlarmState(BOOL on)
{
    if (m_pBuMenu)
        m_pBuMenu->SetAlarmState(on);
}

BOOL CChatDlg::HasActiveTransfer() const
{
    return m_pChatView ? m_pChatView->HasRunningTransfer() : FALSE;
}

void CChatDlg::StartFlash(const char *logLine)
{
    g_MainData.WriteLog(QLatin1String(logLine));
    mFlashStopped = 0;
    SetTimer(TIMER_CHAT_FLASH, CHAT_FLASH_INTERVAL_MS);
}

LRESULT CChatDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case COM_CONTROL::WM_NOTIFY:
        if (wParam == WPARAM(COM_CONTROL::CSplitterControl::kSplitterID) && lParam)
            OnSplitterMoved(reinterpret_cast<const COM_CONTROL::SPLITTERNOTIFY *>(lParam)->delta);
        return 0;
    case COM_CONTROL::UWM_CHATVIEW_TOP:
        return OnChatViewTop(wParam);
    case COM_CONTROL::UWM_CHATVIEW_END:
        return OnChatViewEnd();
    case COM_CONTROL::UWM_HTMLEDIT_READY:
        return OnEditorReady();
    case COM_CONTROL::UWM_CHATMENU_CLICK:
        return OnTabClick(wParam, lParam);
    case COM_CONTROL::UWM_USERLIST_CLICK:
        return OnUserListClick(int(wParam), int(lParam));
    case COM_CONTROL::UWM_CHATITEM_VISIBLE:
        OnItemVisible(COM_CONTROL::ChatItemId(wParam));
        return 1;
    case COM_CONTROL::UWM_CHATITEM_CLICK:
        return OnChatItemClick(reinterpret_cast<const COM_CONTROL::LINK *>(wParam));
    case COM_CONTROL::UWM_CHATVIEW_MENU:
        return OnChatViewMenu(wParam);
    case UWM_DROP_USERS:
        return OnDropUsers(reinterpret_cast<const QMimeData *>(wParam));
    case UWM_DROP_FILES:
        return wParam ? OnDropFiles(reinterpret_cast<const QMimeData *>(wParam)->urls()) : 0;
    case COM_CONTROL::UWM_CHATITEM_DBLCLK:
        return OnChatItemDblClk(reinterpret_cast<const COM_CONTROL::FILEINFOBOX *>(wParam));
    case COM_CONTROL::UWM_TRANSFER_STARTED:
    case COM_CONTROL::UWM_TRANSFER_DONE:
        // A received file may have had to take a "(n)" name: the box shows the transfer's.
        if (CHATITEM *item = m_pChatView ? m_pChatView->Model().FindTransfer(
                                 reinterpret_cast<const COM_CONTROL::CFileTrancProgress *>(wParam))
                                         : nullptr)
            TakeTransferBox(item);
        return 1;
    case UWM_TRANSFER_2803:
        return 1;
    case COM_CONTROL::UWM_TRANSFER_FAILED:
        // The box shows the failure (or why the transfer waits) in place of its bar.
        RepaintTranscript();
        return 1;
    case UWM_REMOTE_STOP:
    case UWM_REMOTE_SHOWSTATUS:
    case UWM_REMOTE_READY:
    case UWM_REMOTE_CONNECT:
        return OnRemoteMessage(msg, wParam);
    default:
        return CQevDialog::OnMessage(msg, wParam, lParam);
    }
}

void CChatDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_CHAT_FLASH:
        OnFlashTimer();
        break;
    case TIMER_CHAT_ACTIVE:
        OnActiveTimer();
        break;
    case TIMER_EDITOR_ENABLE:
        OnEditorEnableTimer();
        break;
    case TIMER_REMOTE_STATUS:
        ShowRemotePrompt();
        break;
    case TIMER_HISTORY_WAIT:
        // The server has been silent that long: paging is open again. An
        // answer that still comes is taken where its rows belong.
        m_pager.OnWaitExpired();
        FollowHistoryWait();
        if (m_pChatView)
            m_pChatView->OnTimer(COM_CONTROL::TIMER_LOADING_END);
        DebugTrace(QStringLiteral("CChatDlg: history answer has not come yet; paging is open again"));
        SettleIfCaughtUp();
        AskNext();
        break;
    case TIMER_HISTORY_NEXT:
        AskNext();
        break;
    default:
        CQevDialog::OnTimer(id);
        break;
    }
}

} // namespace DLG_UI
