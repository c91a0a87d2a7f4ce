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
        PeerLog::Reject(session->Name(), QStringLiteral("LIVE with SENTTIME \"%1\"").arg(request.Attr(QStringLiteral("SENTTIME"))));
        return;
    }
    int count = 0;
    const QString status = PresenceList(count);
    Send(session, QStringLiteral("ALARM"), CPeerElement(QStringLiteral("LIVE")).Set(QStringLiteral("STATUS"), status)
             .Set(QStringLiteral("COUNT"), QString::number(count))
             .Set(QStringLiteral("TIMESTAMP"), QString::number(QDateTime::currentSecsSinceEpoch())));
}

void CPeerServer::OnTimeCard(CPeerSession *session, const CPeerElement &)
{
    // No time cards are kept: an empty list clears the client's marks.
    Send(session, QStringLiteral("ALARM"), CPeerElement(QStringLiteral("TIMECARD")).Set(QStringLiteral("STATUS"), QString())
             .Set(QStringLiteral("COUNT"), QStringLiteral("0")));
}
