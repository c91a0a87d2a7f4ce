// The texts of deciphered blocks joined in place: each block's text ends at
// its first zero byte, and the next block's follows it. Every block of every
// received frame is looked at, most hold no zero byte, and the vector steps
// pass over runs of whole blocks at once.
#pragma once

#include <QtGlobal>

namespace BlockTexts {

// The blocks' size (one cipher block).
inline constexpr qsizetype kBlockBytes = 16;

// Joins the texts of the byteCount / kBlockBytes blocks at bytes; the bytes joined.
qsizetype Join(unsigned char *bytes, qsizetype byteCount);

} // namespace BlockTexts
