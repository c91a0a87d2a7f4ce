// History pages: the rows of one GETTALK reply written into the room's open
// chat window, and the end of the window's wait for its page.
#include "protocol/XmlWork.h"

#include "core/ChatMessage.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReplyWindows.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kCodeGetTalk = 208;
constexpr char kAscending[] = "ASC";
constexpr char kDescending[] = "DESC";
constexpr char kNoTalkData[] = "NO TALK DATA";
constexpr char kRoomInText[] = "CHAT_ROOMIN";
constexpr char kRoomOutText[] = "CHAT_ROOMOUT";
constexpr int kNoFlash = 0;
constexpr int kSendWhenOffered = 0; // WriteFileItem: a history box is kept quiet by its record
constexpr int kSent = 1;

QString DisplayName(const QString &userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

// UNREADED "|a|b|": read unless the own key is listed; the others are the readers still to come.
void ReadUnread(const QString &unread, CHATMESSAGE &message)
{
    const QString &ownKey = g_MainData.m_MyInfo.m_strKey;
    const QString listed = QLatin1Char('|') + unread + QLatin1Char('|');
    message.mRead = listed.contains(QLatin1Char('|') + ownKey + QLatin1Char('|')) ? 0 : 1;
    for (const QString &key : unread.split(u'|', Qt::SkipEmptyParts)) {
        if (key != ownKey)
            message.mUnreadKeys.append(key);
    }
}

} // namespace

int CXmlWork::ParseGetTalk()
{
    const QString roomKey = GetAttribute("ROOMKEY");
    const QString sort = GetAttribute("SORT");
    IChatWindow *chat =
        g_MainData.GetChatDlg(roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault);
    IChatReplyWindow *window = AsReplyWindow(chat);
    if (!window)
        return kCodeGetTalk;
    const int loaded = window->StopLoading();
    // An answer without its sort is told by the request it answers.
    const bool ascending =
        sort == QLatin1String(kAscending) || (sort != QLatin1String(kDescending) && window->AnswersCatchUp());
    const int position = ascending ? kAppendByNumber : loaded;
    window->SetReady(1);
    // The rows the answer held and the newest of them: an ascending page
    // that does not reach the room's end is followed by the next.
    int rows = 0;
    qint64 newestTime = 0;
    int newestNumber = 0;
    if (GetElementData() == QLatin1String(kNoTalkData)) {
        if (!ascending)
            window->SetHistoryEnd(1);
    } else {
        IntoElement();
        while (FindElement()) {
            ++rows;
            newestTime = std::max(newestTime, StrToInt64(GetAttribute("TIME")));
            newestNumber = std::max(newestNumber, StrToInt(GetAttribute("NUMBER")));
            WriteHistoryRow(*chat, *window, roomKey, position);
        }
        OutOfElement();
    }
    if (position != kAppendByNumber) {
        window->EndHistoryLoad(position);
        window->SignalHistoryEvent();
    } else {
        window->EndNewTalk(rows, newestTime, newestNumber);
    }
    window->SetReady(1);
    return kCodeGetTalk;
}

void CXmlWork::WriteHistoryRow(IChatWindow &chat, IChatReplyWindow &window, const QString &roomKey, int position)
{
    const QString tag = GetTagName();
    const QString &ownKey = g_MainData.m_MyInfo.m_strKey;
    if (IsTag(tag, u"ROOMIN") || IsTag(tag, u"ROOMOUT")) {
        const char *textKey = IsTag(tag, u"ROOMIN") ? kRoomInText : kRoomOutText;
        window.WriteSystemMessage(DisplayName(GetAttribute("USERKEY")) + g_MainData.GetLangText(QLatin1String(textKey)),
                                  StrToInt64(GetAttribute("TIME")), position);
    } else if (IsTag(tag, u"TALK")) {
        const QString senderKey = GetAttribute("USERKEY");
        TreeCtrlItem *sender = g_MainData.FindUserItem(senderKey);
        // A sender outside the loaded organisation still has their message
        // shown, under their key; the node lives for this write only.
        std::unique_ptr<TreeCtrlItem> stranger;
        if (!sender) {
            stranger = std::make_unique<TreeCtrlItem>(senderKey);
            stranger->m_UserInfo.m_strKey = senderKey;
            sender = stranger.get();
        }
        CHATMESSAGE message;
        message.mText = GetElementData();
        message.mNumber = GetAttribute("NUMBER");
        message.mTime = GetAttribute("TIME");
        ReadMessageFont(GetAttribute("FONT"), message);
        ReadUnread(GetAttribute("UNREADED"), message);
        if (senderKey == ownKey)
            message.mSendState = kSent;
        chat.WriteMessage(sender, &message, position, kNoFlash);
    } else if (IsTag(tag, u"FILESEND") || IsTag(tag, u"FILEREV")) {
        const bool bSent = IsTag(tag, u"FILESEND");
        auto info = std::make_unique<FILETRANSINFO>();
        info->m_strFlag1 = QLatin1String(kFlagSet);
        info->m_strFileName = ReduceToBaseName(GetAttribute("FILENAME"));
        info->m_strFileSize = GetAttribute("FILESIZE");
        info->m_strFileKey = GetAttribute("FILEKEY");
        info->m_strSender = bSent ? ownKey : GetAttribute("SENDUSERKEY");
        info->m_strReceiver = bSent ? GetAttribute("REVUSERKEY") : ownKey;
        info->m_strRoomKey = roomKey;
        info->m_strFlag2 = QLatin1String(kFlagSet);
        info->m_bCloudDisk = StrToInt(GetAttribute("CLOUDDISK"));
        info->m_strTime = GetAttribute("TIME");
        info->m_strNumber = GetAttribute("NUMBER");
        if (bSent) {
            info->m_bHistory = 1;
            info->m_strThumbnail = ReadThumbnail();
            window.WriteFileItem(std::move(info), position, kSendWhenOffered);
            return;
        }
        info->m_strIp = GetAttribute("IP");
        info->m_nPort = StrToInt(GetAttribute("PORT"));
        info->m_bHistory = window.GetKeptTime() != info->m_strTime ? 1 : 0;
        info->m_strThumbnail = ReadThumbnail();
        info->m_strLocalPath = ReceivePath(info->m_strSender, info->m_strFileName);
        window.WriteRevFile(std::move(info), position);
    }
}
