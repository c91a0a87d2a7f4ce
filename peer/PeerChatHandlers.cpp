// The CHAT section of the messenger server: the room list, room members,
// new rooms and invitations, leaving, messages with their echo and
// delivery, read marks, typing and history pages.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

// Largest page of history rows one GETTALK answer holds.
constexpr int kMaxHistoryRows = 500;
// Bytes of one history page: as hex it stays within the six-character framing.
// A page of one row may be larger.
constexpr int kHistoryPageBytes = 45000;
constexpr char kNoTalkData[] = "NO TALK DATA";

QString Ms(qint64 time)
{
    return QString::number(time);
}

// A decimal text that must be a whole number (empty is not).
bool ReadNumber(const QString &text, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok;
}

} // namespace

// Zero means the clock runs. While frozen, every caller gets the same stored time, so rows made
// then share one timestamp.
qint64 CPeerServer::NowMs() const
{
    return m_nFrozenMs != 0 ? m_nFrozenMs : QDateTime::currentMSecsSinceEpoch();
}

// Reads the real clock, not NowMs, so freezing a second time moves the frozen time forward to the
// present.
void CPeerServer::SetFrozen(bool frozen)
{
    m_nFrozenMs = frozen ? QDateTime::currentMSecsSinceEpoch() : 0;
}

QString CPeerServer::GuestFlag(const CPeerRoom &room) const
{
    return IsGuestRoom(room) ? QStringLiteral("1") : QStringLiteral("0");
}

// The gate for requests that name a room: returns the store's own room, which callers change in
// place, or null after logging when the room is unknown or the session's user is not in it.
// Callers then return without an answer.
CPeerRoom *CPeerServer::MemberRoom(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = m_rooms.Find(request.Attr(QStringLiteral("ROOMKEY")));
    if (room && room->members.contains(session->UserKey()))
        return room;
    PeerLog::Reject(session->Name(),
                    QStringLiteral("%1 for room \"%2\", of which %3 is no member")
                        .arg(request.name, request.Attr(QStringLiteral("ROOMKEY")), session->UserKey()));
    return nullptr;
}

// Builds one ROOM entry as seen by the given user: the unread count is that user's own, and IREAD
// is derived from it, so 3 unread rows give UNREAD 3 and IREAD 0. A room without talk shows its
// status time as LASTTIME and an empty MSG. The value since matters only for an update.
CPeerElement CPeerServer::RoomEntry(const CPeerRoom &room, const QString &user, bool update, qint64 since) const
{
    const CPeerRow *last = room.LastTalk();
    const int unread = room.UnreadFor(user);
    // A guest room names its visitor, whom the staff's registry does not hold.
    const QString visitor = RoomVisitor(room);
    CPeerElement entry(QStringLiteral("ROOM"));
    entry.Set(QStringLiteral("ROOMKEY"), room.key)
        .Set(QStringLiteral("USERS"), room.members.join(u','))
        .Set(QStringLiteral("LAST_MESSAGE_NUMBER"), QString::number(room.lastNumber))
        .Set(QStringLiteral("LASTTIME"), Ms(last ? last->time : room.statusTime))
        .Set(QStringLiteral("MSG"), last ? last->text : QString())
        .Set(QStringLiteral("IREAD"), unread == 0 ? QStringLiteral("1") : QStringLiteral("0"))
        .Set(QStringLiteral("LIVECHAT"), QStringLiteral("0"))
        .Set(QStringLiteral("GUESTCHAT"), GuestFlag(room))
        .Set(QStringLiteral("STATUSTIME"), Ms(room.statusTime))
        .Set(QStringLiteral("NAME"), visitor.isEmpty() ? QString() : MemberName(visitor))
        .Set(QStringLiteral("USERKEY"), visitor)
        .Set(QStringLiteral("UNREAD"), QString::number(unread))
        .Set(QStringLiteral("ALIAS"), room.alias)
        .Set(QStringLiteral("TYPE"), room.type)
        .Set(QStringLiteral("ALERTROOM"), QStringLiteral("1"));
    if (update)
        entry.Set(QStringLiteral("MSGCOUNT"), QString::number(room.CountAfter(since)));
    return entry;
}

