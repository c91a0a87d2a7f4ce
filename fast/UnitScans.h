// Searches over UTF-16 text for a few units at once: the markup parser runs
// them over every tag, value and text of a document. Each takes 128-bit
// vector steps where the processor has them and the plain paths are not
// asked for (ProcessorPaths), and one unit at a time otherwise; both give the
// same answer. Inline: they run once or more a tag.
#pragma once

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UnitScans {

// UTF-16 units a step takes, and the mask bits of one.
inline constexpr int kUnitsPerStep = 8;
inline constexpr int kMaskBitsPerUnit = 2;

// The first unit of p from `from` on (up to n) that is a or b; n when none.
inline int FindEither(const char16_t *p, int from, int n, char16_t a, char16_t b)
{
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanEither) && ProcessorPaths::VectorSteps()) {
        const __m128i first = _mm_set1_epi16(short(a));
        const __m128i second = _mm_set1_epi16(short(b));
        for (; from + kUnitsPerStep <= n; from += kUnitsPerStep) {
            const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
            const unsigned found =
                unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(step, first), _mm_cmpeq_epi16(step, second))));
            if (found)
                return from + std::countr_zero(found) / kMaskBitsPerUnit;
        }
    }
#endif
    for (; from < n; ++from) {
        if (p[from] == a || p[from] == b)
            return from;
    }
    return n;
}

// The first c of p from `from` on (up to n); n when none.
inline int FindUnit(const char16_t *p, int from, int n, char16_t c)
{
    return FindEither(p, from, n, c, c);
}

} // namespace UnitScans
