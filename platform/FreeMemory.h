// Gives the allocator's free memory back to the system: after a burst of
// large, short-lived buffers (a sign-in's user list pages, its list text) the
// heaps keep their freed pages resident, though the program no longer needs
// them until the next such burst.
#pragma once

namespace platform {

// Returns the whole free pages of every heap of the allocator to the system;
// the memory in use stays as it is. Nothing happens where the allocator offers
// no such call.
void ReturnFreeMemory();

} // namespace platform
