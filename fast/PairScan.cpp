#include "fast/PairScan.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PairScan {

namespace {

bool Holds(const std::int16_t *pair, std::int16_t key)
{
    return key == pair[0] || pair[1] <= key;
}

#if defined(__SSE2__)
// The records of pairs[index, count) the vector steps pass over that hold;
// the first that does not, or where the whole steps end.
std::size_t SkipHolding(const std::int16_t *pairs, std::size_t index, std::size_t count, std::int16_t key)
{
    const __m128i keys = _mm_set1_epi16(key);
    // bound <= key as key + 1 > bound.
    const __m128i keysAbove = _mm_set1_epi16(std::int16_t(key + 1));
    const __m128i valueLanes = _mm_set1_epi32(0xFFFF);
    const __m128i none = _mm_setzero_si128();
    const auto misses = [&](const std::int16_t *four) {
        const __m128i records = _mm_loadu_si128(reinterpret_cast<const __m128i *>(four));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(records, keys), valueLanes);
        const __m128i fromBelow = _mm_andnot_si128(valueLanes, _mm_cmpgt_epi16(keysAbove, records));
        return _mm_cmpeq_epi32(_mm_or_si128(same, fromBelow), none); // all ones where it does not hold
    };
    for (; index + kPairsPerStep <= count; index += kPairsPerStep) {
        const std::int16_t *at = pairs + 2 * index;
        const __m128i step = _mm_packs_epi32(misses(at), misses(at + kPairsPerStep));
        const unsigned mask = unsigned(_mm_movemask_epi8(step)); // two bits a record
        if (mask)
            return index + std::size_t(std::countr_zero(mask)) / 2;
    }
    return index;
}
#endif

} // namespace

std::size_t FirstMissing(const std::int16_t *pairs, std::size_t index, std::size_t count, std::int16_t key)
{
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanFits) && ProcessorPaths::VectorSteps())
        index = SkipHolding(pairs, index, count, key);
#endif
    for (; index < count; ++index)
        if (!Holds(pairs + 2 * index, key))
            return index;
    return count;
}

} // namespace PairScan
