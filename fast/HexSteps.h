// Upper-case hex digits decoded and spread many at a step: the hex of every
// frame the connection sends and receives goes through here. Each walk takes
// the vector steps it can where the processor has them and the plain paths
// are not asked for, and leaves the rest to the caller's table loop.
#pragma once

#include <QtGlobal>

namespace HexSteps {

// Decodes pairs of digits into bytes thirty-two digits at a step (AVX2), up
// to the first step that holds any other character; the bytes written (none
// on the plain paths or without those registers). Writes byte i after
// reading digits 2i and 2i + 1, so that bytes may lie over hex.
qsizetype DecodeWhileDigits(const char *hex, qsizetype pairs, unsigned char *bytes);

// Spreads the count bytes at the front of hex into their digits, sixteen bytes
// a step from the back, so that no byte is overwritten before it is read; the
// bytes at the front left to spread (all of them on the plain paths).
qsizetype SpreadFromBack(char *hex, qsizetype count);

} // namespace HexSteps
