// Favourites and user folders (ALARM FAVORITE, the USERFOLDER section, whose
// answers come in the USER section) and room names (CHAT ROOMNAME). Each
// user's favourites are kept while the peer runs; the control channel lists
// them.
#include "peer/PeerServer.h"

#include "peer/PeerLog.h"

namespace {

// Keys the peer gives new folders: this prefix and a running number.
constexpr char kFolderKeyPrefix[] = "uf";
// The parent of every folder: folders stand directly under the favourites.
constexpr char kTopFolderParent[] = "0";
// The client's favourites root: listed favourites and folders stand under it.
constexpr char kFavouritesRoot[] = "-1";

QString Attr(const CPeerElement &request, const char *name)
{
    return request.Attr(QString::fromLatin1(name));
}

} // namespace

// Any target other than "U" is looked up as a department. Departments have no key index, hence the
// loop.
bool CPeerServer::IsKnownFavourite(const QString &target, const QString &key) const
{
    if (target == u"U")
        return m_directory.FindUser(key) != nullptr;
    for (const CPeerDepartment &department : m_directory.Departments()) {
        if (department.key == key)
            return true;
    }
    return false;
}

// Turns stored entries into pairs of user key and parent: "U:gu000003" outside a folder becomes
// gu000003 under "-1", and inside folder uf2 it becomes gu000003 under "uf2". Looking up with find
// leaves m_favourites unchanged for users who have none.
CPeerDirectory::CFavouriteEntries CPeerServer::FavouriteEntries(const QString &userKey) const
{
    CPeerDirectory::CFavouriteEntries list;
    const auto found = m_favourites.find(userKey);
    if (found == m_favourites.end())
        return list;
    const QString root = QLatin1String(kFavouritesRoot);
    const QString userPrefix = QStringLiteral("U:");
    for (const QString &entry : found->entries) {
        // Departments are kept but not listed: a copy under the root would share the department's key.
        if (entry.startsWith(userPrefix))
            list.users.append({entry.mid(userPrefix.size()), root});
    }
    // The same user may stand in several folders and under the root as well; each place gives its
    // own pair, and so its own list item.
    for (auto folder = found->folders.begin(); folder != found->folders.end(); ++folder) {
        list.groups.append(CPeerElement(QStringLiteral("FAV"))
                               .Set(QStringLiteral("KEY"), folder.key())
                               .Set(QStringLiteral("PKEY"), root)
                               .Set(QStringLiteral("NAME"), folder->name));
        for (const QString &entry : folder->users) {
            if (entry.startsWith(userPrefix))
                list.users.append({entry.mid(userPrefix.size()), folder.key()});
        }
    }
    return list;
}

// Entries are stored as target, colon and key, such as "U:gu000003". Every MODE other than DEL
// adds. Neither case sends an answer; a refused addition is only logged.
void CPeerServer::OnFavorite(CPeerSession *session, const CPeerElement &request)
{
    const QString target = Attr(request, "TARGET");
    const QString key = Attr(request, "KEY");
    const QString mode = Attr(request, "MODE");
    CPeerFavourites &favourites = m_favourites[session->UserKey()];
    // Handled before the check for known keys, so an entry can be removed without its key being in
    // the directory. Removing an absent entry does nothing.
    if (mode == u"DEL") {
        favourites.entries.removeAll(target + u':' + key);
        return;
    }
    if (!IsKnownFavourite(target, key)) {
        PeerLog::Reject(session->Name(), QStringLiteral("FAVORITE ADD of unknown %1 \"%2\"").arg(target, key));
        return;
    }
    // Adding twice keeps one entry at its first position.
    if (!favourites.entries.contains(target + u':' + key))
        favourites.entries.append(target + u':' + key);
}

// Serves both creating and renaming: an empty FOLDERKEY makes a new folder, a key of one of the
// user's own folders renames it. An unknown key or a blank name is logged and gets no answer.
void CPeerServer::OnFolderCreate(CPeerSession *session, const CPeerElement &request)
{
    const QString name = Attr(request, "NAME").trimmed();
    QString key = Attr(request, "FOLDERKEY");
    CPeerFavourites &favourites = m_favourites[session->UserKey()];
    if (name.isEmpty() || (!key.isEmpty() && !favourites.folders.contains(key))) {
        PeerLog::Reject(session->Name(), QStringLiteral("FOLDERCREATE \"%1\" of folder \"%2\"").arg(name, key));
        return;
    }
    // The counter belongs to the server, not to the user, so two users' folders never get the same
    // generated key.
    if (key.isEmpty())
        key = QLatin1String(kFolderKeyPrefix) + QString::number(m_nNextFolder++);
    // Inserts the folder if it is new; for an existing one only the name changes and its users
    // stay. The answer carries the trimmed name and the final key, which is how the client learns
    // a new folder's key.
    favourites.folders[key].name = name;
    Send(session, QStringLiteral("USER"),
         CPeerElement(QStringLiteral("FOLDERCREATE"))
             .Set(QStringLiteral("NAME"), name)
             .Set(QStringLiteral("FOLDERKEY"), key)
             .Set(QStringLiteral("PFOLDERKEY"), QLatin1String(kTopFolderParent)));
}

