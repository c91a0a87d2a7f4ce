#include "fast/AsciiWiden.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AsciiWiden {

namespace {

// The first byte that is no ASCII character (a UTF-8 sequence's).
constexpr unsigned char kFirstNonAscii = 0x80;
#if defined(__SSE2__)
// Bytes the leading ASCII of a text is widened by at a step.
constexpr qsizetype kStep = 16;

// The kStep bytes at bytes widened into out when all of them are ASCII:
// true; else false, with nothing written.
bool WidenSixteen(const char *bytes, char16_t *out)
{
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    if (_mm_movemask_epi8(step) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(step, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + kStep / 2), _mm_unpackhi_epi8(step, _mm_setzero_si128()));
    return true;
}
#endif

} // namespace

qsizetype WidenAscii(const char *bytes, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kWidenAscii) && ProcessorPaths::VectorSteps()) {
        while (i + kStep <= n && WidenSixteen(bytes + i, out + i))
            i += kStep;
        // Fewer than a step's bytes left after ASCII alone: the last step's
        // worth, over characters widened already, when it is all ASCII, ends
        // the text without a loop over its last few bytes.
        if (i < n && n - i < kStep && n >= kStep && WidenSixteen(bytes + n - kStep, out + n - kStep))
            return n;
    }
#endif
    for (; i < n && static_cast<unsigned char>(bytes[i]) < kFirstNonAscii; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return i;
}

} // namespace AsciiWiden
