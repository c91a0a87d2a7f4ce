// Chat windows of the application data: finding or opening a room's window,
// keeping few hidden ones, showing and hiding them all, and routing read
// marks, capture and drawing frames and guests to a room's window.
#include "core/ChatWindowHost.h"
#include "core/MainData.h"

#include "core/DebugTrace.h"
#include "core/MessengerConnection.h"
#include "core/RoomRegistry.h"
#include "core/StringUtil.h"
#include "core/TalkItem.h"

#include <QObject>

#include <algorithm>

namespace {

// Hidden chat windows kept besides the one just opened.
constexpr int kMaxHiddenRooms = 3;
// Mode of the room-list refresh request, and its read mark "every message".
constexpr char kRoomListMode[] = "UPDATE";
constexpr int kAllMessages = -1;
// Member type of a guest added to a room.
constexpr char kGuestMember[] = "Y";
// Presence drawn while no connection is up (signed out), and the recount of
// the group totals that a change to or from it asks for.
constexpr int kPresenceUnknown = 0;
constexpr int kRecountGroups = 1;

} // namespace

IChatWindow *CMainData::GetChatDlg(const QString &roomKey, int showMode, BOOL create, int skin, int placement)
{
    AssertUiThread();
    DebugTrace(roomKey);
    for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
        if (window->GetRoomKey() != roomKey)
            continue;
        if (showMode == kChatShowInFront) {
            window->ShowWindow(SW_SHOW);
            window->ShowWindow(SW_RESTORE);
            window->SetForegroundWindow();
        }
        return window;
    }
    if (!create)
        return nullptr;
    IChatWindow *window = m_pChatDlgFactory ? m_pChatDlgFactory->CreateChatDlg(roomKey, skin, placement) : nullptr;
    if (!window) {
        DebugTrace(QStringLiteral("CMainData::GetChatDlg: no chat window could be made"));
        return nullptr;
    }
    ListChatDlg(window);
    BindChatDlg(window);
    ShowNewChatDlg(window, showMode);
    if (m_bLocked == 1)
        window->ShowWindow(SW_HIDE);
    CountRooms(window);
    return window;
}

void CMainData::ListChatDlg(IChatWindow *window)
{
    m_arrChatDlgs.append(window);
    // A window destroyed any other way than through this object leaves the
    // list (and its room record) at once.
    const QString roomKey = window->GetRoomKey();
    QObject::connect(window->GetObject(), &QObject::destroyed, [window, roomKey]() {
        if (CMainData::Exists())
            g_MainData.UnlistChatDlg(window, roomKey);
    });
}

void CMainData::UnlistChatDlg(IChatWindow *window, const QString &roomKey)
{
    // Compares pointers only: the window may be half destroyed.
    m_arrChatDlgs.removeAll(window);
    if (m_pTalkList) {
        CListTalkBoxItem *item = m_pTalkList->FindItem(roomKey);
        if (item && item->m_pChatDlg == window)
            item->m_pChatDlg = nullptr;
    }
}

void CMainData::DeleteChatDlg(IChatWindow *window)
{
    // Deferred: the window may be calling from its own close path.
    window->GetObject()->deleteLater();
}

void CMainData::BindChatDlg(IChatWindow *window)
{
    if (!m_pTalkList || !m_pTalkList->IsWindow())
        return;
    const QString roomKey = window->GetRoomKey();
    CListTalkBoxItem *item = m_pTalkList->FindItem(roomKey);
    if (item) {
        const int last = item->m_nLastMsgNo.value_or(0);
        window->SetMaxNumber(last);
        window->SetMinNumber(ChatWindowMinNumber(last));
    } else {
        item = CRoomRegistry::Instance().Create(roomKey);
        if (m_pTalkList->AddItem(item) == 0)
            return; // refused: nothing shows the record, it goes; the window stays unbound
    }
    window->BindRoom();
    item->m_pChatDlg = window;
    window->RefreshTitle();
    window->SetAlarmState(item->m_bAlert);
}

