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

namespace {

using namespace kcbounds;

// The record to the program's receiver, when one is set.
template <typename Record>
void HandOver(void (IChatArrivals::*on)(const Record &), const Record &record)
{
    if (IChatArrivals *receiver = Arrivals().pChat)
        (receiver->*on)(record);
}

// The record of a kind kept from one document to the next for its fields'
// buffers, filled by fill and handed to the receiver. Busy rooms bring
// messages, read marks and typing notices many times a second, and filling
// kept buffers costs much less than allocating new ones (the receive bench's
// stream rows show it). One parsed while the kept record is being handed
// over (a modal loop inside the receiver) takes a record of its own.
template <typename Record, typename Fill>
void HandOverKept(void (IChatArrivals::*on)(const Record &), Fill fill)
{
    static Record kept;
    static bool bInUse = false;
    IChatArrivals *receiver = Arrivals().pChat;
    if (!receiver)
        return;
    if (bInUse) {
        Record own;
        fill(own);
        (receiver->*on)(own);
        return;
    }
    fill(kept);
    bInUse = true;
    (receiver->*on)(kept);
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

int ReadRoomInvite(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatRoomInvite,
             CChatRoomInvite{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                             StrToInt(xml.GetBoundedAttributeView("RESULT", kMaxNumberUnits)),
                             xml.GetBoundedAttribute("WHOS", kMaxKeyListUnits)});
    return kCodeRoomInvite;
}

int ReadMsgRead(const CXmlWork &xml)
{
    static const CXmlWork::CAttributeNames kNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                  QLatin1StringView("MESSAGE_NUMBER")};
    QStringView values[3];
    xml.GetAttributeViews(kNames, values);
    HandOverKept(&IChatArrivals::OnChatMsgRead, [&values](CChatMsgRead &read) {
        AssignKeepingRoom(read.roomKey, Bounded(values[0], kMaxKeyUnits));
        AssignKeepingRoom(read.userKey, Bounded(values[1], kMaxKeyUnits));
        read.number = ReadChatNumber(Bounded(values[2], kMaxNumberUnits));
    });
    return kCodeMsgRead;
}

int ReadAllRead(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatAllRead,
             CChatAllRead{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                          xml.GetBoundedAttribute("USERKEY", kMaxKeyUnits),
                          StrToInt64(xml.GetBoundedAttributeView("TIMESTAMP", kMaxTimeUnits))});
    return 0;
}

int ReadTyping(const CXmlWork &xml)
{
    static const CXmlWork::CAttributeNames kNames{QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),
                                                  QLatin1StringView("STATUS"), QLatin1StringView("USERNAME")};
    QStringView values[4];
    xml.GetAttributeViews(kNames, values);
    HandOverKept(&IChatArrivals::OnChatTyping, [&values](CChatTyping &typing) {
        AssignKeepingRoom(typing.roomKey, Bounded(values[0], kMaxKeyUnits));
        AssignKeepingRoom(typing.userKey, Bounded(values[1], kMaxKeyUnits));
        AssignKeepingRoom(typing.status, Bounded(values[2], kMaxWordUnits));
        AssignKeepingRoom(typing.userName, Bounded(values[3], kMaxNameUnits));
    });
    return kCodeTyping;
}

int ReadRoomOut(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatRoomOut,
             CChatRoomOut{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                          xml.GetBoundedAttribute("USERKEY", kMaxKeyUnits),
                          StrToInt64(xml.GetBoundedAttributeView("TIME", kMaxTimeUnits))});
    return kCodeRoomOut;
}

int ReadRemote(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatRemote, CChatRemote{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                       xml.GetBoundedAttribute("MYKEY", kMaxKeyUnits),
                                                       xml.GetBoundedAttribute("OTHERKEY", kMaxKeyUnits),
                                                       xml.GetBoundedAttribute("IP", kMaxShortTextUnits),
                                                       xml.GetBoundedAttribute("PORT", kMaxNumberUnits)});
    return kCodeRemote;
}

int ReadRemoteResult(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatRemoteResult, CChatRemoteResult{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                                   xml.GetBoundedAttribute("IP", kMaxShortTextUnits),
                                                                   xml.GetBoundedAttribute("PORT", kMaxNumberUnits),
                                                                   xml.GetBoundedAttribute("MYKEY", kMaxKeyUnits),
                                                                   xml.GetBoundedAttribute("OTHERKEY", kMaxKeyUnits),
                                                                   xml.GetBoundedAttribute("RESULT", kMaxNumberUnits)});
    return kCodeRemoteResult;
}

