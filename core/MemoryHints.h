// Every hint the code gives the memory system, in one place: fetching ahead
// of a walk, backing a block with huge pages, and what those hints assume of
// Qt's private layout. Tests pin those assumptions, so that a Qt whose layout
// differs fails them instead of fetching the wrong lines.
//
// Each hint stays only while a bench of the same run shows it pays: building
// with KC_MEMORY_HINTS_OFF set to a mask of the kinds below turns those kinds
// off (to no code at all), so that the bench runs with and without them.
#pragma once

#include <QArrayData>
#include <QList>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#ifndef KC_MEMORY_HINTS_OFF
#define KC_MEMORY_HINTS_OFF 0u
#endif

namespace MemoryHints {

// The kinds of hint, each a bit of KC_MEMORY_HINTS_OFF.
enum Kind : unsigned {
    kHugePages = 1u << 0,      // pool blocks backed by huge pages
    kPresenceFetch = 1u << 1,  // a presence list's nodes, fetched ahead of their turn
    kRecountFetch = 1u << 2,   // a recount's groups, lists and nodes, fetched ahead
    kPlacementFetch = 1u << 3, // the users a tree filling places and their groups, fetched ahead
    // 1u << 4 was the rows a removal of every row frees, fetched ahead: gone,
    // as those rows are now freed in the order they lie in memory.
    kPageAhead = 1u << 5, // the pages of a room readied for a large document, written ahead
};

constexpr bool On(Kind kind)
{
    return (unsigned(KC_MEMORY_HINTS_OFF) & kind) == 0;
}

// Starts bringing in the cache line at address, for reading or, with write,
// for writing; nothing else happens, and a hint turned off costs nothing.
template <Kind kind>
inline void Fetch(const void *address)
{
    if constexpr (On(kind))
        __builtin_prefetch(address, 0);
}
template <Kind kind>
inline void FetchForWrite(const void *address)
{
    if constexpr (On(kind))
        __builtin_prefetch(address, 1);
}

// Qt 6 keeps the header of a list's or a text's shared data (its share count
// and room) just before the first element, where T is aligned no more than
// the header. A fetch of the header of data reads that place; tests compare
// it with the header Qt itself names, for the element types it is used for.
template <class T>
constexpr bool HeaderPrecedesElements()
{
    return alignof(T) <= alignof(QArrayData);
}
inline const void *ArrayHeaderOf(const void *data)
{
    return reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(data) - sizeof(QArrayData));
}

// Starts bringing in the header of a list's shared data (its share count);
// nothing for a list without data.
template <Kind kind, class T>
inline void FetchHeader(const QList<T> &list)
{
    static_assert(HeaderPrecedesElements<T>());
    if (list.constData())
        FetchForWrite<kind>(ArrayHeaderOf(list.constData()));
}

// Asks the kernel to back the block, aligned to a huge page, with huge pages
// where it offers them; only a hint: without them the block works the same.
inline void AskHugePages(void *block, std::size_t bytes)
{
    if constexpr (On(kHugePages))
        ::madvise(block, bytes, MADV_HUGEPAGE);
}

// Writes the whole pages of fresh memory at memory, bytes long, ahead of their
// use, so that the later writes find them mapped: the kernel maps them in one
// call where it can, and one byte of each page is written from here, as some
// virtual machines map a page only at the process's own first write to it.
inline void WritePagesAhead(void *memory, std::size_t bytes)
{
    if constexpr (On(kPageAhead)) {
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(page - 1);
        if (to <= from)
            return;
#ifdef MADV_POPULATE_WRITE
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
        for (std::uintptr_t at = from; at < to; at += page)
            *reinterpret_cast<volatile char *>(at) = 0;
    }
}

} // namespace MemoryHints
