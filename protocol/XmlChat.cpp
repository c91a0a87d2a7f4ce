// The CHAT section: messages and their echoes, read marks, typing, room
// creation, invitation, members and departure, remote-control offers and room
// names. Room lists and history pages have files of their own.
#include "protocol/XmlWork.h"

#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "protocol/ReplyWindows.h"
#include "protocol/ResultCodes.h"
#include "protocol/RoomRecords.h"

namespace {

constexpr char kRoomOutText[] = "CHAT_ROOMOUT";
// A member of a room without a name anywhere shows as one blank.
constexpr char kNoName[] = " ";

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

} // namespace

int CXmlWork::ParseChat()
{
    IntoElement();
    if (!FindElement())
        return 0;
    const QStringView tag = GetTagNameView();
    int code = 0;
    if (IsTag(tag, u"ROOMCREATE")) {
        result.text1 = GetAttribute("ROOMKEY");
        result.value = StrToInt(GetAttributeView("RESULT"));
        result.list.append(GetAttribute("TYPE"));
        code = kCodeRoomCreate;
    } else if (IsTag(tag, u"ROOMINVITE")) {
        result.text1 = GetAttribute("ROOMKEY");
        result.value = StrToInt(GetAttributeView("RESULT"));
        result.text2 = GetAttribute("WHOS");
        code = kCodeRoomInvite;
    } else if (IsTag(tag, u"ROOMONE")) {
        ParseRoomOne();
        code = kCodeRoomOne;
    } else if (IsTag(tag, u"MSGREAD")) {
        static const CAttributeNames kReadNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                QLatin1StringView("MESSAGE_NUMBER")};
        QStringView values[3];
        GetAttributeViews(kReadNames, values);
        XMLRESULT::SetText(result.text1, values[0]);
        XMLRESULT::SetText(result.text2, values[1]);
        g_MainData.OnMsgRead(result.text1, values[2].toString(), result.text2);
        code = kCodeMsgRead;
    } else if (IsTag(tag, u"ALLREAD")) {
        result.text1 = GetAttribute("ROOMKEY");
        result.text2 = GetAttribute("USERKEY");
        g_MainData.OnAllRead(result.text1, result.text2, GetAttribute("TIMESTAMP"));
        return 0;
    } else if (IsTag(tag, u"MSG")) {
        // ROOMKEY, USERKEY, READ, then the list's six in its order.
        static const CAttributeNames kMsgNames{
            QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),  QLatin1StringView("READ"),
            QLatin1StringView("NUMBER"),  QLatin1StringView("TIME"),     QLatin1StringView("FONT"),
            QLatin1StringView("FORMAT"),  QLatin1StringView("FONTSIZE"), QLatin1StringView("CLIENTKEY")};
        QStringView values[9];
        GetAttributeViews(kMsgNames, values);
        XMLRESULT::SetText(result.text1, values[0]);
        XMLRESULT::SetText(result.text2, values[1]);
        XMLRESULT::SetText(result.text3, values[2]);
        GetElementData(result.text4);
        for (qsizetype i = 3; i < qsizetype(std::size(values)); ++i)
            result.list.append(values[i].toString());
        code = kCodeMsg;
    } else if (IsTag(tag, u"TYPING")) {
        static const CAttributeNames kTypingNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                  QLatin1StringView("STATUS"), QLatin1StringView("USERNAME")};
        QStringView values[4];
        GetAttributeViews(kTypingNames, values);
        const QString roomKey = values[0].toString();
        if (IChatReplyWindow *window = AsReplyWindow(FindRoomWindow(roomKey)))
            window->SetTypingStatus(roomKey, values[1].toString(), values[2].toString(), values[3].toString());
        code = kCodeTyping;
    } else if (IsTag(tag, u"ROOMOUT")) {
        ParseRoomOut();
        code = kCodeRoomOut;
    } else if (IsTag(tag, u"ROOMLIST")) {
        code = ParseRoomList();
        if (!code)
            return 0;
    } else if (IsTag(tag, u"GETTALK")) {
        return ParseGetTalk();
    } else if (IsTag(tag, u"REMOTE")) {
        QString ip = GetAttribute("IP");
        if (ip.isEmpty())
            ip = g_ServerInfo.m_strServerIp;
        if (IChatReplyWindow *window = OpenRoomWindow(GetAttribute("ROOMKEY")))
            window->WriteRemoteSystem(GetAttribute("MYKEY"), GetAttribute("OTHERKEY"), ip, GetAttribute("PORT"));
        return kCodeRemote;
    } else if (IsTag(tag, u"REMOTERESULT")) {
        if (IChatReplyWindow *window = OpenRoomWindow(GetAttribute("ROOMKEY")))
            window->OnRemoteResult(GetAttribute("IP"), GetAttribute("PORT"), GetAttribute("MYKEY"),
                                   GetAttribute("OTHERKEY"), GetAttribute("RESULT"));
        return kCodeRemoteResult;
    } else if (IsTag(tag, u"REMOTESTART")) {
        const QString roomKey = GetAttribute("ROOMKEY");
        if (IChatReplyWindow *window = OpenRoomWindow(roomKey))
            window->StartRemoteViewer(roomKey, GetAttribute("MYKEY"), GetAttribute("OTHERKEY"));
        return kCodeRemoteStart;
    } else if (IsTag(tag, u"ROOMNAME")) {
        if (GetAttributeView("RESULT") != QLatin1String(kFlagSet))
            return 0;
        const QString roomKey = GetAttribute("ROOMKEY");
        const QString name = GetAttribute("NAME");
        if (ITalkList *list = g_MainData.m_pTalkList) {
            if (CListTalkBoxItem *item = list->FindItem(roomKey)) {
                item->m_strAlias = name;
                item->m_RoomInfo.m_strAlias = name;
            }
        }
        if (IReplyHost *host = GetReplyHost())
            host->InvalidateTalkList();
        if (IChatWindow *window = FindRoomWindow(roomKey))
            window->RefreshTitle();
        return 0;
    } else {
        return 0;
    }
    result.code = code;
    return code;
}

