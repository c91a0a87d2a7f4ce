// The owner's dispatch of the room and chat-message replies: rooms made,
// invitations, member lists, the own messages the server echoes, the first
// full room list and the chat a "kestrunchat://" link asks for. Chat windows
// are reached only through the application data and their interfaces.
#include "shell/QuillonDlg.h"

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "core/ChatMessage.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"
#include "shell/ChatMessageReply.h"
#include "shell/QuillonApp.h"

#include <QDateTime>

#include <memory>

namespace {

constexpr int kRoomCreated = 1; // ROOMCREATE RESULT of a made room
constexpr int kSendStateReceived = 1;
constexpr char kLiveFlag[] = "1"; // fourth text of a live or guest chat
constexpr char kRoomInText[] = "CHAT_ROOMIN";

} // namespace

int CQuillonDlg::SendRoomOne(IChatWindow *window, const QString &roomKey)
{
    CXmlWork xml;
    const int sent = SendXml(xml.BuildChatRoomOne(roomKey));
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->SetRoomJoined(1);
    return sent;
}

void CQuillonDlg::OnRoomCreate(const XMLRESULT &r)
{
    if (r.value != kRoomCreated)
        return;
    IChatWindow *window =
        g_MainData.GetChatDlg(r.text1, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceBesideMain);
    if (!window)
        return;
    if (CListTalkBoxItem *item = window->GetRoomItem())
        item->m_RoomInfo.m_strType = r.list.value(0);
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->MarkOpenedByUser();
    window->ShowWindow(SW_SHOW);
    SendRoomOne(window, r.text1);
}

void CQuillonDlg::OnRoomInvite(const XMLRESULT &r)
{
    if (r.text2.isEmpty())
        return;
    // Only an open window is asked for its members; none is made here.
    if (IChatWindow *window =
            g_MainData.GetChatDlg(r.text1, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceBesideMain))
        SendRoomOne(window, r.text1);
}

void CQuillonDlg::OnRoomOne(const XMLRESULT &r)
{
    const bool live = r.text4 == QLatin1String(kLiveFlag);
    IChatWindow *window = g_MainData.GetChatDlg(r.text1, kChatShowAsSetting, kChatCreateIfMissing, StrToInt(r.text4),
                                                kChatPlaceBesideMain);
    CListTalkBoxItem *item = window ? window->GetRoomItem() : nullptr;
    if (!item)
        return; // no record to fill: this reply ends here
    if (live) {
        // A window opened before the room was known as a visitor's takes its skin now.
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->SetLiveChat(1);
        window->ShowWindow(SW_SHOWNORMAL);
    }
    const bool hadMembers = !window->GetMemberKeys().isEmpty();
    item->m_RoomInfo.m_strType = r.text3;
    if (live)
        item->m_bLiveChat = 1;
    QStringList newcomers;
    for (const QString &entry : r.list) {
        const QStringList fields = entry.split(u'|');
        const QString userKey = fields.value(0);
        if (userKey.isEmpty() || window->IsMember(userKey))
            continue;
        window->AddMember(userKey, fields.value(1), fields.value(2));
        if (hadMembers)
            newcomers.append(fields.value(1));
    }
    if (IChatReplyWindow *reply = AsReplyWindow(window)) {
        const QString roomIn = g_MainData.GetLangText(QLatin1String(kRoomInText));
        for (const QString &name : std::as_const(newcomers))
            reply->WriteSystemMessage(name + roomIn, QDateTime::currentMSecsSinceEpoch(), kAppendByNumber);
    }
    window->RefreshTitle();
}

void CQuillonDlg::OnChatMsg(const XMLRESULT &r)
{
    CHATMESSAGE message;
    ReadChatMessage(r, message);
    TreeCtrlItem *sender = g_MainData.FindUserItem(r.text2);
    if (sender && r.text2 == g_MainData.m_MyInfo.m_strKey) {
        IChatWindow *window = g_MainData.GetChatDlg(r.text1, kChatShowAsSetting, kChatCreateIfMissing, kChatDefaultSkin,
                                                    kChatPlaceBesideMain);
        IChatReplyWindow *reply = AsReplyWindow(window);
        if (reply && reply->IsPendingMessage(QString::number(message.mClientKey), QString())) {
            reply->ConfirmSentMessage(&message, r.text3);
            return;
        }
    }
    message.mSendState = kSendStateReceived;
    std::unique_ptr<TreeCtrlItem> stranger = sender ? nullptr : MakeStrangerNode(r.text2);
    if (stranger)
        sender = stranger.get();
    g_MainData.DeliverChatMessage(r.text1, sender, &message, r.text3);
}

void CQuillonDlg::OnRoomListDone()
{
    m_bRoomList = 1;
    // The start-up request is taken once, so a later sign-in does not open it again.
    if (CQuillonApp *app = CQuillonApp::Instance()) {
        const QString pending = app->TakePendingChatRequest();
        QStringList ids;
        for (int i = 1;; ++i) {
            const QString id = GetToken(pending, i, QStringLiteral("|")).remove(u',');
            if (id.isEmpty())
                break;
            ids.append(id);
        }
        if (!ids.isEmpty())
            OpenChatWithUsers(ids.join(u'|'), ids);
    }
    if (m_pMainPanel)
        m_pMainPanel->UpdateTalkTabMark();
}
