#include "core/NodePool.h"

#include "core/TreeCtrlItem.h"
#include "fast/SlotPool.h"

namespace {

// One block: a huge page of the x86-64 and arm64 kernels, so that a block the
// kernel backs with one costs one entry of the translation cache.
constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
// A cache line: slots start on one and fill whole ones.
constexpr std::size_t kLineBytes = 64;

constexpr std::size_t kSlotBytes = (sizeof(TreeCtrlItem) + kLineBytes - 1) / kLineBytes * kLineBytes;

using CNodeSlots = CSlotPool<TreeCtrlItem, kSlotBytes, kBlockBytes, true>;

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
