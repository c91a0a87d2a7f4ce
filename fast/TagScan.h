// Walks over ASCII text (UTF-8 bytes or UTF-16 units) for a "<" in front of
// one of a few letters, sixteen characters a step: the log looks for the
// elements whose values it masks in every entry it writes. The letters are a
// bit for each of "A" to "Z", matched in either case. Each walk takes the
// whole vector steps it can where the processor has them and the plain paths
// are not asked for; the caller goes on one character at a time from where it
// stopped, so that both paths give the same answer.
#pragma once

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#include <QtGlobal>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TagScan {

// Characters a step takes (UTF-16 units narrowed to as many bytes).
inline constexpr qsizetype kStep = 16;

#if defined(__SSE2__)

// The letters of the set, each once.
struct CLetters
{
    char letters['Z' - 'A' + 1] = {};
    int count = 0;
};
template <quint32 Letters>
constexpr CLetters LettersOf()
{
    CLetters set;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (Letters >> (letter - 'A') & 1u)
            set.letters[set.count++] = letter;
    }
    return set;
}

// A byte set for each "<" of step in front of a letter of the set, in either
// case: next holds the characters one further on, so that the letter of
// every "<" stands in the same place without a branch.
template <quint32 Letters>
__m128i TagsIn(__m128i step, __m128i next)
{
    static constexpr CLetters kSet = LettersOf<Letters>();
    const __m128i upper = _mm_and_si128(next, _mm_set1_epi8(char(~0x20))); // upper case for letters
    __m128i letter = _mm_setzero_si128();
    for (int i = 0; i < kSet.count; ++i)
        letter = _mm_or_si128(letter, _mm_cmpeq_epi8(upper, _mm_set1_epi8(kSet.letters[i])));
    return _mm_and_si128(_mm_cmpeq_epi8(step, _mm_set1_epi8('<')), letter);
}

// Sixteen characters narrowed to their low bytes; ascii turns false when one
// of them is past ASCII (a byte past it keeps its high bit, which the caller sees).
template <typename Unit>
__m128i Narrow(const Unit *units, bool &ascii)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    if constexpr (sizeof(Unit) == 1)
        return low;
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + kStep / 2));
    const __m128i wide = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xFF80)));
    ascii = ascii && _mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) == 0xFFFF;
    return _mm_packus_epi16(low, high);
}
#endif

// Where the whole steps over the n bytes first meet a "<" in front of a
// letter of the set; where they end when they meet none, and 0 on the plain
// paths. No byte of a character outside ASCII reads as "<" or as a letter.
template <quint32 Letters>
qsizetype SkipToTag([[maybe_unused]] const unsigned char *bytes, [[maybe_unused]] qsizetype n)
{
    qsizetype pos = 0;
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanSecretTag) && ProcessorPaths::VectorSteps()) {
        for (bool ascii = true; pos + kStep < n; pos += kStep) {
            const __m128i tags = TagsIn<Letters>(Narrow(bytes + pos, ascii), Narrow(bytes + pos + 1, ascii));
            if (const unsigned found = unsigned(_mm_movemask_epi8(tags)))
                return pos + std::countr_zero(found);
        }
    }
#endif
    return pos;
}

// Puts the n units out as their low bytes, as far as the whole steps go
// while every unit is ASCII and no "<" stands in front of a letter of the
// set: where they stopped (0 on the plain paths), or -1 when a step met
// either. Each step takes sixteen units and looks at the sixteen one further
// on; the last step ends one short of the text, over units the one before
// took already: they are narrowed and looked at again to the same effect.
template <quint32 Letters, typename Unit>
qsizetype PutPlainSteps([[maybe_unused]] const Unit *units, [[maybe_unused]] qsizetype n, [[maybe_unused]] char *out)
{
    qsizetype pos = 0;
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kScanPlainAscii) && ProcessorPaths::VectorSteps()) {
        for (qsizetype last = n - kStep - 1; pos <= last;
             pos = pos < last ? std::min(pos + kStep, last) : last + kStep) {
            bool ascii = true;
            const __m128i step = Narrow(units + pos, ascii);
            const __m128i tags = TagsIn<Letters>(step, Narrow(units + pos + 1, ascii));
            if (!ascii || _mm_movemask_epi8(_mm_or_si128(step, tags)) != 0)
                return -1;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + pos), step);
        }
    }
#endif
    return pos;
}

} // namespace TagScan
