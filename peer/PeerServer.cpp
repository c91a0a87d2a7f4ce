/*
 * Accepts connections on the loopback address, gives messenger connections a session and passes
 * the documents they deliver to handlers chosen from a table. When there is a relay, a connection
 * is first classified by its opening bytes and may go to the relay instead. m_sessions is the
 * shared state: the sending helpers walk it to find their receivers, and presence is worked out
 * from it, with the directory as the fallback for users who have no session.
 */
#include "peer/PeerServer.h"

#include "peer/PeerCert.h"
#include "peer/PeerLog.h"
#include "peer/PeerRelay.h"

#include <QSslSocket>

namespace {

// The PC device code of a desktop session in presence lists.
constexpr char kDesktopDevice[] = "1";

// Ties a section and element pair to its handler and to the conditions that OnDocument checks
// before calling it.
struct Route
{
    const char *section;
    const char *element;
    void (CPeerServer::*handler)(CPeerSession *, const CPeerElement &);
    // True lifts the sign-in check; it does not refuse the request once the session is signed in.
    bool beforeSignIn;
    bool forGuest; // a visitor may ask it too (its own room, its own user list)
};

} // namespace

CPeerServer::CPeerServer(const CPeerOptions &options, CPeerDirectory &directory, CPeerRoomStore &rooms,
                         const CPeerCipher &cipher, QObject *parent)
    : QObject(parent), m_options(options), m_directory(directory), m_rooms(rooms), m_cipher(cipher)
{}

bool CPeerServer::Listen(const QString &certFile, const QString &keyFile, QString &error)
{
    m_pListener = CreatePeerListener(m_options.tls, certFile, keyFile, this, error);
    if (!m_pListener)
        return false;
    // This signal comes when the connection is already in the queue, so nextPendingConnection
    // finds it there.
    connect(m_pListener, &QTcpServer::pendingConnectionAvailable, this, &CPeerServer::OnNewConnections);
    // Binding to the loopback address keeps the port out of reach of other machines. With port 0
    // the system picks a free one, which Port then reports.
    if (!m_pListener->listen(QHostAddress::LocalHost, quint16(m_options.messengerPort))) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                    .arg(m_options.messengerPort)
                    .arg(m_pListener->errorString());
        return false;
    }
    return true;
}

// Gives 0 as long as there is no listener or it is not listening.
quint16 CPeerServer::Port() const
{
    return m_pListener ? m_pListener->serverPort() : 0;
}

void CPeerServer::OnNewConnections()
{
    // Empties the whole queue, so connections that came in together are all taken in one call.
    while (m_pListener->hasPendingConnections()) {
        QTcpSocket *socket = m_pListener->nextPendingConnection();
        // Without a relay there is nothing to tell apart, so the session starts before any byte
        // has arrived.
        if (!m_pRelay) {
            StartSession(socket);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { RouteConnection(socket); });
        // Until the connection is routed no session or relay looks after the socket, so it has to
        // delete itself if the other side hangs up first.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the connect above have had their readyRead already; without
        // this call they would wait until more data came.
        if (socket->bytesAvailable() > 0)
            RouteConnection(socket);
    }
}

// Runs again on each readyRead until the kind is known. peek leaves the bytes in the socket, so
// each try sees the data from its start, and the session or relay that takes over can still read
// all of it.
void CPeerServer::RouteConnection(QTcpSocket *socket)
{
    const int kind =
        ClassifyFirstPayloads(socket->peek(socket->bytesAvailable()), m_options.framing, m_options.tls, m_cipher);
    if (kind == kFirstPayloadsUnknown)
        return;
    // Both temporary connections are cut before the handover. Otherwise later data would be
    // classified again, and a disconnect would delete the socket from here while its new holder
    // still uses it.
    socket->disconnect(this);
    socket->disconnect(socket);
    if (kind == kFirstPayloadsRelay) {
        PeerLog::Info(QStringLiteral("relay side connected to the messenger port"));
        m_pRelay->Adopt(socket);
        return;
    }
    StartSession(socket);
}

