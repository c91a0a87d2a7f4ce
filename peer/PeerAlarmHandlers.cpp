// The ALARM section of the messenger server: the keep-alive answer with the
// presence of every user, and the time-card list.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"

#include <QDateTime>

void CPeerServer::OnLive(CPeerSession *session, const CPeerElement &request)
{
    bool ok = false;
    request.Attr(QStringLiteral("SENTTIME")).toULongLong(&ok);
    if (!ok) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("LIVE with SENTTIME \"%1\"").arg(request.Attr(QStringLiteral("SENTTIME"))));
        return;
    }
    if (session->Faults().noLive) {
        PeerLog::Info(QStringLiteral("%1: LIVE left unanswered").arg(session->Name()));
        return;
    }
    int count = 0;
    const QString status = PresenceList(count);
    SendLive(session, status, count);
}

namespace {

// Presence codes 1 to 3 in turn. The devices stay with the user, as a login's
// do: most on a PC, every fourth on a PC and a phone.
constexpr int kTurnedStates = 3;
constexpr int kBothDevicesEvery = 4;

// The presence a stream of keep-alive answers gives the user at this place of
// the directory in this round.
QPair<int, QString> LivePresence(qsizetype place, int round)
{
    return {1 + int((place + round) % kTurnedStates),
            place % kBothDevicesEvery ? QStringLiteral("1") : QStringLiteral("1,4")};
}

} // namespace

void CPeerServer::SendLiveForAll(CPeerSession *session, int round)
{
    QString status;
    const QList<CPeerUser> &users = m_directory.Users();
    for (qsizetype i = 0; i < users.size(); ++i) {
        const auto [state, devices] = LivePresence(i, round);
        status += users[i].key + u':' + QString::number(state) + u':' + devices + u'|';
    }
    SendLive(session, status, int(users.size()));
}

void CPeerServer::SendLiveSignedInOnly(CPeerSession *session)
{
    QString status;
    int count = 0;
    for (const CPeerUser &user : m_directory.Users()) {
        if (!HasSignedInSession(user.key))
            continue;
        const auto [state, devices] = Presence(user.key);
        status += user.key + u':' + QString::number(state) + u':' + devices + u'|';
        ++count;
    }
    SendLive(session, status, count);
}

void CPeerServer::RestEveryoneAtRound(int round)
{
    const QList<CPeerUser> &users = m_directory.Users();
    for (qsizetype i = 0; i < users.size(); ++i) {
        const auto [state, devices] = LivePresence(i, round);
        m_directory.SetResting(users[i].key, state, devices);
    }
}

void CPeerServer::SendLive(CPeerSession *session, const QString &status, int count)
{
    Send(session, QStringLiteral("ALARM"),
         CPeerElement(QStringLiteral("LIVE"))
             .Set(QStringLiteral("STATUS"), status)
             .Set(QStringLiteral("COUNT"), QString::number(count))
             .Set(QStringLiteral("TIMESTAMP"), QString::number(QDateTime::currentSecsSinceEpoch())));
}

void CPeerServer::OnTimeCard(CPeerSession *session, const CPeerElement &)
{
    // No time cards are kept: an empty list clears the client's marks.
    Send(session, QStringLiteral("ALARM"),
         CPeerElement(QStringLiteral("TIMECARD"))
             .Set(QStringLiteral("STATUS"), QString())
             .Set(QStringLiteral("COUNT"), QStringLiteral("0")));
}

void CPeerServer::OnSip(CPeerSession *session, const CPeerElement &request)
{
    const QString from = request.Attr(QStringLiteral("FROM_USERKEY"));
    const QString to = request.Attr(QStringLiteral("TO_USERKEY"));
    if (from != session->UserKey() || to.isEmpty()) {
        PeerLog::Reject(session->Name(), QStringLiteral("SIP from \"%1\" to \"%2\"").arg(from, to));
        return;
    }
    const QString sipKey = QStringLiteral("SIP%1").arg(m_nNextSipKey++);
    Send(session, QStringLiteral("ALARM"),
         CPeerElement(QStringLiteral("SIPRES"))
             .Set(QStringLiteral("SIPKEY"), sipKey)
             .Set(QStringLiteral("FROM_USERKEY"), from)
             .Set(QStringLiteral("TO_USERKEY"), to));
    SendToUser(to, QStringLiteral("ALARM"),
               CPeerElement(QStringLiteral("SIP"))
                   .Set(QStringLiteral("SIPKEY"), sipKey)
                   .Set(QStringLiteral("FROM_USERKEY"), from)
                   .Set(QStringLiteral("TO_USERKEY"), to)
                   .Set(QStringLiteral("VIDEO"), request.Attr(QStringLiteral("VIDEO"))));
}

void CPeerServer::OnSipRelay(CPeerSession *session, const CPeerElement &request)
{
    const QString from = request.Attr(QStringLiteral("FROM_USERKEY"));
    const QString to = request.Attr(QStringLiteral("TO_USERKEY"));
    const QString me = session->UserKey();
    // Only one of the call's two users speaks for it; the other gets it.
    if (me != from && me != to) {
        PeerLog::Reject(session->Name(), QStringLiteral("%1 of a call of others").arg(request.name));
        return;
    }
    SendToUser(me == from ? to : from, QStringLiteral("ALARM"), request);
}
