// The FILE section of the messenger server: an offer gets its file key and
// number (MFILERES to the offerer, the offer with the relay's address to the
// other members), the relay learns its size; MFILEWANT answers with the same
// key, MFILEFINISH answers each side's end, MFILESAVE succeeds for offered files.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"
#include "peer/PeerRelay.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr int kFileKeyChars = 16;
constexpr char kKeyAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Written into every offer, so receivers reach the relay only from the same machine.
constexpr char kRelayHost[] = "127.0.0.1";
// Both sides report their end; then the offer is complete.
constexpr int kSidesPerFile = 2;

// The array's size counts its terminating null, hence the minus one: bounded(36) gives 0 to 35,
// which covers the digits and letters without ever picking the null.
QString NewFileKey()
{
    QString key;
    for (int i = 0; i < kFileKeyChars; ++i)
        key += QLatin1Char(kKeyAlphabet[QRandomGenerator::global()->bounded(int(sizeof(kKeyAlphabet) - 1))]);
    return key;
}

// Numbers are already unique on their own; with the room in the ID, a number asked for from
// another room finds nothing.
QString FileId(const QString &roomKey, const QString &number)
{
    return roomKey + u'|' + number;
}

} // namespace

// Checks the room and the size before taking a key and number, so a refused request uses up
// neither. The answer and the offer carry the same FILEKEY, TIME and NUMBER, by which both sides
// speak of one file later.
void CPeerServer::OnFileReq(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    // The flag tells a real size of 0, which is accepted, from empty or non-numeric text, which is
    // logged and gets no answer.
    bool ok = false;
    const quint64 size = request.Attr(QStringLiteral("SIZE")).toULongLong(&ok);
    if (!ok) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("MFILEREQ with SIZE \"%1\"").arg(request.Attr(QStringLiteral("SIZE"))));
        return;
    }
    const QString key = NewFileKey();
    const QString number = QString::number(m_nNextFileNumber++);
    const QString time = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The relay must know the key before either message goes out, since a client may connect as
    // soon as it has the key. Without a relay the offer is still made, with port 0.
    if (m_pRelay)
        m_pRelay->RegisterFile(key, size);
    CPeerElement answer(QStringLiteral("MFILERES"));
    answer.Set(QStringLiteral("NAME"), request.Attr(QStringLiteral("NAME")))
        .Set(QStringLiteral("SIZE"), request.Attr(QStringLiteral("SIZE")))
        .Set(QStringLiteral("FILEKEY"), key)
        .Set(QStringLiteral("SENDER"), session->UserKey())
        .Set(QStringLiteral("RECVER"), request.Attr(QStringLiteral("RECVER")))
        .Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("PATH"), request.Attr(QStringLiteral("PATH")))
        .Set(QStringLiteral("TIME"), time)
        .Set(QStringLiteral("NUMBER"), number);
    Send(session, QStringLiteral("FILE"), answer);

    // Unlike the answer, the offer leaves out PATH, so the sender's local path is not passed on,
    // and adds the relay's address.
    CPeerElement offer(QStringLiteral("MFILEREQ"));
    offer.Set(QStringLiteral("NAME"), request.Attr(QStringLiteral("NAME")))
        .Set(QStringLiteral("SIZE"), request.Attr(QStringLiteral("SIZE")))
        .Set(QStringLiteral("FILEKEY"), key)
        .Set(QStringLiteral("SENDER"), session->UserKey())
        .Set(QStringLiteral("RECVER"), request.Attr(QStringLiteral("RECVER")))
        .Set(QStringLiteral("ROOMKEY"), room->key)
        .Set(QStringLiteral("IP"), QLatin1String(kRelayHost))
        .Set(QStringLiteral("PORT"), QString::number(m_pRelay ? m_pRelay->Port() : 0))
        .Set(QStringLiteral("TIME"), time)
        .Set(QStringLiteral("NUMBER"), number)
        .Set(QStringLiteral("CLOUDDISK"), QStringLiteral("0"));
    // The thumbnail comes from m_pSection instead of the request, and is empty when that is null.
    offer.Add(CPeerElement(QStringLiteral("THUMBNAIL")).SetText(m_pSection ? m_pSection->text : QString()));
    // Stored before it is sent, so that a quick MFILEWANT finds it. The later handlers take the
    // file key, room, number and time from this copy.
    m_files.insert(FileId(room->key, number), CPeerFileOffer{offer, session->UserKey(), 0});
    SendToMembers(room->members, QStringLiteral("FILE"), offer, nullptr, session->UserKey());
}

// An unknown number is answered too, with RESULT 0 and an empty FILEKEY. A known offer stays in
// m_files, so several members can ask for the same file.
void CPeerServer::OnFileWant(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    const QString number = request.Attr(QStringLiteral("NUMBER"));
    const auto it = m_files.constFind(FileId(room->key, number));
    CPeerElement answer(QStringLiteral("MFILEWANT"));
    answer.Set(QStringLiteral("RESULT"), it != m_files.constEnd() ? QStringLiteral("1") : QStringLiteral("0"))
        .Set(QStringLiteral("FILEKEY"),
             it != m_files.constEnd() ? it->offer.Attr(QStringLiteral("FILEKEY")) : QString())
        .Set(QStringLiteral("NUMBER"), number)
        .Set(QStringLiteral("ROOMKEY"), room->key);
    Send(session, QStringLiteral("FILE"), answer);
}

// The request is matched by file key alone, while m_files is keyed by room and number, so the
// offers are searched one by one. Room and number in the answer come from the stored offer.
void CPeerServer::OnFileFinish(CPeerSession *session, const CPeerElement &request)
{
    const QString key = request.Attr(QStringLiteral("FILEKEY"));
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->offer.Attr(QStringLiteral("FILEKEY")) != key)
            continue;
        // Capped at two: a third report leaves the count at 2 but still gets its answer.
        it->finished = std::min(it->finished + 1, kSidesPerFile);
        CPeerElement answer(QStringLiteral("MFILEFINISH"));
        // TIMESTAMP is the time of the offer, not of this report.
        answer.Set(QStringLiteral("FILEKEY"), key)
            .Set(QStringLiteral("RESULT"), QStringLiteral("1"))
            .Set(QStringLiteral("NUMBER"), it->offer.Attr(QStringLiteral("NUMBER")))
            .Set(QStringLiteral("ROOMKEY"), it->offer.Attr(QStringLiteral("ROOMKEY")))
            .Set(QStringLiteral("TIMESTAMP"), it->offer.Attr(QStringLiteral("TIME")))
            .Set(QStringLiteral("CLOUDDISK"), QStringLiteral("0"));
        Send(session, QStringLiteral("FILE"), answer);
        return;
    }
    // Only logged; the sender gets no answer for a key that matches no offer.
    PeerLog::Reject(session->Name(), QStringLiteral("MFILEFINISH for unknown file key \"%1\"").arg(key));
}

// With m_bCloudSaveAll set, every number succeeds, even one never offered, but the room check
// still comes first. Otherwise an unknown number is answered with RESULT 0.
void CPeerServer::OnFileSave(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    const bool known = m_bCloudSaveAll || m_files.contains(FileId(room->key, request.Attr(QStringLiteral("NUMBER"))));
    Send(session, QStringLiteral("FILE"),
         CPeerElement(QStringLiteral("MFILESAVE"))
             .Set(QStringLiteral("RESULT"), known ? QStringLiteral("1") : QStringLiteral("0")));
}
