/*
 * Writes the rows of a history page into the room's open chat window. WriteTalkPage finds the
 * window, lets it decide through BeginTalkPage which rows go where, and passes each one to
 * WriteRow, which picks the writer by the row's kind. Talk rows become a CHATMESSAGE, file rows a
 * FILETRANSINFO, and room entries and exits a system message. EndTalkPage and SetReady close the
 * page once the rows are written.
 */
#include "chat/ChatTalkPage.h"

#include "core/ChatMessage.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/FileTransInfo.h"
#include "protocol/ReplyWindows.h"
#include "protocol/XmlWork.h"

#include <memory>

namespace {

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
    // A user not found gives an empty name, so the room-in or room-out line then shows only its
    // language text.
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

// UNREADED "|a|b|": read unless the own key is listed; the others are the readers still to come.
void ReadUnread(const QString &unread, CHATMESSAGE &message)
{
    // The bars around both the list and the key make only whole keys match: "|12|" is not found in
    // "|112|".
    const QString listed = QLatin1Char('|') + unread + QLatin1Char('|');
    message.mRead = listed.contains(QLatin1Char('|') + OwnKey() + QLatin1Char('|')) ? 0 : 1;
    for (const QString &key : unread.split(u'|', Qt::SkipEmptyParts)) {
        // The own key is expressed by mRead alone and stays out of the list of other readers.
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
    message.mNumber = row.number;
    message.mTime = row.time;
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
    // Reduced here because ReceivePath builds the local path from this name further down.
    info->m_strFileName = ReduceToBaseName(row.fileName);
    info->m_strFileSize = row.fileSize;
    info->m_strFileKey = row.fileKey;
    // The row names only the other side: the receiver of a sent file, the sender of a received
    // one. The own key fills the remaining end.
    info->m_strSender = bSent ? OwnKey() : row.sendUserKey;
    info->m_strReceiver = bSent ? row.revUserKey : OwnKey();
    info->m_strRoomKey = roomKey;
    info->m_strFlag2 = QLatin1String(kFlagSet);
    info->m_bCloudDisk = row.cloudDisk;
    info->m_nTime = row.time;
    info->m_number = row.number;
    info->m_strThumbnail = row.thumbnail;
    if (bSent) {
        // A sent file is always history and leaves here, so it gets no address, port or local
        // path.
        info->m_bHistory = 1;
        window.WriteFileItem(std::move(info), position, kSendWhenOffered);
        return;
    }
    info->m_strIp = row.ip;
    info->m_nPort = row.port;
    // Only a received file whose time equals the window's kept time counts as current; the others
    // are marked as history.
    info->m_bHistory = window.GetKeptTime() != info->m_nTime ? 1 : 0;
    // Needs m_strSender and m_strFileName, so both must be set before this line.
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
        window.WriteSystemMessage(DisplayName(row.userKey) + g_MainData.GetLangText(QLatin1String(textKey)), row.time,
                                  position);
        break;
    }
    case ChatTalkRowKind::Talk:
        WriteTalk(chat, row, position);
        break;
    case ChatTalkRowKind::FileSent:
    case ChatTalkRowKind::FileReceived:
        WriteFile(window, row, roomKey, position);
        break;
    // Rows of this kind write nothing, yet the page goes on with the next slot.
    case ChatTalkRowKind::Other:
        break;
    }
}

} // namespace

CHATALERT TalkRowAlert(bool own, int position)
{
    CHATALERT alert;
    // The own messages, rows at position 0 and a sound setting other than 1 stay silent.
    alert.sound = !own && position != kFirstPage && g_MainData.m_Setting.m_bSound == kSoundOn;
    return alert;
}

void WriteTalkPage(const CChatTalkPage &page)
{
    IChatWindow *chat =
        g_MainData.GetChatDlg(page.roomKey, kChatShowAsSetting, kChatFindOnly, kChatDefaultSkin, kChatPlaceDefault);
    IChatReplyWindow *window = AsReplyWindow(chat);
    std::vector<CTalkSlot> order;
    // The window fills the order and may refuse the page; then nothing is written and neither
    // EndTalkPage nor SetReady is called.
    if (!window || !window->BeginTalkPage(page, order))
        return;
    for (const CTalkSlot &slot : order) {
        // A slot whose row number lies past the end of the page is skipped instead of read.
        if (slot.row < page.rows.size())
            WriteRow(*chat, *window, page.rows[slot.row], page.roomKey, slot.position);
    }
    window->EndTalkPage();
    window->SetReady(1);
}