void CPeerServer::StartSession(QTcpSocket *socket)
{
    // Sessions are numbered in the order in which they start, and a new one takes over the faults
    // last set for all sessions.
    auto *session =
        new CPeerSession(m_nNextSession++, socket, m_options.framing, m_options.tls, m_cipher, m_defaultFaults, this);
    m_sessions.append(session);
    connect(session, &CPeerSession::DocumentReceived, this, &CPeerServer::OnDocument);
    connect(session, &CPeerSession::RawReceived, this, &CPeerServer::OnRaw);
    connect(session, &CPeerSession::Closed, this, &CPeerServer::OnClosed);
    PeerLog::Info(QStringLiteral("%1 connected from port %2").arg(session->Name()).arg(socket->peerPort()));
}

// Handles the end of a session. A visitor is forgotten without any presence message, and a user is
// reported as offline when the last session with that user key is gone.
void CPeerServer::OnClosed(CPeerSession *session)
{
    // Has to come before HasSignedInSession below, which would otherwise count the closing session
    // and keep the user online.
    m_sessions.removeAll(session);
    PeerLog::Info(QStringLiteral("%1 closed").arg(session->Name()));
    const QString user = session->UserKey();
    if (FindGuest(user)) {
        ForgetGuest(user);
        session->deleteLater();
        return;
    }
    // An empty key means that nobody is tied to the session, so there is no one to report. With
    // two sessions of one user, closing the first stops here, because the second still holds the
    // key.
    if (!user.isEmpty() && !HasSignedInSession(user)) {
        // Drops the chosen status, so that the user's next sign-in starts from the default of 1 in
        // Presence.
        m_status.remove(user);
        BroadcastLogOnOff(user, false);
    }
    // The session is still emitting Closed at this point, so it is deleted later from the event
    // loop and not at once.
    session->deleteLater();
}

// Accepts three forms: "*" for all sessions, a user key for the sessions of that user, and "#3"
// for the session with id 3. No match gives an empty list.
QList<CPeerSession *> CPeerServer::Select(const QString &selector) const
{
    QList<CPeerSession *> selected;
    for (CPeerSession *session : m_sessions) {
        if (selector == u"*" || session->UserKey() == selector || selector == u'#' + QString::number(session->Id()))
            selected.append(session);
    }
    return selected;
}

// With "*" the change also goes into the defaults, so sessions that start later have it too; other
// selectors reach existing sessions alone. The change works on a copy of the session's present
// faults, so those it does not touch are kept.
void CPeerServer::SetFaults(const QString &selector, const std::function<void(CPeerSessionFaults &)> &change)
{
    if (selector == u"*")
        change(m_defaultFaults);
    for (CPeerSession *session : Select(selector)) {
        CPeerSessionFaults faults = session->Faults();
        change(faults);
        session->SetFaults(faults);
    }
}

void CPeerServer::CloseSession(CPeerSession *session, const QString &status)
{
    // Handed over before Close, so that the client can learn the status before the connection
    // ends.
    Send(session, QStringLiteral("USER"), CPeerElement(QStringLiteral("CLOSE")).Set(QStringLiteral("STAUTS"), status));
    session->Close();
}

