#include "shell/ChatArrivals.h"

#include "chat/ChatTalkPage.h"
#include "core/ChatMessage.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "core/TalkItem.h"
#include "protocol/Arrivals.h"
#include "protocol/ReplyWindows.h"
#include "protocol/RoomOneRequest.h"
#include "protocol/XmlWork.h"
#include "shell/ChatRoomList.h"

#include <QDateTime>
#include <QSet>
#include <QStringTokenizer>
#include <QVector>

#include <memory>

namespace {

constexpr int kRoomCreated = 1; // ROOMCREATE RESULT of a made room
constexpr int kSendStateReceived = 1;
constexpr BYTE kSoundOn = 1;
// A window left as it is takes no show command.
constexpr int kNoShowCommand = -1;
// Reader keys of a received message: at most this many fields are read.
constexpr int kMaxReaderFields = 999;
// Member types of visitors, who are listed whether the organisation knows them or not.
constexpr char kGuestType[] = "GUEST";
constexpr char kLiveType[] = "LIVE";
// A member of a room without a name anywhere shows as one blank.
constexpr char kNoName[] = " ";
constexpr char kRoomInText[] = "CHAT_ROOMIN";
constexpr char kRoomOutText[] = "CHAT_ROOMOUT";

const QString &OwnKey()
{
    return g_MainData.m_MyInfo.m_strKey;
}

IChatWindow *FindRoomWindow(const QString &roomKey)
{
    return g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault);
}

