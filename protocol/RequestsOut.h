// The requests this client has out whose answers open a window or a box or
// change what the client holds, counted by the kind of answer each waits
// for. A builder of such a request counts it (every one is built to be sent
// at once); the section parser takes one as its answer comes, and drops an
// answer of the kind when none is out: the server answering a request this
// client never made opens nothing and changes nothing. For the
// user-interface thread, which builds the requests and parses the answers.
#pragma once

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
};
inline constexpr int kAskedAnswerKinds = int(AskedAnswer::GuestRoom) + 1;

// One more request of the kind is out.
void NoteRequestOut(AskedAnswer kind);
// An answer of the kind came: true, and one request fewer out, when one was;
// false when none was, and the answer is nobody's.
bool TakeRequestOut(AskedAnswer kind);
// Requests of the kind out now.
int RequestsOut(AskedAnswer kind);
// No request is out any more (a test's start).
void ForgetRequestsOut();