void CMainData::ShowNewChatDlg(IChatWindow *window, int showMode)
{
    switch (showMode) {
    case kChatShowAsSetting:
        window->ShowWindow(m_Setting.m_bTalkPopup == 1 ? SW_SHOWNORMAL : SW_MINIMIZE);
        break;
    case kChatShowInFront:
        window->ShowWindow(SW_SHOWNORMAL);
        window->SetForegroundWindow();
        break;
    case kChatShowHidden:
        window->ShowWindow(SW_HIDE);
        break;
    default:
        break;
    }
}

void CMainData::CountRooms(IChatWindow *keep)
{
    AssertUiThread();
    if (m_bLocked == 1)
        return;
    int hidden = 0;
    for (const IChatWindow *window : std::as_const(m_arrChatDlgs))
        hidden += window->IsWindowVisible() ? 0 : 1;
    DebugTrace(QString::asprintf("TotalRoom:%d, HideRoom:%d", int(m_arrChatDlgs.size()), hidden));
    while (hidden > kMaxHiddenRooms) {
        IChatWindow *surplus = nullptr;
        for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
            // A running transfer or a pending offer would be cut short: such a
            // window stays, hidden as it is.
            if (window != keep && !window->IsWindowVisible() && !window->HasActiveTransfer()
                && !window->HasPendingOffer()) {
                surplus = window;
                break;
            }
        }
        if (!surplus)
            break;
        UnlistChatDlg(surplus, surplus->GetRoomKey());
        DeleteChatDlg(surplus);
        --hidden;
    }
}

BOOL CMainData::RemoveChatDlg(const QString &roomKey)
{
    AssertUiThread();
    for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
        if (window->GetRoomKey() == roomKey) {
            UnlistChatDlg(window, roomKey);
            DeleteChatDlg(window);
            return TRUE;
        }
    }
    return FALSE;
}

void CMainData::DeleteAllChatDlgs()
{
    AssertUiThread();
    const QList<IChatWindow *> windows = m_arrChatDlgs;
    for (IChatWindow *window : windows) {
        UnlistChatDlg(window, window->GetRoomKey());
        DeleteChatDlg(window);
    }
}

void CMainData::ShowAllWindows()
{
    AssertUiThread();
    for (IChatWindow *window : std::as_const(m_arrChatDlgs)) {
        if (window->GetKeepHidden() == 0)
            window->ShowWindow(SW_SHOW);
    }
    for (IMemoReadWindow *window : std::as_const(m_arrMemoReadWnds))
        window->ShowWindow(SW_SHOW);
}

void CMainData::HideAllWindows()
{
    AssertUiThread();
    for (IChatWindow *window : std::as_const(m_arrChatDlgs))
        window->ShowWindow(SW_HIDE);
    for (IMemoReadWindow *window : std::as_const(m_arrMemoReadWnds))
        window->ShowWindow(SW_HIDE);
}

int CMainData::RemoveWisperRead(IMemoReadWindow *window)
{
    AssertUiThread();
    const int index = int(m_arrMemoReadWnds.indexOf(window));
    if (index < 0)
        return int(m_arrMemoReadWnds.size());
    m_arrMemoReadWnds.removeAt(index);
    return index;
}

void CMainData::RefreshTalkTabMark(const QString &roomKey)
{
    if (m_pTalkList && m_pTalkList->IsWindow() && m_pTalkList->FindItem(roomKey) && m_pMainDlg)
        m_pMainDlg->UpdateTalkTabMark();
}

void CMainData::OnAllRead(const QString &roomKey, const QString &userKey, qint64 time)
{
    AssertUiThread();
    if (IChatWindow *window =
            GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault)) {
        if (userKey == m_MyInfo.m_strKey)
            window->MarkAllRead(0);
        else
            window->SetReadMark(kAllMessages, userKey, time);
    }
    RefreshTalkTabMark(roomKey);
}

