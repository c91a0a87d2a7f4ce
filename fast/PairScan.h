// A search over records of two 16-bit values (a value and a bound) side by
// side, several records a step: the transcript asks it for the items not yet
// laid out at a width, and in a long transcript nearly all are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PairScan {

// Records a step compares: two 16-byte loads of four.
inline constexpr std::size_t kPairsPerStep = 8;

// The first of the records pairs[index, count) (pairs[2 * i] the value,
// pairs[2 * i + 1] the bound) at which key is neither the value nor at or
// above the bound; count when there is none. key is never INT16_MAX.
std::size_t FirstMissing(const std::int16_t *pairs, std::size_t index, std::size_t count, std::int16_t key);

} // namespace PairScan
