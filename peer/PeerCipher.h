// The peer's own payload cipher: AES-128-ECB over zero-padded UTF-8 with
// upper-case hex text, written apart from the client's so that one mistake
// cannot pass both sides. Deciphering is strict about the hex form.
#pragma once

#include <QByteArray>
#include <QString>

class CPeerCipher
{
public:
    // The key is the first 16 bytes of the text's UTF-8 form, zero-filled.
    explicit CPeerCipher(const QString &keyText);

    // Zero-padded to whole blocks (none added to a whole block); empty stays empty.
    QByteArray Encipher(const QByteArray &plain) const;
    // Upper-case hex only, whole 32-character groups, at least one; the text
    // ends at its first zero byte and only zero bytes may follow it.
    bool Decipher(const QByteArray &hex, QByteArray &plain, QString &error) const;

private:
    bool Run(const QByteArray &in, QByteArray &out, bool encipher) const;

    unsigned char m_key[16] = {};
};
