// Sending from the chat window: the keys of the editor and the transcript,
// quick texts, the typing indicator, the send itself with its waiting item,
// the server's echo that confirms it, and the failed item's cancel and resend.
#include "chat/ChatDlg.h"

#include "chat/ChatBuMenu.h"
#include "chat/ChatKeys.h"
#include "chat/ChatSendAck.h"
#include "chat/ChatTalkLine.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "platform/ShellOpen.h"
#include "protocol/XmlWork.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QUrl>

namespace DLG_UI {

namespace {

// A web address written without its scheme opens as this.
constexpr char kDefaultScheme[] = "http://";
// The only schemes a clicked address of a message may open: another user's
// text never opens a local file or program.
constexpr const char *kWebSchemes[] = {"http", "https"};
// Rows the catch-up after a reconnection asks for at most.
constexpr int kCatchUpRows = 100;
// The status line's text while no connection is up.
constexpr char kOfflineStatusKey[] = "CHAT_OFFLINE";

// The address a clicked link stands for, or an invalid one when it is not a web address.
QUrl WebAddressOf(const QString &text)
{
    QString address = text.trimmed();
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String(kDefaultScheme));
    const QUrl url(address, QUrl::StrictMode);
    for (const char *scheme : kWebSchemes) {
        if (url.isValid() && url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0
            && !url.host().isEmpty())
            return url;
    }
    return {};
}

} // namespace

bool CChatDlg::IsWatchedInput(const QObject *watched) const
{
    return watched
           && ((m_pEditor && (watched == m_pEditor || watched == m_pEditor->viewport()))
               || (m_pChatView && (watched == m_pChatView || watched == m_pChatView->viewport())));
}

bool CChatDlg::IsInWindow(const QObject *watched) const
{
    if (!watched || !watched->isWidgetType())
        return false;
    const auto *widget = static_cast<const QWidget *>(watched);
    return widget == this || isAncestorOf(widget);
}

bool CChatDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The base dialog filters the whole application's events. Keys count
    // where they were typed, in the editor or the transcript (an unused key
    // travels on to the parents and would count twice); a left click or the
    // mouse over any part of the window ends a flash run.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && IsWatchedInput(watched)) {
        if (PreTranslateKey(static_cast<QKeyEvent *>(event), type == QEvent::KeyPress))
            return true;
    } else if ((type == QEvent::MouseMove
                || (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton))
               && IsInWindow(watched)) {
        StopFlash();
    }
    return CQevDialog::eventFilter(watched, event);
}

BOOL CChatDlg::PreTranslateKey(QKeyEvent *event, bool keyDown)
{
    // The desktop repeats a held key as pairs of press and release; only the
    // press counts, as one key down of the system.
    if (!keyDown && event->isAutoRepeat())
        return FALSE;
    int digit = -1;
    switch (ChatKeyAction(keyDown, event->key(), event->modifiers(), &digit)) {
    case CHATKEY_SEND:
        SendChatText(QString());
        return TRUE;
    case CHATKEY_ESC:
        if (EditorText().trimmed().isEmpty())
            OnClose();
        return TRUE;
    case CHATKEY_ESC_UP:
        // The close request went out on key down; a second one would leave
        // the room twice.
        return TRUE;
    case CHATKEY_QUICKTEXT:
        InsertQuickText(digit);
        UpdateTyping();
        return FALSE;
    case CHATKEY_TYPING:
        UpdateTyping();
        return FALSE;
    case CHATKEY_PASS:
    default:
        StopFlash();
        return FALSE;
    }
}

QString CChatDlg::EditorText() const
{
    return m_pEditor ? m_pEditor->doc.GetBody().GetInnerText() : QString();
}

void CChatDlg::InsertQuickText(int digit)
{
    if (m_pEditor)
        m_pEditor->doc.GetBody().SetInnerHtml(QuickTextHtml(QuickTextOf(g_MainData.m_Setting, digit)));
}

void CChatDlg::UpdateTyping()
{
    const QString status = m_typing.OnKeyUp(EditorText());
    if (!status.isEmpty())
        SendTyping(status);
}

void CChatDlg::SendTyping(const QString &status)
{
    CXmlWork xml;
    SendXml(xml.BuildChatTyping(mRoomKey, OwnKey(), status, g_MainData.m_MyInfo.m_strName));
}

void CChatDlg::FillSendMessage(CHATMESSAGE &msg, const QString &text) const
{
    const QString sendTime = ClientSendTimeText(QDateTime::currentSecsSinceEpoch());
    DebugTrace(QStringLiteral("ClientSendTime:") + sendTime);
    const CMainSetting &setting = g_MainData.m_Setting;
    msg.mText = text;
    msg.mNumber.reset();
    msg.mTime = StrToInt64(sendTime); // the time the request carries, as a number
    msg.mFontFace = setting.m_strChatFont;
    msg.mFontSize = StrToInt(setting.m_strChatFontSize);
    ParseChatFontColor(setting.m_strChatFontColor, msg.mColor);
    msg.mFormat.clear();
    msg.mFormatSize.clear();
    msg.mClientKey = mSentCount;
    msg.mClientKeyText = ClientKeyText(mSentCount);
}

