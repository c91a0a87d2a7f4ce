#include "fast/BlockTexts.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace BlockTexts {

namespace {

using BYTE = unsigned char;

#if defined(__SSE2__)
// Blocks looked through for a zero byte at once while the texts are whole:
// every block but the last of a frame usually is.
constexpr qsizetype kWholeBlocksAtOnce = 4;
constexpr qsizetype kWholeRunBytes = kWholeBlocksAtOnce * kBlockBytes;

// Whether the kWholeBlocksAtOnce blocks at bytes hold no zero byte.
bool NoZeroByteIn(const BYTE *bytes)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero;
    for (qsizetype i = 0; i < kWholeBlocksAtOnce; ++i)
        zeros = _mm_or_si128(
            zeros, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i * kBlockBytes)), zero));
    return _mm_movemask_epi8(zeros) == 0;
}

// BlockTextLength in one compare of the whole block against zero, its first
// zero byte the lowest bit of the mask: every block of every frame is looked
// at, and two word tests and their carry arithmetic cost half the hex decode again.
qsizetype VectorBlockTextLength(const BYTE *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    return zeros ? std::countr_zero(zeros) : kBlockBytes;
}
#endif

// Length of a block's text: up to its first zero byte, or the whole block.
qsizetype BlockTextLength(const BYTE *block)
{
    // Most blocks hold no zero byte; two word tests find that out cheaply.
    constexpr quint64 kLowBits = 0x0101010101010101ULL;
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    quint64 words[2];
    memcpy(words, block, sizeof words);
    if ((((words[0] - kLowBits) & ~words[0]) | ((words[1] - kLowBits) & ~words[1])) & kHighBits) {
        const void *zero = memchr(block, 0, kBlockBytes);
        return static_cast<const BYTE *>(zero) - block;
    }
    return kBlockBytes;
}

// Joins the texts of the deciphered blocks in place, each block's text ending
// at its first zero byte and the next one following it; the bytes joined. The
// path is chosen once for the whole frame, not block by block.
template <bool Vector>
qsizetype JoinWith(BYTE *bytes, qsizetype byteCount)
{
    qsizetype joined = 0;
    for (qsizetype at = 0; at < byteCount; at += kBlockBytes) {
        qsizetype used = 0;
        if constexpr (Vector) {
#if defined(__SSE2__)
            // Whole blocks that nothing before them was cut from stay where they are.
            while (joined == at && at + kWholeRunBytes <= byteCount && NoZeroByteIn(bytes + at)) {
                at += kWholeRunBytes;
                joined = at;
            }
            if (at >= byteCount)
                break;
            used = VectorBlockTextLength(bytes + at);
#endif
        } else {
            used = BlockTextLength(bytes + at);
        }
        if (joined != at)
            memmove(bytes + joined, bytes + at, size_t(used));
        joined += used;
    }
    return joined;
}

} // namespace

qsizetype Join(unsigned char *bytes, qsizetype byteCount)
{
#if defined(__SSE2__)
    if (Tricks::On(Tricks::kBlockZeros) && ProcessorPaths::VectorSteps())
        return JoinWith<true>(bytes, byteCount);
#endif
    return JoinWith<false>(bytes, byteCount);
}

} // namespace BlockTexts
