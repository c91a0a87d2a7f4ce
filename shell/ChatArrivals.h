// What the program does with the CHAT section's records: the one receiver of
// the run, for the owner window and the guest window alike. A received chat
// message's rules (its own echo, the pop-up, the flash) are decided here.
#pragma once

#include "protocol/ChatRecords.h"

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
