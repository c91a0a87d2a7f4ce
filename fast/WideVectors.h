// The processor's 256-bit vector registers (AVX2), where the compiler can
// reach them: the byte walks over every received frame take them when the
// processor has them and the plain paths are not asked for (ProcessorPaths),
// and their narrower steps otherwise.
#pragma once

#include "fast/ProcessorPaths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KC_WIDE_VECTORS 1
#include <immintrin.h>

inline bool HasWideVectors()
{
    return ProcessorPaths::WideVectors();
}
#endif
