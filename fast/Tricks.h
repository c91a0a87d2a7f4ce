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

// The bits left out named tricks no bench row showed a gain for (bench/TRICKS.md).
enum Trick : unsigned long long {
    // Memory hints (MemoryHints.h).
    kHugePages = 1ull << 0,     // pool blocks backed by huge pages
    kPresenceFetch = 1ull << 1, // a presence list's nodes, fetched ahead of their turn
    kPageAhead = 1ull << 2,     // the pages of a room readied for a large document, written ahead
    // The users a presence pass takes back into their groups' counts,
    // fetched ahead of their turn.
    kPresenceUsers = 1ull << 8,
    // Vector scans and steps (the named functions of this folder).
    kScanEither = 1ull << 22,     // the first of two UTF-16 units
    kScanSecretTag = 1ull << 26,  // the first "<" that may open a secret element
    kScanPlainAscii = 1ull << 27, // a text put out as ASCII bytes when it is plain
    kScanFits = 1ull << 28,       // the first transcript item not laid out at a width
    kWidenAscii = 1ull << 30,     // ASCII bytes widened 16 at a step
    kHexDecodeWide = 1ull << 31,  // hex digits decoded 32 at a step (AVX2)
    kHexSpread = 1ull << 33,      // bytes spread into hex digits 16 at a step
    kBlockZeros = 1ull << 34,     // deciphered blocks looked through for zero bytes 4 at a time
};

constexpr bool On(Trick trick)
{
    return (static_cast<unsigned long long>(KC_SPEED_OFF) & trick) == 0;
}

} // namespace Tricks
