/*
 * Passes memory hints to the kernel through madvise and ignores its result, so a refusal goes
 * unreported.
 */
#include "fast/MemoryHints.h"

#include <sys/mman.h>
#include <unistd.h>

namespace MemoryHints {

void AskHugePages([[maybe_unused]] void *block, [[maybe_unused]] std::size_t bytes)
{
    if constexpr (Tricks::On(Tricks::kHugePages))
        ::madvise(block, bytes, MADV_HUGEPAGE);
}

void WritePagesAhead([[maybe_unused]] void *memory, [[maybe_unused]] std::size_t bytes)
{
    if constexpr (Tricks::On(Tricks::kPageAhead)) {
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        // Rounds inward to whole pages: with 4096-byte pages, 0x3000 bytes at 0x1010 give 0x2000
        // to 0x4000.
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(page - 1);
        // Inside a single page, to can fall below from, and the unsigned length would wrap.
        if (to <= from)
            return;
#ifdef MADV_POPULATE_WRITE
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
        // Overwrites each page's first byte, so the memory must hold nothing yet; volatile keeps
        // the stores.
        for (std::uintptr_t at = from; at < to; at += page)
            *reinterpret_cast<volatile char *>(at) = 0;
    }
}

} // namespace MemoryHints
