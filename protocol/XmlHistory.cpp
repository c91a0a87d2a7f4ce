// History pages: one GETTALK reply read into a record of its rows for the
// program's chat receiver, which writes them into the room's open window.
#include "protocol/XmlWork.h"

#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/ReceivedBounds.h"

namespace {

using namespace kcbounds;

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
    page.roomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
    page.sort = GetBoundedAttribute("SORT", kMaxWordUnits);
    page.talkCount = GetBoundedAttribute("TALKCOUNT", kMaxNumberUnits);
    if (GetElementData() == QLatin1String(kNoTalkData)) {
        page.noTalkData = true;
    } else {
        IntoElement();
        // No page holds more rows than a window asks for; the rest are not read.
        while (page.rows.size() < size_t(kMaxTalkRows) && FindElement())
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
    row.number = ReadChatNumber(GetBoundedAttributeView("NUMBER", kMaxNumberUnits));
    row.time = StrToInt64(GetBoundedAttributeView("TIME", kMaxTimeUnits));
    switch (row.kind) {
    case ChatTalkRowKind::RoomIn:
    case ChatTalkRowKind::RoomOut:
        row.userKey = GetBoundedAttribute("USERKEY", kMaxKeyUnits);
        break;
    case ChatTalkRowKind::Talk:
        row.userKey = GetBoundedAttribute("USERKEY", kMaxKeyUnits);
        row.font = GetBoundedAttribute("FONT", kMaxNameUnits);
        row.unread = GetBoundedAttribute("UNREADED", kMaxKeyListUnits);
        GetMessageBody(row.text);
        break;
    case ChatTalkRowKind::FileSent:
    case ChatTalkRowKind::FileReceived:
        row.fileName = BoundedFileName(GetAttributeView("FILENAME"), kMaxFileNameUnits);
        row.fileSize = GetBoundedAttribute("FILESIZE", kMaxNumberUnits);
        row.fileKey = GetBoundedAttribute("FILEKEY", kMaxKeyUnits);
        row.cloudDisk = StrToInt(GetBoundedAttributeView("CLOUDDISK", kMaxNumberUnits));
        if (row.kind == ChatTalkRowKind::FileSent) {
            row.revUserKey = GetBoundedAttribute("REVUSERKEY", kMaxKeyUnits);
        } else {
            row.sendUserKey = GetBoundedAttribute("SENDUSERKEY", kMaxKeyUnits);
            row.ip = GetBoundedAttribute("IP", kMaxShortTextUnits);
            row.port = StrToInt(GetBoundedAttributeView("PORT", kMaxNumberUnits));
        }
        row.thumbnail = ReadThumbnail();
        break;
    case ChatTalkRowKind::Other:
        break;
    }
    return row;
}
