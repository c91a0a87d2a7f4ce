// What the program does with the CHAT section's records: the one receiver of
// the run, for the owner window and the guest window alike. Every rule of a
// received chat message (its own echo, the window, the pop-up, the sound and
// the flash) is decided in one place, DecideArrival.
#pragma once

#include "core/ChatMessage.h"
#include "core/ChatWindowHost.h"
#include "protocol/ChatRecords.h"

// What a received message's rules read besides the record: the room's
// window (opened for the message when the room had none; no window only when
// none could be made), its room record and the settings.
struct CArrivalState
{
    QString ownKey;             // the signed-in user's key
    bool guest = false;         // a visitor is signed in
    bool hasWindow = false;     // the room has its window
    bool windowVisible = false; // ... shown (normal or minimised)
    bool waitsForEcho = false;  // ... waiting for the own message the record's client key names
    bool muted = false;         // the room's alerts are off
    bool soundOn = false;       // the message sound setting
    bool popUp = false;         // a hidden window shows normal, not minimised, when a message comes
    bool locked = false;        // the messenger is locked: windows stay hidden
};

// How the room's window is shown for the message.
enum class ArrivalShow {
    AsItIs,   // a window that is shown already
    Hide,     // hidden while the messenger is locked
    Normal,   // a hidden window shown normal
    Minimised // a hidden window shown minimised
};

// One decision per received message: the receiver and the window carry it out.
struct CArrivalDecision
{
    bool own = false;         // the user's own message, from this client or another device
    bool confirmEcho = false; // the echo the window waits for: that message completes, nothing is written
    bool write = false;       // the message is written into the window
    ArrivalShow show = ArrivalShow::AsItIs;
    bool noteUnread = false;  // the members who have not read it are noted (a shown window)
    CHATALERT alert;          // sound and flash, carried out by the window as it writes
    bool acknowledge = false; // a visitor acknowledges the message

    bool operator==(const CArrivalDecision &) const = default;
};

// The rules of one received message; reads nothing but its arguments.
CArrivalDecision DecideArrival(const CChatMsg &msg, const CArrivalState &state);

// Where a window opened for a received message goes: the owner places one
// it opens for its own message beside the main window.
ChatPlacement ArrivalPlacement(const CChatMsg &msg, const QString &ownKey, bool guest);

class CChatArrivals : public IChatArrivals
{
public:
    // The guest window sets this while it is the one signed in: a visitor is
    // in no organisation, acknowledges each message it is shown, and its
    // member list holds the other visitors and never itself.
    void SetGuest(bool guest) { m_bGuest = guest; }
    bool IsGuest() const { return m_bGuest; }

    void OnChatMsg(const CChatMsg &msg) override;
    void OnChatRoomCreate(const CChatRoomCreate &room) override;
    void OnChatRoomInvite(const CChatRoomInvite &invite) override;
    void OnChatRoomOne(const CChatRoomOne &room) override;
    void OnChatMsgRead(const CChatMsgRead &read) override;
    void OnChatAllRead(const CChatAllRead &read) override;
    void OnChatTyping(const CChatTyping &typing) override;
    void OnChatRoomOut(const CChatRoomOut &out) override;
    void OnChatRemote(const CChatRemote &remote) override;
    void OnChatRemoteResult(const CChatRemoteResult &result) override;
    void OnChatRemoteStart(const CChatRemoteStart &start) override;
    void OnChatRoomName(const CChatRoomName &name) override;
    void OnChatRoomList(const CChatRoomList &list) override;
    void OnChatTalkPage(const CChatTalkPage &page) override;

private:
    bool m_bGuest = false;
};

// The receiver of this run, made on first use; InstallShellArrivals sets it.
CChatArrivals &ProgramChatArrivals();
