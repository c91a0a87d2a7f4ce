// Read marks, activation and attention in the chat window: the items seen on
// screen and ALLREAD, the receipts of other members, their typing line,
// ACTIVEDROOM on activation, the flash run, and the timers 2, 5 and 6.
#include "chat/ChatDlg.h"

#include "chat/ChatTalkLine.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <QApplication>

namespace DLG_UI {

namespace {

// The window reports itself active only when wider than this (client).
constexpr int kMinReportWidth = 100;
constexpr char kActive[] = "1";
constexpr char kInactive[] = "0";
// In place of a message number this selects the range path of SetReadMark, which works from the
// reader and the time instead of one message.
constexpr int kAllMessages = -1;
constexpr char kTypingOn[] = "1";
constexpr char kTypingOff[] = "0";
// A guest chat has no room record and so no alert switch: it flashes.
constexpr int kGuestAlertFlag = 1;
constexpr char kRoomOneActivateTrace[] = "RoomOne................................................^^^^^^^^^^^^^^";

// The items reported visible that the transcript still holds are read.
int MarkVisibleRead(CChatVisibleItems &visible, COM_CONTROL::CQChatView *view)
{
    // Without a view the result is 0, which the callers take as nothing marked, so they send no
    // ALLREAD on its account.
    return view ? visible.MarkRead(view->Model()) : 0;
}

void RenewTalkTabMark()
{
    if (g_MainData.m_pMainDlg)
        g_MainData.m_pMainDlg->UpdateTalkTabMark();
}

} // namespace

BOOL CChatDlg::IsMinimisedView() const
{
    return isMinimized() ? TRUE : FALSE;
}

// Without a room record this does nothing, not even the renewal of the tab mark. The mark is
// renewed last, once the record is read and bound to this window again.
void CChatDlg::MarkRoomRead()
{
    CListTalkBoxItem *room = GetRoomItem();
    if (!room)
        return;
    room->SetRead(1);
    // Taking the record out of its list unbinds it; the window is still open.
    if (!room->m_pChatDlg)
        room->m_pChatDlg = this;
    RenewTalkTabMark();
}

// Collects ids rather than item pointers, each id once, until MarkAllRead uses and clears them.
void CChatDlg::OnItemVisible(COM_CONTROL::ChatItemId id)
{
    // Posted while painting: the item may have left the transcript since.
    if (!mVisibleItems.Contains(id) && m_pChatView && m_pChatView->Model().ItemById(id))
        mVisibleItems.Add(id);
}

// Marks what was seen as read, and tells the server only when send is 1; any other value changes
// local marks alone. An unread room is reported even with no visible items collected, since its
// record itself has to change. A room already read is reported only when MarkVisibleRead returns
// more than 0.
void CChatDlg::MarkAllRead(int send)
{
    CXmlWork xml;
    const int count = mVisibleItems.GetCount();
    if (g_MainData.m_bGuestMode == 1) {
        if (count == 0)
            return;
        // The marking stands first in the condition so that it runs whatever send is; swapped, a
        // call with send 0 would leave the items unmarked.
        if (MarkVisibleRead(mVisibleItems, m_pChatView) > 0 && send == 1)
            SendXml(xml.BuildChatAllRead(mRoomKey, QString()));
        mVisibleItems.Clear();
        return;
    }
    const CListTalkBoxItem *room = GetRoomItem();
    if (!room)
        return;
    const QString roomKey = room->m_strRoomKey;
    if (room->m_bRead == 0) {
        // Minimised, the record is marked without a report, and the collected ids stay for a later
        // call.
        if (IsMinimisedView()) {
            MarkRoomRead();
            return;
        }
        if (send == 1)
            SendXml(xml.BuildChatAllRead(roomKey, QString()));
        MarkRoomRead();
        MarkVisibleRead(mVisibleItems, m_pChatView);
        mVisibleItems.Clear();
        return;
    }
    if (count == 0)
        return;
    if (MarkVisibleRead(mVisibleItems, m_pChatView) > 0) {
        if (send == 1)
            SendXml(xml.BuildChatAllRead(roomKey, QString()));
        MarkRoomRead();
    }
    mVisibleItems.Clear();
}

void CChatDlg::SetReadMark(const ChatNumber &messageNumber, const QString &readerKey, qint64 time)
{
    if (!m_pChatView)
        return;
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    if (messageNumber == kAllMessages) {
        SetReadMarkBefore(model, readerKey, time);
    } else {
        // When no mark was set for that number, the tab mark and the view are left as they are.
        if (!SetReadMarkOne(model, messageNumber, readerKey, OwnKey()))
            return;
        if (IsMinimisedView() && GetRoomItem()) {
            if (readerKey == OwnKey())
                MarkRoomRead();
            else
                MarkTalkUnread(GetRoomItem());
        }
    }
    RenewTalkTabMark();
    m_pChatView->viewport()->update();
}

// Status "1" shows the name with the typing text and "0" empties the line, whoever it named. Any
// other status leaves the line unchanged.
void CChatDlg::SetTypingStatus(const QString &roomKey, const QString &userKey, const QString &status,
                               const QString &userName)
{
    Q_UNUSED(roomKey);
    Q_UNUSED(userKey);
    if (!m_pBuMenu)
        return;
    if (status == QLatin1String(kTypingOn))
        m_pBuMenu->SetStatusText(userName + g_MainData.GetLangText(QStringLiteral("INPUTMESSAGE")));
    else if (status == QLatin1String(kTypingOff))
        m_pBuMenu->SetStatusText(QString());
}

// The width must exceed the limit: a client area 100 wide gives FALSE, 101 may give TRUE if the
// window is connected and m_bPushAlways is 0.
BOOL CChatDlg::MayReport() const
{
    return IsConnected() && ClientRect().width() > kMinReportWidth && g_MainData.m_Setting.m_bPushAlways == 0 ? TRUE
                                                                                                              : FALSE;
}

void CChatDlg::ReportActive(const char *active)
{
    CXmlWork xml;
    SendXml(xml.BuildChatActivedRoom(QLatin1String(active), mRoomKey));
}

void CChatDlg::OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized)
{
    const bool visible = isVisible();
    const bool noMembers = !m_listUser || m_listUser->GetCount() == 0;
    if (noMembers)
        AskRoomOne();
    if (nState == WA_CLICKACTIVE) {
        if (visible) {
            mHiddenByClose = 0;
            if (MayReport())
                ReportActive(kActive);
        }
    } else if (nState == WA_INACTIVE) {
        // The inactive report depends on mSeenActive, which OnActiveTimer sets once it finds the
        // window active. The width is not checked here, unlike in MayReport.
        if (mSeenActive == 1 && IsConnected() && g_MainData.m_Setting.m_bPushAlways == 0)
            ReportActive(kInactive);
        // A window that loses activation without being minimised ends here and never reaches the
        // history request below; a minimised one goes on.
        if (!bMinimized) {
            CQevDialog::OnActivate(WA_INACTIVE, pWndOther, FALSE);
            return;
        }
    } else if (nState == WA_ACTIVE) {
        if (visible) {
            if (MayReport())
                ReportActive(kActive);
            if (ClientRect().width() > kMinReportWidth && m_pEditor)
                m_pEditor->setFocus();
        }
        if (!mRoomKey.isEmpty() && noMembers && mRoomOneSent == 0 && visible) {
            AskRoomOne();
            DebugTrace(QLatin1String(kRoomOneActivateTrace));
            mRoomOneSent = 1;
        }
    }
    // Activation comes many times, so these flags keep the first history page from being requested
    // again while it loads or once it is in.
    if (visible && mReady == 0 && mHistoryLoading == 0 && mHistoryEnd == 0 && ClientRect().width() > kMinReportWidth) {
        RequestHistory(QString());
        const bool onTop = g_MainData.m_Setting.m_bTopWindows == 1;
        // The flag is changed only when it differs from the setting, which spares the window a
        // needless hide and show.
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            show(); // a change of flags hides the window
        }
    }
    // Click activation does not stop the flash here; eventFilter does that on a left press or
    // mouse move inside the window.
    if (nState == WA_ACTIVE)
        StopFlash();
    CQevDialog::OnActivate(nState, pWndOther, bMinimized);
}

