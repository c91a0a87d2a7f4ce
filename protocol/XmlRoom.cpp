// Room list answers read into a record, the whole list or its update form,
// for the program's chat receiver.
#include "protocol/XmlWork.h"

#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"

namespace {

constexpr char kUpdateMode[] = "UPDATE";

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
    static constexpr qsizetype kBounds[kRoomAttributes] = {
        kMaxKeyUnits,  kMaxNameUnits,    kMaxNumberUnits, kMaxTimeUnits,  kMaxMessageUnits, kMaxWordUnits,
        kMaxWordUnits, kMaxWordUnits,    kMaxTimeUnits,   kMaxNameUnits,  kMaxKeyUnits,     kMaxWordUnits,
        kMaxWordUnits, kMaxKeyListUnits, kMaxNumberUnits, kMaxNumberUnits};
    QString *const fields[kRoomAttributes] = {
        &row.roomKey, &row.alias,    &row.lastMessageNumber, &row.lastTime,   &row.msg,
        &row.iRead,   &row.liveChat, &row.guestChat,         &row.statusTime, &row.name,
        &row.userKey, &row.type,     &row.alertRoom,         &row.users,      &row.unread,
        &row.msgCount};
    for (int i = 0; i < kRoomAttributes; ++i)
        AssignKeepingRoom(*fields[i], kcbounds::Bounded(values[i], kBounds[i]));
    // A last message past its bound ends with the note that says so.
    if (values[kRoomMsg].size() > kMaxMessageUnits)
        CXmlWork::MarkBodyCut(row.msg);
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
