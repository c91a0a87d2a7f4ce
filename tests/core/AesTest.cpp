// AES-128-ECB text cipher: vectors computed with `openssl enc -aes-128-ecb
// -nopad` over the zero-padded bytes, the hex rules and the error rules.
#include "core/Aes.h"
#include "core/CipherKeys.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using COM_ENCRYPTION::CAes;
using COM_ENCRYPTION::CRijndael;

namespace {

const QString kTestKey = QStringLiteral("0123456789ABCDEF");

QByteArray Encrypted(const QByteArray &text, const QString &key = kTestKey)
{
    CAes aes;
    EXPECT_TRUE(aes.SetKey(key));
    QByteArray hex;
    EXPECT_TRUE(aes.Encrypt(text, hex)) << aes.GetLastError().toStdString();
    return hex;
}

QByteArray Decrypted(const QByteArray &hex)
{
    CAes aes;
    EXPECT_TRUE(aes.SetKey(kTestKey));
    QByteArray text;
    EXPECT_TRUE(aes.Decrypt(hex, text)) << aes.GetLastError().toStdString();
    return text;
}

struct CVector
{
    QByteArray text;
    const char *hex;
};

} // namespace

TEST(Aes, EncryptMatchesOpenSslVectors)
{
    const CVector vectors[] = {
        {"abc", "58E6250FB71A1DDC21A07145D13CFF91"},
        {"abcdefghijklmnop", "B4F487A200158388E17EC6BBCC231D65"},
        {"abcdefghijklmnopq", "B4F487A200158388E17EC6BBCC231D65E9A79508011EC1946F165456DEA3900B"},
        {"\xEA\xB0\x80", "7FE7A077009B91B859D79538C63DD71B"},
        // Bytes after a zero byte are not enciphered: they pad like the rest.
        {QByteArray("abc\0xyz", 7), "58E6250FB71A1DDC21A07145D13CFF91"},
        {"", ""},
    };
    for (const CVector &v : vectors)
        EXPECT_EQ(Encrypted(v.text), QByteArray(v.hex)) << v.text.toHex().constData();
    // The same output buffer again and again, longer and shorter texts in
    // turn, and one shared with another copy: nothing of an earlier call shows.
    CAes aes;
    ASSERT_TRUE(aes.SetKey(kTestKey));
    QByteArray reused(4096, 'Z');
    const QByteArray shared = reused;
    for (int round = 0; round < 2; ++round) {
        for (const CVector &v : vectors) {
            EXPECT_TRUE(aes.Encrypt(v.text, reused));
            EXPECT_EQ(reused, QByteArray(v.hex)) << v.text.toHex().constData();
        }
    }
    EXPECT_EQ(shared, QByteArray(4096, 'Z'));
}

// Long texts take the wide hex path: their hex is the block cipher's output
// in upper-case digits, pair for byte, whatever the length.
TEST(Aes, EncryptOfLongTextsIsTheCipherInUpperCaseHex)
{
    QRandomGenerator random(20150916);
    CRijndael cipher;
    BYTE key[CRijndael::KEY_LENGTH];
    memcpy(key, kTestKey.toLatin1().constData(), sizeof key);
    ASSERT_TRUE(cipher.ExpandKey(key));
    CAes aes;
    ASSERT_TRUE(aes.SetKey(kTestKey));
    QByteArray hex;
    for (const qsizetype length : {17, 31, 32, 33, 47, 48, 63, 64, 65, 255, 256, 4095, 4096, 4097, 65536 + 5}) {
        QByteArray text(length, Qt::Uninitialized);
        for (char &c : text)
            c = char(random.bounded(1, 256));
        QByteArray blocks =
            text + QByteArray((CRijndael::BLOCK_SIZE - length % CRijndael::BLOCK_SIZE) % CRijndael::BLOCK_SIZE, '\0');
        auto *bytes = reinterpret_cast<BYTE *>(blocks.data());
        ASSERT_TRUE(cipher.EncipherBlocks(bytes, bytes, blocks.size()));
        ASSERT_TRUE(aes.Encrypt(text, hex)) << length;
        EXPECT_EQ(hex, blocks.toHex().toUpper()) << length;
    }
}

