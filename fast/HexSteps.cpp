#include "fast/HexSteps.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"
#include "fast/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace HexSteps {

namespace {

using BYTE = unsigned char;

// Hex digits per byte.
constexpr qsizetype kHexPerByte = 2;

#if defined(__SSE2__)
// Bytes one vector step spreads into hex digits: one cipher block.
constexpr qsizetype kSpreadBytes = 16;
// What a digit of ten or more adds beyond '0' + its value, to land on 'A'.
constexpr char kLetterOffset = 'A' - '0' - 10;

// Sixteen nibbles, one a byte, to their upper-case hex digits.
__m128i NibbleDigits(__m128i nibbles)
{
    const __m128i isLetter = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(isLetter, _mm_set1_epi8(kLetterOffset)));
}

// Sixteen bytes to their thirty-two upper-case hex digits, the high digit of
// each byte first. All sixteen are read before anything is written, so hex may
// begin where bytes begin.
void SpreadSixteen(const BYTE *bytes, char *hex)
{
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i lowMask = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), lowMask);
    const __m128i low = _mm_and_si128(value, lowMask);
    // The first eight bytes' digits, then the last eight's.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hex), NibbleDigits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hex + kSpreadBytes), NibbleDigits(_mm_unpackhi_epi8(high, low)));
}
#endif

#if defined(KC_WIDE_VECTORS)
// Digits one step of the 256-bit registers decodes, and the bytes it gives.
constexpr qsizetype kWideDigits = 32;
constexpr qsizetype kWideBytes = kWideDigits / kHexPerByte;
// The first and the third quarter of a 256-bit register brought together in
// its low half: where a pack within each half leaves its bytes.
constexpr int kFirstAndThirdQuarter = 0x08;

// Thirty-two upper-case hex digits to sixteen bytes a step while every one
// is such a digit (a step that holds any other character ends the walk); the
// bytes written. All of a step's digits are read before anything is written,
// so bytes may lie over hex. The hex of every received frame goes through here.
__attribute__((target("avx2"))) qsizetype DecodeWideWhileDigits(const char *hex, qsizetype pairs, BYTE *bytes)
{
    qsizetype i = 0;
    for (; i + kWideBytes <= pairs; i += kWideBytes) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hex + kHexPerByte * i));
        const __m256i digit = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
        const __m256i letter = _mm256_sub_epi8(text, _mm256_set1_epi8('A'));
        const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
        if (_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)) != -1)
            break;
        const __m256i value =
            _mm256_or_si256(_mm256_and_si256(isDigit, digit),
                            _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
        const __m256i high = _mm256_slli_epi16(_mm256_and_si256(value, _mm256_set1_epi16(0x00FF)), 4);
        const __m256i low = _mm256_srli_epi16(value, 8);
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_or_si256(high, low), _mm256_setzero_si256()), kFirstAndThirdQuarter);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

} // namespace

qsizetype DecodeWhileDigits([[maybe_unused]] const char *hex, [[maybe_unused]] qsizetype pairs,
                            [[maybe_unused]] unsigned char *bytes)
{
    qsizetype i = 0;
#if defined(KC_WIDE_VECTORS)
    if (Tricks::On(Tricks::kHexDecodeWide) && HasWideVectors())
        i = DecodeWideWhileDigits(hex, pairs, bytes);
#endif
    return i;
}

qsizetype SpreadFromBack([[maybe_unused]] char *hex, qsizetype count)
{
    qsizetype i = count;
#if defined(__SSE2__)
    // A byte-at-a-time table loop costs three memory operations a byte, took
    // most of the cipher's time and up to twice as long on a busy core, so the
    // cipher's speed changed from run to run. Whole groups go through the
    // vector registers instead: one load and two stores for sixteen bytes.
    // A group's digits land at twice its place or later, past every byte
    // still to be read.
    if (Tricks::On(Tricks::kHexSpread) && ProcessorPaths::VectorSteps()) {
        const BYTE *bytes = reinterpret_cast<const BYTE *>(hex);
        for (; i >= kSpreadBytes; i -= kSpreadBytes)
            SpreadSixteen(bytes + i - kSpreadBytes, hex + kHexPerByte * (i - kSpreadBytes));
    }
#endif
    return i;
}

} // namespace HexSteps