// Answers with the user's rooms changed after STATUSTIME, optionally narrowed to one ROOMKEY. The
// answer goes out even when no room qualifies.
void CPeerServer::OnRoomList(CPeerSession *session, const CPeerElement &request)
{
    const QString mode = request.Attr(QStringLiteral("MODE"));
    const QString roomKey = request.Attr(QStringLiteral("ROOMKEY"));
    qint64 since = 0;
    // A missing STATUSTIME leaves since at 0, which asks for the full list. One that is present
    // but empty or not a number is refused, as is any MODE other than UPDATE.
    if ((request.Has(QStringLiteral("STATUSTIME")) && !ReadNumber(request.Attr(QStringLiteral("STATUSTIME")), since))
        || (!mode.isEmpty() && mode != u"UPDATE")) {
        PeerLog::Reject(session->Name(), QStringLiteral("ROOMLIST with STATUSTIME \"%1\" and MODE \"%2\"")
                                             .arg(request.Attr(QStringLiteral("STATUSTIME")), mode));
        return;
    }
    const bool update = mode == u"UPDATE";
    const QString user = session->UserKey();
    CPeerElement list(QStringLiteral("ROOMLIST"));
    list.Set(QStringLiteral("MODE"), mode);
    for (const CPeerRoom *room : m_rooms.RoomsOf(user)) {
        // Strictly later: a room with status time 1000 is sent for since 999 but not for since
        // 1000, so a client that passes the last time it saw does not get that room again.
        if ((roomKey.isEmpty() || room->key == roomKey) && room->statusTime > since)
            list.Add(RoomEntry(*room, user, update, since));
    }
    for (const CPeerRoom *room : m_rooms.RoomsLeftBy(user)) {
        const qint64 left = room->leftAt.value(user);
        // Rooms the user left are reported only to a client that already holds a list; with since
        // at 0 there is nothing for it to remove.
        if (since > 0 && left > since && (roomKey.isEmpty() || room->key == roomKey))
            list.Add(CPeerElement(QStringLiteral("LEAVED"))
                         .Set(QStringLiteral("ROOMKEY"), room->key)
                         .Set(QStringLiteral("STATUSTIME"), Ms(left)));
    }
    Send(session, QStringLiteral("CHAT"), list);
}

void CPeerServer::OnRoomOne(CPeerSession *session, const CPeerElement &request)
{
    const CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    CPeerElement one(QStringLiteral("ROOMONE"));
    one.Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("TYPE"), room->type)
        .Set(QStringLiteral("GUESTCHAT"), GuestFlag(*room))
        .Set(QStringLiteral("LIVECHAT"), QStringLiteral("0"));
    for (const QString &member : room->members) {
        one.Add(CPeerElement(QStringLiteral("M"))
                    .Set(QStringLiteral("WHO"), member)
                    .Set(QStringLiteral("NAME"), MemberName(member))
                    .Set(QStringLiteral("USERTYPE"), MemberType(member)));
    }
    Send(session, QStringLiteral("CHAT"), one);
}

// Makes a room for the session's user and the WHO of each child, or finds the one a pair already
// has. Only the asking session gets the reply.
void CPeerServer::OnRoomCreate(CPeerSession *session, const CPeerElement &request)
{
    const QString own = session->UserKey();
    // The creator goes in first and repeated names are dropped, so user A asking for A, B and B
    // ends with the pair A, B and not with a group.
    QStringList members = {own};
    bool known = !request.children.isEmpty();
    for (const CPeerElement &child : request.children) {
        const QString who = child.Attr(QStringLiteral("WHO"));
        // One unknown name refuses the whole request, unlike an invitation, which skips such
        // names.
        known = known && m_directory.FindUser(who);
        if (!members.contains(who))
            members.append(who);
    }
    CPeerElement reply(QStringLiteral("ROOMCREATE"));
    // The size test catches a request that names only the creator: every name is known, yet one
    // member is left. The refusal is still answered, with RESULT 0 and an empty room key.
    if (!known || members.size() < 2) {
        PeerLog::Info(QStringLiteral("%1 ROOMCREATE with unknown or no members refused").arg(session->Name()));
        reply.Set(QStringLiteral("ROOMKEY"), QString())
            .Set(QStringLiteral("RESULT"), QStringLiteral("0"))
            .Set(QStringLiteral("TYPE"), QString());
        Send(session, QStringLiteral("CHAT"), reply);
        return;
    }
    // Two people share one room; three or more make a new group room.
    CPeerRoom *room = members.size() == 2 ? m_rooms.FindPair(members[0], members[1]) : nullptr;
    // A pair gets an empty type and a larger room gets G. Groups are not looked up, so asking
    // twice for the same three people makes two rooms.
    if (!room)
        room = m_rooms.Create(members, members.size() == 2 ? QString() : QStringLiteral("G"), NowMs());
    reply.Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("RESULT"), QStringLiteral("1"))
        .Set(QStringLiteral("TYPE"), room->type);
    Send(session, QStringLiteral("CHAT"), reply);
}