TEST(Aes, DecryptGivesTextBackWithoutPadding)
{
    EXPECT_EQ(Decrypted("58E6250FB71A1DDC21A07145D13CFF91"), QByteArray("abc"));
    // A whole block: no padding block follows it.
    EXPECT_EQ(Decrypted("B4F487A200158388E17EC6BBCC231D65"), QByteArray("abcdefghijklmnop"));
    EXPECT_EQ(Decrypted("B4F487A200158388E17EC6BBCC231D65E9A79508011EC1946F165456DEA3900B"),
              QByteArray("abcdefghijklmnopq"));
    EXPECT_EQ(Decrypted("7FE7A077009B91B859D79538C63DD71B"), QByteArray("\xEA\xB0\x80"));
}

TEST(Aes, DecryptJoinsBlocksAtTheirFirstZeroByte)
{
    // "hello" + zeros, then "abc" + zeros.
    EXPECT_EQ(Decrypted("BEDB52B74ABFEFE73C09D878B11FA5E558E6250FB71A1DDC21A07145D13CFF91"), QByteArray("helloabc"));
    // A full block, an all-zero block (adds nothing), then "xy" + zeros.
    EXPECT_EQ(Decrypted("707641A423A7904CF44884719B8D25DF9D2CDA901B682D3359709A5AB2419624"
                        "93BFD866A12068E2B9B96BD347159188"),
              QByteArray("ABCDEFGHIJKLMNOPxy"));
}

TEST(Aes, DecryptReadsHexPairsByTheSystemsRule)
{
    // Second character no digit: the first digit alone ("0F" -> "FZ").
    EXPECT_EQ(Decrypted("58E625FZB71A1DDC21A07145D13CFF91"), QByteArray("abc"));
    // First character no digit: zero ("00" -> "Z9").
    EXPECT_EQ(Decrypted("7FE7A077Z99B91B859D79538C63DD71B"), QByteArray("\xEA\xB0\x80"));
    // Lower-case digits are not digits: wrong bytes, no error.
    EXPECT_NE(Decrypted("58e6250fb71a1ddc21a07145d13cff91"), QByteArray("abc"));
}

TEST(Aes, DecryptAcceptsOnlyLengthsThatRoundToWholeBlocks)
{
    const QByteArray twoBlocks = "BEDB52B74ABFEFE73C09D878B11FA5E558E6250FB71A1DDC21A07145D13CFF91";
    const struct
    {
        qsizetype length;
        bool accepted;
    } cases[] = {{0, false}, {1, false},  {16, false}, {17, true}, {20, true},
                 {32, true}, {33, false}, {48, false}, {49, true}, {64, true}};
    for (const auto &c : cases) {
        CAes aes;
        ASSERT_TRUE(aes.SetKey(kTestKey));
        QByteArray text = "left over";
        EXPECT_EQ(aes.Decrypt(twoBlocks.left(c.length), text), c.accepted) << c.length;
        if (!c.accepted) {
            EXPECT_TRUE(text.isEmpty()) << c.length;
            EXPECT_EQ(aes.GetLastError(), QStringLiteral("Data not multiple of Block Size"));
        }
    }
    // The hex text ends at a zero byte: what follows it does not count.
    EXPECT_EQ(Decrypted(QByteArray("58E6250FB71A1DDC21A07145D13CFF91\0ABCD", 37)), QByteArray("abc"));
}