// Returns the handler of the first matching row. Without a match it returns nullptr and leaves
// both flags as the caller set them, which is why OnDocument starts them at false.
CPeerServer::Handler CPeerServer::FindHandler(const QString &section, const QString &element, bool &beforeSignIn,
                                              bool &forGuest) const
{
    // Rows may share a handler and still differ in who may ask: USERLIST and PUREUSERLIST both
    // lead to OnUserList, but a visitor gets through with the first alone.
    static const Route kRoutes[] = {
        {"USER", "LOGIN", &CPeerServer::OnLogin, true, false},
        {"FILE", "MFILEREQ", &CPeerServer::OnFileReq, false, false},
        {"FILE", "MFILEWANT", &CPeerServer::OnFileWant, false, false},
        {"FILE", "MFILEFINISH", &CPeerServer::OnFileFinish, false, false},
        {"FILE", "MFILESAVE", &CPeerServer::OnFileSave, false, false},
        {"USER", "LOGINRES", &CPeerServer::OnLoginRes, true, false},
        {"USER", "RELOGIN", &CPeerServer::OnRelogin, true, false},
        {"USER", "USERLIST", &CPeerServer::OnUserList, false, true},
        {"USER", "PUREUSERLIST", &CPeerServer::OnUserList, false, false},
        {"USER", "STATUS", &CPeerServer::OnStatus, false, false},
        {"USER", "LOGOUT", &CPeerServer::OnLogout, false, false},
        {"USER", "WEBAUTOLOGIN", &CPeerServer::OnWebAutoLogin, false, false},
        {"CHAT", "ROOMLIST", &CPeerServer::OnRoomList, false, false},
        {"CHAT", "ROOMONE", &CPeerServer::OnRoomOne, false, true},
        {"CHAT", "ROOMCREATE", &CPeerServer::OnRoomCreate, false, false},
        {"CHAT", "ROOMINVITE", &CPeerServer::OnRoomInvite, false, false},
        {"CHAT", "ROOMOUT", &CPeerServer::OnRoomOut, false, true},
        {"CHAT", "MSG", &CPeerServer::OnMsg, false, true},
        {"CHAT", "MSGRESULT", &CPeerServer::OnMsgResult, false, true},
        {"CHAT", "ALLREAD", &CPeerServer::OnAllRead, false, true},
        {"CHAT", "TYPING", &CPeerServer::OnTyping, false, true},
        {"CHAT", "GETTALK", &CPeerServer::OnGetTalk, false, true},
        {"CHAT", "ACTIVEDROOM", &CPeerServer::OnActivedRoom, false, true},
        {"ALARM", "LIVE", &CPeerServer::OnLive, false, false},
        {"ALARM", "TIMECARD", &CPeerServer::OnTimeCard, false, false},
        {"GUEST", "GUESTADD", &CPeerServer::OnGuestAdd, true, false},
        {"GUEST", "GUESTLIST", &CPeerServer::OnGuestList, false, false},
        {"GUEST", "GUESTROOM", &CPeerServer::OnGuestRoom, false, false},
        {"ALARM", "FAVORITE", &CPeerServer::OnFavorite, false, false},
        {"USERFOLDER", "FOLDERCREATE", &CPeerServer::OnFolderCreate, false, false},
        {"USERFOLDER", "FOLDERDEL", &CPeerServer::OnFolderDel, false, false},
        {"USERFOLDER", "USERADD", &CPeerServer::OnFolderUsers, false, false},
        {"USERFOLDER", "USERDEL", &CPeerServer::OnFolderUsers, false, false},
        {"CHAT", "ROOMNAME", &CPeerServer::OnRoomName, false, false},
        {"ALARM", "MEMOSENDDATA", &CPeerServer::OnMemoSendData, false, false},
        {"ALARM", "MEMOREVDATARESULT", &CPeerServer::OnMemoRevDataResult, false, false},
        {"ALARM", "NEWMEMOREQ", &CPeerServer::OnNewMemoReq, false, false},
        {"ALARM", "SIP", &CPeerServer::OnSip, false, false},
        {"ALARM", "SIPRESULT", &CPeerServer::OnSipRelay, false, false},
        {"ALARM", "SIPANSWER", &CPeerServer::OnSipRelay, false, false},
        {"ALARM", "SIPHANGUP", &CPeerServer::OnSipRelay, false, false},
        {"ALARM", "SIPCLOSE", &CPeerServer::OnSipRelay, false, false},
        {"USER", "PUSHALWAYS", &CPeerServer::OnPushAlways, false, false},
        {"USER", "PASSWORD", &CPeerServer::OnPassword, false, false},
        {"CHAT", "REMOTE", &CPeerServer::OnRemote, false, false},
        {"CHAT", "REMOTERESULT", &CPeerServer::OnRemoteResult, false, false},
        {"CHAT", "REMOTESTART", &CPeerServer::OnRemoteStart, false, false},
    };
    for (const Route &route : kRoutes) {
        if (section == QLatin1String(route.section) && element == QLatin1String(route.element)) {
            beforeSignIn = route.beforeSignIn;
            forGuest = route.forGuest;
            return route.handler;
        }
    }
    return nullptr;
}

