// The messenger server: accepts connections on 127.0.0.1 (plain or TLS),
// keeps the sessions, and answers the client's requests from the
// organisation and the room store, delivering chat traffic to every live
// session of the members concerned.
#pragma once

#include "peer/PeerDirectory.h"
#include "peer/PeerOptions.h"
#include "peer/PeerRooms.h"
#include "peer/PeerSession.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <functional>

// A visitor without an account, known by the key the server gave it.
struct CPeerGuest
{
    QString key;
    QString name;
};
class CPeerGroupware;
class CPeerRelay;

// A user folder of a user's favourites: its name and its members as "U:key".
struct CPeerFolder
{
    QString name;
    QStringList users;
};

// One user's favourites: "U:key" and "G:key" entries, and the folders by key.
struct CPeerFavourites
{
    QStringList entries;
    QMap<QString, CPeerFolder> folders;
};

class CPeerServer : public QObject
{
    Q_OBJECT

public:
    CPeerServer(const CPeerOptions &options, CPeerDirectory &directory, CPeerRoomStore &rooms,
                const CPeerCipher &cipher, QObject *parent = nullptr);

    // certFile and keyFile are used when the server speaks TLS.
    bool Listen(const QString &certFile, const QString &keyFile, QString &error);
    quint16 Port() const;

    // The relay whose port file offers name, and which learns each file's size.
    void SetRelay(CPeerRelay *relay) { m_pRelay = relay; }

    // Sessions named by a user key, "#" and a session number, or "*" for all.
    QList<CPeerSession *> Select(const QString &selector) const;
    QList<CPeerSession *> Sessions() const { return m_sessions; }
    // Faults for the selected sessions; "*" also sets them for new sessions.
    // Where the one-time and sign-in web keys go (the web server's pages).
    void SetGroupware(CPeerGroupware *groupware) { m_pGroupware = groupware; }
    void SetFaults(const QString &selector, const std::function<void(CPeerSessionFaults &)> &change);
    // Sessions closed right after their sign-in answer (droplogin) so far.
    int DroppedSignIns() const { return m_nDroppedSignIns; }
    // The server-side end of a session: USER CLOSE, then the connection closes.
    void CloseSession(CPeerSession *session, const QString &status);
    // While frozen, every message and room change is stamped with the time
    // the freeze began: rows stored in one millisecond, made at will.
    void SetFrozen(bool frozen);
    // How history pages read their requests from now on, with the usual
    // bounds of a page.
    void SetHistoryReading(CPeerHistoryReading reading)
    {
        m_historyReading = reading;
        m_nPageByTimeRows = 0;
    }
    // History pages (on) read LASTTIME alone: the rows of one millisecond then
    // tell nothing apart. With rows above 0 such a page holds up to that many
    // rows, whatever their size. Off: the reading the peer was started with.
    void SetPageByTime(bool on, int rows)
    {
        m_historyReading = on ? CPeerHistoryReading::Time : m_options.historyReading;
        m_nPageByTimeRows = on ? rows : 0;
    }
    // Every sign-in is asked a LOGINREQ with all three flags off before it completes.
    void SetEmptyLoginReq(bool on) { m_bEmptyLoginReq = on; }
    // Every cloud-disk save a room member asks for succeeds, the file known
    // to the relay or not (an offer a test injected).
    void SetCloudSaveAll(bool on) { m_bCloudSaveAll = on; }
    // The user's favourites, one line each: "U:key", "G:key", and
    // "F:folder name members" for the folders.
    QStringList FavouritesOf(const QString &userKey) const;
    // A text from a member, stored and sent to the room as if that member's
    // client had sent it (whether or not the member is signed in); false
    // when there is no such room or the user is not in it.
    bool Say(const QString &userKey, const QString &roomKey, const QString &text);
    // The room's history as stored, oldest first, one line a row: "W", the
    // kind (TALK, ROOMIN or ROOMOUT), number (0 for a member's entry or
    // exit), time, user key and the text in Base64; none for an unknown room.
    QStringList RoomRows(const QString &roomKey);
    // The member leaves the room from a device the peer does not serve: the
    // other members hear ROOMOUT, the member's own sessions here nothing
    // (their next room list names the room LEAVED).
    bool LeaveElsewhere(const QString &userKey, const QString &roomKey);
    // The room's log as an older copy of it had it, up to the message of
    // that number (a server restored from a backup); false for an unknown
    // room or a number it never reached.
    bool RestoreRoom(const QString &roomKey, int number);
    // A new room of these members whose history the server no longer holds:
    // its pages come back empty. Its key, or empty when a member is unknown.
    QString MakeRoomWithoutHistory(const QStringList &members);
    // A keep-alive answer that lists every user of the directory, each one's
    // presence turned by round (1 to 3, never offline), so that every answer of
    // a stream changes every user: the load of a large organisation.
    void SendLiveForAll(CPeerSession *session, int round);
    // A keep-alive answer that lists only the users signed in here: every
    // other user of the directory signed out at once.
    void SendLiveSignedInOnly(CPeerSession *session);
    // Every user of the directory rests signed in with the presence the
    // stream above gives in round: an organisation at work when a client
    // signs in, whose first answers change what its own did as later ones do.
    void RestEveryoneAtRound(int round);
    // Right after the next user list's last page, the user's presence turns
    // to state: from then on the server's answers say so, and the session
    // that asked for the list hears it in a STATUS at once, while it may
    // still be taking the list in. With hold, that session then holds
    // everything else it would send (as "stall" does) until the stall ends,
    // so that nothing later covers what the STATUS did. False for an
    // unknown user.
    bool TurnPresenceAfterList(const QString &userKey, int state, bool hold);

private slots:
    void OnNewConnections();
    // Hands the connection to the relay or to a new session once its first
    // payloads tell which it is.
    void RouteConnection(QTcpSocket *socket);
    void OnDocument(CPeerSession *session, const CPeerRequest &request);
    void OnRaw(CPeerSession *session, const QByteArray &payload);
    void OnClosed(CPeerSession *session);

private:
    void StartSession(QTcpSocket *socket);

