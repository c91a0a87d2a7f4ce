#include "fast/AesRounds.h"

#include "fast/ProcessorPaths.h"
#include "fast/Tricks.h"

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KC_AES_INSTRUCTIONS 1
#include <immintrin.h>
#endif

namespace AesRounds {

#if defined(KC_AES_INSTRUCTIONS)
namespace {

using BYTE = unsigned char;

// AES-128's round constants (FIPS-197 5.2), one a round key.
constexpr int kRoundConstants[kRounds] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
// The key expansion's word: the shift that carries each word into the next,
// and the shuffle that spreads the assist's last word over all four.
constexpr int kWordBytes = 4;
constexpr int kLastWordEverywhere = 0xFF;
// Blocks deciphered side by side: each round's instruction waits for the one
// before on the same block, so four blocks keep the unit busy meanwhile.
constexpr qsizetype kSideBySide = 4;

template <int RoundConstant>
__attribute__((target("aes,sse2"))) __m128i NextRoundKey(__m128i key)
{
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, RoundConstant), kLastWordEverywhere);
    key = _mm_xor_si128(key, _mm_slli_si128(key, kWordBytes));
    key = _mm_xor_si128(key, _mm_slli_si128(key, kWordBytes));
    key = _mm_xor_si128(key, _mm_slli_si128(key, kWordBytes));
    return _mm_xor_si128(key, assist);
}

template <size_t... Round>
__attribute__((target("aes,sse2"))) void ExpandRoundKeys(__m128i *keys, std::index_sequence<Round...>)
{
    ((keys[Round + 1] = NextRoundKey<kRoundConstants[Round]>(keys[Round])), ...);
}

// The inverse cipher's round keys (the equivalent inverse cipher of FIPS-197
// 5.3.5): the cipher's in reverse order, the inner ones through InvMixColumns.
__attribute__((target("aes,sse2"))) void ExpandWithInstructions(const BYTE *key, BYTE *decipherKeys)
{
    __m128i keys[kRounds + 1];
    keys[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
    ExpandRoundKeys(keys, std::make_index_sequence<kRounds>());
    auto *out = reinterpret_cast<__m128i *>(decipherKeys);
    out[0] = keys[kRounds];
    for (int round = 1; round < kRounds; ++round)
        out[round] = _mm_aesimc_si128(keys[kRounds - round]);
    out[kRounds] = keys[0];
}

// Whole blocks; in and out may be the same buffer (a step reads its blocks
// before it writes them).
__attribute__((target("aes,sse2"))) void DecipherWithInstructions(const BYTE *decipherKeys, const BYTE *in, BYTE *out,
                                                                  qsizetype length)
{
    const auto *keys = reinterpret_cast<const __m128i *>(decipherKeys);
    constexpr qsizetype kBlock = kBlockBytes;
    qsizetype at = 0;
    for (; at + kSideBySide * kBlock <= length; at += kSideBySide * kBlock) {
        __m128i blocks[kSideBySide];
        for (qsizetype i = 0; i < kSideBySide; ++i)
            blocks[i] =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at + i * kBlock)), keys[0]);
        for (int round = 1; round < kRounds; ++round) {
            for (__m128i &block : blocks)
                block = _mm_aesdec_si128(block, keys[round]);
        }
        for (qsizetype i = 0; i < kSideBySide; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at + i * kBlock),
                             _mm_aesdeclast_si128(blocks[i], keys[kRounds]));
    }
    for (; at < length; at += kBlock) {
        __m128i block = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at)), keys[0]);
        for (int round = 1; round < kRounds; ++round)
            block = _mm_aesdec_si128(block, keys[round]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_aesdeclast_si128(block, keys[kRounds]));
    }
}
} // namespace
#endif

bool Available()
{
#if defined(KC_AES_INSTRUCTIONS)
    return Tricks::On(Tricks::kAesRounds) && ProcessorPaths::AesInstructions();
#else
    return false;
#endif
}

void ExpandDecipherKeys([[maybe_unused]] const unsigned char *key, [[maybe_unused]] unsigned char *decipherKeys)
{
#if defined(KC_AES_INSTRUCTIONS)
    ExpandWithInstructions(key, decipherKeys);
#endif
}

void Decipher([[maybe_unused]] const unsigned char *decipherKeys, [[maybe_unused]] const unsigned char *in,
              [[maybe_unused]] unsigned char *out, [[maybe_unused]] qsizetype length)
{
#if defined(KC_AES_INSTRUCTIONS)
    DecipherWithInstructions(decipherKeys, in, out, length);
#endif
}

} // namespace AesRounds
