// The GUEST section of the messenger server: a visitor asks for staff without
// an account and waits; signed-in staff list the waiting visitors and take
// one, which opens a room of the two in which the visitor may then chat.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Visitor keys: this prefix and a running number. Clients take a key with
// "G" (and no "L") that their user registry does not know for a guest, so no
// staff key of the directory may hold the letter.
constexpr char kGuestKeyPrefix[] = "G";
// The member type of a visitor in room member lists.
constexpr char kGuestType[] = "GUEST";
// GUESTROOMRESULTA RESULT: taken, or no longer waiting.
constexpr char kTaken[] = "Y";
constexpr char kNotWaiting[] = "N";

} // namespace

const CPeerGuest *CPeerServer::FindGuest(const QString &key) const
{
    const auto it = m_guests.constFind(key);
    return it == m_guests.constEnd() ? nullptr : &it.value();
}

bool CPeerServer::IsGuestRoom(const CPeerRoom &room) const
{
    return !RoomVisitor(room).isEmpty();
}

QString CPeerServer::RoomVisitor(const CPeerRoom &room) const
{
    const auto it =
        std::find_if(room.members.begin(), room.members.end(), [this](const QString &m) { return FindGuest(m); });
    return it == room.members.end() ? QString() : *it;
}

QString CPeerServer::MemberName(const QString &key) const
{
    if (const CPeerGuest *guest = FindGuest(key))
        return guest->name;
    const CPeerUser *user = m_directory.FindUser(key);
    return user ? user->name : QString();
}

QString CPeerServer::MemberType(const QString &key) const
{
    return FindGuest(key) ? QLatin1String(kGuestType) : QString();
}

void CPeerServer::OnGuestAdd(CPeerSession *session, const CPeerElement &request)
{
    if (session->SignedIn()) {
        PeerLog::Reject(session->Name(), QStringLiteral("GUESTADD from a session that is signed in"));
        return;
    }
    CPeerGuest guest;
    guest.key = QLatin1String(kGuestKeyPrefix) + QString::number(m_nNextGuest++);
    guest.name = request.Attr(QStringLiteral("NAME"));
    m_guests.insert(guest.key, guest);
    m_waitingGuests.append(guest.key);
    session->SignIn(guest.key);
    PeerLog::Info(QStringLiteral("%1 visitor \"%2\" waits as %3").arg(session->Name(), guest.name, guest.key));
    Send(session, QStringLiteral("GUEST"),
         CPeerElement(QStringLiteral("GUESTADDRESULT")).Set(QStringLiteral("KEY"), guest.key));
}

void CPeerServer::OnGuestList(CPeerSession *session, const CPeerElement &)
{
    CPeerElement list(QStringLiteral("GUESTLISTRESULT"));
    for (const QString &key : std::as_const(m_waitingGuests)) {
        list.Add(CPeerElement(QStringLiteral("GUESTITEM"))
                     .Set(QStringLiteral("KEY"), key)
                     .Set(QStringLiteral("NAME"), m_guests.value(key).name));
    }
    Send(session, QStringLiteral("GUEST"), list);
}

void CPeerServer::OnGuestRoom(CPeerSession *session, const CPeerElement &request)
{
    const QString guestKey = request.Attr(QStringLiteral("GUESTKEY"));
    CPeerElement answer(QStringLiteral("GUESTROOMRESULTA"));
    if (!m_waitingGuests.contains(guestKey)) {
        PeerLog::Info(QStringLiteral("%1 GUESTROOM for \"%2\", who is not waiting").arg(session->Name(), guestKey));
        answer.Set(QStringLiteral("ROOMKEY"), QString())
            .Set(QStringLiteral("GUESTKEY"), guestKey)
            .Set(QStringLiteral("GUESTNAME"), QString())
            .Set(QStringLiteral("RESULT"), QLatin1String(kNotWaiting));
        Send(session, QStringLiteral("GUEST"), answer);
        return;
    }
    m_waitingGuests.removeAll(guestKey);
    const QString staff = session->UserKey();
    const CPeerRoom *room = m_rooms.Create({staff, guestKey}, QString(), QDateTime::currentMSecsSinceEpoch());
    const QString guestName = m_guests.value(guestKey).name;
    PeerLog::Info(QStringLiteral("%1 takes visitor %2 into room %3").arg(session->Name(), guestKey, room->key));
    answer.Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("GUESTKEY"), guestKey)
        .Set(QStringLiteral("GUESTNAME"), guestName)
        .Set(QStringLiteral("RESULT"), QLatin1String(kTaken));
    Send(session, QStringLiteral("GUEST"), answer);
    SendToUser(guestKey, QStringLiteral("GUEST"),
               CPeerElement(QStringLiteral("GUESTROOMRESULTG"))
                   .Set(QStringLiteral("ROOMKEY"), room->key)
                   .Set(QStringLiteral("USERKEY"), staff)
                   .Set(QStringLiteral("USERNAME"), MemberName(staff)));
}

void CPeerServer::ForgetGuest(const QString &key)
{
    // The visitor's rooms keep the name for the staff side; only the wait ends.
    m_waitingGuests.removeAll(key);
}
