#include "core/Aes.h"

#include "fast/ProcessorPaths.h"
#include "fast/WideVectors.h"

#include <array>
#include <bit>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KC_AES_INSTRUCTIONS 1
#include <immintrin.h>
#endif

namespace COM_ENCRYPTION {

namespace {

// The cipher's own error texts.
constexpr char kErrorNotInitialized[] = "Object not Initialized";
constexpr char kErrorBlockSize[] = "Data not multiple of Block Size";
constexpr char kErrorEmptyKey[] = "Empty key";
constexpr char kErrorCipher[] = "Cipher failure";

// Largest run handed to OpenSSL at once (its lengths are int).
constexpr qsizetype kMaxRun = qsizetype(1) << 30;
// Hex digits per ciphertext byte; a hex text of g sixteens decodes to 8 * g bytes.
constexpr qsizetype kHexPerByte = 2;
constexpr qsizetype kHexGroup = 16;

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Byte -> its two upper-case hex digits.
constexpr auto kHexPairs = [] {
    std::array<std::array<char, 2>, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = {kUpperHex[i >> 4], kUpperHex[i & 0x0F]};
    return table;
}();

// Character -> digit value, -1 for anything but "0"-"9" and "A"-"F".
constexpr auto kDigitValues = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 16; ++i)
        table[size_t(uchar(kUpperHex[i]))] = static_cast<signed char>(i);
    return table;
}();

// A pair whose first character is no digit gives 0; one whose second is no
// digit gives the first digit alone.
BYTE DecodePair(char high, char low)
{
    const int hi = kDigitValues[uchar(high)];
    const int lo = kDigitValues[uchar(low)];
    if ((hi | lo) >= 0) [[likely]]
        return BYTE((hi << 4) | lo);
    return hi < 0 ? 0 : BYTE(hi);
}

#if defined(__SSE2__)
// Digits one vector step decodes, and the bytes it gives.
constexpr qsizetype kVectorDigits = 16;
constexpr qsizetype kVectorBytes = kVectorDigits / kHexPerByte;

// Sixteen upper-case hex digits to eight bytes at once; false, with nothing
// written, when any of them is no such digit (the pair rule then takes over).
// All sixteen are read before anything is written, so out may lie over hex.
bool DecodeSixteen(const char *hex, BYTE *out)
{
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hex));
    const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(text, _mm_set1_epi8('A'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair: the high digit in its low byte.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4);
    const __m128i low = _mm_srli_epi16(value, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128()));
    return true;
}

// Bytes one vector step spreads into hex digits: one cipher block.
constexpr qsizetype kSpreadBytes = 16;
// What a digit of ten or more adds beyond '0' + its value, to land on 'A'.
constexpr char kLetterOffset = 'A' - '0' - 10;

// Sixteen nibbles, one a byte, to their upper-case hex digits.
__m128i NibbleDigits(__m128i nibbles)
{
    const __m128i isLetter = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(isLetter, _mm_set1_epi8(kLetterOffset)));
}

// Sixteen bytes to their thirty-two upper-case hex digits, the high digit of
// each byte first. All sixteen are read before anything is written, so hex may
// begin where bytes begin.
void SpreadSixteen(const BYTE *bytes, char *hex)
{
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i lowMask = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), lowMask);
    const __m128i low = _mm_and_si128(value, lowMask);
    // The first eight bytes' digits, then the last eight's.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hex), NibbleDigits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hex + kSpreadBytes), NibbleDigits(_mm_unpackhi_epi8(high, low)));
}
#endif

#if defined(KC_WIDE_VECTORS)
// Digits one step of the 256-bit registers decodes, and the bytes it gives.
constexpr qsizetype kWideDigits = 32;
constexpr qsizetype kWideBytes = kWideDigits / kHexPerByte;
// The first and the third quarter of a 256-bit register brought together in
// its low half: where a pack within each half leaves its bytes.
constexpr int kFirstAndThirdQuarter = 0x08;

// DecodeSixteen's rule, thirty-two digits a step while every one is a digit;
// the bytes written. The hex of every received frame goes through here, and
// the wide registers take a step for the price of the narrow one's.
__attribute__((target("avx2"))) qsizetype DecodeWideWhileDigits(const char *hex, qsizetype pairs, BYTE *bytes)
{
    qsizetype i = 0;
    for (; i + kWideBytes <= pairs; i += kWideBytes) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hex + kHexPerByte * i));
        const __m256i digit = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
        const __m256i letter = _mm256_sub_epi8(text, _mm256_set1_epi8('A'));
        const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
        if (_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)) != -1)
            break;
        const __m256i value =
            _mm256_or_si256(_mm256_and_si256(isDigit, digit),
                            _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
        const __m256i high = _mm256_slli_epi16(_mm256_and_si256(value, _mm256_set1_epi16(0x00FF)), 4);
        const __m256i low = _mm256_srli_epi16(value, 8);
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_or_si256(high, low), _mm256_setzero_si256()), kFirstAndThirdQuarter);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