// Adds users to a room the inviter belongs to. The key in the request must be the session's own,
// and the session's user must be a member.
void CPeerServer::OnRoomInvite(CPeerSession *session, const CPeerElement &request)
{
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "ROOMINVITE"))
        return;
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    QStringList added;
    // Taken once, so everybody added by this request joins at the same time.
    const qint64 now = NowMs();
    for (const CPeerElement &child : request.children) {
        const QString who = child.Attr(QStringLiteral("WHO"));
        // The member list is tested again for each child after earlier additions, so a name given
        // twice is added once. Unknown users and present members are passed over without failing
        // the rest.
        if (m_directory.FindUser(who) && !room->members.contains(who)) {
            m_rooms.AddMember(*room, who, now);
            added.append(who);
        }
    }
    // WHOS names only those really added, and RESULT is 0 when there were none. The member list is
    // read after the additions, so the new members get this too.
    const CPeerElement reply =
        CPeerElement(QStringLiteral("ROOMINVITE"))
            .Set(QStringLiteral("ROOMKEY"), room->key)
            .Set(QStringLiteral("RESULT"), added.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"))
            .Set(QStringLiteral("WHOS"), added.join(u','));
    // The inviter, and every member, hear of it: their open windows ask for the members again.
    SendToMembers(room->members, QStringLiteral("CHAT"), reply);
}

void CPeerServer::OnRoomOut(CPeerSession *session, const CPeerElement &request)
{
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "ROOMOUT"))
        return;
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    const qint64 now = NowMs();
    const CPeerElement notice = CPeerElement(QStringLiteral("ROOMOUT"))
                                    .Set(QStringLiteral("ROOMKEY"), room->key)
                                    .Set(QStringLiteral("USERKEY"), session->UserKey())
                                    .Set(QStringLiteral("TIME"), Ms(now));
    // Sent before the removal, while the leaving user is still in the member list and so gets the
    // notice as well. Swapping the two steps would leave that user without it.
    SendToMembers(room->members, QStringLiteral("CHAT"), notice);
    m_rooms.RemoveMember(*room, session->UserKey(), now);
}

// Turns a client's message into a row and posts it. Time and author come from the server and the
// session, not from the request.
void CPeerServer::OnMsg(CPeerSession *session, const CPeerElement &request)
{
    // With the noMsg fault set, the message is dropped here: it is neither stored nor echoed, so
    // the sender never gets its client key back.
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "MSG") || session->Faults().noMsg)
        return;
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    CPeerRow talk;
    talk.time = NowMs();
    talk.user = session->UserKey();
    talk.font = request.Attr(QStringLiteral("FONT"));
    talk.format = request.Attr(QStringLiteral("FORMAT"));
    talk.formatSize = request.Attr(QStringLiteral("FORMATSIZE"));
    talk.text = request.text;
    PostTalk(*room, talk, request.Attr(QStringLiteral("CLIENTKEY")));
}

