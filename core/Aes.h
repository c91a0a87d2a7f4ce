// AES-128 in ECB mode over zero-padded 8-bit text with upper-case hex
// ciphertext: the cipher of the transport payload and the settings document.
// Failures (no key, a hex text of the wrong length) come back as false with
// an empty result and the reason in GetLastError(); nothing is thrown.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct evp_cipher_ctx_st;

namespace COM_ENCRYPTION {

// The block cipher: AES-128 (FIPS-197), whole blocks at a time.
class CRijndael
{
public:
    static constexpr int BLOCK_SIZE = 16;
    static constexpr int KEY_LENGTH = 16;
    static constexpr int ROUNDS = 10; // of AES-128

    CRijndael();
    virtual ~CRijndael();
    CRijndael(const CRijndael &) = delete;
    CRijndael &operator=(const CRijndael &) = delete;

    bool ExpandKey(const BYTE (&key)[KEY_LENGTH]);
    bool IsKeySet() const { return m_bKeySet; }
    // length is a multiple of BLOCK_SIZE; in and out may be the same buffer.
    bool EncipherBlocks(const BYTE *in, BYTE *out, qsizetype length);
    bool DecipherBlocks(const BYTE *in, BYTE *out, qsizetype length);

    QString GetLastError() const { return m_strLastError; }

protected:
    bool Fail(const char *error);

private:
    struct CContextDeleter
    {
        void operator()(evp_cipher_ctx_st *context) const;
    };
    using CContext = std::unique_ptr<evp_cipher_ctx_st, CContextDeleter>;

    bool Run(evp_cipher_ctx_st *context, const BYTE *in, BYTE *out, qsizetype length, bool encipher);

    CContext m_pEncipher;
    CContext m_pDecipher;
    bool m_bKeySet = false;
    QString m_strLastError;
};

class CAes : public CRijndael
{
public:
    // The key is the first 16 bytes of the text's UTF-8 form, zero-filled.
    // An empty text is no key.
    bool SetKey(const QString &keyText);
    // Bytes up to the first zero byte are enciphered, zero-padded to whole
    // blocks (none added to a whole block); an empty text gives an empty one.
    bool Encrypt(const QByteArray &text, QByteArray &hexText);
    // Each block's text ends at its first zero byte; the texts are joined.
    bool Decrypt(const QByteArray &hexText, QByteArray &text);
    // The same over a hex text of length characters (it ends early at a zero
    // byte), without allocating: the text goes to text, which is hexText itself
    // or holds length bytes. The text's length, or -1 where Decrypt fails (text
    // may have been written then).
    qsizetype Decrypt(const char *hexText, qsizetype length, char *text);

private:
    // Decodes the hex digits into bytes (which may be hexText itself), deciphers
    // them and joins the block texts; the joined length, or -1. The first
    // decoded bytes were decoded already.
    qsizetype DecipherHex(const char *hexText, qsizetype length, BYTE *bytes, qsizetype byteCount,
                          qsizetype decoded = 0);
};

} // namespace COM_ENCRYPTION