void CMainData::OnMsgRead(const QString &roomKey, const ChatNumber &messageNumber, const QString &userKey)
{
    AssertUiThread();
    if (IChatWindow *window =
            GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault)) {
        window->SetReadMark(messageNumber, userKey, 0);
        return;
    }
    if (!m_pTalkList)
        return;
    CListTalkBoxItem *item = m_pTalkList->FindItem(roomKey);
    if (item && userKey == m_MyInfo.m_strKey)
        item->SetRead(1);
    RefreshTalkTabMark(roomKey);
}

void CMainData::OnCaptureView(const QByteArray &data, int size, int number, const QString &roomKey,
                              const QString &senderKey)
{
    AssertUiThread();
    // Only a room of the talk list gets a window for a capture: a frame for
    // any other key is dropped.
    const bool knownRoom = m_pTalkList && m_pTalkList->FindItem(roomKey);
    IChatWindow *window =
        GetChatDlg(roomKey, m_Setting.m_bTalkPopup == 1 ? kChatShowInFront : kChatShowAsSetting,
                   knownRoom ? kChatCreateIfMissing : kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault);
    if (!window)
        return;
    window->OnCaptureView(data, size, number, senderKey);
    if (m_bLocked == 1)
        window->ShowWindow(SW_HIDE);
}

void CMainData::OnCaptureDraw(const QByteArray &data, int ignored, int value1, int value2, const QString &roomKey,
                              const QString &senderKey)
{
    Q_UNUSED(ignored);
    AssertUiThread();
    // Strokes only reach an open capture window, so no window is made for them.
    if (IChatWindow *window =
            GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault))
        window->OnCaptureDraw(data, senderKey, value1, value2);
}

void CMainData::OpenGuestRoom(const QString &roomKey, const QString &guestKey, const QString &guestName)
{
    AssertUiThread();
    if (IChatWindow *window =
            GetChatDlg(roomKey, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault))
        window->AddMember(guestKey, guestName, QString::fromLatin1(kGuestMember));
}

void CMainData::SetGuestRoomInfo(const QString &roomKey, const QString &userKey, const QString &userName)
{
    AssertUiThread();
    if (m_pGuestWnd)
        m_pGuestWnd->SetRoomInfo(roomKey, userKey, userName);
}

void CMainData::RequestRoomList()
{
    AssertUiThread();
    qint64 largest = 0;
    for (const IChatWindow *window : std::as_const(m_arrChatDlgs)) {
        const QString time = window->GetLastMessageTime();
        if (time.isEmpty())
            continue;
        DebugTrace(QStringLiteral("________TIME : ") + time);
        largest = qMax(largest, StrToInt64(time));
    }
    if (largest == 0 || !m_pRequestSink)
        return;
    const QString xml = m_pRequestSink->BuildChatRoomList(QString(), QString::number(largest - kSameTimeMarginMs),
                                                          QString::fromLatin1(kRoomListMode));
    GetMessengerConnection()->SendXml(xml);
}

void CMainData::NotifyConnectionLost()
{
    AssertUiThread();
    // Without a connection nobody's presence is known: colleagues show as
    // signed out until the first presence list after the reconnection.
    for (const QString &key : m_mapUsers.m_index.keys()) {
        const QList<TreeCtrlItem *> &nodes = m_mapUsers.Nodes(key);
        const bool shownOnline = std::any_of(nodes.begin(), nodes.end(), [](const TreeCtrlItem *node) {
            return node->m_UserInfo.m_nStatus != kPresenceUnknown;
        });
        if (shownOnline && key != m_MyInfo.m_strKey)
            SetUserStatus(key, kPresenceUnknown, QString(), kRecountGroups);
    }
    for (IChatWindow *window : std::as_const(m_arrChatDlgs))
        window->OnConnectionLost();
}

void CMainData::NotifySignedIn()
{
    AssertUiThread();
    for (IChatWindow *window : std::as_const(m_arrChatDlgs))
        window->OnSignedIn();
}
