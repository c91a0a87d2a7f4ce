// ASCII bytes widened to UTF-16 many at a step: received documents are
// mostly ASCII throughout, and the vector registers widen them at a fraction
// of the general decoder's cost per byte.
#pragma once

#include <QtGlobal>

namespace AsciiWiden {

// The ASCII characters the n bytes at bytes begin with, widened into out
// (room for n units); their count. Units past the count may have been
// written over.
qsizetype WidenAscii(const char *bytes, qsizetype n, char16_t *out);

} // namespace AsciiWiden