int ReadRemoteStart(const CXmlWork &xml)
{
    HandOver(&IChatArrivals::OnChatRemoteStart, CChatRemoteStart{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                                 xml.GetBoundedAttribute("MYKEY", kMaxKeyUnits),
                                                                 xml.GetBoundedAttribute("OTHERKEY", kMaxKeyUnits)});
    return kCodeRemoteStart;
}

int ReadRoomName(const CXmlWork &xml)
{
    // A rename the server refused changes nothing.
    if (xml.GetAttributeView("RESULT") != QLatin1String(kFlagSet))
        return 0;
    HandOver(&IChatArrivals::OnChatRoomName, CChatRoomName{xml.GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                                           xml.GetBoundedAttribute("NAME", kMaxNameUnits)});
    return 0;
}

// The elements read from their attributes alone, by tag; read marks and
// typing, the most frequent in a busy room, come first.
struct CChatReader
{
    QStringView tag;
    int (*read)(const CXmlWork &xml);
};
constexpr CChatReader kChatReaders[] = {
    {u"MSGREAD", ReadMsgRead},         {u"TYPING", ReadTyping},
    {u"ALLREAD", ReadAllRead},         {u"ROOMOUT", ReadRoomOut},
    {u"ROOMINVITE", ReadRoomInvite},   {u"REMOTE", ReadRemote},
    {u"ROOMNAME", ReadRoomName},       {u"REMOTERESULT", ReadRemoteResult},
    {u"REMOTESTART", ReadRemoteStart},
};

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
    for (const CChatReader &reader : kChatReaders) {
        if (tag == reader.tag)
            return reader.read(*this);
    }
    if (IsTag(tag, u"ROOMCREATE")) {
        if (!TakeAsked(AskedAnswer::RoomCreate))
            return 0;
        HandOver(&IChatArrivals::OnChatRoomCreate,
                 CChatRoomCreate{GetBoundedAttribute("ROOMKEY", kMaxKeyUnits),
                                 StrToInt(GetBoundedAttributeView("RESULT", kMaxNumberUnits)),
                                 GetBoundedAttribute("TYPE", kMaxWordUnits)});
        return kCodeRoomCreate;
    }
    if (IsTag(tag, u"ROOMONE"))
        return ParseRoomOne();
    if (IsTag(tag, u"ROOMLIST"))
        return ParseRoomList();
    if (IsTag(tag, u"GETTALK"))
        return ParseGetTalk();
    return 0;
}

int CXmlWork::ParseChatMsg()
{
    // The attributes of a message in one walk over its start tag.
    enum { Room, User, Read, Number, Time, Font, Format, FontSize, ClientKey, kFields };
    static const CAttributeNames kMsgNames{
        QLatin1StringView("ROOMKEY"), QLatin1StringView("USERKEY"),  QLatin1StringView("READ"),
        QLatin1StringView("NUMBER"),  QLatin1StringView("TIME"),     QLatin1StringView("FONT"),
        QLatin1StringView("FORMAT"),  QLatin1StringView("FONTSIZE"), QLatin1StringView("CLIENTKEY")};
    QStringView values[kFields];
    GetAttributeViews(kMsgNames, values);
    HandOverKept(&IChatArrivals::OnChatMsg, [this, &values](CChatMsg &msg) {
        AssignKeepingRoom(msg.roomKey, Bounded(values[Room], kMaxKeyUnits));
        AssignKeepingRoom(msg.userKey, Bounded(values[User], kMaxKeyUnits));
        AssignKeepingRoom(msg.readers, Bounded(values[Read], kMaxKeyListUnits));
        msg.number = ReadChatNumber(Bounded(values[Number], kMaxNumberUnits));
        msg.time = StrToInt64(Bounded(values[Time], kMaxTimeUnits));
        AssignKeepingRoom(msg.font, Bounded(values[Font], kMaxNameUnits));
        AssignKeepingRoom(msg.format, Bounded(values[Format], kMaxWordUnits));
        AssignKeepingRoom(msg.fontSize, Bounded(values[FontSize], kMaxWordUnits));
        AssignKeepingRoom(msg.clientKey, Bounded(values[ClientKey], kMaxKeyUnits));
        GetMessageBody(msg.text);
    });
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
    HandOver(&IChatArrivals::OnChatRoomOne, room);
    return kCodeRoomOne;
}
