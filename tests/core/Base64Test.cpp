// Both Base64 codecs: exact texts, line breaking, decode skip rules.
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

QByteArray Bytes(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        data[i] = char(i * 7 + 1);
    return data;
}

struct CLineCase
{
    qsizetype bytes;
    QList<qsizetype> breaksAt; // offset of each CR LF in the text
    qsizetype size;
};

// The text has its CR LF where the case says, and without them it is the
// standard encoding.
void ExpectLines(const CLineCase &c, const QByteArray &data, const QByteArray &text)
{
    EXPECT_EQ(text.size(), c.size) << c.bytes;
    QList<qsizetype> breaks;
    for (qsizetype at = text.indexOf("\r\n"); at >= 0; at = text.indexOf("\r\n", at + 2))
        breaks.append(at);
    EXPECT_EQ(breaks, c.breaksAt) << c.bytes;
    QByteArray body = text;
    body.replace("\r\n", "");
    EXPECT_EQ(body, data.toBase64()) << c.bytes;
}

} // namespace

TEST(Base64, EncodeExactTexts)
{
    const struct
    {
        QByteArray data;
        const char *text;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {QByteArray("\x01\xFF", 2), "Af8="},
        {QByteArray("\xFF\xFE\xFD", 3), "//79"},
        {QByteArray(1, '\0'), "AA=="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CBase64::Encode(c.data), QByteArray(c.text)) << c.data.toHex().constData();
}

TEST(Base64, EncodeBreaksLinesAfterSeventySixCharactersOfWholeGroups)
{
    const CLineCase cases[] = {
        {56, {}, 76},          // 18 groups + "xx==" (the partial group never counts)
        {57, {76}, 78},        // a group that completes a line is followed by CR LF, last or not
        {58, {76}, 82},        // ... then the partial group
        {114, {76, 154}, 156}, // two full lines
        {115, {76, 154}, 160},
    };
    for (const auto &c : cases) {
        const QByteArray data = Bytes(c.bytes);
        ExpectLines(c, data, CBase64::Encode(data));
    }
    EXPECT_TRUE(CBase64::Encode(Bytes(58)).endsWith("=="));
}

TEST(Base64, DecodeRules)
{
    const struct
    {
        QByteArray text;
        QByteArray bytes;
        bool error;
    } cases[] = {
        {"YWJj\r\nZA==", "abcd", false},
        {"YW*Jj", "abc", true},
        {"QUI", "AB", false}, // no padding: three characters give two bytes
        {"QQ", "A", false},
        {"Q", "", false},              // one character gives nothing
        {"=YWJj", "", false},          // a leading "=" ends at once
        {"YW=Jj", "a", false},         // decoding stops before "="
        {"YW\xC3\xA9Jj", "abc", true}, // bytes of 128 and above are outside the alphabet
        {QByteArray("YW\0Jj", 5), "abc", true},
        {"//79", "\xFF\xFE\xFD", false},
    };
    for (const auto &c : cases) {
        CBase64 codec;
        EXPECT_EQ(codec.Decode(c.text), c.bytes) << c.text.constData();
        EXPECT_EQ(codec.IsError(), c.error) << c.text.constData();
    }
}

TEST(Base64, DecodeErrorFlagOnlyGetsSet)
{
    CBase64 codec;
    codec.Decode("YW*Jj");
    EXPECT_TRUE(codec.IsError());
    EXPECT_EQ(codec.Decode("YWJj"), QByteArray("abc"));
    EXPECT_TRUE(codec.IsError());
}

TEST(Base64, DecodeInvertsEncodeAcrossLineBreaks)
{
    for (qsizetype length : {0, 1, 2, 3, 56, 57, 58, 300}) {
        const QByteArray data = Bytes(length);
        CBase64 codec;
        EXPECT_EQ(codec.Decode(CBase64::Encode(data)), data) << length;
        EXPECT_FALSE(codec.IsError());
    }
}

TEST(Base64Coding, EncodeBreaksLinesAfterSeventyTwoCharacters)
{
    const CLineCase cases[] = {
        {0, {}, 0},     {9, {}, 12},    {53, {}, 72}, // 17 groups + "xxx=": the padded group does not count
        {54, {72}, 74}, {55, {72}, 78}, {108, {72, 146}, 148},
    };
    for (const auto &c : cases) {
        const QByteArray data = Bytes(c.bytes);
        CBase64Coding coding;
        QByteArray text = "stale";
        EXPECT_EQ(coding.Encode(data, text), 1);
        ExpectLines(c, data, text);
    }
    CBase64Coding coding;
    QByteArray text;
    coding.Encode("abc", text);
    EXPECT_EQ(text, QByteArray("YWJj"));
}