// The timer is killed only when m_flash reports that it stopped a run, so the frequent calls from
// mouse moves cost little.
void CChatDlg::StopFlash()
{
    if (m_flash.StopFlash())
        KillTimer(TIMER_CHAT_FLASH);
}

// Both switches are read again on each tick, so a change of the room's alert or of the continue
// setting reaches a run already under way. m_flash decides the step, and this method only carries
// it out.
void CChatDlg::OnFlashTimer()
{
    const CListTalkBoxItem *room = GetRoomItem();
    const int alert = room ? room->m_bAlert : kGuestAlertFlag;
    switch (m_flash.OnFlashTimer(alert, g_MainData.m_Setting.m_bContinueChatAlarm)) {
    case CChatFlash::FLASH_KILLTIMER:
    case CChatFlash::FLASH_END:
        KillTimer(TIMER_CHAT_FLASH);
        break;
    case CChatFlash::FLASH_INVERT:
        // With no duration given, Qt keeps the alert up until the window becomes active, and does
        // nothing if it already is.
        QApplication::alert(this);
        break;
    case CChatFlash::FLASH_NONE:
        break;
    }
}

// Items count as read only while the window is active; until then they stay collected for a later
// tick.
void CChatDlg::OnActiveTimer()
{
    if (!isActiveWindow())
        return;
    mSeenActive = 1;
    MarkAllRead(1);
}

void CChatDlg::OnEditorEnableTimer()
{
    // Killed first, so the timer acts once per start even when there is no editor.
    KillTimer(TIMER_EDITOR_ENABLE);
    if (!m_pEditor)
        return;
    // Enabling comes before the focus, because a disabled widget cannot take it.
    m_pEditor->setEnabled(true);
    m_pEditor->setFocus();
}

} // namespace DLG_UI