    using Handler = void (CPeerServer::*)(CPeerSession *, const CPeerElement &);
    Handler FindHandler(const QString &section, const QString &element, bool &beforeSignIn, bool &forGuest) const;

    // Sign-in (USER section).
    void OnLogin(CPeerSession *session, const CPeerElement &request);
    void OnLoginRes(CPeerSession *session, const CPeerElement &request);
    void OnRelogin(CPeerSession *session, const CPeerElement &request);
    // Closes a session whose sign-in was just answered, when its faults ask for it.
    void DropAfterSignIn(CPeerSession *session);
    void OnUserList(CPeerSession *session, const CPeerElement &request);
    void OnStatus(CPeerSession *session, const CPeerElement &request);
    // Turns the presence asked for after the user list, telling the session.
    void SendPresenceAfterList(CPeerSession *session);
    void OnLogout(CPeerSession *session, const CPeerElement &request);
    void OnWebAutoLogin(CPeerSession *session, const CPeerElement &request);
    void OnPushAlways(CPeerSession *session, const CPeerElement &request);
    // The unlock check: RESULT 1 only for the signed-in user's own password.
    void OnPassword(CPeerSession *session, const CPeerElement &request);
    void CompleteLogin(CPeerSession *session, const CPeerUser &user, const QString &mode, bool zip);
    void SendLoginFailure(CPeerSession *session);
    CPeerElement LoginTail(CPeerElement user) const;

    // Rooms and chat (CHAT section).
    void OnRoomList(CPeerSession *session, const CPeerElement &request);
    void OnRoomOne(CPeerSession *session, const CPeerElement &request);
    void OnRoomCreate(CPeerSession *session, const CPeerElement &request);
    void OnRoomInvite(CPeerSession *session, const CPeerElement &request);
    void OnRoomOut(CPeerSession *session, const CPeerElement &request);
    void OnMsg(CPeerSession *session, const CPeerElement &request);
    void PostTalk(CPeerRoom &room, CPeerRow talk, const QString &clientKey);
    void OnMsgResult(CPeerSession *session, const CPeerElement &request);
    void OnAllRead(CPeerSession *session, const CPeerElement &request);
    void OnTyping(CPeerSession *session, const CPeerElement &request);
    void OnGetTalk(CPeerSession *session, const CPeerElement &request);
    void OnActivedRoom(CPeerSession *session, const CPeerElement &request);
    CPeerElement RoomEntry(const CPeerRoom &room, const QString &user, bool update, qint64 since) const;
    CPeerElement HistoryRow(const CPeerRoom &room, const CPeerRow &row) const;
    // The room named by the request, when the session's user is a member.
    CPeerRoom *MemberRoom(CPeerSession *session, const CPeerElement &request);

    // Keep-alive and time cards (ALARM section).
    void OnLive(CPeerSession *session, const CPeerElement &request);
    void OnTimeCard(CPeerSession *session, const CPeerElement &request);
    // Memos (PeerMemoHandlers.cpp).
    void OnMemoSendData(CPeerSession *session, const CPeerElement &request);
    void OnMemoRevDataResult(CPeerSession *session, const CPeerElement &request);
    void OnNewMemoReq(CPeerSession *session, const CPeerElement &request);
    // Call signalling: SIP gets a call key; the answers go to the other user.
    void OnSip(CPeerSession *session, const CPeerElement &request);
    void OnSipRelay(CPeerSession *session, const CPeerElement &request);