IChatReplyWindow *OpenRoomWindow(const QString &roomKey)
{
    return AsReplyWindow(
        g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
}

QString DisplayName(const QString &userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

void RenewTalkTabMark()
{
    if (g_MainData.m_pMainDlg)
        g_MainData.m_pMainDlg->UpdateTalkTabMark();
}

// A window's members. A renewal asks even while an answer is on its way: one
// asked before the members changed (an invitation) lists the old ones.
void AskRoomOne(IChatWindow *window, const QString &roomKey, bool renew)
{
    if (renew)
        SendRoomOne(*GetMessengerConnection(), roomKey);
    else
        AskRoomOneOnce(*GetMessengerConnection(), roomKey);
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->SetRoomJoined(1);
}

bool IsOwnMessage(const CChatMsg &msg, const QString &ownKey)
{
    return !msg.userKey.isEmpty() && msg.userKey == ownKey;
}

// The sending window's count in an own message's client key; 0 for none.
int ClientCounter(const CChatMsg &msg)
{
    return msg.clientKey.isEmpty() ? 0 : StrToInt(QString(msg.clientKey).remove(QLatin1String(kClientKeyPrefix)));
}

// The message as the chat window writes it.
CHATMESSAGE MessageOf(const CChatMsg &msg)
{
    CHATMESSAGE message;
    message.mText = msg.text;
    message.mNumber = msg.number;
    message.mTime = msg.time;
    ReadMessageFont(msg.font, message);
    message.mFormat = msg.format;
    message.mFormatSize = msg.fontSize;
    if (!msg.clientKey.isEmpty()) {
        message.mClientKeyText = msg.clientKey;
        message.mClientKey = ClientCounter(msg);
    }
    return message;
}

// A sender outside the loaded organisation (a visitor, a user added since the
// list came) still has the message shown, under their key; the window copies
// what it needs, so the node lives for one write only. Null for an empty key.
std::unique_ptr<TreeCtrlItem> MakeStrangerNode(const QString &userKey)
{
    if (userKey.isEmpty())
        return nullptr;
    auto stranger = std::make_unique<TreeCtrlItem>(userKey);
    stranger->m_UserInfo.m_strKey = userKey;
    return stranger;
}

// The member as a room's window lists it, when this client can show it (a
// visitor, or a user of the organisation); under the name the answer gives,
// else the tree's.
bool ShownMember(const CChatRoomMember &member, CHATMEMBER &shown)
{
    const bool bVisitor = member.userType == QLatin1String(kGuestType) || member.userType == QLatin1String(kLiveType);
    if (!bVisitor && !g_MainData.FindUserItem(member.userKey))
        return false;
    shown = CHATMEMBER{member.userKey, member.name, member.userType};
    if (shown.name.isEmpty())
        shown.name = DisplayName(shown.userKey);
    if (shown.name.isEmpty())
        shown.name = QLatin1String(kNoName);
    return true;
}

// The room's window and the settings as a received message's rules read them.
CArrivalState ArrivalState(IChatWindow *window, const CChatMsg &msg, bool guest)
{
    CArrivalState state;
    state.ownKey = OwnKey();
    state.guest = guest;
    state.hasWindow = window != nullptr;
    if (window) {
        state.windowVisible = window->IsWindowVisible();
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            state.waitsForEcho = reply->IsPendingMessage(QString::number(ClientCounter(msg)), QString());
    }
    const CListTalkBoxItem *room = window ? window->GetRoomItem() : nullptr;
    state.muted = room && room->m_bAlert == 0;
    state.soundOn = g_MainData.m_Setting.m_bSound == kSoundOn;
    state.popUp = g_MainData.m_Setting.m_bTalkPopup == 1;
    state.locked = g_MainData.m_bLocked == 1;
    return state;
}

int ShowCommand(ArrivalShow show)
{
    switch (show) {
    case ArrivalShow::Hide:
        return SW_HIDE;
    case ArrivalShow::Normal:
        return SW_SHOWNORMAL;
    case ArrivalShow::Minimised:
        return SW_MINIMIZE;
    case ArrivalShow::AsItIs:
        break;
    }
    return kNoShowCommand;
}

// The members of the window who have not read the message: every one but
// the user and the readers the record names.
void NoteUnread(IChatWindow *window, const CChatMsg &msg, CHATMESSAGE &message)
{
    QSet<QStringView> readers;
    for (const QStringView field : QStringTokenizer(msg.readers, u',')) {
        if (field.isEmpty() || readers.size() >= kMaxReaderFields)
            break;
        readers.insert(field);
    }
    for (const QString &member : window->GetMemberKeys()) {
        if (member != OwnKey() && !readers.contains(member))
            message.mUnreadKeys.append(member);
    }
}

// A received message into its room's window, as decided.
void Deliver(IChatWindow *window, const CChatMsg &msg, const CArrivalDecision &decision)
{
    CHATMESSAGE message = MessageOf(msg);
    message.mSendState = kSendStateReceived;
    // Made only for this write: the window copies what it needs.
    TreeCtrlItem *sender = g_MainData.FindUserItem(msg.userKey);
    std::unique_ptr<TreeCtrlItem> stranger = sender ? nullptr : MakeStrangerNode(msg.userKey);
    if (stranger)
        sender = stranger.get();
    if (decision.noteUnread)
        NoteUnread(window, msg, message);
    if (const int command = ShowCommand(decision.show); command != kNoShowCommand)
        window->ShowWindow(command);
    window->WriteMessage(sender, &message, kAppendByNumber, decision.alert);
}

} // namespace

CArrivalDecision DecideArrival(const CChatMsg &msg, const CArrivalState &state)
{
    CArrivalDecision decision;
    decision.own = IsOwnMessage(msg, state.ownKey);
    decision.confirmEcho = decision.own && state.hasWindow && state.waitsForEcho;
    // A visitor acknowledges every message but the echo it confirms.
    decision.acknowledge = state.guest && !decision.confirmEcho;
    decision.write = state.hasWindow && !decision.confirmEcho;
    if (!decision.write)
        return decision;
    if (state.locked)
        decision.show = ArrivalShow::Hide;
    else if (!state.windowVisible)
        decision.show = state.popUp ? ArrivalShow::Normal : ArrivalShow::Minimised;
    decision.noteUnread = state.windowVisible;
    decision.alert.sound = !msg.userKey.isEmpty() && !decision.own && state.soundOn;
    // An own message (from another device) flashes no window, ready or not;
    // a muted room's flash would end at its first tick without showing. A
    // message without a sender is written only into a window not ready yet
    // (to the talk list), which it flashes.
    decision.alert.flash = !decision.own && !state.muted;
    return decision;
}

ChatPlacement ArrivalPlacement(const CChatMsg &msg, const QString &ownKey, bool guest)
{
    return IsOwnMessage(msg, ownKey) && !guest ? kChatPlaceBesideMain : kChatPlaceDefault;
}

void CChatArrivals::OnChatMsg(const CChatMsg &msg)
{
    // The room's window, opened for the message when it has none.
    IChatWindow *window = g_MainData.GetChatDlg(msg.roomKey, kChatShowAsSetting, kChatCreateIfMissing, kChatDefaultSkin,
                                                ArrivalPlacement(msg, OwnKey(), m_bGuest));
    const CArrivalDecision decision = DecideArrival(msg, ArrivalState(window, msg, m_bGuest));
    if (decision.confirmEcho) {
        // The server's echo of an own message the window still waits for
        // completes that message.
        CHATMESSAGE message = MessageOf(msg);
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->ConfirmSentMessage(&message, msg.readers);
    }
    if (decision.write)
        Deliver(window, msg, decision);
    if (decision.acknowledge)
        GetMessengerConnection()->SendXml(CXmlWork().BuildChatMsgResult(msg.roomKey, ChatNumberText(msg.number)));
}

void CChatArrivals::OnChatRoomCreate(const CChatRoomCreate &room)
{
    if (room.result != kRoomCreated)
        return;
    IChatWindow *window = g_MainData.GetChatDlg(room.roomKey, kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin,
                                                kChatPlaceBesideMain);
    if (!window)
        return;
    if (CListTalkBoxItem *item = window->GetRoomItem())
        item->m_RoomInfo.m_strType = room.type;
    if (IChatReplyWindow *reply = AsReplyWindow(window))
        reply->MarkOpenedByUser();
    window->ShowWindow(SW_SHOW);
    AskRoomOne(window, room.roomKey, false);
}

void CChatArrivals::OnChatRoomInvite(const CChatRoomInvite &invite)
{
    if (invite.whos.isEmpty())
        return;
    // Only an open window is asked for its members; none is made here.
    if (IChatWindow *window = g_MainData.GetChatDlg(invite.roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin,
                                                    kChatPlaceBesideMain))
        AskRoomOne(window, invite.roomKey, true);
}

void CChatArrivals::OnChatRoomOne(const CChatRoomOne &room)
{
    // A visitor's room opens in the alternate skin; the visitor's own window
    // has only the one.
    const bool bLive = !m_bGuest && (room.guestChat || room.liveChat);
    IChatWindow *window = g_MainData.GetChatDlg(room.roomKey, kChatShowAsSetting, kChatCreateIfMissing,
                                                bLive ? kChatAlternateSkin : kChatDefaultSkin,
                                                m_bGuest ? kChatPlaceDefault : kChatPlaceBesideMain);
    if (!window)
        return;
    if (!m_bGuest) {
        CListTalkBoxItem *item = window->GetRoomItem();
        if (!item)
            return; // no record to fill: this answer ends here
        if (bLive) {
            // A window opened before the room was known as a visitor's takes its skin now.
            if (IChatReplyWindow *reply = AsReplyWindow(window))
                reply->SetLiveChat(1);
            window->ShowWindow(SW_SHOWNORMAL);
            item->m_bLiveChat = 1;
        }
        item->m_RoomInfo.m_strType = room.type;
    }
    // One pass over the list: the keys listed already are looked up in a
    // set, and the window takes the new members at once (one title, one
    // refresh of its list), however many the answer names.
    const QStringList present = window->GetMemberKeys();
    const bool bHadMembers = !present.isEmpty();
    QSet<QString> listed(present.cbegin(), present.cend());
    QVector<CHATMEMBER> fresh;
    QVector<bool> newcomer;
    CHATMEMBER shown;
    for (const CChatRoomMember &member : room.members) {
        if (!ShownMember(member, shown))
            continue;
        // The visitor lists every visitor the answer names, and never itself twice.
        const bool bEveryVisitor = m_bGuest && shown.userType == QLatin1String(kGuestType);
        if (!bEveryVisitor
            && (shown.userKey.isEmpty() || listed.contains(shown.userKey) || (m_bGuest && shown.userKey == OwnKey())))
            continue;
        listed.insert(shown.userKey);
        newcomer.append(bHadMembers && !bEveryVisitor);
        fresh.append(std::move(shown));
    }
    const qsizetype taken = window->AddMembers(fresh, room.unlisted);
    if (IChatReplyWindow *reply = AsReplyWindow(window)) {
        const QString roomIn = g_MainData.GetLangText(QLatin1String(kRoomInText));
        for (qsizetype i = 0; i < taken; ++i) {
            if (newcomer.at(i))
                reply->WriteSystemMessage(fresh.at(i).name + roomIn, QDateTime::currentMSecsSinceEpoch(),
                                          kAppendByNumber);
        }
    }
    window->RefreshTitle();
    if (m_bGuest)
        window->RepaintMemberList();
}

void CChatArrivals::OnChatMsgRead(const CChatMsgRead &read)
{
    g_MainData.OnMsgRead(read.roomKey, read.number, read.userKey);
}

void CChatArrivals::OnChatAllRead(const CChatAllRead &read)
{
    g_MainData.OnAllRead(read.roomKey, read.userKey, read.timeStamp);
}

void CChatArrivals::OnChatTyping(const CChatTyping &typing)
{
    if (IChatReplyWindow *window = AsReplyWindow(FindRoomWindow(typing.roomKey)))
        window->SetTypingStatus(typing.roomKey, typing.userKey, typing.status, typing.userName);
}

void CChatArrivals::OnChatRoomOut(const CChatRoomOut &out)
{
    const bool bOwn = out.userKey == OwnKey();
    IChatWindow *window = FindRoomWindow(out.roomKey);
    if (window && bOwn) {
        // The registry keeps the record while the window, on its way out, reads it.
        if (CListTalkBoxItem *item = window->GetRoomItem(); item && item->m_pList)
            item->m_pList->RemoveItem(out.roomKey);
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->PostDestroy();
    } else if (window) {
        const QString line = DisplayName(out.userKey) + g_MainData.GetLangText(QLatin1String(kRoomOutText));
        if (IChatReplyWindow *reply = AsReplyWindow(window)) {
            reply->RemoveMember(out.userKey);
            if (reply->GetReady() == 1)
                reply->WriteSystemMessage(line, out.time, kAppendByNumber);
        }
    } else if (bOwn && g_MainData.m_pTalkList) {
        g_MainData.m_pTalkList->RemoveItem(out.roomKey);
    }
    RenewTalkTabMark();
}

void CChatArrivals::OnChatRemote(const CChatRemote &remote)
{
    const QString ip = remote.ip.isEmpty() ? g_ServerInfo.m_strServerIp : remote.ip;
    if (IChatReplyWindow *window = OpenRoomWindow(remote.roomKey))
        window->WriteRemoteSystem(remote.myKey, remote.otherKey, ip, remote.port);
}

// The answer to an offer and the start of an accepted one belong to the
// exchange an open window of the room began, which alone acts on them: for a
// room with no window they are nobody's, and open none.
void CChatArrivals::OnChatRemoteResult(const CChatRemoteResult &result)
{
    if (IChatReplyWindow *window = AsReplyWindow(FindRoomWindow(result.roomKey)))
        window->OnRemoteResult(result.ip, result.port, result.myKey, result.otherKey, result.result);
}

void CChatArrivals::OnChatRemoteStart(const CChatRemoteStart &start)
{
    if (IChatReplyWindow *window = AsReplyWindow(FindRoomWindow(start.roomKey)))
        window->StartRemoteViewer(start.roomKey, start.myKey, start.otherKey);
}

void CChatArrivals::OnChatRoomName(const CChatRoomName &name)
{
    if (ITalkList *list = g_MainData.m_pTalkList) {
        if (CListTalkBoxItem *item = list->FindItem(name.roomKey)) {
            item->m_strAlias = name.name;
            item->m_RoomInfo.m_strAlias = name.name;
        }
    }
    if (IReplyHost *host = GetReplyHost())
        host->InvalidateTalkList();
    if (IChatWindow *window = FindRoomWindow(name.roomKey))
        window->RefreshTitle();
}

void CChatArrivals::OnChatRoomList(const CChatRoomList &list)
{
    ApplyRoomList(list);
}

void CChatArrivals::OnChatTalkPage(const CChatTalkPage &page)
{
    WriteTalkPage(page);
}

CChatArrivals &ProgramChatArrivals()
{
    static CChatArrivals arrivals;
    return arrivals;
}
