/*
 * Turns bytes into upper-case hex of AES-128-ECB blocks and back, under a fixed 16-byte key set
 * once at construction. Both directions go through one shared EVP routine that neither adds nor
 * removes padding, so the callers hand it whole blocks and deal with the zero fill themselves.
 * Deciphering checks the hex form first, then the padding of the recovered text, and reports a
 * reason for each refusal.
 */
#include "peer/PeerCipher.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kBlock = 16;
constexpr int kHexPerBlock = 2 * kBlock;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    // Lower-case letters fall through to -1, so "af" is refused where "AF" gives 10 and 15.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

CPeerCipher::CPeerCipher(const QString &keyText)
{
    const QByteArray key = keyText.toUtf8();
    // Bytes past the sixteenth are ignored; a shorter key leaves the rest of m_key at its zero
    // initial value.
    for (int i = 0; i < kBlock && i < key.size(); ++i)
        m_key[i] = static_cast<unsigned char>(key[i]);
}

bool CPeerCipher::Run(const QByteArray &in, QByteArray &out, bool encipher) const
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, m_key, nullptr, encipher ? 1 : 0) != 1)
        return false;
    // With padding off, the update call puts out each whole block at once, so no final call is
    // needed and written must equal the input size.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    out.resize(in.size());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                         reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()))
        != 1)
        return false;
    return written == in.size();
}

QByteArray CPeerCipher::Encipher(const QByteArray &plain) const
{
    QByteArray padded = plain;
    if (padded.size() % kBlock)
        padded.append(kBlock - padded.size() % kBlock, '\0');
    QByteArray cipher;
    if (!Run(padded, cipher, true))
        return {};
    QByteArray hex;
    hex.reserve(cipher.size() * 2);
    for (char byte : cipher) {
        // Plain char may be signed; without the cast a byte such as 0xAF could give a negative
        // table index instead of 10 and 15.
        const auto b = static_cast<unsigned char>(byte);
        hex.append(kHexDigits[b >> 4]);
        hex.append(kHexDigits[b & 0x0F]);
    }
    return hex;
}

bool CPeerCipher::Decipher(const QByteArray &hex, QByteArray &plain, QString &error) const
{
    if (hex.isEmpty() || hex.size() % kHexPerBlock) {
        error = QStringLiteral("enciphered text of %1 characters is not whole 32-character blocks").arg(hex.size());
        return false;
    }
    QByteArray cipher(hex.size() / 2, '\0');
    for (int i = 0; i < cipher.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            error = QStringLiteral("character at %1 is not upper-case hex").arg(high < 0 ? 2 * i : 2 * i + 1);
            return false;
        }
        cipher[i] = char(high << 4 | low);
    }
    QByteArray text;
    if (!Run(cipher, text, false)) {
        error = QStringLiteral("cipher failure");
        return false;
    }
    // Of 32 bytes with the first zero at 20, the 12 left must all be zero; a first zero at 16
    // leaves a full block and is refused.
    const qsizetype end = text.indexOf('\0');
    if (end >= 0) {
        // Padding fills the last block only, and only with zero bytes.
        if (text.size() - end >= kBlock || text.mid(end).count('\0') != text.size() - end) {
            error = QStringLiteral("padding is not zero bytes at the end of the last block");
            return false;
        }
        text.truncate(end);
    }
    plain = text;
    return true;
}
