// Room list answers read into a record, the whole list or its update form,
// for the program's chat receiver.
#include "protocol/XmlWork.h"

#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"

#include "core/StringUtil.h"

namespace {

constexpr char kUpdateMode[] = "UPDATE";
constexpr int kAlertOn = 1; // a room without ALERTROOM alerts

// A ROOM's attributes read in one walk of its start tag, in this order.
enum RoomAttribute {
    kRoomKey,
    kRoomAlias,
    kRoomLastNumber,
    kRoomLastTime,
    kRoomMsg,
    kRoomIRead,
    kRoomLiveChat,
    kRoomGuestChat,
    kRoomStatusTime,
    kRoomName,
    kRoomUserKey,
    kRoomType,
    kRoomAlert,
    kRoomUsers,
    kRoomUnread,
    kRoomMsgCount,
    kRoomAttributes
};

// A row's text field, the attribute it is read from and its bound.
struct CRoomText
{
    RoomAttribute attribute;
    QString CChatRoomRow::*field;
    qsizetype bound;
};

void ReadRoom(const CXmlWork &work, CChatRoomRow &row)
{
    static const CXmlWork::CAttributeNames kRoomNames{
        QLatin1StringView("ROOMKEY"),   QLatin1StringView("ALIAS"),     QLatin1StringView("LAST_MESSAGE_NUMBER"),
        QLatin1StringView("LASTTIME"),  QLatin1StringView("MSG"),       QLatin1StringView("IREAD"),
        QLatin1StringView("LIVECHAT"),  QLatin1StringView("GUESTCHAT"), QLatin1StringView("STATUSTIME"),
        QLatin1StringView("NAME"),      QLatin1StringView("USERKEY"),   QLatin1StringView("TYPE"),
        QLatin1StringView("ALERTROOM"), QLatin1StringView("USERS"),     QLatin1StringView("UNREAD"),
        QLatin1StringView("MSGCOUNT")};
    QStringView values[kRoomAttributes];
    work.GetAttributeViews(kRoomNames, values);
    using namespace kcbounds;
    // The last message is a message body; the visitor's NAME and the alias are names.
    static constexpr CRoomText kTexts[] = {{kRoomKey, &CChatRoomRow::roomKey, kMaxKeyUnits},
                                           {kRoomAlias, &CChatRoomRow::alias, kMaxNameUnits},
                                           {kRoomMsg, &CChatRoomRow::msg, kMaxMessageUnits},
                                           {kRoomLiveChat, &CChatRoomRow::liveChat, kMaxWordUnits},
                                           {kRoomGuestChat, &CChatRoomRow::guestChat, kMaxWordUnits},
                                           {kRoomName, &CChatRoomRow::name, kMaxNameUnits},
                                           {kRoomUserKey, &CChatRoomRow::userKey, kMaxKeyUnits},
                                           {kRoomType, &CChatRoomRow::type, kMaxWordUnits},
                                           {kRoomUsers, &CChatRoomRow::users, kMaxKeyListUnits}};
    for (const CRoomText &text : kTexts)
        AssignKeepingRoom(row.*text.field, Bounded(values[text.attribute], text.bound));
    // A last message past its bound ends with the note that says so.
    if (values[kRoomMsg].size() > kMaxMessageUnits)
        CXmlWork::MarkBodyCut(row.msg);
    row.lastMessageNumber = ReadChatNumber(Bounded(values[kRoomLastNumber], kMaxNumberUnits));
    row.lastTime = ReadChatTime(Bounded(values[kRoomLastTime], kMaxTimeUnits));
    row.statusTime = ReadChatTime(Bounded(values[kRoomStatusTime], kMaxTimeUnits));
    row.iRead = StrToInt(Bounded(values[kRoomIRead], kMaxWordUnits));
    row.alertRoom = values[kRoomAlert].isEmpty() ? kAlertOn : StrToInt(Bounded(values[kRoomAlert], kMaxWordUnits));
    row.unread = StrToInt(Bounded(values[kRoomUnread], kMaxNumberUnits));
    row.msgCount = StrToInt(Bounded(values[kRoomMsgCount], kMaxNumberUnits));
}

// The list record kept between lists for its rows' buffers. A list parsed
// while the kept one is being handed over (a modal loop inside the receiver)
// takes one of its own.
struct CKeptList
{
    CChatRoomList list;
    bool bInUse = false;
};

CKeptList &KeptList()
{
    static CKeptList kept;
    return kept;
}

} // namespace

int CXmlWork::ParseRoomList()
{
    CKeptList &kept = KeptList();
    CChatRoomList own;
    CChatRoomList &list = kept.bInUse ? own : kept.list;
    list.update = GetAttributeView("MODE") == QLatin1String(kUpdateMode);
    size_t count = 0;
    IntoElement();
    // No user is in more rooms than a list holds; the rest are not read.
    while (count < size_t(kcbounds::kMaxRooms) && FindElement()) {
        const QStringView tag = GetTagNameView();
        const bool bLeaved = IsTag(tag, u"LEAVED");
        if (!bLeaved && !IsTag(tag, u"ROOM"))
            continue;
        if (count == list.rooms.size())
            list.rooms.emplace_back();
        CChatRoomRow &row = list.rooms[count++];
        row.leaved = bLeaved;
        ReadRoom(*this, row);
    }
    list.rooms.resize(count);
    if (IChatArrivals *receiver = Arrivals().pChat) {
        const bool bKept = &list == &kept.list;
        kept.bInUse = true;
        receiver->OnChatRoomList(list);
        if (bKept)
            kept.bInUse = false;
    }
    // Only the whole list is the owner's to act on.
    return list.update ? 0 : kCodeRoomList;
}