// Lets a request through three checks in turn: sign-in, visitor, known element. The order decides
// what is logged: an unknown element is rejected as "before sign-in" on a new session and noted as
// not served on a signed-in one.
void CPeerServer::OnDocument(CPeerSession *session, const CPeerRequest &request)
{
    bool beforeSignIn = false;
    bool forGuest = false;
    const Handler handler = FindHandler(request.section, request.element.name, beforeSignIn, forGuest);
    if (!beforeSignIn && !session->SignedIn()) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("%1 %2 before sign-in").arg(request.section, request.element.name));
        return;
    }
    if (handler && !forGuest && FindGuest(session->UserKey())) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("%1 %2 from a visitor").arg(request.section, request.element.name));
        return;
    }
    if (!handler) {
        // Memos, calls and the rest come with later work.
        PeerLog::Info(
            QStringLiteral("%1 %2 %3 is not served").arg(session->Name(), request.section, request.element.name));
        return;
    }
    // Lets a handler reach the siblings of its element. The pointer leads into the request and is
    // cleared after the call, so a handler must not keep it.
    m_pSection = &request.sectionElement;
    (this->*handler)(session, request.element);
    m_pSection = nullptr;
}

void CPeerServer::OnRaw(CPeerSession *session, const QByteArray &payload)
{
    // "<JPG>" or "<GRA>", then room key "|" user key "|": relayed to the room's other members.
    const QList<QByteArray> fields = payload.mid(5, 1000).split('|');
    // In "<JPG>r1|u7|data" the five characters of the tag are skipped, which gives r1, u7 and the
    // data. The cut at 1000 bytes keeps the split from running through a whole picture.
    const QString roomKey = QString::fromUtf8(fields.value(0));
    const QString userKey = QString::fromUtf8(fields.value(1));
    CPeerRoom *room = m_rooms.Find(roomKey);
    // Fewer than three fields means that the second bar is missing. The user key in the frame must
    // be that of the session, so a client cannot send under another user's name or into a room it
    // is not in.
    if (!session->SignedIn() || fields.size() < 3 || userKey != session->UserKey() || !room
        || !room->members.contains(userKey)) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("raw frame for room \"%1\" from \"%2\" not relayed").arg(roomKey, userKey));
        return;
    }
    for (CPeerSession *other : m_sessions) {
        // Compares user keys, so the sender's other sessions are left out as well. The frame goes
        // on unchanged, tag and keys included.
        if (other->SignedIn() && other->UserKey() != userKey && room->members.contains(other->UserKey()))
            other->SendRaw(payload);
    }
}

void CPeerServer::Send(CPeerSession *session, const QString &section, const CPeerElement &body)
{
    session->SendDocument(MakeEnvelope(section, body));
}

// Reaches all signed-in sessions of the user. Passing the asking session as except informs the
// user's other sessions without an echo; a null except leaves nobody out.
void CPeerServer::SendToUser(const QString &userKey, const QString &section, const CPeerElement &body,
                             const CPeerSession *except)
{
    for (CPeerSession *session : m_sessions) {
        if (session != except && session->SignedIn() && session->UserKey() == userKey)
            Send(session, section, body);
    }
}

// The two exclusions differ in reach: except leaves out one session, exceptUser all sessions of
// that user. Members without a signed-in session are passed over, and nothing is queued for them
// here.
void CPeerServer::SendToMembers(const QStringList &members, const QString &section, const CPeerElement &body,
                                const CPeerSession *except, const QString &exceptUser)
{
    for (CPeerSession *session : m_sessions) {
        if (session != except && session->SignedIn() && session->UserKey() != exceptUser
            && members.contains(session->UserKey()))
            Send(session, section, body);
    }
}

// Compares user keys and does not ask SignedIn(). An empty userKey would match a session whose key
// is still empty, so callers have to rule that out first, as OnClosed does.
bool CPeerServer::HasSignedInSession(const QString &userKey, const CPeerSession *except) const
{
    for (const CPeerSession *session : m_sessions) {
        if (session != except && session->UserKey() == userKey)
            return true;
    }
    return false;
}

