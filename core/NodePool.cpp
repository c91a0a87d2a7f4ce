#include "core/NodePool.h"

#include "core/TreeCtrlItem.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KC_NODE_POOL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KC_NODE_POOL_SANITIZED 1
#endif
#ifdef KC_NODE_POOL_SANITIZED
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// One block: a huge page of the x86-64 and arm64 kernels, so that a block the
// kernel backs with one costs one entry of the translation cache.
constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
// A cache line: slots start on one and fill whole ones.
constexpr std::size_t kLineBytes = 64;

constexpr std::size_t kSlotBytes = (sizeof(TreeCtrlItem) + kLineBytes - 1) / kLineBytes * kLineBytes;
static_assert(kSlotBytes <= kBlockBytes && alignof(TreeCtrlItem) <= kLineBytes);

struct CFreeSlot
{
    CFreeSlot *next;
};

struct CPool
{
    std::mutex lock;
    std::vector<char *> blocks;
    char *next = nullptr;       // the current block's first slot never taken
    char *end = nullptr;        // the current block's end
    CFreeSlot *freed = nullptr; // slots given back, the last first
    std::size_t inUse = 0;
};

// The sanitizers' view of the blocks. The leak checker does not look into
// memory the program maps itself: the nodes' own pointers (names, photos)
// would count as leaked unless the blocks are named to it. A slot given back
// is poisoned past its link, so that a node read after its deletion is caught
// as it is on the heap.
#ifdef KC_NODE_POOL_SANITIZED
void WatchBlock(char *block)
{
    __lsan_register_root_region(block, kBlockBytes);
}
void ForgetBlock(char *block)
{
    __lsan_unregister_root_region(block, kBlockBytes);
    ASAN_UNPOISON_MEMORY_REGION(block, kBlockBytes);
}
void PoisonSlot(void *slot)
{
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(slot) + sizeof(CFreeSlot), kSlotBytes - sizeof(CFreeSlot));
}
void UnpoisonSlot(void *slot)
{
    ASAN_UNPOISON_MEMORY_REGION(slot, kSlotBytes);
}
#else
void WatchBlock(char *)
{}
void ForgetBlock(char *)
{}
void PoisonSlot(void *)
{}
void UnpoisonSlot(void *)
{}
#endif

CPool &Pool()
{
    static CPool pool;
    return pool;
}

// A block aligned to its size (the kernel backs only aligned huge pages).
char *MapBlock()
{
    const std::size_t span = 2 * kBlockBytes;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char *start = static_cast<char *>(mapped);
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(start) + kBlockBytes - 1)
                                             & ~std::uintptr_t(kBlockBytes - 1));
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    char *tail = aligned + kBlockBytes;
    if (tail < start + span)
        munmap(tail, std::size_t(start + span - tail));
    // Only a hint: without huge pages the nodes still lie side by side.
    madvise(aligned, kBlockBytes, MADV_HUGEPAGE);
    return aligned;
}

} // namespace

void *CNodePool::Allocate(std::size_t size)
{
    if (size != sizeof(TreeCtrlItem))
        return ::operator new(size);
    CPool &pool = Pool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    if (CFreeSlot *slot = pool.freed) {
        pool.freed = slot->next;
        ++pool.inUse;
        UnpoisonSlot(slot);
        return slot;
    }
    if (pool.end - pool.next < std::ptrdiff_t(kSlotBytes)) {
        char *block = MapBlock();
        try {
            pool.blocks.push_back(block);
        } catch (...) {
            munmap(block, kBlockBytes);
            throw;
        }
        WatchBlock(block);
        pool.next = block;
        pool.end = block + kBlockBytes;
    }
    void *slot = pool.next;
    pool.next += kSlotBytes;
    ++pool.inUse;
    return slot;
}

void CNodePool::Release(void *memory, std::size_t size)
{
    if (!memory)
        return;
    if (size != sizeof(TreeCtrlItem)) {
        ::operator delete(memory);
        return;
    }
    CPool &pool = Pool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    if (--pool.inUse == 0) {
        for (char *block : pool.blocks) {
            ForgetBlock(block);
            munmap(block, kBlockBytes);
        }
        pool.blocks.clear();
        pool.next = pool.end = nullptr;
        pool.freed = nullptr;
        return;
    }
    auto *slot = static_cast<CFreeSlot *>(memory);
    slot->next = pool.freed;
    pool.freed = slot;
    PoisonSlot(slot);
}

std::size_t CNodePool::SlotSize()
{
    return kSlotBytes;
}

std::size_t CNodePool::SlotsInUse()
{
    CPool &pool = Pool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    return pool.inUse;
}

std::size_t CNodePool::BlocksHeld()
{
    CPool &pool = Pool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    return pool.blocks.size();
}
