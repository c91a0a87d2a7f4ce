// Memory of the tree nodes, one slot each, taken in turn from large blocks.
//
// A presence answer and the recount after it walk every user node in the
// order the user list registered them. Allocated one by one among their
// texts, 100,000 nodes lie over some hundred megabytes of heap, and each
// node costs the walk a page-table walk as well as its cache lines; side by
// side in blocks backed by huge pages where the system offers them, they
// cost the lines alone, so the walk's time grows with the users and not
// faster. Any thread may take and give back slots.
#pragma once

#include <cstddef>

class CNodePool
{
public:
    // A slot of the pool's size when size is that size, else plain heap memory.
    static void *Allocate(std::size_t size);
    // Gives back memory from Allocate with the same size. When the last slot
    // is given back the blocks go back to the system, so the next user list
    // is laid out from the start again.
    static void Release(void *memory, std::size_t size);

    // The size the pool serves: the node's, rounded up to whole cache lines
    // so that no node shares a line with another.
    static std::size_t SlotSize();
    // Slots in use and blocks held, for the tests.
    static std::size_t SlotsInUse();
    static std::size_t BlocksHeld();
};
