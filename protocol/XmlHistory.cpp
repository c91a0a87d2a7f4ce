// History pages: one GETTALK reply read into a record of its rows for the
// program's chat receiver, which writes them into the room's open window.
#include "protocol/XmlWork.h"

#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"

namespace {

constexpr int kCodeGetTalk = 208;
constexpr char kNoTalkData[] = "NO TALK DATA";

ChatTalkRowKind KindOf(const QString &tag)
{
    if (IsTag(tag, u"ROOMIN"))
        return ChatTalkRowKind::RoomIn;
    if (IsTag(tag, u"ROOMOUT"))
        return ChatTalkRowKind::RoomOut;
    if (IsTag(tag, u"TALK"))
        return ChatTalkRowKind::Talk;
    if (IsTag(tag, u"FILESEND"))
        return ChatTalkRowKind::FileSent;
    if (IsTag(tag, u"FILEREV"))
        return ChatTalkRowKind::FileReceived;
    return ChatTalkRowKind::Other;
}

} // namespace

int CXmlWork::ParseGetTalk()
{
    CChatTalkPage page;
    page.roomKey = GetAttribute("ROOMKEY");
    page.sort = GetAttribute("SORT");
    page.talkCount = GetAttribute("TALKCOUNT");
    if (GetElementData() == QLatin1String(kNoTalkData)) {
        page.noTalkData = true;
    } else {
        IntoElement();
        while (FindElement())
            page.rows.push_back(ReadTalkRow());
        OutOfElement();
    }
    if (IChatArrivals *arrivals = Arrivals().pChat)
        arrivals->OnChatTalkPage(page);
    return kCodeGetTalk;
}

CChatTalkRow CXmlWork::ReadTalkRow()
{
    CChatTalkRow row;
    row.kind = KindOf(GetTagName());
    row.number = GetAttribute("NUMBER");
    row.time = GetAttribute("TIME");
    switch (row.kind) {
    case ChatTalkRowKind::RoomIn:
    case ChatTalkRowKind::RoomOut:
        row.userKey = GetAttribute("USERKEY");
        break;
    case ChatTalkRowKind::Talk:
        row.userKey = GetAttribute("USERKEY");
        row.font = GetAttribute("FONT");
        row.unread = GetAttribute("UNREADED");
        row.text = GetElementData();
        break;
    case ChatTalkRowKind::FileSent:
    case ChatTalkRowKind::FileReceived:
        row.fileName = GetAttribute("FILENAME");
        row.fileSize = GetAttribute("FILESIZE");
        row.fileKey = GetAttribute("FILEKEY");
        row.cloudDisk = GetAttribute("CLOUDDISK");
        if (row.kind == ChatTalkRowKind::FileSent) {
            row.revUserKey = GetAttribute("REVUSERKEY");
        } else {
            row.sendUserKey = GetAttribute("SENDUSERKEY");
            row.ip = GetAttribute("IP");
            row.port = GetAttribute("PORT");
        }
        row.thumbnail = ReadThumbnail();
        break;
    case ChatTalkRowKind::Other:
        break;
    }
    return row;
}
