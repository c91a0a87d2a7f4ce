#include "core/NodePool.h"

#include "core/SlotPool.h"
#include "core/TreeCtrlItem.h"

namespace {

// One block: room for about two thousand nodes, so that a large organisation
// takes few blocks and a small one not much more than it uses.
constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
// A cache line: slots start on one and fill whole ones.
constexpr std::size_t kLineBytes = 64;

constexpr std::size_t kSlotBytes = (sizeof(TreeCtrlItem) + kLineBytes - 1) / kLineBytes * kLineBytes;

using CNodeSlots = CSlotPool<TreeCtrlItem, kSlotBytes, kBlockBytes>;

} // namespace

void *CNodePool::Allocate(std::size_t size)
{
    return CNodeSlots::New(size);
}

void CNodePool::Release(void *memory, std::size_t size)
{
    CNodeSlots::Delete(memory, size);
}

std::size_t CNodePool::SlotSize()
{
    return kSlotBytes;
}

std::size_t CNodePool::SlotsInUse()
{
    return CNodeSlots::Shared().SlotsInUse();
}

std::size_t CNodePool::BlocksHeld()
{
    return CNodeSlots::Shared().BlocksHeld();
}
