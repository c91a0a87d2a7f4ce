// The in-place form of the hex decipher: the same text and the same failures as
// the copying form, written over the hex digits it was given.
#include "core/Aes.h"

#include <gtest/gtest.h>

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

TEST(AesInPlaceTest, GivesWhatTheCopyingFormGives)
{
    const QByteArray twoTexts = Hex("five!").left(32) + Hex("abc");
    const QByteArray cases[] = {
        Hex("abc"),
        Hex("exactly 16 bytes"),
        Hex(QByteArray(5000, 'x') + "end"),
        twoTexts,                            // block texts are joined at their zero bytes
        Hex("abcdefghijklmnopq").toLower(),  // lower case: garbage, no error
        Hex("abc") + QByteArray(1, '\0') + "FFFF", // the text ends at a zero byte
        Hex("abc").left(31),                 // one digit short still makes one block
        QByteArray(),
        QByteArray("0123456789ABCDEF"),      // half a block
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
        const qsizetype n = inPlace.Decrypt(buffer.data(), buffer.size());
        ASSERT_EQ(n >= 0, ok) << hex.constData();
        if (ok) {
            EXPECT_EQ(buffer.left(n), expected) << hex.constData();
        } else {
            EXPECT_EQ(inPlace.GetLastError(), copying.GetLastError());
        }
    }
    CAes aes;
    aes.SetKey(kKey);
    QByteArray buffer = twoTexts;
    const qsizetype n = aes.Decrypt(buffer.data(), buffer.size());
    EXPECT_EQ(buffer.left(n), QByteArray("five!abc"));
}

TEST(AesInPlaceTest, NeedsAKey)
{
    CAes aes;
    QByteArray hex = Hex("abc");
    EXPECT_EQ(aes.Decrypt(hex.data(), hex.size()), -1);
    EXPECT_EQ(aes.GetLastError(), QStringLiteral("Object not Initialized"));
}

} // namespace
