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
#if defined(__SSE2__)
// Below this unit (and at "\\") FindLowOrBackslash stops: everything but the
// letters, most punctuation and text past ASCII.
inline constexpr short kAboveLowUnits = short(0xFFC0);
#endif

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

// The first c of p from `from` on (up to n); n when none. Searches for "<"
// and ">" run over whole texts and start tags with many attributes: two
// steps at a time, one test for both.
inline int FindUnit(const char16_t *p, int from, int n, char16_t c)
{
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanUnit) && ProcessorPaths::VectorSteps()) {
        const __m128i unit = _mm_set1_epi16(short(c));
        for (; from + 2 * kUnitsPerStep <= n; from += 2 * kUnitsPerStep) {
            const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from)), unit);
            const __m128i high =
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from + kUnitsPerStep)), unit);
            const unsigned both = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            if (both)
                return from + std::countr_zero(both);
        }
    }
#endif
    return FindEither(p, from, n, c, c);
}

// Where the whole vector steps of p from `from` on (up to n) first meet a
// unit below "@" or a "\\"; where they end (fewer than a step's units short
// of n) when they meet none, and `from` itself on the plain paths. The units
// passed over are neither; the caller looks at the rest one by one.
inline int SkipAboveLowOrBackslash(const char16_t *p, int from, int n)
{
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanDelimiter) && ProcessorPaths::VectorSteps()) {
        const __m128i aboveLow = _mm_set1_epi16(kAboveLowUnits);
        const __m128i backslash = _mm_set1_epi16(short(u'\\'));
        for (; from + kUnitsPerStep <= n; from += kUnitsPerStep) {
            const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
            const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(step, aboveLow), _mm_setzero_si128());
            const unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi16(step, backslash))));
            if (found)
                return from + std::countr_zero(found) / kMaskBitsPerUnit;
        }
    }
#endif
    return from;
}

} // namespace UnitScans