void CChatDlg::SendChatText(const QString &text)
{
    // Before the first history page the text stays in the editor.
    if (mReady == 0)
        return;
    const QString body = (text.isEmpty() ? EditorText() : text).trimmed();
    if (body.isEmpty())
        return;
    ++mSentCount;
    CHATMESSAGE msg;
    FillSendMessage(msg, body);
    WriteMessage(g_MainData.FindUserItem(OwnKey()), &msg, -1, CHATALERT{});
    if (IsConnected()) {
        CXmlWork xml;
        SendXml(xml.BuildChatMsg(mRoomKey, OwnKey(), body, mSentCount));
    } else {
        // Shown waiting and sent once the sign-in completes; its time-out
        // already runs, so a sign-in that does not come back fails it.
        mQueuedKeys.append(mSentCount);
    }
    SendTyping(m_typing.OnSent());
    if (m_pEditor)
        m_pEditor->ResetDocument();
}

void CChatDlg::ConfirmSentMessage(const QString &roomKey, int unused, CHATMESSAGE *msg, const QString &senderKey)
{
    Q_UNUSED(roomKey);
    Q_UNUSED(unused);
    Q_UNUSED(senderKey);
    if (!msg || !m_pChatView)
        return;
    if (CHATITEM *item = FindSentItem(m_pChatView->Model(), msg->mClientKey, OwnKey()))
        ConfirmItem(item, msg, true);
}

void CChatDlg::ConfirmItem(CHATITEM *item, CHATMESSAGE *msg, bool liveEcho)
{
    // A live echo is unread by every other member; a stored row says itself who has read it.
    for (int i = 0; liveEcho && m_listUser && i < m_listUser->GetCount(); ++i) {
        const COM_CONTROL::CListUserBox::USERITEM *entry = m_listUser->GetItemData(i);
        if (entry && entry->treeItem && entry->treeItem->m_UserInfo.m_strKey != OwnKey())
            msg->mUnreadKeys.append(entry->treeItem->m_UserInfo.m_strKey);
    }
    const int number = msg->mNumber.value_or(0);
    CListTalkBoxItem *room = GetRoomItem();
    if (room) {
        SetTalkLastMessage(room, QString(), msg->mText, SentTimeText(msg->mTime), msg->mTime);
        room->m_nLastMsgNo = msg->mNumber;
        room->m_RoomInfo.m_nLastTime = msg->mTime;
        if (g_MainData.m_pMainDlg)
            g_MainData.m_pMainDlg->UpdateTalkTabMark();
    }
    mMaxNumber = number;
    mMinNumber = MinNumberFor(number);
    m_pager.OnLastNumber(number);
    if (room)
        MoveTalkToTop(room);
    mLostKeys.removeAll(item->mClientKey);
    ApplyConfirmation(item, *msg, OwnKey(), [](const QString &key) { return g_MainData.FindUserItem(key); });
    // The echo ends the wait, also of an item already shown as failed.
    m_pChatView->RemovePending(item);
    PlaceConfirmed(item);
    m_pChatView->viewport()->update();
    if (room)
        RepaintTalkList();
}

COM_CONTROL::CHATITEM *CChatDlg::FindUnconfirmedOwnItem(const CHATMESSAGE *msg) const
{
    // Oldest first: of two waiting items with one text the older was stored first.
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int index = 0; index < model.GetItemCount(); ++index) {
        CHATITEM *item = model.GetItem(index);
        if (item->mKind != COM_CONTROL::CHATKIND_SEND_TEXT || item->mNumber.has_value() || item->mSendState == 1
            || item->mClientKey == 0 || mQueuedKeys.contains(item->mClientKey))
            continue;
        if ((msg->mClientKey == 0 || item->mClientKey == msg->mClientKey)
            && (item->mCut == 1 ? item->mFullText : item->mText) == msg->mText)
            return item;
    }
    return nullptr;
}

COM_CONTROL::CHATITEM *CChatDlg::WaitingItemOf(int clientKey) const
{
    for (const COM_CONTROL::SENDTIMEMESSAGE &wait : m_pChatView->Model().GetSendLine()) {
        if (wait.item->mClientKey == clientKey && !wait.item->mNumber)
            return wait.item;
    }
    return nullptr;
}

void CChatDlg::OnConnectionLost()
{
    mCatchUp = 0;
    // The answers still out went with the connection.
    m_pager.OnConnectionLost();
    FollowHistoryWait();
    ReportUnsentOffers(false);
    // Whatever is typed now waits for the connection; the user is told so.
    if (m_pBuMenu)
        m_pBuMenu->SetStatusText(g_MainData.GetLangText(QLatin1String(kOfflineStatusKey)));
    if (!m_pChatView)
        return;
    const QList<COM_CONTROL::SENDTIMEMESSAGE> waits = m_pChatView->Model().GetSendLine();
    for (const COM_CONTROL::SENDTIMEMESSAGE &wait : waits) {
        const int key = wait.item->mClientKey;
        if (key == 0 || wait.item->mNumber.has_value() || mQueuedKeys.contains(key) || mLostKeys.contains(key))
            continue;
        // Sent, but whether the server stored it went with the connection.
        m_pChatView->Model().HoldPending(wait.item);
        mLostKeys.append(key);
    }
}

