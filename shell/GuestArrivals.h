// The program's receiver of the GUEST section's records. It keeps the last
// guest list for the owner window, whose dispatch takes it when
// ParseReceived's result code names it.
#pragma once

#include "protocol/GuestRecords.h"

class CGuestArrivals final : public IGuestArrivals
{
public:
    void OnGuestAdd(const CGuestAdd &) override {}
    void OnGuestList(const CGuestList &list) override { m_guestList = list; }
    void OnGuestRoomMember(const CGuestRoomMember &) override {}
    void OnGuestRoomGuest(const CGuestRoomGuest &) override {}

    const CGuestList &GuestList() const { return m_guestList; }

private:
    CGuestList m_guestList;
};

// The program's one, which InstallShellArrivals sets.
CGuestArrivals &GuestArrivals();