    // Visitors (GUEST section).
    void OnGuestAdd(CPeerSession *session, const CPeerElement &request);
    void OnGuestList(CPeerSession *session, const CPeerElement &request);
    void OnGuestRoom(CPeerSession *session, const CPeerElement &request);
    void ForgetGuest(const QString &key);
    const CPeerGuest *FindGuest(const QString &key) const;
    bool IsGuestRoom(const CPeerRoom &room) const;
    // The key of the room's visitor; empty for a room of staff only.
    QString RoomVisitor(const CPeerRoom &room) const;
    // A room member's name and member type, visitors included.
    QString MemberName(const QString &key) const;
    QString MemberType(const QString &key) const;
    // GUESTCHAT of a room: "1" when a visitor is among its members.
    QString GuestFlag(const CPeerRoom &room) const;
    // Relayed files (FILE section).
    void OnFileReq(CPeerSession *session, const CPeerElement &request);
    void OnFileWant(CPeerSession *session, const CPeerElement &request);
    void OnFileFinish(CPeerSession *session, const CPeerElement &request);
    void OnFileSave(CPeerSession *session, const CPeerElement &request);
    // Favourites, user folders and room names (PeerFolderHandlers.cpp).
    CPeerDirectory::CFavouriteEntries FavouriteEntries(const QString &userKey) const;
    void OnFavorite(CPeerSession *session, const CPeerElement &request);
    void OnFolderCreate(CPeerSession *session, const CPeerElement &request);
    void OnFolderDel(CPeerSession *session, const CPeerElement &request);
    void OnFolderUsers(CPeerSession *session, const CPeerElement &request);
    void OnRoomName(CPeerSession *session, const CPeerElement &request);
    // Remote control (PeerRemoteHandlers.cpp).
    void OnRemote(CPeerSession *session, const CPeerElement &request);
    void OnRemoteResult(CPeerSession *session, const CPeerElement &request);
    void OnRemoteStart(CPeerSession *session, const CPeerElement &request);
    CPeerRoom *RemoteRoom(CPeerSession *session, const CPeerElement &request, const QString &sender,
                          const QString &other);
    bool IsKnownFavourite(const QString &target, const QString &key) const;
    QHash<QString, CPeerFavourites> m_favourites; // by user key
    int m_nNextFolder = 1;

    // Delivery.
    void Send(CPeerSession *session, const QString &section, const CPeerElement &body);
    void SendToUser(const QString &userKey, const QString &section, const CPeerElement &body,
                    const CPeerSession *except = nullptr);
    void SendToMembers(const QStringList &members, const QString &section, const CPeerElement &body,
                       const CPeerSession *except = nullptr, const QString &exceptUser = {});
    void BroadcastLogOnOff(const QString &userKey, bool online);
    bool HasSignedInSession(const QString &userKey, const CPeerSession *except = nullptr) const;
    // "key:status:devices|" for every user whose presence is not 0.
    QString PresenceList(int &count) const;
    // A keep-alive answer of this presence list.
    void SendLive(CPeerSession *session, const QString &status, int count);
    QPair<int, QString> Presence(const QString &userKey) const;
    // Milliseconds since 1970 that stored rows and changes get.
    qint64 NowMs() const;
    // The USERKEY of a request must be the signed-in user's own.
    bool IsOwnKey(CPeerSession *session, const QString &key, const char *request);

    const CPeerOptions &m_options;
    CPeerDirectory &m_directory;
    CPeerRoomStore &m_rooms;
    const CPeerCipher &m_cipher;
    QTcpServer *m_pListener = nullptr;
    QList<CPeerSession *> m_sessions;
    CPeerSessionFaults m_defaultFaults;
    QSet<QString> m_signedIn;     // completed a LOGIN and have not logged out: may RELOGIN
    QHash<QString, int> m_status; // presence chosen with USER STATUS while signed in
    int m_nNextSession = 1;
    int m_nDroppedSignIns = 0;
    qint64 m_nFrozenMs = 0; // 0 while the clock runs
    CPeerHistoryReading m_historyReading = m_options.historyReading;
    int m_nPageByTimeRows = 0; // 0: the usual bounds of a page
    bool m_bEmptyLoginReq = false;
    bool m_bCloudSaveAll = false;
    QList<QPair<QString, int>> m_arrAfterList; // presence turned after the next user list
    bool m_bHoldAfterList = false;             // and the session stalls after telling it
    QHash<QString, CPeerGuest> m_guests;       // every visitor since the start
    QStringList m_waitingGuests;               // visitors nobody has taken yet, first come first
    int m_nNextGuest = 1;
    CPeerGroupware *m_pGroupware = nullptr;
    CPeerRelay *m_pRelay = nullptr;
    const CPeerElement *m_pSection = nullptr; // the section of the request being handled
    // Offered files by "room|number": the offer as the members got it, and its sender.
    struct CPeerFileOffer
    {
        CPeerElement offer;
        QString sender;
        int finished = 0;
    };
    QHash<QString, CPeerFileOffer> m_files;
    int m_nNextFileNumber = 1;
    int m_nNextSipKey = 1;
};
