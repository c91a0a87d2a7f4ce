// The requests this client has out whose answers open a window or a box or
// change what the client holds, by the kind of answer each waits for and,
// where an answer names what it answers for (a room's members), by that key
// too. A builder or sender of such a request notes it (every one is built to
// be sent at once); the section parser takes one as its answer comes, and
// drops an answer when none of its kind and key is out: the server answering
// a request this client never made opens nothing and changes nothing. For
// the user-interface thread, which builds the requests and parses the answers.
#pragma once

#include <QString>

enum class AskedAnswer {
    FileSave,     // FILE MFILESAVE: a file copied to the cloud disk (a box)
    RoomCreate,   // CHAT ROOMCREATE: a room made (its window, in front)
    WebKey,       // USER WEBAUTOLOGIN: a one-time key (a groupware page)
    Password,     // USER PASSWORD: the unlock check (unlocks, or a box)
    PushAlways,   // USER PUSHALWAYS: the always-push setting
    AlertRoom,    // USER ALERTROOM: a room's alert switch
    FolderCreate, // USER FOLDERCREATE: a favourites folder made or renamed
    UserAdd,      // USER USERADD: users copied into a favourites folder
    GuestAdd,     // GUEST GUESTADDRESULT: the visitor session's own key
    GuestList,    // GUEST GUESTLISTRESULT: the visitors waiting (their window)
    GuestRoom,    // GUEST GUESTROOMRESULTA: a visitor let in (the room's window)
    RoomOne,      // CHAT ROOMONE, by room key: a room's members (its window, its list)
};
inline constexpr int kAskedAnswerKinds = int(AskedAnswer::RoomOne) + 1;

// One more request of the kind is out; an answer that names what it answers
// for is noted under that key (a room's), the others under none.
void NoteRequestOut(AskedAnswer kind, const QString &key = QString());
// An answer of the kind came for the key: true, and one request fewer out,
// when one was; false when none was, and the answer is nobody's.
bool TakeRequestOut(AskedAnswer kind, const QString &key = QString());
// Requests of the kind out now for the key.
int RequestsOut(AskedAnswer kind, const QString &key = QString());
// No request of the kind is out any more, for any key (the connection they
// went out on closed: none of them is answered).
void ForgetRequestsOut(AskedAnswer kind);
// No request is out any more (a test's start).
void ForgetRequestsOut();
