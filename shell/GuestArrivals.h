// The program's receiver of the GUEST section's records: gives a guest session
// its key, opens the room a member let a visitor into and notes the guest's
// room, and hands the guest list to the owner window as it is read.
#pragma once

#include "protocol/GuestRecords.h"

#include "shell/ShellArrivals.h"

// What the owner window does with a GUEST record once the receiver has
// applied it: called right after the record's own changes, for a document the
// owner's dispatch parses and not one nested in a new-data notice.
class IGuestArrivalsOwner
{
public:
    virtual ~IGuestArrivalsOwner() = default;

    virtual void OnGuestList(const CGuestList &list) = 0;
};

class CGuestArrivals final : public IGuestArrivals
{
public:
    // The window that acts on the records of the document its dispatch
    // parses (see CArrivalsOwnerScope).
    CArrivalsOwner<IGuestArrivalsOwner> &Owner() { return m_owner; }

    void OnGuestAdd(const CGuestAdd &added) override;
    void OnGuestList(const CGuestList &list) override;
    void OnGuestRoomMember(const CGuestRoomMember &answer) override;
    void OnGuestRoomGuest(const CGuestRoomGuest &room) override;

private:
    CArrivalsOwner<IGuestArrivalsOwner> m_owner;
};

// The program's one, which InstallShellArrivals sets.
CGuestArrivals &GuestArrivals();