// Posts a message as the given user without a session of that user. False means the room is
// unknown or the user is not in it; otherwise it takes the same path as OnMsg.
bool CPeerServer::Say(const QString &userKey, const QString &roomKey, const QString &text)
{
    CPeerRoom *room = m_rooms.Find(roomKey);
    if (!room || !room->members.contains(userKey))
        return false;
    CPeerRow talk;
    talk.time = NowMs();
    talk.user = userKey;
    talk.font = QStringLiteral("DejaVu Sans|10|RGB(0,0,0)");
    talk.format = QStringLiteral("0");
    talk.formatSize = QStringLiteral("0");
    talk.text = text;
    // No client waits for this message to be confirmed, so the client key is empty.
    PostTalk(*room, talk, QString());
    return true;
}

// Lists the stored rows of a room as text lines: W, kind, number, time, user and message. An
// unknown room gives an empty list, the same as a room without rows.
QStringList CPeerServer::RoomRows(const QString &roomKey)
{
    QStringList lines;
    const CPeerRoom *room = m_rooms.Find(roomKey);
    if (!room)
        return lines;
    for (const CPeerRow &row : room->rows) {
        const char *kind = row.kind == CPeerRow::Talk ? "TALK" : row.kind == CPeerRow::RoomIn ? "ROOMIN" : "ROOMOUT";
        // Base64 keeps spaces and line breaks in a message from splitting the line; the text is
        // always the last field.
        lines.append(QStringLiteral("W %1 %2 %3 %4 %5")
                         .arg(QLatin1String(kind))
                         .arg(row.number)
                         .arg(row.time)
                         .arg(row.user, QString::fromLatin1(row.text.toUtf8().toBase64())));
    }
    return lines;
}

// Takes a user out of a room as OnRoomOut does, except that the user's own key is left out of the
// notice: the other members hear of it, the one who left does not.
bool CPeerServer::LeaveElsewhere(const QString &userKey, const QString &roomKey)
{
    CPeerRoom *room = m_rooms.Find(roomKey);
    if (!room || !room->members.contains(userKey))
        return false;
    const qint64 now = NowMs();
    QStringList others = room->members;
    others.removeAll(userKey);
    SendToMembers(others, QStringLiteral("CHAT"),
                  CPeerElement(QStringLiteral("ROOMOUT"))
                      .Set(QStringLiteral("ROOMKEY"), room->key)
                      .Set(QStringLiteral("USERKEY"), userKey)
                      .Set(QStringLiteral("TIME"), Ms(now)));
    m_rooms.RemoveMember(*room, userKey, now);
    return true;
}

// Both ends of the range are allowed: with lastNumber 12, the numbers 0 to 12 are passed on and 13
// is refused.
bool CPeerServer::RestoreRoom(const QString &roomKey, int number)
{
    CPeerRoom *room = m_rooms.Find(roomKey);
    if (!room || number < 0 || number > room->lastNumber)
        return false;
    m_rooms.Restore(*room, number, NowMs());
    return true;
}

// Makes a room whose row list is empty. Unlike OnRoomCreate it does not look for an existing room
// of a pair, and it sends nothing to the members. Fewer than two members or any unknown one gives
// an empty key.
QString CPeerServer::MakeRoomWithoutHistory(const QStringList &members)
{
    if (members.size() < 2 || std::any_of(members.begin(), members.end(), [this](const QString &member) {
            return !m_directory.FindUser(member);
        }))
        return {};
    CPeerRoom *room = m_rooms.Create(members, members.size() == 2 ? QString() : QStringLiteral("G"), NowMs());
    // Removes whatever rows Create put in; the room's other fields stay as Create left them.
    room->rows.clear();
    return room->key;
}