// Decodes pairs of digits into bytes sixteen digits at a step, up to the first
// step that holds any other character; the bytes written (none on the plain
// paths). Writes byte i after reading digits 2i and 2i + 1, so that bytes may
// lie over hex.
qsizetype DecodeWhileDigits(const char *hex, qsizetype pairs, BYTE *bytes)
{
    qsizetype i = 0;
#if defined(KC_WIDE_VECTORS)
    // Thirty-two at a step first; what is left, and a step that held another
    // character, go on sixteen at a time, so that the same digits are decoded
    // as without the wide registers.
    if (HasWideVectors())
        i = DecodeWideWhileDigits(hex, pairs, bytes);
#endif
#if defined(__SSE2__)
    if (ProcessorPaths::VectorSteps()) {
        for (; i + kVectorBytes <= pairs; i += kVectorBytes) {
            if (!DecodeSixteen(hex + kHexPerByte * i, bytes + i))
                break;
        }
    }
#else
    Q_UNUSED(hex);
    Q_UNUSED(pairs);
    Q_UNUSED(bytes);
#endif
    return i;
}

// Spreads count bytes at the front of hex into their 2 * count digits. Runs
// from the back, so no byte is overwritten before it is read.
void SpreadHex(char *hex, qsizetype count)
{
    const BYTE *bytes = reinterpret_cast<const BYTE *>(hex);
    qsizetype i = count;
#if defined(__SSE2__)
    // A byte-at-a-time table loop costs three memory operations a byte, took
    // most of the cipher's time and up to twice as long on a busy core, so the
    // cipher's speed changed from run to run. Whole groups go through the
    // vector registers instead: one load and two stores for sixteen bytes.
    // A group's digits land at twice its place or later, past every byte
    // still to be read.
    if (ProcessorPaths::VectorSteps()) {
        for (; i >= kSpreadBytes; i -= kSpreadBytes)
            SpreadSixteen(bytes + i - kSpreadBytes, hex + kHexPerByte * (i - kSpreadBytes));
    }
#endif
    for (--i; i >= 0; --i)
        memcpy(hex + kHexPerByte * i, kHexPairs[bytes[i]].data(), kHexPerByte);
}

#if defined(__SSE2__)
// Blocks looked through for a zero byte at once while the texts are whole:
// every block but the last of a frame usually is.
constexpr qsizetype kWholeBlocksAtOnce = 4;
constexpr qsizetype kWholeRunBytes = kWholeBlocksAtOnce * CRijndael::BLOCK_SIZE;

// Whether the kWholeBlocksAtOnce blocks at bytes hold no zero byte.
bool NoZeroByteIn(const BYTE *bytes)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = zero;
    for (qsizetype i = 0; i < kWholeBlocksAtOnce; ++i)
        zeros = _mm_or_si128(
            zeros, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i * CRijndael::BLOCK_SIZE)),
                                  zero));
    return _mm_movemask_epi8(zeros) == 0;
}

// BlockTextLength in one compare of the whole block against zero, its first
// zero byte the lowest bit of the mask: every block of every frame is looked
// at, and two word tests and their carry arithmetic cost half the hex decode again.
qsizetype VectorBlockTextLength(const BYTE *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    return zeros ? std::countr_zero(zeros) : COM_ENCRYPTION::CRijndael::BLOCK_SIZE;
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
        const void *zero = memchr(block, 0, COM_ENCRYPTION::CRijndael::BLOCK_SIZE);
        return static_cast<const BYTE *>(zero) - block;
    }
    return COM_ENCRYPTION::CRijndael::BLOCK_SIZE;
}

