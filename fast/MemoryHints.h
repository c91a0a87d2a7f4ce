// Every hint the code gives the memory system, in one place: fetching ahead
// of a walk, backing a block with huge pages, and what those hints assume of
// Qt's private layout. Tests pin those assumptions, so that a Qt whose layout
// differs fails them instead of fetching the wrong lines.
//
// Each hint is a trick of its own (Tricks.h): a build that takes it out
// leaves no code of it.
#pragma once

#include "fast/Tricks.h"

#include <QArrayData>
#include <QList>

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
template <Trick kind, class T>
inline void FetchHeader(const QList<T> &list)
{
    static_assert(HeaderPrecedesElements<T>());
    if (list.constData())
        FetchForWrite<kind>(ArrayHeaderOf(list.constData()));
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