// The common end of OnMsg and Say: stores the row, then sends it to every member, the author
// included. The caller has already checked that the author is a member.
void CPeerServer::PostTalk(CPeerRoom &room, CPeerRow talk, const QString &clientKey)
{
    // The row's number is given by the store, so everything below reads the stored row and not the
    // argument.
    const CPeerRow &row = m_rooms.AppendTalk(room, talk);
    QStringList readers;
    for (const QString &member : room.members) {
        // A read mark is the highest number a member has read. For row 8, a mark of 8 counts as
        // read and 7 does not; a member without a mark counts as 0.
        if (room.readMarks.value(member) >= row.number)
            readers.append(member);
    }
    // The echo carries the sender's client key to everybody: the sender
    // confirms its pending line by it, the others show a new message.
    CPeerElement message(QStringLiteral("MSG"));
    message.Set(QStringLiteral("ROOMKEY"), room.key)
        .Set(QStringLiteral("USERKEY"), row.user)
        .Set(QStringLiteral("NUMBER"), QString::number(row.number))
        .Set(QStringLiteral("TIME"), Ms(row.time))
        .Set(QStringLiteral("FONT"), row.font)
        .Set(QStringLiteral("FORMAT"), row.format)
        .Set(QStringLiteral("FONTSIZE"), row.formatSize)
        .Set(QStringLiteral("CLIENTKEY"), clientKey)
        .Set(QStringLiteral("READ"), readers.join(u','))
        .SetText(row.text);
    SendToMembers(room.members, QStringLiteral("CHAT"), message);
}

// Records that the session's user has read up to the given message and tells the room.
void CPeerServer::OnMsgResult(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    qint64 number = 0;
    // Numbers run from 1 to the room's last one. The upper bound also makes the narrowing to int
    // below harmless, since lastNumber caps the value.
    if (!ReadNumber(request.Attr(QStringLiteral("NUMBER")), number) || number < 1 || number > room->lastNumber) {
        PeerLog::Reject(session->Name(), QStringLiteral("MSGRESULT for message \"%1\" of room %2")
                                             .arg(request.Attr(QStringLiteral("NUMBER")), room->key));
        return;
    }
    m_rooms.MarkRead(*room, session->UserKey(), int(number), NowMs());
    const CPeerElement read = CPeerElement(QStringLiteral("MSGREAD"))
                                  .Set(QStringLiteral("ROOMKEY"), room->key)
                                  .Set(QStringLiteral("USERKEY"), session->UserKey())
                                  .Set(QStringLiteral("MESSAGE_NUMBER"), QString::number(number));
    SendToMembers(room->members, QStringLiteral("CHAT"), read, nullptr, session->UserKey());
}

void CPeerServer::OnAllRead(CPeerSession *session, const CPeerElement &request)
{
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "ALLREAD"))
        return;
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    const qint64 now = NowMs();
    // Equal to a MSGRESULT for the newest message. The same time goes into the store and the
    // notice, which carries no message number.
    m_rooms.MarkRead(*room, session->UserKey(), room->lastNumber, now);
    const CPeerElement read = CPeerElement(QStringLiteral("ALLREAD"))
                                  .Set(QStringLiteral("ROOMKEY"), room->key)
                                  .Set(QStringLiteral("USERKEY"), session->UserKey())
                                  .Set(QStringLiteral("TIMESTAMP"), Ms(now));
    SendToMembers(room->members, QStringLiteral("CHAT"), read, nullptr, session->UserKey());
}

void CPeerServer::OnTyping(CPeerSession *session, const CPeerElement &request)
{
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "TYPING"))
        return;
    const CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    CPeerElement typing(QStringLiteral("TYPING"));
    // The attributes are passed on as they came, after the user and room keys among them were
    // checked. Text and children are not copied, and nothing is stored.
    typing.attributes = request.attributes;
    SendToMembers(room->members, QStringLiteral("CHAT"), typing, nullptr, session->UserKey());
}

void CPeerServer::OnActivedRoom(CPeerSession *session, const CPeerElement &request)
{
    // Which window is in front changes nothing the server sends; the room is checked all the same.
    MemberRoom(session, request);
}

