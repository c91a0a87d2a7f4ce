// Every speed trick of the program by name, one bit each. A trick stays only
// while a bench row of the same run shows it pays: building with KC_SPEED_OFF
// set to a mask of these bits takes those tricks out (to no code at all, the
// plain code in their place), so that the bench runs with and without each one
// (bench/ab_tricks.sh). The product is built with every trick in.
#pragma once

#ifndef KC_SPEED_OFF
#define KC_SPEED_OFF 0ull
#endif

namespace Tricks {

enum Trick : unsigned long long {
    // Memory hints (MemoryHints.h).
    kHugePages = 1ull << 0,     // pool blocks backed by huge pages
    kPresenceFetch = 1ull << 1, // a presence list's nodes, fetched ahead of their turn
    kPageAhead = 1ull << 2,     // the pages of a room readied for a large document, written ahead
    // The group count's walks, each fetching ahead of its turn: a group's
    // children, the place of a child's key in the count's table, the groups a
    // recount walks, their lists and their first children, the users a
    // presence pass takes back and the groups that counted them, and the
    // groups whose rows show the new counts.
    kCountChildren = 1ull << 3,
    kCountKeySlots = 1ull << 4,
    kRecountGroups = 1ull << 5,
    kRecountLists = 1ull << 6,
    kRecountFirstChildren = 1ull << 7,
    kPresenceUsers = 1ull << 8,
    kPresenceCounters = 1ull << 9,
    kShowCounts = 1ull << 10,
    // Vector scans and steps (the named functions of this folder). The bits
    // left out named tricks no bench row showed a gain for (bench/TRICKS.md).
    kScanFits = 1ull << 28,      // the first transcript item not laid out at a width
    kHexDecodeWide = 1ull << 31, // hex digits decoded 32 at a step (AVX2)
    kHexDecode = 1ull << 32,     // hex digits decoded 16 at a step
    kHexSpread = 1ull << 33,     // bytes spread into hex digits 16 at a step
    kBlockZeros = 1ull << 34,    // deciphered blocks looked through for zero bytes 4 at a time
    kAesRounds = 1ull << 35,     // AES deciphered with the processor's round instructions
};

constexpr bool On(Trick trick)
{
    return (static_cast<unsigned long long>(KC_SPEED_OFF) & trick) == 0;
}

} // namespace Tricks
