// The allocation-free form of the hex decipher: the same text and the same
// failures as the copying form, written over the hex digits or to another buffer.
#include "core/Aes.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>

using COM_ENCRYPTION::CAes;

namespace {

const QString kKey = QStringLiteral("Fe9$kLm2Qp7!zX4w");

QByteArray Hex(const QByteArray &text)
{
    CAes aes;
    aes.SetKey(kKey);
    QByteArray hex;
    aes.Encrypt(text, hex);
    return hex;
}

TEST(AesNoCopyTest, GivesWhatTheCopyingFormGives)
{
    const QByteArray twoTexts = Hex("five!").left(32) + Hex("abc");
    const QByteArray cases[] = {
        Hex("abc"),
        Hex("exactly 16 bytes"),
        Hex(QByteArray(5000, 'x') + "end"),
        twoTexts,                                  // block texts are joined at their zero bytes
        Hex("abcdefghijklmnopq").toLower(),        // lower case: garbage, no error
        Hex("abc") + QByteArray(1, '\0') + "FFFF", // the text ends at a zero byte
        Hex("abc").left(31),                       // one digit short still makes one block
        QByteArray(),
        QByteArray("0123456789ABCDEF"), // half a block
        QByteArray("<ROOT><VER>20150915</VER></ROOT>!"),
    };
    for (const QByteArray &hex : cases) {
        CAes copying;
        copying.SetKey(kKey);
        QByteArray expected;
        const bool ok = copying.Decrypt(hex, expected);

        CAes inPlace;
        inPlace.SetKey(kKey);
        QByteArray buffer = hex;
        char *digits = buffer.data();
        const qsizetype n = inPlace.Decrypt(digits, buffer.size(), digits);
        QByteArray other(hex.size(), '\0');
        const qsizetype m = inPlace.Decrypt(hex.constData(), hex.size(), other.data());
        ASSERT_EQ(n >= 0, ok) << hex.constData();
        ASSERT_EQ(m, n) << hex.constData();
        if (ok) {
            EXPECT_EQ(buffer.left(n), expected) << hex.constData();
            EXPECT_EQ(other.left(m), expected) << hex.constData();
        } else {
            EXPECT_EQ(inPlace.GetLastError(), copying.GetLastError());
        }
    }
    CAes aes;
    aes.SetKey(kKey);
    QByteArray buffer = twoTexts;
    char *digits = buffer.data();
    const qsizetype n = aes.Decrypt(digits, buffer.size(), digits);
    EXPECT_EQ(buffer.left(n), QByteArray("five!abc"));
}

// The pair rule written out plainly: a pair whose first character is no digit
// gives 0, one whose second is no digit gives the first digit alone.
int DigitOf(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

QByteArray ReferenceDecrypt(const QByteArray &hex)
{
    QByteArray bytes(hex.size() / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = DigitOf(hex[2 * i]);
        const int lo = DigitOf(hex[2 * i + 1]);
        bytes[i] = static_cast<char>(hi < 0 ? 0 : lo < 0 ? hi : hi * 16 + lo);
    }
    QByteArray key = kKey.toUtf8();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(bytes.data()), &n,
                      reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<int>(bytes.size()));
    EVP_CIPHER_CTX_free(ctx);
    QByteArray text;
    for (qsizetype at = 0; at < bytes.size(); at += 16) {
        const QByteArray block = bytes.mid(at, 16);
        const qsizetype zero = block.indexOf('\0');
        text += zero < 0 ? block : block.left(zero);
    }
    return text;
}

TEST(AesNoCopyTest, HexDigitsFollowThePairRuleAtAnyPosition)
{
    std::mt19937 random(1500);
    const char stray[] = "abcfgGZ x\x7F\x80\xFF-/:@";
    for (int round = 0; round < 300; ++round) {
        QByteArray hex(32 * (1 + static_cast<int>(random() % 12)), '\0');
        for (char &ch : hex)
            ch = "0123456789ABCDEF"[random() % 16];
        const int strays = round % 3 == 0 ? 0 : static_cast<int>(random() % 4);
        for (int k = 0; k < strays; ++k)
            hex[static_cast<qsizetype>(random() % hex.size())] = stray[random() % (sizeof(stray) - 1)];
        CAes aes;
        aes.SetKey(kKey);
        QByteArray text;
        ASSERT_TRUE(aes.Decrypt(hex, text));
        ASSERT_EQ(text, ReferenceDecrypt(hex)) << hex.constData();
        // Written over its own digits, whose steps are read before they are written.
        QByteArray buffer = hex;
        const qsizetype n = aes.Decrypt(buffer.data(), buffer.size(), buffer.data());
        ASSERT_EQ(buffer.left(n), text) << hex.constData();
    }
}

TEST(AesNoCopyTest, NeedsAKey)
{
    CAes aes;
    QByteArray hex = Hex("abc");
    EXPECT_EQ(aes.Decrypt(hex.constData(), hex.size(), hex.data()), -1);
    EXPECT_EQ(aes.GetLastError(), QStringLiteral("Object not Initialized"));
}

} // namespace
