/*
 * Checks how payloads are put into frames and how headers and payload kinds are read back, for the
 * four-byte length framing and the six-character one. Text is encoded either plain or as cipher
 * hex, and the hex is compared with what the OpenSSL helper makes from the same key, so two
 * separate cipher implementations must agree. The remaining tests pin down size limits, header
 * parsing and the choice between plain and enciphered text.
 */
#include "transport/FrameCodec.h"

#include "transport/ConnTestUtil.h"

#include <gtest/gtest.h>

using namespace COM_SOCKET;

namespace {

TEST(FrameCodecTest, TheTransportKeyIsSixteenPrintableCharacters)
{
    // Printable ASCII takes one byte per character in UTF-8, so 16 characters fill an AES-128 key
    // exactly, with nothing cut off or zero-filled.
    const QString key = CCipherKeys::GetTransportTextKey();
    ASSERT_EQ(key.size(), 16);
    for (const QChar ch : key)
        EXPECT_TRUE(ch.unicode() > 0x20 && ch.unicode() < 0x7F) << key.toStdString();
}

TEST(FrameCodecTest, TextFramesCarryTheLengthThenHexOrPlainBytes)
{
    struct Case
    {
        QByteArray utf8;
        bool plain;
        QByteArray lengthBytes;
        int payloadSize;
    };
    const QByteArray twenty = "<ROOT><VER>1</VER/>!";
    const QByteArray sixteen = "0123456789abcdef";
    const QByteArray korean = QStringLiteral("<A T=\"\uD55C\uAE00\"/>").toUtf8();
    // The length counts payload bytes as sent, which for enciphered text means hex digits: 20
    // bytes pad to 32 and give 64 digits, hence 40 00 00 00. The Korean text is 6 + 2 * 3 + 3 = 15
    // bytes, so it fits one block (32 digits) or goes plain as 0F 00 00 00.
    const Case cases[] = {
        {twenty, false, QByteArray::fromHex("40000000"), 64},  // two blocks
        {sixteen, false, QByteArray::fromHex("20000000"), 32}, // no padding block
        {korean, false, QByteArray::fromHex("20000000"), 32},
        {QByteArray(), false, QByteArray::fromHex("00000000"), 0},
        {twenty, true, QByteArray::fromHex("14000000"), 20},
        {korean, true, QByteArray::fromHex("0F000000"), 15},
        {QByteArray(), true, QByteArray::fromHex("00000000"), 0},
    };
    ASSERT_EQ(twenty.size(), 20);
    COM_ENCRYPTION::CAes aes;
    ASSERT_TRUE(aes.SetKey(CCipherKeys::GetTransportTextKey()));
    for (const Case &c : cases) {
        QByteArray frame;
        ASSERT_TRUE(EncodeTextFrame(c.utf8, c.plain, aes, frame)) << c.utf8.constData();
        EXPECT_EQ(frame.left(4), c.lengthBytes) << c.utf8.constData();
        EXPECT_EQ(frame.size(), 4 + c.payloadSize) << c.utf8.constData();
        EXPECT_EQ(frame.mid(4), c.plain ? c.utf8 : kctest::CipherHex(c.utf8)) << c.utf8.constData();
    }
}

TEST(FrameCodecTest, RawFramesTakeTheHeaderOfTheirFraming)
{
    QByteArray packet(100, '\0');
    for (int i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<char>(i * 37);
    QByteArray frame;
    ASSERT_TRUE(EncodeRawFrame(FRAMING_SIXCHAR, packet.constData(), 100, frame));
    EXPECT_EQ(frame.size(), 106);
    // The decimal part counts the trailing digit as well as the payload: 100 + 1 gives 00101, then
    // the digit 0.
    EXPECT_EQ(frame.left(6), QByteArray("001010"));
    EXPECT_EQ(frame.mid(6), packet);
    ASSERT_TRUE(EncodeRawFrame(FRAMING_LENGTH, packet.constData(), 100, frame));
    EXPECT_EQ(frame.size(), 104);
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("64000000"));
    EXPECT_EQ(frame.mid(4), packet);
    // An empty packet may come with a null pointer. The same frame variable is reused throughout,
    // so an encoder that appended instead of replacing would fail here.
    ASSERT_TRUE(EncodeRawFrame(FRAMING_SIXCHAR, nullptr, 0, frame));
    EXPECT_EQ(frame, QByteArray("000010"));
}

TEST(FrameCodecTest, RawFramesAboveTheBufferLimitsAreRefused)
{
    const QByteArray big(RAW_PAYLOAD_MAX_LENGTH + 1, 'x');
    struct Case
    {
        int framing;
        int length;
        bool ok;
    };
    // Both limits put the whole frame at 100000 bytes: 99994 + 6 and 99996 + 4.
    const Case cases[] = {
        {FRAMING_SIXCHAR, 99994, true}, {FRAMING_SIXCHAR, 99995, false}, {FRAMING_LENGTH, 99996, true},
        {FRAMING_LENGTH, 99997, false}, {FRAMING_LENGTH, -1, false},
    };
    for (const Case &c : cases) {
        QByteArray frame;
        EXPECT_EQ(EncodeRawFrame(c.framing, big.constData(), c.length, frame), c.ok) << c.framing << " " << c.length;
        if (c.ok) {
            EXPECT_EQ(frame.size(), c.length + (c.framing == FRAMING_SIXCHAR ? 6 : 4));
        }
    }
    QByteArray frame;
    ASSERT_TRUE(EncodeRawFrame(FRAMING_SIXCHAR, big.constData(), 99994, frame));
    EXPECT_EQ(frame.left(6), QByteArray("999950"));
}

TEST(FrameCodecTest, SixCharacterHeadersAreDecimalFromOneTo99999)
{
    // The result is the first five digits less one, so 00033 gives 32 and 00000 has no valid
    // length. Blanks and signs, which common number parsers accept, must give -1.
    const std::pair<const char *, int> cases[] = {
        {"000010", 0},  {"000331", 32}, {"999990", 99998}, {"000000", -1},       {"0003a0", -1},
        {" 00330", -1}, {"-00330", -1}, {"+00330", -1},    {"\0\0\0\0\0\0", -1},
    };
    for (const auto &[header, length] : cases)
        EXPECT_EQ(ParseSixCharHeader(header), length) << header;
}

TEST(FrameCodecTest, PayloadsAreToldApartByTheirFirstBytes)
{
    // An image needs only its first four characters, as "<JPGx" shows, while "<ZIP" without the
    // bracket is still text. Case matters too.
    const std::pair<QByteArray, FRAMEKIND> cases[] = {
        {"<ZIP>PK\x03\x04", FRAMEKIND_ZIP},
        {"<JPG>room|user|0|", FRAMEKIND_IMAGE},
        {"<JPGx", FRAMEKIND_IMAGE},
        {"<GRA>room|user|1|2|", FRAMEKIND_IMAGE},
        {"<ZIP", FRAMEKIND_TEXT},
        {"<zip>", FRAMEKIND_TEXT},
        {"<ROOT><VER>", FRAMEKIND_TEXT},
        {"0123456789ABCDEF", FRAMEKIND_TEXT},
        {"<MDQ>0123456789", FRAMEKIND_TEXT},
    };
    for (const auto &[payload, kind] : cases)
        EXPECT_EQ(ClassifyPayload(payload), kind) << payload.constData();
}

TEST(FrameCodecTest, PlainTextOnlyWithTlsInTheFourByteFraming)
{
    EXPECT_TRUE(IsPlainTextRule(FRAMING_LENGTH, true));
    EXPECT_FALSE(IsPlainTextRule(FRAMING_LENGTH, false));
    EXPECT_FALSE(IsPlainTextRule(FRAMING_SIXCHAR, true));
    EXPECT_FALSE(IsPlainTextRule(FRAMING_SIXCHAR, false));
}

} // namespace