// Joins the texts of the deciphered blocks in place, each block's text ending
// at its first zero byte and the next one following it; the bytes joined. The
// path is chosen once for the whole frame, not block by block.
template <bool Vector>
qsizetype JoinBlockTexts(BYTE *bytes, qsizetype byteCount)
{
    qsizetype joined = 0;
    for (qsizetype at = 0; at < byteCount; at += CRijndael::BLOCK_SIZE) {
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

#if defined(KC_AES_INSTRUCTIONS)
// AES-128's rounds, and its round constants (FIPS-197 5.2), one a round key.
constexpr int kRounds = CRijndael::ROUNDS;
constexpr int kRoundConstants[kRounds] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
// The key expansion's word: the shift that carries each word into the next,
// and the shuffle that spreads the assist's last word over all four.
constexpr int kWordBytes = 4;
constexpr int kLastWordEverywhere = 0xFF;
// Blocks deciphered side by side: each round's instruction waits for the one
// before on the same block, so four blocks keep the unit busy meanwhile.
constexpr qsizetype kSideBySide = 4;

bool HasAesInstructions()
{
    return ProcessorPaths::AesInstructions();
}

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
__attribute__((target("aes,sse2"))) void ExpandDecipherKeys(const BYTE *key, BYTE *decipherKeys)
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
    constexpr qsizetype kBlock = CRijndael::BLOCK_SIZE;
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
#endif

qsizetype TextLength(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes.size() : zero;
}

// Cipher bytes a hex text of this length decodes to: eight per sixteen digits.
qsizetype CipherByteCount(qsizetype hexLength)
{
    return (hexLength + kHexGroup - 1) / kHexGroup * (kHexGroup / kHexPerByte);
}

} // namespace

void CRijndael::CContextDeleter::operator()(evp_cipher_ctx_st *context) const
{
    EVP_CIPHER_CTX_free(context);
}

CRijndael::CRijndael() = default;
// The round keys are the key in another form: wiped as the library wipes its own.
CRijndael::~CRijndael()
{
    OPENSSL_cleanse(m_decipherKeys, sizeof m_decipherKeys);
}

bool CRijndael::Fail(const char *error)
{
    m_strLastError = QString::fromLatin1(error);
    return false;
}

bool CRijndael::ExpandKey(const BYTE (&key)[KEY_LENGTH])
{
    m_bKeySet = false;
    m_pEncipher.reset(EVP_CIPHER_CTX_new());
    m_pDecipher.reset(EVP_CIPHER_CTX_new());
    if (!m_pEncipher || !m_pDecipher
        || EVP_EncryptInit_ex(m_pEncipher.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1
        || EVP_DecryptInit_ex(m_pDecipher.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1)
        return Fail(kErrorCipher);
    // Whole blocks only: the zero padding is ours, not the library's.
    EVP_CIPHER_CTX_set_padding(m_pEncipher.get(), 0);
    EVP_CIPHER_CTX_set_padding(m_pDecipher.get(), 0);
#if defined(KC_AES_INSTRUCTIONS)
    m_bOwnDecipher = HasAesInstructions();
    if (m_bOwnDecipher)
        ExpandDecipherKeys(key, m_decipherKeys);
#endif
    m_bKeySet = true;
    return true;
}

bool CRijndael::EncipherBlocks(const BYTE *in, BYTE *out, qsizetype length)
{
    return Run(m_pEncipher.get(), in, out, length, true);
}

bool CRijndael::DecipherBlocks(const BYTE *in, BYTE *out, qsizetype length)
{
#if defined(KC_AES_INSTRUCTIONS)
    if (m_bKeySet && m_bOwnDecipher && length > 0 && length % BLOCK_SIZE == 0) {
        DecipherWithInstructions(m_decipherKeys, in, out, length);
        return true;
    }
#endif
    return Run(m_pDecipher.get(), in, out, length, false);
}

bool CRijndael::Run(evp_cipher_ctx_st *context, const BYTE *in, BYTE *out, qsizetype length, bool encipher)
{
    if (!m_bKeySet)
        return Fail(kErrorNotInitialized);
    if (length <= 0 || length % BLOCK_SIZE != 0)
        return Fail(kErrorBlockSize);
    for (qsizetype done = 0; done < length;) {
        const int run = int(std::min(length - done, kMaxRun));
        int written = 0;
        const int ok = encipher ? EVP_EncryptUpdate(context, out + done, &written, in + done, run)
                                : EVP_DecryptUpdate(context, out + done, &written, in + done, run);
        if (ok != 1 || written != run)
            return Fail(kErrorCipher);
        done += run;
    }
    return true;
}

bool CAes::SetKey(const QString &keyText)
{
    if (keyText.isEmpty())
        return Fail(kErrorEmptyKey);
    const QByteArray utf8 = keyText.toUtf8();
    BYTE key[KEY_LENGTH] = {};
    memcpy(key, utf8.constData(), size_t(std::min<qsizetype>(utf8.size(), KEY_LENGTH)));
    return ExpandKey(key);
}

bool CAes::Encrypt(const QByteArray &text, QByteArray &hexText)
{
    // Emptied, not released: a caller that enciphers again and again into the
    // same text reuses its room. A fresh buffer of this size each time made
    // the allocator hand whole pages back and fault them in again on the next
    // call, which cost as much as the cipher whenever the buffer happened to
    // sit at the top of the heap.
    hexText.resize(0);
    if (!IsKeySet())
        return Fail(kErrorNotInitialized);
    if (text.isEmpty())
        return true;
    const qsizetype blocks = (text.size() + BLOCK_SIZE - 1) / BLOCK_SIZE;
    const qsizetype byteCount = blocks * BLOCK_SIZE;
    // The blocks are enciphered in the front half of the output and spread
    // into hex digits from the back, so no byte is overwritten before it is read.
    hexText.resize(byteCount * kHexPerByte);
    BYTE *bytes = reinterpret_cast<BYTE *>(hexText.data());
    const qsizetype length = TextLength(text);
    memcpy(bytes, text.constData(), size_t(length));
    memset(bytes + length, 0, size_t(byteCount - length));
    if (!EncipherBlocks(bytes, bytes, byteCount)) {
        hexText.resize(0);
        return false;
    }
    SpreadHex(hexText.data(), byteCount);
    return true;
}

bool CAes::Decrypt(const QByteArray &hexText, QByteArray &text)
{
    text.clear();
    if (!IsKeySet())
        return Fail(kErrorNotInitialized);
    const qsizetype length = TextLength(hexText);
    const qsizetype byteCount = CipherByteCount(length);
    if (byteCount == 0 || byteCount % BLOCK_SIZE != 0)
        return Fail(kErrorBlockSize);
    QByteArray cipher(byteCount, Qt::Uninitialized);
    const qsizetype joined =
        DecipherHex(hexText.constData(), length, reinterpret_cast<BYTE *>(cipher.data()), byteCount);
    if (joined < 0)
        return false;
    cipher.truncate(joined);
    text = std::move(cipher);
    return true;
}

qsizetype CAes::Decrypt(const char *hexText, qsizetype length, char *text)
{
    if (!IsKeySet()) {
        Fail(kErrorNotInitialized);
        return -1;
    }
    // The vector steps stop at the first sixteen characters that are not all
    // digits, so the zero byte that ends the text lies where they stopped or
    // later: only the rest is looked through, not the whole text once more.
    BYTE *bytes = reinterpret_cast<BYTE *>(text);
    const qsizetype decoded = DecodeWhileDigits(hexText, length / kHexPerByte, bytes);
    const char *rest = hexText + kHexPerByte * decoded;
    const void *zero = length > 0 ? memchr(rest, 0, size_t(length - (rest - hexText))) : nullptr;
    if (zero)
        length = static_cast<const char *>(zero) - hexText;
    const qsizetype byteCount = CipherByteCount(length);
    // A valid count is below the hex length, so the bytes fit where the digits were.
    if (byteCount == 0 || byteCount % BLOCK_SIZE != 0) {
        Fail(kErrorBlockSize);
        return -1;
    }
    return DecipherHex(hexText, length, bytes, byteCount, decoded);
}

// Decoding runs forwards: byte i is written after digits 2i and 2i + 1 were read,
// so it never overwrites a digit still to be read when bytes and digits share memory.
qsizetype CAes::DecipherHex(const char *hex, qsizetype length, BYTE *bytes, qsizetype byteCount, qsizetype decoded)
{
    // Only the text up to its zero byte counts, rounded up to sixteens; the
    // characters past its end read as zero bytes.
    const qsizetype wholePairs = length / kHexPerByte;
    qsizetype i = decoded + DecodeWhileDigits(hex + kHexPerByte * decoded, wholePairs - decoded, bytes + decoded);
    for (; i < wholePairs; ++i)
        bytes[i] = DecodePair(hex[2 * i], hex[2 * i + 1]);
    for (qsizetype i = wholePairs; i < byteCount; ++i)
        bytes[i] = DecodePair(2 * i < length ? hex[2 * i] : '\0', '\0');
    if (!DecipherBlocks(bytes, bytes, byteCount))
        return -1;
#if defined(__SSE2__)
    if (ProcessorPaths::VectorSteps())
        return JoinBlockTexts<true>(bytes, byteCount);
#endif
    return JoinBlockTexts<false>(bytes, byteCount);
}

} // namespace COM_ENCRYPTION
