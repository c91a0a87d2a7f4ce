// The CHAT section: messages and their echoes, read marks, typing, room
// creation, invitation, members and departure, remote-control offers and room
// names, read into records and handed to the program's chat receiver. Room
// lists and history pages have files of their own.
#include "protocol/XmlWork.h"

#include "core/ChatWindowHost.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/ResultCodes.h"

#include <array>
#include <iterator>

namespace {

using namespace kcbounds;

IChatArrivals *Receiver()
{
    return Arrivals().pChat;
}

// The message record kept between messages for its buffers. A message parsed
// while the kept one is being handed over (a modal loop inside the receiver)
// takes one of its own.
struct CKeptMsg
{
    CChatMsg msg;
    bool bInUse = false;
};

CKeptMsg &KeptMsg()
{
    static CKeptMsg kept;
    return kept;
}

// A small record (a read mark, a typing notice) filled from the views in its
// fields' order and handed to the receiver. Such notices come many times a
// second in a busy room: the record is kept from one to the next for its
// fields' buffers, as the message record is, and one parsed while it is being
// handed over takes a record of its own.
template <typename Record, size_t N>
void HandOver(const QStringView (&values)[N], const qsizetype (&bounds)[N],
              std::array<QString *, N> (*fields)(Record &), void (IChatArrivals::*on)(const Record &))
{
    static bool bInUse = false;
    static Record kept;
    IChatArrivals *receiver = Receiver();
    if (!receiver)
        return;
    Record own;
    const bool bKept = !bInUse;
    Record &record = bKept ? kept : own;
    const std::array<QString *, N> targets = fields(record);
    for (size_t i = 0; i < N; ++i)
        AssignKeepingRoom(*targets[i], Bounded(values[i], bounds[i]));
    if (bKept)
        bInUse = true;
    (receiver->*on)(record);
    if (bKept)
        bInUse = false;
}

// The answers the owner acts on by their code: a message written into its
// room, a room made (its window, in front, asking for its members), an
// invitation (the open window asks again) and a room's members. A document
// nested in another (a new-data notice) passes no code on, so none of these
// is acted on there, nor takes a request of this client's; what the parser
// itself applies (read marks, typing, departures, room lists, history pages)
// is applied as from any document.
bool IsOwnersAnswer(QStringView tag)
{
    return IsTag(tag, u"MSG") || IsTag(tag, u"ROOMCREATE") || IsTag(tag, u"ROOMINVITE") || IsTag(tag, u"ROOMONE");
}

} // namespace

int CXmlWork::ParseChat()
{
    IntoElement();
    if (!FindElement())
        return 0;
    const QStringView tag = GetTagNameView();
    if (m_nNestLevel > 0 && IsOwnersAnswer(tag)) {
        if (IsDebugTraceEnabled())
            DebugTrace(QStringLiteral("a nested document's answer is not acted on: ") + tag.toString());
        return 0;
    }
    if (IsTag(tag, u"MSG"))
        return ParseChatMsg();
    if (IsTag(tag, u"ROOMCREATE")) {
        if (!TakeAsked(AskedAnswer::RoomCreate))
            return 0;
        CChatRoomCreate room;
        room.roomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
        room.result = StrToInt(GetBoundedAttributeView("RESULT", kMaxNumberUnits));
        room.type = GetBoundedAttribute("TYPE", kMaxWordUnits);
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRoomCreate(room);
        return kCodeRoomCreate;
    }
    if (IsTag(tag, u"ROOMINVITE")) {
        CChatRoomInvite invite;
        invite.roomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
        invite.result = StrToInt(GetBoundedAttributeView("RESULT", kMaxNumberUnits));
        invite.whos = GetBoundedAttribute("WHOS", kMaxKeyListUnits);
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRoomInvite(invite);
        return kCodeRoomInvite;
    }
    if (IsTag(tag, u"ROOMONE"))
        return ParseRoomOne();
    if (IsTag(tag, u"MSGREAD")) {
        static const CAttributeNames kReadNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                QLatin1StringView("MESSAGE_NUMBER")};
        QStringView values[3];
        GetAttributeViews(kReadNames, values);
        static constexpr qsizetype kReadBounds[] = {kMaxKeyUnits, kMaxKeyUnits, kMaxNumberUnits};
        HandOver<CChatMsgRead, 3>(
            values, kReadBounds,
            [](CChatMsgRead &read) {
                return std::array<QString *, 3>{&read.roomKey, &read.userKey, &read.number};
            },
            &IChatArrivals::OnChatMsgRead);
        return kCodeMsgRead;
    }
    if (IsTag(tag, u"ALLREAD")) {
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatAllRead(CChatAllRead{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                 GetBoundedAttribute("USERKEY", kMaxKeyUnits),
                                                 GetBoundedAttribute("TIMESTAMP", kMaxTimeUnits)});
        return 0;
    }
    if (IsTag(tag, u"TYPING")) {
        static const CAttributeNames kTypingNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                  QLatin1StringView("STATUS"), QLatin1StringView("USERNAME")};
        QStringView values[4];
        GetAttributeViews(kTypingNames, values);
        static constexpr qsizetype kTypingBounds[] = {kMaxKeyUnits, kMaxKeyUnits, kMaxWordUnits, kMaxNameUnits};
        HandOver<CChatTyping, 4>(
            values, kTypingBounds,
            [](CChatTyping &typing) {
                return std::array<QString *, 4>{&typing.roomKey, &typing.userKey, &typing.status, &typing.userName};
            },
            &IChatArrivals::OnChatTyping);
        return kCodeTyping;
    }
    if (IsTag(tag, u"ROOMOUT")) {
        CChatRoomOut out{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits), GetBoundedAttribute("USERKEY", kMaxKeyUnits),
                         StrToInt64(GetBoundedAttributeView("TIME", kMaxTimeUnits))};
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRoomOut(out);
        return kCodeRoomOut;
    }
    if (IsTag(tag, u"ROOMLIST"))
        return ParseRoomList();
    if (IsTag(tag, u"GETTALK"))
        return ParseGetTalk();
    if (IsTag(tag, u"REMOTE")) {
        CChatRemote remote{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits), GetBoundedAttribute("MYKEY", kMaxKeyUnits),
                           GetBoundedAttribute("OTHERKEY", kMaxKeyUnits), GetBoundedAttribute("IP", kMaxShortTextUnits),
                           GetBoundedAttribute("PORT", kMaxNumberUnits)};
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRemote(remote);
        return kCodeRemote;
    }
    if (IsTag(tag, u"REMOTERESULT")) {
        CChatRemoteResult answer{
            GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),  GetBoundedAttribute("IP", kMaxShortTextUnits),
            GetBoundedAttribute("PORT", kMaxNumberUnits),  GetBoundedAttribute("MYKEY", kMaxKeyUnits),
            GetBoundedAttribute("OTHERKEY", kMaxKeyUnits), GetBoundedAttribute("RESULT", kMaxNumberUnits)};
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRemoteResult(answer);
        return kCodeRemoteResult;
    }
    if (IsTag(tag, u"REMOTESTART")) {
        CChatRemoteStart start{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits), GetBoundedAttribute("MYKEY", kMaxKeyUnits),
                               GetBoundedAttribute("OTHERKEY", kMaxKeyUnits)};
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRemoteStart(start);
        return kCodeRemoteStart;
    }
    if (IsTag(tag, u"ROOMNAME")) {
        // A rename the server refused changes nothing.
        if (GetAttributeView("RESULT") != QLatin1String(kFlagSet))
            return 0;
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatRoomName(CChatRoomName{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                   GetBoundedAttribute("NAME", kMaxNameUnits)});
        return 0;
    }
    return 0;
}

