// The USER section of the messenger server: sign-in with its device and card
// challenge, re-login, the paged user list, presence and log-out.
#include "peer/PeerServer.h"

#include "peer/PeerGroupware.h"
#include "peer/PeerLog.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

// Bytes of one user-list document: enciphered as hex it stays under the
// 99,998-byte payload of the six-character framing.
constexpr int kUserListPageBytes = 45000;
// RandomCardKey draws from 1 up to this number, so 25 gives the positions 01 to 25. It must stay
// above 1, or no second, different position could be found.
constexpr int kCardPositions = 25;
// Must stay a multiple of four, because RandomWebKey fills the buffer in whole 32-bit words.
constexpr int kWebKeyBytes = 16;
constexpr int kMaxPresence = 8;
// The functions this server supports, named in the login answer.
constexpr char kSupport[] = "ACTIVEDROOM ROOMNAME ALERTROOM PUREUSERLIST WHISPERRESULT";
// Groupware menus of the login answer: every one on.
const char *const kMenus[] = {"MAIL", "SMS",         "FAX",  "TIMECARD", "APPROVAL", "DIARY",
                              "TODO", "CIRCULATION", "DISK", "WEBDISK",  "BOARD",    "POSTIT"};
// Unread counters of the login answer, all zero here.
const char *const kCounters[] = {"DECIDE", "CIRCULATION", "MAIL",    "MEMO",        "REPORT",
                                 "TODO",   "BOARD",       "NOTFILE", "SETPASSWORD", "AUTOLOGIN"};

QString Seconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Picks the two card positions of a challenge, always different, as two-digit numbers with a colon
// between: 7 and 19 become "07:19". bounded(25) yields 0 to 24, hence the + 1.
QString RandomCardKey()
{
    const int first = int(QRandomGenerator::global()->bounded(kCardPositions)) + 1;
    int second = first;
    // The second position starts equal to the first, so the loop draws at least once and goes on
    // until the two differ.
    while (second == first)
        second = int(QRandomGenerator::global()->bounded(kCardPositions)) + 1;
    return QStringLiteral("%1:%2").arg(first, 2, 10, QLatin1Char('0')).arg(second, 2, 10, QLatin1Char('0'));
}

