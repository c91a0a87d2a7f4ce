// Sending from the chat window: the keys of the editor and the transcript,
// quick texts, the typing indicator, the send itself with its waiting item,
// the server's echo that confirms it, and the failed item's cancel and resend.
#include "chat/ChatDlg.h"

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

// The address a clicked link stands for, or an invalid one when it is not a web address.
QUrl WebAddressOf(const QString &text)
{
    QString address = text.trimmed();
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String(kDefaultScheme));
    const QUrl url(address, QUrl::StrictMode);
    for (const char *scheme : kWebSchemes) {
        if (url.isValid() && url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0 &&
            !url.host().isEmpty())
            return url;
    }
    return {};
}

} // namespace

bool CChatDlg::IsWatchedInput(const QObject *watched) const
{
    return watched && ((m_pEditor && (watched == m_pEditor || watched == m_pEditor->viewport())) ||
                       (m_pChatView && (watched == m_pChatView || watched == m_pChatView->viewport())));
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
    } else if ((type == QEvent::MouseMove ||
                (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)) &&
               IsInWindow(watched)) {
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
    msg.mNumber.clear();
    msg.mTime = sendTime;
    msg.mFontFace = setting.m_strChatFont;
    msg.mFontSize = setting.m_strChatFontSize;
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
    WriteMessage(g_MainData.FindUserItem(OwnKey()), &msg, -1, 1);
    CXmlWork xml;
    SendXml(xml.BuildChatMsg(mRoomKey, OwnKey(), body, mSentCount));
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
    CHATITEM *item = FindSentItem(m_pChatView->Model(), msg->mClientKey, OwnKey());
    if (!item)
        return;
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i) {
        const COM_CONTROL::CListUserBox::USERITEM *entry = m_listUser->GetItemData(i);
        if (entry && entry->treeItem && entry->treeItem->m_UserInfo.m_strKey != OwnKey())
            msg->mUnreadKeys.append(entry->treeItem->m_UserInfo.m_strKey);
    }
    const int number = StrToInt(msg->mNumber);
    if (m_pRoomItem) {
        SetTalkLastMessage(m_pRoomItem, QString(), msg->mText, SentTimeText(StrToInt64(msg->mTime)), msg->mTime);
        m_pRoomItem->m_strLastMsgNo = msg->mNumber;
        m_pRoomItem->m_RoomInfo.m_strLastTime = msg->mTime;
        if (g_MainData.m_pMainDlg)
            g_MainData.m_pMainDlg->UpdateTalkTabMark();
    }
    mMaxNumber = number;
    mMinNumber = MinNumberFor(number);
    if (m_pRoomItem)
        MoveTalkToTop(m_pRoomItem);
    ApplyConfirmation(item, *msg, OwnKey(), [](const QString &key) { return g_MainData.FindUserItem(key); });
    // The echo ends the wait, also of an item already shown as failed.
    m_pChatView->RemovePending(item);
    m_pChatView->viewport()->update();
    if (m_pRoomItem)
        RepaintTalkList();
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
    mVisibleItems.Remove(item);
    m_pChatView->RemoveItem(item);
    m_pChatView->viewport()->update();
    delete item; // out of the transcript, the item is the window's again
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
    CHATITEM *item = link->item;
    if (!item || m_pChatView->Model().IndexOf(item) < 0)
        return 1;
    if (link->code == COM_CONTROL::LINKCODE_SEND_CANCEL) {
        RemoveFailedItem(item);
    } else if (link->code == COM_CONTROL::LINKCODE_SEND_RETRY) {
        // The whole text goes again, not the shortened one the item shows.
        const QString text = item->mCut == 1 ? item->mFullText : item->mText;
        RemoveFailedItem(item);
        SendChatText(text);
    }
    return 1;
}

} // namespace DLG_UI
