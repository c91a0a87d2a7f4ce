// AES-128 deciphered with the processor's AES round instructions (AES-NI),
// four blocks side by side: every received frame is deciphered, and the
// instructions take a fraction of the table cipher's time.
#pragma once

#include <QtGlobal>

namespace AesRounds {

// AES-128's rounds, and the bytes of a block and of the key.
inline constexpr int kRounds = 10;
inline constexpr qsizetype kBlockBytes = 16;
// The round keys of the inverse cipher, one a round and the key itself.
inline constexpr qsizetype kDecipherKeyBytes = (kRounds + 1) * kBlockBytes;

// Whether this run deciphers with the instructions: the program was built
// with them, the processor has them and the plain paths are not asked for.
bool Available();

// The inverse cipher's round keys of the 16-byte key (kDecipherKeyBytes);
// only where Available().
void ExpandDecipherKeys(const unsigned char *key, unsigned char *decipherKeys);

// Deciphers length bytes of whole blocks with those keys; in and out may be
// the same buffer. Only where Available().
void Decipher(const unsigned char *decipherKeys, const unsigned char *in, unsigned char *out, qsizetype length);

} // namespace AesRounds