int CXmlWork::ParseChatMsg()
{
    static const CAttributeNames kMsgNames{
        QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),  QLatin1StringView("READ"),
        QLatin1StringView("NUMBER"),  QLatin1StringView("TIME"),     QLatin1StringView("FONT"),
        QLatin1StringView("FORMAT"),  QLatin1StringView("FONTSIZE"), QLatin1StringView("CLIENTKEY")};
    // Static, not cleared for every message: the views go into the record's
    // fields before any receiver runs (which may parse a message of its own).
    static constexpr qsizetype kMsgBounds[] = {kMaxKeyUnits,    kMaxKeyUnits,  kMaxKeyListUnits,
                                               kMaxNumberUnits, kMaxTimeUnits, kMaxNameUnits,
                                               kMaxWordUnits,   kMaxWordUnits, kMaxKeyUnits};
    static QStringView values[9];
    static_assert(std::size(kMsgBounds) == std::size(values));
    GetAttributeViews(kMsgNames, values);
    const auto fill = [this](CChatMsg &msg) {
        QString *const fields[] = {&msg.roomKey, &msg.userKey, &msg.readers,  &msg.number,   &msg.time,
                                   &msg.font,    &msg.format,  &msg.fontSize, &msg.clientKey};
        for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
            AssignKeepingRoom(*fields[i], Bounded(values[i], kMsgBounds[i]));
        GetMessageBody(msg.text);
    };
    CKeptMsg &kept = KeptMsg();
    if (kept.bInUse) {
        // Only here is a record of its own made: clearing and releasing one
        // for every message cost as much as filling it.
        CChatMsg own;
        fill(own);
        if (IChatArrivals *receiver = Receiver())
            receiver->OnChatMsg(own);
        return kCodeMsg;
    }
    fill(kept.msg);
    if (IChatArrivals *receiver = Receiver()) {
        kept.bInUse = true;
        receiver->OnChatMsg(kept.msg);
        kept.bInUse = false;
    }
    return kCodeMsg;
}

int CXmlWork::ParseRoomOne()
{
    CChatRoomOne room;
    room.roomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
    // Only the answer to a request of this client's for the room is read: a
    // member list nobody asked for opens no window and lists nobody.
    if (!TakeAsked(AskedAnswer::RoomOne, room.roomKey))
        return 0;
    room.guestChat = GetAttributeView("GUESTCHAT") == QLatin1String(kFlagSet);
    room.liveChat = GetAttributeView("LIVECHAT") == QLatin1String(kFlagSet);
    room.type = GetBoundedAttribute("TYPE", kMaxWordUnits);
    IntoElement();
    // A room's window lists no more than kMaxShownRoomMembers: those beyond are
    // only counted, so that a list of any length costs no more than that.
    while (FindElement()) {
        if (qsizetype(room.members.size()) < kMaxShownRoomMembers)
            room.members.push_back(CChatRoomMember{GetBoundedAttribute("WHO", kMaxKeyUnits),
                                                   GetBoundedAttribute("NAME", kMaxNameUnits),
                                                   GetBoundedAttribute("USERTYPE", kMaxWordUnits)});
        else
            ++room.unlisted;
    }
    if (IChatArrivals *receiver = Receiver())
        receiver->OnChatRoomOne(room);
    return kCodeRoomOne;
}
