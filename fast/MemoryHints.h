// Every hint the code gives the memory system, in one place: fetching ahead
// of a walk, backing a block with huge pages, writing fresh pages ahead.
//
// Each hint is a trick of its own (Tricks.h): a build that takes it out
// leaves no code of it.
#pragma once

#include "fast/Tricks.h"

#include <cstddef>
#include <cstdint>

namespace MemoryHints {

using Tricks::Trick;

// Starts bringing in the cache line at address, for reading or, with write,
// for writing; nothing else happens, and a hint turned off costs nothing.
template <Trick kind>
inline void Fetch(const void *address)
{
    if constexpr (Tricks::On(kind))
        __builtin_prefetch(address, 0);
}
template <Trick kind>
inline void FetchForWrite(const void *address)
{
    if constexpr (Tricks::On(kind))
        __builtin_prefetch(address, 1);
}

// Asks the kernel to back the block, aligned to a huge page, with huge pages
// where it offers them; only a hint: without them the block works the same.
void AskHugePages(void *block, std::size_t bytes);

// Writes the whole pages of fresh memory at memory, bytes long, ahead of their
// use, so that the later writes find them mapped: the kernel maps them in one
// call where it can, and one byte of each page is written from here, as some
// virtual machines map a page only at the process's own first write to it.
void WritePagesAhead(void *memory, std::size_t bytes);

} // namespace MemoryHints
