// Memory for many objects of one kind, one slot each, taken in turn from large
// blocks: objects made one after another lie side by side, in the order a walk
// over all of them reads them, without the heap's bookkeeping of as many small
// blocks. A slot given back is the next one taken; once the last slot is given
// back the blocks go back too, so that the next set is laid out from the start
// again. Any thread may take and give back slots.
//
// A class serves its objects from a pool through its own operator new and
// delete (New and Delete below); a derived kind of another size takes plain
// heap memory.
#pragma once

#include "fast/MemoryHints.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KC_SLOT_POOL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KC_SLOT_POOL_SANITIZED 1
#endif
#ifdef KC_SLOT_POOL_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

// T the kind served; SlotBytes each slot's size (at least T's, a multiple of
// its alignment); BlockBytes each block's size, and the block's alignment
// when BlockAligned (a huge page's, so that the kernel may back it with one).
template <class T, std::size_t SlotBytes, std::size_t BlockBytes, bool BlockAligned = false>
class CSlotPool
{
public:
    static_assert(SlotBytes >= sizeof(T) && SlotBytes % alignof(T) == 0 && SlotBytes >= sizeof(void *));
    static_assert(SlotBytes <= BlockBytes && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static constexpr std::size_t kSlotBytes = SlotBytes;
    static constexpr std::size_t kSlotsPerBlock = BlockBytes / SlotBytes;

    // Never destroyed: objects that outlive the statics (and the leak
    // checker's look at the end) still find their pool.
    static CSlotPool &Shared()
    {
        static CSlotPool *const pool = new CSlotPool;
        return *pool;
    }

    // A slot when size is T's; else (a derived kind) plain heap memory.
    static void *New(std::size_t size) { return size == sizeof(T) ? Shared().Take() : ::operator new(size); }
    // Gives back memory New gave for the same size.
    static void Delete(void *memory, std::size_t size)
    {
        if (!memory)
            return;
        if (size == sizeof(T))
            Shared().Give(memory);
        else
            ::operator delete(memory);
    }

    void *Take()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (CFreeSlot *slot = m_pFreed) {
            m_pFreed = slot->next;
            ++m_nInUse;
            Unpoison(slot);
            return slot;
        }
        if (m_pEnd - m_pNext < std::ptrdiff_t(SlotBytes)) {
            m_arrBlocks.reserve(m_arrBlocks.size() + 1); // before the block, which then cannot leak
            char *block = static_cast<char *>(::operator new(BlockBytes, std::align_val_t(kBlockAlign)));
            if constexpr (BlockAligned)
                MemoryHints::AskHugePages(block, BlockBytes);
            m_arrBlocks.push_back(block);
            m_pNext = block;
            m_pEnd = block + kSlotsPerBlock * SlotBytes;
        }
        void *slot = m_pNext;
        m_pNext += SlotBytes;
        ++m_nInUse;
        return slot;
    }

    void Give(void *memory)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (--m_nInUse == 0) {
            for (char *block : m_arrBlocks) {
                UnpoisonBlock(block);
                ::operator delete(block, std::align_val_t(kBlockAlign));
            }
            m_arrBlocks.clear();
            m_pNext = m_pEnd = nullptr;
            m_pFreed = nullptr;
            return;
        }
        auto *slot = static_cast<CFreeSlot *>(memory);
        slot->next = m_pFreed;
        m_pFreed = slot;
        Poison(slot);
    }

    std::size_t SlotsInUse()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_nInUse;
    }
    std::size_t BlocksHeld()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_arrBlocks.size();
    }

private:
    // A block starts on a cache line, or on a boundary of its own size.
    static constexpr std::size_t kLineBytes = 64;
    static constexpr std::size_t kBlockAlign = BlockAligned ? BlockBytes : kLineBytes;
    static_assert(!BlockAligned || (BlockBytes & (BlockBytes - 1)) == 0);

    struct CFreeSlot
    {
        CFreeSlot *next;
    };

    // Under the address sanitizer a slot given back is poisoned past its
    // link, so that an object read after its deletion is caught as it is on
    // the heap.
    static void Poison([[maybe_unused]] CFreeSlot *slot)
    {
#ifdef KC_SLOT_POOL_SANITIZED
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(slot) + sizeof(CFreeSlot), SlotBytes - sizeof(CFreeSlot));
#endif
    }
    static void Unpoison([[maybe_unused]] CFreeSlot *slot)
    {
#ifdef KC_SLOT_POOL_SANITIZED
        ASAN_UNPOISON_MEMORY_REGION(slot, SlotBytes);
#endif
    }

    static void UnpoisonBlock([[maybe_unused]] char *block)
    {
#ifdef KC_SLOT_POOL_SANITIZED
        ASAN_UNPOISON_MEMORY_REGION(block, BlockBytes);
#endif
    }

    std::mutex m_lock;
    std::vector<char *> m_arrBlocks;
    char *m_pNext = nullptr;       // the current block's first slot never taken
    char *m_pEnd = nullptr;        // the end of the current block's slots
    CFreeSlot *m_pFreed = nullptr; // slots given back, the last first
    std::size_t m_nInUse = 0;
};
