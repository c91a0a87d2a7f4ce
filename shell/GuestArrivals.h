// The program's receiver of the GUEST section's records: gives a guest session
// its key, opens the room a member let a visitor into and notes the guest's
// room, and keeps the last guest list for the owner window, whose dispatch
// takes it when ParseReceived's result code names it.
#pragma once

#include "protocol/GuestRecords.h"

class CGuestArrivals final : public IGuestArrivals
{
public:
    void OnGuestAdd(const CGuestAdd &added) override;
    void OnGuestList(const CGuestList &list) override { m_guestList = list; }
    void OnGuestRoomMember(const CGuestRoomMember &answer) override;
    void OnGuestRoomGuest(const CGuestRoomGuest &room) override;

    const CGuestList &GuestList() const { return m_guestList; }

private:
    CGuestList m_guestList;
};

// The program's one, which InstallShellArrivals sets.
CGuestArrivals &GuestArrivals();
