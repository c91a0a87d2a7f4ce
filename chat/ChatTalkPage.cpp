#include "chat/ChatTalkPage.h"

#include "core/ChatMessage.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <algorithm>
#include <memory>

namespace {

constexpr char kAscending[] = "ASC";
constexpr char kDescending[] = "DESC";
constexpr char kRoomInText[] = "CHAT_ROOMIN";
constexpr char kRoomOutText[] = "CHAT_ROOMOUT";
constexpr BYTE kSoundOn = 1;
// The place of a window's first page: what the user opened the room to see
// is written quietly.
constexpr int kFirstPage = 0;
constexpr int kSendWhenOffered = 0; // WriteFileItem: a history box is kept quiet by its record
constexpr int kSent = 1;

const QString &OwnKey()
{
    return g_MainData.m_MyInfo.m_strKey;
}

QString DisplayName(const QString &userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

// UNREADED "|a|b|": read unless the own key is listed; the others are the readers still to come.
void ReadUnread(const QString &unread, CHATMESSAGE &message)
{
    const QString listed = QLatin1Char('|') + unread + QLatin1Char('|');
    message.mRead = listed.contains(QLatin1Char('|') + OwnKey() + QLatin1Char('|')) ? 0 : 1;
    for (const QString &key : unread.split(u'|', Qt::SkipEmptyParts)) {
        if (key != OwnKey())
            message.mUnreadKeys.append(key);
    }
}

void WriteTalk(IChatWindow &chat, const CChatTalkRow &row, int position)
{
    TreeCtrlItem *sender = g_MainData.FindUserItem(row.userKey);
    // A sender outside the loaded organisation still has their message
    // shown, under their key; the node lives for this write only.
    std::unique_ptr<TreeCtrlItem> stranger;
    if (!sender) {
        stranger = std::make_unique<TreeCtrlItem>(row.userKey);
        stranger->m_UserInfo.m_strKey = row.userKey;
        sender = stranger.get();
    }
    CHATMESSAGE message;
    message.mText = row.text;
    message.mNumber = row.number.isEmpty() ? ChatNumber() : ChatNumber(StrToInt(row.number));
    message.mTime = StrToInt64(row.time);
    ReadMessageFont(row.font, message);
    ReadUnread(row.unread, message);
    if (row.userKey == OwnKey())
        message.mSendState = kSent;
    chat.WriteMessage(sender, &message, position, TalkRowAlert(row.userKey == OwnKey(), position));
}

void WriteFile(IChatReplyWindow &window, const CChatTalkRow &row, const QString &roomKey, int position)
{
    const bool bSent = row.kind == ChatTalkRowKind::FileSent;
    auto info = std::make_unique<FILETRANSINFO>();
    info->m_strFlag1 = QLatin1String(kFlagSet);
    info->m_strFileName = ReduceToBaseName(row.fileName);
    info->m_strFileSize = row.fileSize;
    info->m_strFileKey = row.fileKey;
    info->m_strSender = bSent ? OwnKey() : row.sendUserKey;
    info->m_strReceiver = bSent ? row.revUserKey : OwnKey();
    info->m_strRoomKey = roomKey;
    info->m_strFlag2 = QLatin1String(kFlagSet);
    info->m_bCloudDisk = StrToInt(row.cloudDisk);
    info->m_strTime = row.time;
    info->m_strNumber = row.number;
    info->m_strThumbnail = row.thumbnail;
    if (bSent) {
        info->m_bHistory = 1;
        window.WriteFileItem(std::move(info), position, kSendWhenOffered);
        return;
    }
    info->m_strIp = row.ip;
    info->m_nPort = StrToInt(row.port);
    info->m_bHistory = window.GetKeptTime() != info->m_strTime ? 1 : 0;
    info->m_strLocalPath = ReceivePath(info->m_strSender, info->m_strFileName);
    window.WriteRevFile(std::move(info), position);
}

void WriteRow(IChatWindow &chat, IChatReplyWindow &window, const CChatTalkRow &row, const QString &roomKey,
              int position)
{
    switch (row.kind) {
    case ChatTalkRowKind::RoomIn:
    case ChatTalkRowKind::RoomOut: {
        const char *textKey = row.kind == ChatTalkRowKind::RoomIn ? kRoomInText : kRoomOutText;
        window.WriteSystemMessage(DisplayName(row.userKey) + g_MainData.GetLangText(QLatin1String(textKey)),
                                  StrToInt64(row.time), position);
        break;
    }
    case ChatTalkRowKind::Talk:
        WriteTalk(chat, row, position);
        break;
    case ChatTalkRowKind::FileSent:
    case ChatTalkRowKind::FileReceived:
        WriteFile(window, row, roomKey, position);
        break;
    case ChatTalkRowKind::Other:
        break;
    }
}

} // namespace

CHATALERT TalkRowAlert(bool own, int position)
{
    CHATALERT alert;
    alert.sound = !own && position != kFirstPage && g_MainData.m_Setting.m_bSound == kSoundOn;
    return alert;
}

void WriteTalkPage(const CChatTalkPage &page)
{
    IChatWindow *chat =
        g_MainData.GetChatDlg(page.roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault);
    IChatReplyWindow *window = AsReplyWindow(chat);
    if (!window || !window->AwaitsPage())
        return;
    const int loaded = window->StopLoading();
    // An answer without its sort is told by the request it answers.
    const bool ascending = page.sort == QLatin1String(kAscending)
                           || (page.sort != QLatin1String(kDescending) && window->AnswersCatchUp())
                           || window->AnswersNewestRows();
    const int position = ascending ? kAppendByNumber : loaded;
    window->SetReady(1);
    // The rows the answer held and the newest of them: an ascending page
    // that does not reach the room's end is followed by the next.
    qint64 newestTime = 0;
    int newestNumber = 0;
    if (page.noTalkData) {
        // Only an older page asked for ends the history.
        if (!ascending && window->AnswersRequest() && !window->AnswersCatchUp())
            window->SetHistoryEnd(1);
    } else {
        for (const CChatTalkRow &row : page.rows) {
            const qint64 time = StrToInt64(row.time);
            const int number = StrToInt(row.number);
            newestTime = std::max(newestTime, time);
            newestNumber = std::max(newestNumber, number);
            WriteRow(*chat, *window, row, page.roomKey, window->PagePlace(number, time, position));
        }
    }
    if (position != kAppendByNumber) {
        window->EndHistoryLoad(position);
        window->SignalHistoryEvent();
    } else {
        window->EndNewTalk(int(page.rows.size()), newestTime, newestNumber);
    }
    window->SetReady(1);
}
