#include "fast/AsciiWiden.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"
#include "fast/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AsciiWiden {

namespace {

// The first byte that is no ASCII character (a UTF-8 sequence's).
constexpr unsigned char kFirstNonAscii = 0x80;
#if defined(__SSE2__)
// Bytes the leading ASCII of a text is widened by at a step.
constexpr qsizetype kNarrowStep = 16;
#endif
#if defined(KC_WIDE_VECTORS)
constexpr qsizetype kWideStep = 32;

__attribute__((target("avx2"))) qsizetype WidenAsciiWide(const char *bytes, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
    for (; i + kWideStep <= n; i += kWideStep) {
        const __m256i step = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i));
        if (_mm256_movemask_epi8(step) != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(step)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + kWideStep / 2),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(step, 1)));
    }
    return i;
}
#endif

#if defined(__SSE2__)
// The kNarrowStep bytes at bytes widened into out when all of them are ASCII:
// true; else false, with nothing written.
bool WidenSixteen(const char *bytes, char16_t *out)
{
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    if (_mm_movemask_epi8(step) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(step, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kNarrowStep / 2), _mm_unpackhi_epi8(step, _mm_setzero_si128()));
    return true;
}
#endif

} // namespace

qsizetype WidenAscii(const char *bytes, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
#if defined(KC_WIDE_VECTORS)
    if (Tricks::On(Tricks::kWidenWide) && HasWideVectors())
        i = WidenAsciiWide(bytes, n, out);
#endif
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kWidenNarrow) && ProcessorPaths::VectorSteps()) {
        while (i + kNarrowStep <= n && WidenSixteen(bytes + i, out + i))
            i += kNarrowStep;
        // Fewer than a step's bytes left after ASCII alone: the last step's
        // worth, over characters widened already, when it is all ASCII, ends
        // the text without a loop over its last few bytes.
        if (i < n && n - i < kNarrowStep && n >= kNarrowStep
            && WidenSixteen(bytes + n - kNarrowStep, out + n - kNarrowStep))
            return n;
    }
#endif
    for (; i < n && static_cast<unsigned char>(bytes[i]) < kFirstNonAscii; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return i;
}

} // namespace AsciiWiden
