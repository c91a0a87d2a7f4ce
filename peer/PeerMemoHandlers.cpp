// Memos: a sent memo is confirmed to its sender and delivered to each
// receiver signed in, with its attachments and the receivers as CC.
#include "peer/PeerLog.h"
#include "peer/PeerServer.h"
#include "peer/PeerSession.h"

#include <QDateTime>

namespace {

// Raised before use, so the first memo of a run is number 1; the count starts again with the
// process.
int g_nMemoIndex = 0; // the server's memo numbers

} // namespace

// Builds one MEMOREVDATA element, hands the same element to SendToUser for each receiver, then
// answers the sender. The answer's RESULT is "1" whatever became of the deliveries, and CLIENTKEY
// is echoed from the request.
void CPeerServer::OnMemoSendData(CPeerSession *session, const CPeerElement &request)
{
    const QStringList receivers = request.Attr(QStringLiteral("USERKEY")).split(u',', Qt::SkipEmptyParts);
    const QString index = QString::number(++g_nMemoIndex);
    CPeerElement memo(QStringLiteral("MEMOREVDATA"));
    memo.Set(QStringLiteral("USERKEY"), session->UserKey())
        .Set(QStringLiteral("SENDTIME"), QString::number(QDateTime::currentSecsSinceEpoch()))
        .Set(QStringLiteral("INDEX"), index)
        .Set(QStringLiteral("MEMO"), request.text)
        .Set(QStringLiteral("TYPE"), QStringLiteral("text"));
    // The attachments are children of m_pSection, not of the request, and the pointer may be null.
    // Only key, size and text are carried over.
    if (m_pSection) {
        for (const CPeerElement &file : m_pSection->children) {
            if (file.name == u"FILE")
                memo.Add(CPeerElement(QStringLiteral("FILE"))
                             .Set(QStringLiteral("FILEKEY"), file.Attr(QStringLiteral("FILEKEY")))
                             .Set(QStringLiteral("SIZE"), file.Attr(QStringLiteral("SIZE")))
                             .SetText(file.text));
        }
    }
    // The CC list is finished before the first delivery, so each receiver sees all of them, itself
    // included: "u1,u2" gives two CC elements in both copies. A key named twice is listed and sent
    // to twice.
    for (const QString &key : receivers)
        memo.Add(CPeerElement(QStringLiteral("CC")).Set(QStringLiteral("USERKEY"), key));
    for (const QString &key : receivers)
        SendToUser(key, QStringLiteral("ALARM"), memo);
    PeerLog::Info(QStringLiteral("%1 sent memo %2 to %3").arg(session->Name(), index, receivers.join(u',')));
    Send(session, QStringLiteral("ALARM"),
         CPeerElement(QStringLiteral("MEMOSENDDATARESULT"))
             .Set(QStringLiteral("CLIENTKEY"), request.Attr(QStringLiteral("CLIENTKEY")))
             .Set(QStringLiteral("RESULT"), QStringLiteral("1")));
}

// Only logs the number the client reports; no state of the memo changes here.
void CPeerServer::OnMemoRevDataResult(CPeerSession *session, const CPeerElement &request)
{
    PeerLog::Info(QStringLiteral("%1 read memo %2").arg(session->Name(), request.Attr(QStringLiteral("INDEX"))));
}

void CPeerServer::OnNewMemoReq(CPeerSession *session, const CPeerElement &)
{
    // Memos are delivered as they are sent: none waits on the server.
    PeerLog::Info(QStringLiteral("%1 asked for new memos: none kept").arg(session->Name()));
}