// Turns a stored row into its history form. Joining and leaving rows carry just a user and a time;
// talk rows also tell who has read them.
CPeerElement CPeerServer::HistoryRow(const CPeerRoom &room, const CPeerRow &row) const
{
    if (row.kind != CPeerRow::Talk)
        return CPeerElement(row.kind == CPeerRow::RoomIn ? QStringLiteral("ROOMIN") : QStringLiteral("ROOMOUT"))
            .Set(QStringLiteral("USERKEY"), row.user)
            .Set(QStringLiteral("TIME"), Ms(row.time));
    QStringList read;
    QStringList unread;
    // The conditional picks the list to append to: for row 4, a mark of 5 goes to read and 3 to
    // unread. Only present members are sorted, so somebody who has left appears in neither list.
    for (const QString &member : room.members)
        (room.readMarks.value(member) >= row.number ? read : unread).append(member);
    return CPeerElement(QStringLiteral("TALK"))
        .Set(QStringLiteral("USERKEY"), row.user)
        .Set(QStringLiteral("NUMBER"), QString::number(row.number))
        .Set(QStringLiteral("READED"), read.join(u'|'))
        .Set(QStringLiteral("UNREADED"), unread.join(u'|'))
        .Set(QStringLiteral("FONT"), row.font)
        .Set(QStringLiteral("TIME"), Ms(row.time))
        .SetText(row.text);
}

// Answers one page of a room's history, reaching from LASTTIME in the direction that SORT gives;
// anything but ASC counts as descending. The page is limited by rows first and by bytes after
// that.
void CPeerServer::OnGetTalk(CPeerSession *session, const CPeerElement &request)
{
    const CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    qint64 lastTime = 0;
    qint64 count = 0;
    qint64 from = 0;
    // All three numbers must be present and whole. A negative FROM_MESSAGE_NUMBER is not refused
    // but raised to 0 below.
    if (!ReadNumber(request.Attr(QStringLiteral("LASTTIME")), lastTime)
        || !ReadNumber(request.Attr(QStringLiteral("COUNT")), count)
        || !ReadNumber(request.Attr(QStringLiteral("FROM_MESSAGE_NUMBER")), from) || lastTime < 0 || count < 1) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("GETTALK with LASTTIME \"%1\" COUNT \"%2\"")
                            .arg(request.Attr(QStringLiteral("LASTTIME")), request.Attr(QStringLiteral("COUNT"))));
        return;
    }
    const QString sort = request.Attr(QStringLiteral("SORT"));
    const bool ascending = sort == u"ASC";
    QList<CPeerElement> rows;
    // Clamped while still 64 bits wide, so a large value cannot wrap on the way to int: -5 becomes
    // 0 and 3000000000 becomes 2147483647.
    const int fromNumber = int(std::clamp<qint64>(from, 0, std::numeric_limits<int>::max()));
    const bool byRows = m_nPageByTimeRows > 0;
    // Caps the client's COUNT: without a configured page size, a COUNT of 1000 gives at most 500
    // rows. A configured size takes the cap's place and also switches off the byte limit below.
    const int most = byRows ? m_nPageByTimeRows : kMaxHistoryRows;
    for (const CPeerRow *row :
         room->Page(lastTime, fromNumber, int(std::min<qint64>(count, most)), ascending, m_historyReading))
        rows.append(HistoryRow(*room, *row));
    // Keep the page within one frame: drop the rows farthest from LASTTIME.
    // The row nearest to it always goes, even when alone it is larger, so
    // the reading can go past a long message.
    int bytes = 0;
    // Measured on the written UTF-8 form, because one character may take several bytes and the
    // attributes count too.
    for (const CPeerElement &row : rows)
        bytes += int(WriteReplyForm(row).toUtf8().size());
    // Three rows of 20000 bytes make 60000, so one is dropped and 40000 remain; a single row of
    // 60000 stays. The far end is the last row when ascending and the first when descending.
    while (!byRows && bytes > kHistoryPageBytes && rows.size() > 1)
        bytes -= int(WriteReplyForm(ascending ? rows.takeLast() : rows.takeFirst()).toUtf8().size());
    CPeerElement page(QStringLiteral("GETTALK"));
    // Set after the trimming, so TALKCOUNT is the number of rows really sent and not the number
    // asked for.
    page.Set(QStringLiteral("ROOMKEY"), room->key).Set(QStringLiteral("TALKCOUNT"), QString::number(rows.size()));
    if (!session->Faults().noSort)
        page.Set(QStringLiteral("SORT"), sort);
    // An empty page is still answered, with this fixed text in place of rows.
    if (rows.isEmpty())
        page.SetText(QLatin1String(kNoTalkData));
    page.children = rows;
    session->SendHistoryPage(MakeEnvelope(QStringLiteral("CHAT"), page));
}