// Makes a fresh random key for web sign-in: 16 bytes written as 32 upper-case hex digits.
QString RandomWebKey()
{
    QByteArray bytes(kWebKeyBytes, '\0');
    // The count is in 32-bit words, not bytes: 16 / 4 = 4 words fill the buffer exactly. Passing
    // the byte count would write past its end.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), kWebKeyBytes / 4);
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

// Completes a USER element that already holds its LOGIN child. Accepted and refused logins both go
// through here, so the two answers have the same shape.
CPeerElement CPeerServer::LoginTail(CPeerElement user) const
{
    // MENU, then SUPPORT at USER level and no DOMAIN element: with DOMAIN
    // present the client looks for SUPPORT inside it and never finds it.
    CPeerElement menu(QStringLiteral("MENU"));
    for (const char *name : kMenus)
        menu.Set(QLatin1String(name), QStringLiteral("1"));
    user.Add(menu);
    user.Add(CPeerElement(QStringLiteral("SUPPORT")).SetText(QLatin1String(kSupport)));
    return user;
}

// Answers RESULT "0" and leaves the connection open, so the client can try again on it. The
// envelope is built here because the USER element carries MENU and SUPPORT beside LOGIN.
void CPeerServer::SendLoginFailure(CPeerSession *session)
{
    CPeerElement user(QStringLiteral("USER"));
    user.Add(CPeerElement(QStringLiteral("LOGIN")).Set(QStringLiteral("RESULT"), QStringLiteral("0")));
    session->SendDocument(MakeEnvelope(LoginTail(user)));
}

// First step of a sign-in: checks ID and password, then either signs in at once or parks the
// attempt in the session and sends LOGINREQ, which OnLoginRes picks up.
void CPeerServer::OnLogin(CPeerSession *session, const CPeerElement &request)
{
    const CPeerUser *user = m_directory.FindUserById(request.Attr(QStringLiteral("ID")));
    // The null test must come first, as CheckPassword takes the user by reference. An unknown ID
    // and a wrong password get the same answer, so the client cannot tell them apart.
    if (!user || !CPeerDirectory::CheckPassword(*user, request.Attr(QStringLiteral("PASS")))) {
        PeerLog::Info(
            QStringLiteral("%1 login of \"%2\" refused").arg(session->Name(), request.Attr(QStringLiteral("ID"))));
        SendLoginFailure(session);
        return;
    }
    const QString mode = request.Attr(QStringLiteral("MODE"));
    const bool zip = request.Attr(QStringLiteral("ZIP")) == u"1";
    // With m_bEmptyLoginReq set, even a user who needs no check goes through the challenge round.
    // LOGINREQ then carries USB, MAC and CARD as "0" and an empty CARDKEY.
    if (!(user->askUsb || user->askMac || user->askCard || m_bEmptyLoginReq)) {
        CompleteLogin(session, *user, mode, zip);
        return;
    }
    CPeerPendingLogin &pending = session->PendingLogin();
    // Keeps the user's key rather than the pointer; OnLoginRes looks the user up again. Mode and
    // zip are kept because the login is completed there from these values, not from the LOGINRES
    // request.
    pending = {user->key, mode, zip, user->askCard ? RandomCardKey() : QString()};
    Send(session, QStringLiteral("USER"),
         CPeerElement(QStringLiteral("LOGINREQ"))
             .Set(QStringLiteral("USB"), Flag(user->askUsb))
             .Set(QStringLiteral("MAC"), Flag(user->askMac))
             .Set(QStringLiteral("CARD"), Flag(user->askCard))
             .Set(QStringLiteral("CARDKEY"), pending.cardKey));
}

// Second step of a challenged sign-in: takes up what OnLogin parked, checks the card answer where
// the user needs one, and completes the login with the parked mode and zip.
void CPeerServer::OnLoginRes(CPeerSession *session, const CPeerElement &request)
{
    // Copied before the reset, since PendingLogin gives access to the session's own record.
    // Clearing it at once makes a challenge good for one answer: after a wrong card answer the
    // client has to start again with LOGIN.
    CPeerPendingLogin pending = session->PendingLogin();
    session->PendingLogin() = {};
    const CPeerUser *user = m_directory.FindUser(pending.userKey);
    if (!user) {
        PeerLog::Reject(session->Name(), QStringLiteral("LOGINRES without a challenge"));
        return;
    }
    const CPeerElement &auth = request.children.first();
    // The USB and MAC values are only logged; the card answer alone decides below.
    PeerLog::Info(
        QStringLiteral("%1 devices of %2: USB \"%3\", MAC \"%4\"")
            .arg(session->Name(), user->key, auth.Attr(QStringLiteral("USB")), auth.Attr(QStringLiteral("MAC"))));
    // The answer is checked against the positions sent in LOGINREQ. A user without askCard skips
    // this test, whatever the request says about a card.
    if (user->askCard && !CPeerDirectory::CheckCardAnswer(*user, pending.cardKey, auth.Attr(QStringLiteral("CARD")))) {
        PeerLog::Info(QStringLiteral("%1 card answer of %2 refused").arg(session->Name(), user->key));
        SendLoginFailure(session);
        return;
    }
    CompleteLogin(session, *user, pending.mode, pending.zip);
}

// Common end of both sign-in paths. The order matters: the old online state is read first, then
// the session is signed in, answered, announced to others, and only then possibly dropped.
void CPeerServer::CompleteLogin(CPeerSession *session, const CPeerUser &user, const QString &mode, bool zip)
{
    // Has to be asked before SignIn, so that it tells whether the user was online through another
    // session. It decides below whether the others hear of a log-on.
    const bool wasOnline = HasSignedInSession(user.key, session);
    session->SignIn(user.key);
    session->SetZip(zip);
    // OnRelogin accepts only keys in this set. OnLogout takes the key out once the user's last
    // session has logged out.
    m_signedIn.insert(user.key);
    PeerLog::Info(QStringLiteral("%1 signed in").arg(session->Name()));
    const auto field = [&user](const char *name) { return user.fields.value(QLatin1String(name)); };
    CPeerElement login(QStringLiteral("LOGIN"));
    // SEX is the one profile field with a fallback: it goes out as "0" when empty, while the
    // others are sent as they are, even when empty.
    login.Set(QStringLiteral("RESULT"), QStringLiteral("1"))
        .Set(QStringLiteral("USERKEY"), user.key)
        .Set(QStringLiteral("USERNAME"), user.name)
        .Set(QStringLiteral("NICKNAME"), field("NICKNAME"))
        .Set(QStringLiteral("LOCALPHONE"), field("LOCALPHONE"))
        .Set(QStringLiteral("ID"), user.id)
        .Set(QStringLiteral("DOMAIN"), m_directory.Domain())
        .Set(QStringLiteral("MOBILEPHONE"), field("MOBILEPHONE"))
        .Set(QStringLiteral("SEX"), field("SEX").isEmpty() ? QStringLiteral("0") : field("SEX"))
        .Set(QStringLiteral("MYSIP"), field("SIP"))
        .Set(QStringLiteral("MYSIPPASS"), user.sipPass)
        .Set(QStringLiteral("RUNRESOURCE"), QStringLiteral("0"));
    for (const char *counter : kCounters)
        login.Set(QLatin1String(counter), QStringLiteral("0"));
    const QString webKey = RandomWebKey();
    // The groupware learns the key before the answer carries it to the client, so a web request
    // made right after sign-in finds it registered. Without groupware the client still gets a key.
    if (m_pGroupware)
        m_pGroupware->SetLoginKey(user.key, user.id, webKey);
    login.Set(QStringLiteral("AUTOLOGINKEY"), webKey)
        .Set(QStringLiteral("LASTMODIFIED_USERLIST"), m_directory.Version())
        .Set(QStringLiteral("TIMESTAMP"), Seconds())
        .Set(QStringLiteral("MODE"), mode)
        .Set(QStringLiteral("PUSHALWAYS"), QStringLiteral("1"));
    session->SendDocument(MakeEnvelope(LoginTail(CPeerElement(QStringLiteral("USER")).Add(login))));
    if (!wasOnline)
        BroadcastLogOnOff(user.key, true);
    // Must stay last: it may close the session, and the client should have its answer sent before
    // that.
    DropAfterSignIn(session);
}

// Plays a connection that breaks right after sign-in. dropAfterLogin is used up by the first drop,
// while dropEveryLogin stays in force. The flag is cleared through "*" and not on this session
// alone, because the client comes back on a new one.
void CPeerServer::DropAfterSignIn(CPeerSession *session)
{
    const CPeerSessionFaults faults = session->Faults();
    if (!faults.dropAfterLogin && !faults.dropEveryLogin)
        return;
    // "on" drops once: the connection that comes back is served as usual.
    if (faults.dropAfterLogin)
        SetFaults(QStringLiteral("*"), [](CPeerSessionFaults &changed) { changed.dropAfterLogin = false; });
    ++m_nDroppedSignIns;
    PeerLog::Info(QStringLiteral("%1 dropped after the sign-in answer").arg(session->Name()));
    session->Close();
}

// Signs a returning client in without a password and sends the presence list inside the same
// answer. Unlike CompleteLogin it makes no new web key and adds no MENU or SUPPORT.
void CPeerServer::OnRelogin(CPeerSession *session, const CPeerElement &request)
{
    // RELOGIN carries no password: only a user who signed in with one on
    // this server and has not logged out since may come back this way.
    const QString key = request.Attr(QStringLiteral("USERKEY"));
    const CPeerUser *user = m_directory.FindUser(key);
    CPeerElement reply(QStringLiteral("RELOGIN"));
    // Both tests are needed: the key may have left the directory, or its user may have logged out
    // since. The refusal carries the same four attributes as a success, with COUNT "0" and an
    // empty STATUS.
    if (!user || !m_signedIn.contains(key)) {
        PeerLog::Info(QStringLiteral("%1 re-login of \"%2\" refused").arg(session->Name(), key));
        reply.Set(QStringLiteral("RESULT"), QStringLiteral("0"))
            .Set(QStringLiteral("COUNT"), QStringLiteral("0"))
            .Set(QStringLiteral("STATUS"), QString())
            .Set(QStringLiteral("TIMESTAMP"), Seconds());
        Send(session, QStringLiteral("USER"), reply);
        return;
    }
    const bool wasOnline = HasSignedInSession(key, session);
    session->SignIn(key);
    session->SetZip(request.Attr(QStringLiteral("ZIP")) == u"1");
    int count = 0;
    // PresenceList also fills count, so it has to run before the answer is put together.
    const QString status = PresenceList(count);
    reply.Set(QStringLiteral("RESULT"), QStringLiteral("1"))
        .Set(QStringLiteral("COUNT"), QString::number(count))
        .Set(QStringLiteral("STATUS"), status)
        .Set(QStringLiteral("TIMESTAMP"), Seconds());
    Send(session, QStringLiteral("USER"), reply);
    if (!wasOnline)
        BroadcastLogOnOff(key, true);
    // A re-login does not trigger a one-time dropAfterLogin by itself; only dropEveryLogin leads
    // to a drop here.
    if (session->Faults().dropEveryLogin)
        DropAfterSignIn(session);
}

// Sends the list as one document per page, in order, and the presence after the last page. The
// request's element name picks the kind of list.
void CPeerServer::OnUserList(CPeerSession *session, const CPeerElement &request)
{
    if (!IsOwnKey(session, request.Attr(QStringLiteral("USERKEY")), "USERLIST"))
        return;
    // Hands the directory a way to ask for a user's presence while it builds the pages, so the
    // list shows the state at this moment.
    const auto presence = [this](const QString &key) { return Presence(key); };
    // The pure list is the organisation alone; the others bring the user's favourites.
    CPeerDirectory::CFavouriteEntries favourites;
    if (request.name != u"PUREUSERLIST")
        favourites = FavouriteEntries(session->UserKey());
    const QList<CPeerElement> pages = m_directory.BuildUserListPages(request.name, request.Attr(QStringLiteral("SORT")),
                                                                     presence, kUserListPageBytes, favourites);
    for (const CPeerElement &page : pages)
        Send(session, QStringLiteral("USER"), page);
    SendPresenceAfterList(session);
}

// Stores the state a user picked for himself and passes it on to the other signed-in sessions. The
// sender gets no answer.
void CPeerServer::OnStatus(CPeerSession *session, const CPeerElement &request)
{
    const QString key = request.Attr(QStringLiteral("USERKEY"));
    bool ok = false;
    const int state = request.Attr(QStringLiteral("STATE")).toInt(&ok);
    if (!IsOwnKey(session, key, "STATUS"))
        return;
    // Text that is no number and numbers outside 1 to 8 are refused: "0", "9" and "abc" all end
    // here, with the stored state unchanged.
    if (!ok || state < 1 || state > kMaxPresence) {
        PeerLog::Reject(session->Name(),
                        QStringLiteral("STATUS with state \"%1\"").arg(request.Attr(QStringLiteral("STATE"))));
        return;
    }
    m_status.insert(key, state);
    // STATE is written from the parsed number, so "03" goes out as "3".
    const CPeerElement body = CPeerElement(QStringLiteral("STATUS"))
                                  .Set(QStringLiteral("USERKEY"), key)
                                  .Set(QStringLiteral("STATE"), QString::number(state))
                                  .Set(QStringLiteral("LOGINTYPE"), Presence(key).second);
    // Only the sending session is skipped; other sessions of the same user get the change too.
    for (CPeerSession *other : m_sessions) {
        if (other != session && other->SignedIn())
            Send(other, QStringLiteral("USER"), body);
    }
}

void CPeerServer::OnLogout(CPeerSession *session, const CPeerElement &)
{
    // Taken before SignOut, because the key is still needed for the log and the clean-up below.
    const QString key = session->UserKey();
    session->SignOut();
    PeerLog::Info(QStringLiteral("%1 logged out %2").arg(session->Name(), key));
    // Only the last session's log-out takes the user offline. With two sessions, the first log-out
    // changes nothing for the others; the second ends the right to RELOGIN, forgets the chosen
    // state and announces the log-off.
    if (!HasSignedInSession(key)) {
        m_signedIn.remove(key);
        m_status.remove(key);
        BroadcastLogOnOff(key, false);
    }
}

void CPeerServer::OnWebAutoLogin(CPeerSession *session, const CPeerElement &request)
{
    // A one-time key for the page of that kind; the parameters come back as sent.
    const QString key = m_pGroupware ? m_pGroupware->IssuePageKey(session->UserKey()) : QString();
    // Answers even without groupware; KEY is then empty.
    Send(session, QStringLiteral("USER"),
         CPeerElement(QStringLiteral("WEBAUTOLOGIN"))
             .Set(QStringLiteral("KEY"), key)
             .Set(QStringLiteral("KIND"), request.Attr(QStringLiteral("KIND")))
             .Set(QStringLiteral("PARAMETER"), request.Attr(QStringLiteral("PARAMETER")))
             .Set(QStringLiteral("PARAMETER2"), request.Attr(QStringLiteral("PARAMETER2"))));
}

void CPeerServer::OnPushAlways(CPeerSession *session, const CPeerElement &request)
{
    // The mobile alert switch is taken as asked: "1" on, anything else off.
    const QString enable =
        request.Attr(QStringLiteral("ENABLE")) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    // Nothing is stored: the answer confirms the wish, and the next login still reports PUSHALWAYS
    // as "1".
    Send(session, QStringLiteral("USER"),
         CPeerElement(QStringLiteral("PUSHALWAYS"))
             .Set(QStringLiteral("RESULT"), QStringLiteral("1"))
             .Set(QStringLiteral("ENABLE"), enable));
}

void CPeerServer::OnPassword(CPeerSession *session, const CPeerElement &request)
{
    // Only the session's own password is checked: naming another user's ID
    // is answered as a wrong password, so the check cannot probe others.
    const CPeerUser *user = m_directory.FindUser(session->UserKey());
    const bool own = user && user->id == request.Attr(QStringLiteral("ID"));
    // own is true only when a user was found, so the short-circuit also keeps a null pointer from
    // being dereferenced.
    const bool right = own && CPeerDirectory::CheckPassword(*user, request.Attr(QStringLiteral("VALUE")));
    if (!own)
        PeerLog::Reject(session->Name(), QStringLiteral("PASSWORD for another user's ID"));
    Send(session, QStringLiteral("USER"),
         CPeerElement(QStringLiteral("PASSWORD")).Set(QStringLiteral("RESULT"), Flag(right)));
}