void CChatDlg::OnSignedIn()
{
    if (m_pBuMenu && m_pBuMenu->GetStatusText() == g_MainData.GetLangText(QLatin1String(kOfflineStatusKey)))
        m_pBuMenu->SetStatusText(QString());
    if (mReady == 0) {
        // Opened while no connection was up: the first page was never asked for.
        if (isVisible() && mHistoryLoading == 0 && mHistoryEnd == 0)
            RequestHistory(QString());
        return;
    }
    if (!m_pChatView)
        return;
    if (!mLostKeys.isEmpty()) {
        mCatchUp = 1;
        RequestNewTalk(kCatchUpRows, 0);
        SettleIfCaughtUp(); // nothing to read may be left
    }
    AskNext();
    SendQueuedItems();
}

void CChatDlg::SendQueuedItems()
{
    CXmlWork xml;
    for (const int key : std::exchange(mQueuedKeys, {})) {
        CHATITEM *item = WaitingItemOf(key);
        if (!item || item->mSendState != 0)
            continue; // failed meanwhile, or removed
        SendXml(xml.BuildChatMsg(mRoomKey, OwnKey(), item->mCut == 1 ? item->mFullText : item->mText, key));
        m_pChatView->Model().RestartPending(item);
    }
}

void CChatDlg::SettleIfCaughtUp()
{
    if (mCatchUp == 1 && m_pager.HoldsNewest() && !m_pager.CatchingUp(Held())) {
        mCatchUp = 0;
        SettleLostItems();
    }
}

void CChatDlg::SettleLostItems()
{
    // What the catch-up did not show as stored was not stored: failed, with its resend.
    if (!m_pChatView)
        return;
    for (const int key : std::exchange(mLostKeys, {})) {
        if (CHATITEM *item = WaitingItemOf(key))
            m_pChatView->Model().FailPending(item);
    }
    m_pChatView->viewport()->update();
}

BOOL CChatDlg::IsPendingMessage(const QString &clientCounter, const QString &text) const
{
    return m_pChatView && m_pChatView->IsPendingMessage(clientCounter, text) ? TRUE : FALSE;
}

void CChatDlg::ConfirmSentMessage(CHATMESSAGE *message, const QString &readers)
{
    Q_UNUSED(readers);
    ConfirmSentMessage(mRoomKey, 0, message, OwnKey());
}

void CChatDlg::RemoveFailedItem(CHATITEM *item)
{
    mVisibleItems.Remove(item->Id());
    // Out of the transcript the item is the window's again, and goes here.
    const std::unique_ptr<CHATITEM> removed = m_pChatView->RemoveItem(item);
    m_pChatView->viewport()->update();
}

LRESULT CChatDlg::OnChatItemClick(const COM_CONTROL::LINK *link)
{
    if (!link || !m_pChatView)
        return 1;
    if (link->code == COM_CONTROL::LINKCODE_URL) {
        const QUrl url = WebAddressOf(link->text);
        if (url.isValid())
            platform::ShellOpen(url.toString());
        else
            DebugTrace(QStringLiteral("CChatDlg: not a web address, not opened: ") + link->text);
        return 1;
    }
    // The click was posted: the item may have left the transcript since.
    CHATITEM *item = m_pChatView->Model().ItemById(link->itemId);
    if (!item)
        return 1;
    if (link->code >= COM_CONTROL::LINKCODE_FILE_CANCEL && link->code <= COM_CONTROL::LINKCODE_FILE_OPEN)
        return OnFileClick(link->code, item);
    if (item->mKind == COM_CONTROL::CHATKIND_CAPTURE_OFFER)
        return OnCaptureClick(link->code);
    if (item->mKind == COM_CONTROL::CHATKIND_REMOTE_OFFER)
        return OnRemoteClick(link->code, item);
    if (link->code == COM_CONTROL::LINKCODE_WHOLE_TEXT) {
        if (!m_pPopMessageView) {
            m_pPopMessageView = new COM_CONTROL::CPopMessageView(this);
            m_pPopMessageView->CreatePopup(this);
        }
        m_pPopMessageView->HidePopup();
        m_pPopMessageView->ShowText(item->mFullText);
    } else if (link->code == COM_CONTROL::LINKCODE_SEND_CANCEL) {
        RemoveFailedItem(item);
    } else if (link->code == COM_CONTROL::LINKCODE_SEND_RETRY && item->mSendState == 2) {
        // Only a failed item goes again: a confirmed one is stored already.
        // The whole text goes again, not the shortened one the item shows.
        const QString text = item->mCut == 1 ? item->mFullText : item->mText;
        RemoveFailedItem(item);
        SendChatText(text);
    }
    return 1;
}

} // namespace DLG_UI
