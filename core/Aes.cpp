#include "core/Aes.h"

#include "fast/BlockTexts.h"
#include "fast/HexSteps.h"

#include <array>
#include <bit>
#include <cstring>
#include <openssl/evp.h>
#include <utility>

namespace COM_ENCRYPTION {

static_assert(CRijndael::BLOCK_SIZE == BlockTexts::kBlockBytes, "the block walk joins cipher blocks");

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

using HexSteps::DecodeWhileDigits;

// Spreads count bytes at the front of hex into their 2 * count digits. Runs
// from the back, so no byte is overwritten before it is read.
void SpreadHex(char *hex, qsizetype count)
{
    const BYTE *bytes = reinterpret_cast<const BYTE *>(hex);
    for (qsizetype i = HexSteps::SpreadFromBack(hex, count) - 1; i >= 0; --i)
        memcpy(hex + kHexPerByte * i, kHexPairs[bytes[i]].data(), kHexPerByte);
}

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
CRijndael::~CRijndael() = default;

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
    m_bKeySet = true;
    return true;
}

bool CRijndael::EncipherBlocks(const BYTE *in, BYTE *out, qsizetype length)
{
    return Run(m_pEncipher.get(), in, out, length, true);
}

bool CRijndael::DecipherBlocks(const BYTE *in, BYTE *out, qsizetype length)
{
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
    // The vector steps stop at the first step of characters that are not all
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
    return BlockTexts::Join(bytes, byteCount);
}

} // namespace COM_ENCRYPTION
