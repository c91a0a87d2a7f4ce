// Remote control between the two members of a room of two: the request goes
// to both (with the address the sharing program connects to), the answer to
// the requester, the viewer's start to the other member. The peer runs no
// screen-sharing relay; the address only has to be one.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"
#include "peer/PeerRooms.h"

namespace {

constexpr char kRemoteAddress[] = "127.0.0.1";
constexpr char kRemotePort[] = "5500";

} // namespace

// The room of two of the exchange, when the sender is one of them and the
// other the other; null (logged) otherwise.
CPeerRoom *CPeerServer::RemoteRoom(CPeerSession *session, const CPeerElement &request, const QString &sender,
                                   const QString &other)
{
    CPeerRoom *room = request.Attr(QStringLiteral("ROOMKEY")).isEmpty()
                          ? m_rooms.FindPair(sender, other)
                          : m_rooms.Find(request.Attr(QStringLiteral("ROOMKEY")));
    if (sender == session->UserKey() && room && room->type.isEmpty() && room->members.size() == 2
        && room->members.contains(sender) && room->members.contains(other))
        return room;
    PeerLog::Reject(
        session->Name(),
        QStringLiteral("%1 from %2 to \"%3\" outside a room of the two").arg(request.name, session->UserKey(), other));
    return nullptr;
}

void CPeerServer::OnRemote(CPeerSession *session, const CPeerElement &request)
{
    const QString myKey = request.Attr(QStringLiteral("MYKEY"));
    const QString otherKey = request.Attr(QStringLiteral("OTHERKEY"));
    const CPeerRoom *room = RemoteRoom(session, request, myKey, otherKey);
    if (!room)
        return;
    CPeerElement remote(QStringLiteral("REMOTE"));
    remote.Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("MYKEY"), myKey)
        .Set(QStringLiteral("OTHERKEY"), otherKey)
        .Set(QStringLiteral("IP"), QLatin1String(kRemoteAddress))
        .Set(QStringLiteral("PORT"), QLatin1String(kRemotePort));
    SendToMembers(room->members, QStringLiteral("CHAT"), remote);
}

void CPeerServer::OnRemoteResult(CPeerSession *session, const CPeerElement &request)
{
    // The answer comes from the asked member (OTHERKEY) and goes to the requester.
    const QString myKey = request.Attr(QStringLiteral("MYKEY"));
    if (!RemoteRoom(session, request, request.Attr(QStringLiteral("OTHERKEY")), myKey))
        return;
    SendToUser(myKey, QStringLiteral("CHAT"), request);
}

void CPeerServer::OnRemoteStart(CPeerSession *session, const CPeerElement &request)
{
    // The sharing requester (MYKEY) tells the other member to start viewing.
    const QString otherKey = request.Attr(QStringLiteral("OTHERKEY"));
    if (!RemoteRoom(session, request, request.Attr(QStringLiteral("MYKEY")), otherKey))
        return;
    SendToUser(otherKey, QStringLiteral("CHAT"), request);
}