// Tells the other signed-in users; the user's own sessions get nothing. LOGINTYPE is the desktop
// code when going online and 0 when going offline.
void CPeerServer::BroadcastLogOnOff(const QString &userKey, bool online)
{
    const CPeerElement body =
        CPeerElement(QStringLiteral("LOGONOFF"))
            .Set(QStringLiteral("USERKEY"), userKey)
            .Set(QStringLiteral("LOGIN"), online ? QStringLiteral("1") : QStringLiteral("0"))
            .Set(QStringLiteral("LOGINTYPE"), online ? QLatin1String(kDesktopDevice) : QStringLiteral("0"));
    // Visitors see no presence.
    for (CPeerSession *session : m_sessions) {
        if (session->SignedIn() && session->UserKey() != userKey && !FindGuest(session->UserKey()))
            Send(session, QStringLiteral("USER"), body);
    }
}

// A session takes precedence over the directory: its user has the status kept in m_status, or 1
// when none was set. Without a session the resting values of the directory count, and an unknown
// user gives 0 with no devices.
QPair<int, QString> CPeerServer::Presence(const QString &userKey) const
{
    if (HasSignedInSession(userKey))
        return {m_status.value(userKey, 1), QLatin1String(kDesktopDevice)};
    const CPeerUser *user = m_directory.FindUser(userKey);
    return user ? QPair<int, QString>(user->restingStatus, user->restingDevices) : QPair<int, QString>(0, {});
}

// Queues a presence change and sends nothing yet; SendPresenceAfterList does that. An unknown user
// or a negative state is refused. Once a call has asked for hold, later calls without it do not
// take it back.
bool CPeerServer::TurnPresenceAfterList(const QString &userKey, int state, bool hold)
{
    if (!m_directory.FindUser(userKey) || state < 0)
        return false;
    m_arrAfterList.append({userKey, state});
    m_bHoldAfterList = m_bHoldAfterList || hold;
    return true;
}

void CPeerServer::SendPresenceAfterList(CPeerSession *session)
{
    // The exchange empties the queue as it is read, so each change goes out once, to the session
    // that gets here first.
    for (const auto &[key, state] : std::exchange(m_arrAfterList, {})) {
        // Stored in the directory as well, so that a later Presence call for a user without a
        // session agrees with the STATUS just sent.
        m_directory.SetResting(key, state, QLatin1String(kDesktopDevice));
        Send(session, QStringLiteral("USER"),
             CPeerElement(QStringLiteral("STATUS"))
                 .Set(QStringLiteral("USERKEY"), key)
                 .Set(QStringLiteral("STATE"), QString::number(state))
                 .Set(QStringLiteral("LOGINTYPE"), QLatin1String(kDesktopDevice)));
    }
    // Comes after the loop, so the queued STATUS documents have been passed to the session before
    // stall is set. The flag is reset and applies to this session alone.
    if (std::exchange(m_bHoldAfterList, false)) {
        CPeerSessionFaults faults = session->Faults();
        faults.stall = true;
        session->SetFaults(faults);
    }
}

// Builds entries of key, status and devices: a signed-in user u1 with no status set gives
// "u1:1:1|". Users with status 0 are left out of both the text and count, and count is reset
// first, so its old value does not matter.
QString CPeerServer::PresenceList(int &count) const
{
    QString list;
    count = 0;
    for (const CPeerUser &user : m_directory.Users()) {
        const auto [status, devices] = Presence(user.key);
        if (status == 0)
            continue;
        list += user.key + u':' + QString::number(status) + u':' + devices + u'|';
        ++count;
    }
    return list;
}

// Logs the mismatch but sends nothing to the client and leaves the session open, so the caller has
// to stop when this returns false.
bool CPeerServer::IsOwnKey(CPeerSession *session, const QString &key, const char *request)
{
    if (key == session->UserKey())
        return true;
    PeerLog::Reject(session->Name(),
                    QStringLiteral("%1 names user \"%2\", not the signed-in user").arg(QLatin1String(request), key));
    return false;
}