TEST(Aes, NoKeyIsAnErrorTheCallerSees)
{
    CAes aes;
    QByteArray out = "stale";
    EXPECT_FALSE(aes.Encrypt("abc", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(aes.GetLastError(), QStringLiteral("Object not Initialized"));
    out = "stale";
    EXPECT_FALSE(aes.Decrypt("58E6250FB71A1DDC21A07145D13CFF91", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(aes.GetLastError(), QStringLiteral("Object not Initialized"));

    EXPECT_FALSE(aes.SetKey(QString()));
    EXPECT_EQ(aes.GetLastError(), QStringLiteral("Empty key"));
    EXPECT_FALSE(aes.Encrypt("abc", out));
}

TEST(Aes, KeyIsTheFirstSixteenUtf8BytesZeroFilled)
{
    EXPECT_EQ(Encrypted("abc", kTestKey + QStringLiteral("ignored")), QByteArray("58E6250FB71A1DDC21A07145D13CFF91"));
    EXPECT_EQ(Encrypted("abc", QStringLiteral("short")), QByteArray("C149949E4991B9F7E8D5E36107152C74"));
}

TEST(Aes, BlockCipherReproducesFips197)
{
    const struct
    {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto &v : vectors) {
        CRijndael cipher;
        const QByteArray key = QByteArray::fromHex(v.key);
        BYTE keyBytes[CRijndael::KEY_LENGTH];
        memcpy(keyBytes, key.constData(), sizeof keyBytes);
        ASSERT_TRUE(cipher.ExpandKey(keyBytes));
        QByteArray block = QByteArray::fromHex(v.plain);
        auto *bytes = reinterpret_cast<BYTE *>(block.data());
        ASSERT_TRUE(cipher.EncipherBlocks(bytes, bytes, block.size()));
        EXPECT_EQ(block.toHex(), QByteArray(v.cipher));
        ASSERT_TRUE(cipher.DecipherBlocks(bytes, bytes, block.size()));
        EXPECT_EQ(block.toHex(), QByteArray(v.plain));
    }
}

TEST(Aes, RoundTripOfRandomTexts)
{
    QRandomGenerator random(20150915);
    for (int length = 1; length <= 80; ++length) {
        QByteArray text(length, Qt::Uninitialized);
        for (char &c : text)
            c = char(random.bounded(1, 256)); // no zero byte: the text ends there
        const QByteArray hex = Encrypted(text);
        EXPECT_EQ(hex.size(), (length + 15) / 16 * 32);
        EXPECT_EQ(Decrypted(hex), text) << length;
    }
}

// Deciphering takes several blocks side by side and the rest one by one: every
// count of blocks around those steps, in place and into another buffer, under
// random keys, gives back what enciphering took.
TEST(Aes, DecipherBlocksUndoesEncipherBlocksForAnyCountOfBlocks)
{
    QRandomGenerator random(1624);
    for (int blocks = 1; blocks <= 13; ++blocks) {
        BYTE key[CRijndael::KEY_LENGTH];
        for (BYTE &b : key)
            b = BYTE(random.bounded(256));
        CRijndael cipher;
        ASSERT_TRUE(cipher.ExpandKey(key));
        QByteArray plain(blocks * CRijndael::BLOCK_SIZE, Qt::Uninitialized);
        for (char &c : plain)
            c = char(random.bounded(256));
        QByteArray sealed = plain;
        auto *bytes = reinterpret_cast<BYTE *>(sealed.data());
        ASSERT_TRUE(cipher.EncipherBlocks(bytes, bytes, sealed.size()));
        QByteArray copy(sealed.size(), Qt::Uninitialized);
        ASSERT_TRUE(cipher.DecipherBlocks(bytes, reinterpret_cast<BYTE *>(copy.data()), sealed.size()));
        EXPECT_EQ(copy, plain) << blocks;
        ASSERT_TRUE(cipher.DecipherBlocks(bytes, bytes, sealed.size()));
        EXPECT_EQ(sealed, plain) << blocks;
    }
}

TEST(CipherKeys, DefaultsAreSixteenPrintableAsciiCharactersAndSettable)
{
    const QString transport = CCipherKeys::GetTransportTextKey();
    const QString settings = CCipherKeys::GetSettingsTextKey();
    EXPECT_NE(transport, settings);
    for (const QString &key : {transport, settings}) {
        ASSERT_EQ(key.size(), 16);
        for (QChar c : key)
            EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << key.toStdString();
    }
    CCipherKeys::SetTransportTextKey(kTestKey);
    CCipherKeys::SetSettingsTextKey(QStringLiteral("FEDCBA9876543210"));
    EXPECT_EQ(CCipherKeys::GetTransportTextKey(), kTestKey);
    EXPECT_EQ(CCipherKeys::GetSettingsTextKey(), QStringLiteral("FEDCBA9876543210"));
    CCipherKeys::SetTransportTextKey(QString());
    CCipherKeys::SetSettingsTextKey(QString());
    EXPECT_EQ(CCipherKeys::GetTransportTextKey(), transport);
    EXPECT_EQ(CCipherKeys::GetSettingsTextKey(), settings);
}