// Tries the key as a folder first, which drops the folder with its users. Only when no such folder
// exists is it taken as a department's key and its "G:" entry removed from all of this user's
// folders. No answer is sent.
void CPeerServer::OnFolderDel(CPeerSession *session, const CPeerElement &request)
{
    const QString key = Attr(request, "FOLDERKEY");
    CPeerFavourites &favourites = m_favourites[session->UserKey()];
    // A department copy inside a folder goes by the department's key.
    if (favourites.folders.remove(key) == 0) {
        for (CPeerFolder &folder : favourites.folders)
            folder.users.removeAll(QStringLiteral("G:") + key);
    }
}

// USERADD adds; any other request name that arrives here removes. Unlike the other folder
// handlers, this one answers failures too.
void CPeerServer::OnFolderUsers(CPeerSession *session, const CPeerElement &request)
{
    const bool add = request.name == u"USERADD";
    const QString folderKey = Attr(request, "FOLDERKEY");
    CPeerFavourites &favourites = m_favourites[session->UserKey()];
    // May be the end iterator, so it must not be used before the check behind ok.
    auto folder = favourites.folders.find(folderKey);
    QStringList keys;
    // Unknown users are dropped without failing the rest: "gu000001,nobody" goes on with gu000001
    // alone, and the answer names just the keys kept. If none is left, the request fails.
    for (const QString &key : Attr(request, "USERKEY").split(u',', Qt::SkipEmptyParts)) {
        if (m_directory.FindUser(key))
            keys.append(key);
    }
    const bool ok = folder != favourites.folders.end() && !keys.isEmpty();
    if (ok) {
        for (const QString &key : keys) {
            // Removing first serves both cases: for a removal it is the whole work, and for an
            // addition it prevents duplicates, moving a user already in the folder to the end.
            folder->users.removeAll(QStringLiteral("U:") + key);
            if (add)
                folder->users.append(QStringLiteral("U:") + key);
        }
    } else {
        PeerLog::Reject(
            session->Name(),
            QStringLiteral("%1 of \"%2\" into folder \"%3\"").arg(request.name, Attr(request, "USERKEY"), folderKey));
    }
    // On failure USERKEY can still name users, for example when only the folder was unknown, so
    // RESULT alone tells whether anything was done.
    Send(session, QStringLiteral("USER"),
         CPeerElement(request.name)
             .Set(QStringLiteral("RESULT"), ok ? "1" : "0")
             .Set(QStringLiteral("FOLDERKEY"), folderKey)
             .Set(QStringLiteral("USERKEY"), keys.join(u',')));
}

// There is no separate answer to the sender; the result goes out in the message to the room's
// members. The name is trimmed first, and a blank one is passed on as empty.
void CPeerServer::OnRoomName(CPeerSession *session, const CPeerElement &request)
{
    CPeerRoom *room = MemberRoom(session, request);
    if (!room)
        return;
    const QString name = Attr(request, "NAME").trimmed();
    m_rooms.Rename(*room, name, NowMs());
    SendToMembers(room->members, QStringLiteral("CHAT"),
                  CPeerElement(QStringLiteral("ROOMNAME"))
                      .Set(QStringLiteral("RESULT"), QStringLiteral("1"))
                      .Set(QStringLiteral("ROOMKEY"), room->key)
                      .Set(QStringLiteral("NAME"), name));
}

// Lists plain entries first, then a line per folder, such as "F:uf1 Team U:gu000001,U:gu000002".
// Trimming removes the space left at the end when a folder has no users. A user without favourites
// gives an empty list.
QStringList CPeerServer::FavouritesOf(const QString &userKey) const
{
    const CPeerFavourites favourites = m_favourites.value(userKey);
    QStringList lines = favourites.entries;
    for (auto it = favourites.folders.cbegin(); it != favourites.folders.cend(); ++it)
        lines.append(QStringLiteral("F:%1 %2 %3").arg(it.key(), it->name, it->users.join(u',')).trimmed());
    return lines;
}
