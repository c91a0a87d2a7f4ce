// The hex yardstick of the cipher benches: upper-case hex digits to bytes by a
// table of every digit pair, sixteen digits a step, with no check of the
// digits (the cipher's own decode checks them, so this is the lower bound).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace benchhex {

// Two digits read as one little-endian 16-bit number index the byte they spell.
inline const std::array<std::uint8_t, 65536> &PairTable()
{
    static const std::array<std::uint8_t, 65536> table = [] {
        constexpr char kDigits[] = "0123456789ABCDEF";
        std::array<std::uint8_t, 65536> t{};
        for (int hi = 0; hi < 16; ++hi) {
            for (int lo = 0; lo < 16; ++lo) {
                const unsigned index = unsigned(static_cast<unsigned char>(kDigits[hi]))
                                       | unsigned(static_cast<unsigned char>(kDigits[lo])) << 8;
                t[index] = std::uint8_t(hi << 4 | lo);
            }
        }
        return t;
    }();
    return table;
}

// Decodes bytes * 2 digits into bytes.
inline void Decode(const char *hex, std::size_t bytes, char *out)
{
    const std::uint8_t *table = PairTable().data();
    constexpr std::size_t kStep = 8; // bytes a step: sixteen digits
    std::size_t i = 0;
    for (; i + kStep <= bytes; i += kStep, hex += 2 * kStep) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, hex, 8);
        std::memcpy(&hi, hex + 8, 8);
        const std::uint64_t word =
            std::uint64_t(table[lo & 0xFFFF]) | std::uint64_t(table[lo >> 16 & 0xFFFF]) << 8
            | std::uint64_t(table[lo >> 32 & 0xFFFF]) << 16 | std::uint64_t(table[lo >> 48]) << 24
            | std::uint64_t(table[hi & 0xFFFF]) << 32 | std::uint64_t(table[hi >> 16 & 0xFFFF]) << 40
            | std::uint64_t(table[hi >> 32 & 0xFFFF]) << 48 | std::uint64_t(table[hi >> 48]) << 56;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < bytes; ++i, hex += 2) {
        std::uint16_t pair;
        std::memcpy(&pair, hex, 2);
        out[i] = char(table[pair]);
    }
}

} // namespace benchhex