void CXmlWork::ParseRoomOne()
{
    result.text1 = GetAttribute("ROOMKEY");
    if (GetAttributeView("GUESTCHAT") == QLatin1String(kFlagSet))
        result.text4 = GetAttribute("GUESTCHAT");
    else if (GetAttributeView("LIVECHAT") == QLatin1String(kFlagSet))
        result.text4 = GetAttribute("LIVECHAT");
    result.text3 = GetAttribute("TYPE");
    IntoElement();
    while (FindElement()) {
        const QString who = GetAttribute("WHO");
        const QString userType = GetAttribute("USERTYPE");
        const bool bVisitor = userType == u"GUEST" || userType == u"LIVE";
        if (!bVisitor && !g_MainData.FindUserItem(who))
            continue;
        QString name = GetAttribute("NAME");
        if (name.isEmpty())
            name = DisplayName(who);
        if (name.isEmpty())
            name = QLatin1String(kNoName);
        result.list.append(who + QLatin1Char('|') + name + QLatin1Char('|') + userType);
    }
}

void CXmlWork::ParseRoomOut()
{
    result.text1 = GetAttribute("ROOMKEY");
    result.text2 = GetAttribute("USERKEY");
    const QString &roomKey = result.text1;
    const QString &userKey = result.text2;
    const bool bOwn = userKey == g_MainData.m_MyInfo.m_strKey;
    IChatWindow *window = FindRoomWindow(roomKey);
    if (window && bOwn) {
        if (CListTalkBoxItem *item = window->GetRoomItem())
            RemoveRoomRecord(item->m_pList, roomKey);
        if (IChatReplyWindow *reply = AsReplyWindow(window))
            reply->PostDestroy();
    } else if (window) {
        const QString line = DisplayName(userKey) + g_MainData.GetLangText(QLatin1String(kRoomOutText));
        if (IChatReplyWindow *reply = AsReplyWindow(window)) {
            reply->RemoveMember(userKey);
            if (reply->GetReady() == 1)
                reply->WriteSystemMessage(line, StrToInt64(GetAttributeView("TIME")), kAppendByNumber);
        }
    } else if (bOwn) {
        RemoveRoomRecord(g_MainData.m_pTalkList, roomKey);
    }
    RenewTalkTabMark();
}
