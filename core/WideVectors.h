// The processor's 256-bit vector registers (AVX2), where the compiler can
// reach them: the byte walks over every received frame take them when the
// processor has them, asked once, and their narrower steps where it has not.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KC_WIDE_VECTORS 1
#include <immintrin.h>

inline bool HasWideVectors()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
