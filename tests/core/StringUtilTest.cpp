// Number, field, 8-bit text, URL, entity and time helpers.
#include "core/StringUtil.h"
#include "core/AnsiCodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

// One UTF-16 unit, but three bytes in UTF-8 and two (B0 A1) in CP949, so the tests below can tell
// the encodings apart by length as well as by content.
const QString kHangulGa = QString::fromUtf8("\xEA\xB0\x80");  // U+AC00
// Lies outside the 16-bit range, so a QString holds it as the surrogate pair D83D DE00 (55357 and
// 56832 in decimal). CP949 has no code for it.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600

// Sets the process's time zone for one scope.
class CTimeZoneScope
{
public:
    // The old value is copied into m_old before setenv runs, because the pointer from getenv may
    // no longer be valid once the variable is changed. tzset then makes the C library take up the
    // new zone.
    explicit CTimeZoneScope(const char *zone)
    {
        const char *old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that did
    // not exist is removed again rather than set to an empty text.
    ~CTimeZoneScope()
    {
        if (m_hadOld)
            ::setenv("TZ", m_old.constData(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_hadOld = false;
    QByteArray m_old;
};

// Each test starts and ends with a UTF-8 code page.
class AnsiText : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CAnsiCodec::SetCodePage("UTF-8")); }
    // The code page is shared by the whole process, so a test that switched to CP949 would pass it
    // on to the next one without this reset.
    void TearDown() override { CAnsiCodec::SetCodePage(QByteArray()); }
};

} // namespace

// White space and one sign may come before the digits, and reading stops at the first character
// that is not a decimal digit. So "0x1F" gives the 0 before the "x", and "--5" gives 0 because a
// second sign is no digit. Texts without a number also give 0, which a caller cannot tell from a
// real zero.
TEST(StringUtil, StrToIntReadsLeadingDecimalAndSaturatesAt32Bits)
{
    // The limits are tried exactly and one past: 2147483647 is read as it is, 2147483648 stays at
    // INT_MAX. The row of 26 nines exceeds 64 bits too, so summing in a 64-bit number and clamping
    // only at the end would not be enough.
    const struct
    {
        const char *text;
        int value;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {" -7", -7},
        {"\t\n+42x", 42},
        {"", 0},
        {"-", 0},
        {"--5", 0},
        {"0x1F", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

// The same reading rules with wider limits. The first row is a time in milliseconds that 32 bits
// could not hold, followed by letters that end the number.
TEST(StringUtil, StrToInt64SaturatesAt64Bits)
{
    const struct
    {
        const char *text;
        qint64 value;
    } cases[] = {
        {"1442312430000abc", Q_INT64_C(1442312430000)},
        {" -12", -12},
        {"x", 0},
        {"9223372036854775807", LLONG_MAX},
        {"9223372036854775808", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999", LLONG_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt64(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(StringUtil, SmallTexts)
{
    EXPECT_EQ(IntToStr(-5), QStringLiteral("-5"));
    // INT_MIN has no positive counterpart in an int, so a conversion that first negates the number
    // would overflow here.
    EXPECT_EQ(IntToStr(INT_MIN), QStringLiteral("-2147483648"));
    // An empty text stays empty instead of becoming "()", so a label built with it shows nothing
    // when there is nothing to show.
    EXPECT_EQ(Parenthesize(QString()), QString());
    EXPECT_EQ(Parenthesize(QStringLiteral("3")), QStringLiteral("(3)"));
    EXPECT_EQ(FirstString(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(GetOsVersionClass(), 9);
}

// Case does not matter, and a name without a dot is compared whole, which is why "png" passes.
// Only the last ending counts, so "x.png.txt" fails. "jpeg" is not among the accepted endings,
// though "jpg" is.
TEST(StringUtil, IsImageFileTakesTheTextAfterTheLastDot)
{
    const struct
    {
        const char *name;
        bool image;
    } cases[] = {
        {"photo.jpeg", false}, {"a.b.Png", true}, {"png", true},        {"x.JPG", true}, {"x.gif", true},
        {"x.tiff", true},      {"x.bmp", true},   {"x.png.txt", false}, {"x.", false},   {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsImageFile(QString::fromLatin1(c.name)), c.image) << c.name;
}

// Numbers below 1 or past the last field give an empty text, the same answer as for a field that
// is really empty: field 2 of "a||c" and field 4 of "a|b|c" look alike to the caller. An empty
// delimiter gives an empty text too, rather than the whole input.
TEST(StringUtil, GetTokenCountsFieldsFromOne)
{
    const struct
    {
        const char *text;
        int n;
        const char *delimiter;
        const char *field;
    } cases[] = {
        {"a|b|c", 1, "|", "a"},    {"a|b|c", 2, "|", "b"}, {"a|b|c", 3, "|", "c"}, {"a|b|c", 4, "|", ""},
        {"a||c", 2, "|", ""},      {"a||c", 3, "|", "c"},  {"1,2,3", 3, ",", "3"}, {"1,2,3", 0, ",", ""},
        {"1,2,3", -1, ",", ""},    {"abc", 1, "|", "abc"}, {"", 1, "|", ""},       {"a|b", 1, "", ""},
        {"a|b", INT_MAX, "|", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetToken(QString::fromLatin1(c.text), c.n, QString::fromLatin1(c.delimiter)),
                  QString::fromLatin1(c.field))
            << c.text << " " << c.n;
}

// Counts from 0, unlike GetToken, and treats a bad index differently: both 7 and -1 on "x|y|z"
// give "z". Swapping one helper for the other therefore changes the result at both ends. Empty
// fields are kept, so "a||" has an empty field at 1.
TEST(StringUtil, TokenizerPastTheLastFieldGivesTheLastField)
{
    const struct
    {
        const char *text;
        int index;
        const char *field;
    } cases[] = {
        {"x|y|z", 0, "x"}, {"x|y|z", 1, "y"}, {"x|y|z", 2, "z"}, {"x|y|z", 7, "z"}, {"x|y|z", -1, "z"}, {"a|b", 0, "a"},
        {"a|b", 1, "b"},   {"a|b", 5, "b"},   {"a||", 1, ""},    {"", 0, ""},       {"abc", 3, "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CStrTokenizer(QString::fromLatin1(c.text)).GetAt(c.index), QString::fromLatin1(c.field))
            << c.text << " " << c.index;
    // The rows above give no delimiter and are split at "|"; a second argument replaces it.
    EXPECT_EQ(CStrTokenizer(QStringLiteral("u1,u2"), QStringLiteral(",")).GetAt(1), QStringLiteral("u2"));
}

TEST_F(AnsiText, Utf8Conversions)
{
    EXPECT_EQ(Utf8ToString("a"), QStringLiteral("a"));
    EXPECT_EQ(Utf8ToString(""), QString());
    EXPECT_EQ(Utf8ToString(static_cast<const char *>(nullptr)), QString());
    // The array holds eight bytes, but the text ends at the zero after the third, so "tail" is not
    // decoded.
    EXPECT_EQ(Utf8ToString(QByteArray("\xEA\xB0\x80\0tail", 8)), kHangulGa);

    // Filled beforehand to show that a failed call leaves the output alone. Empty and null input
    // both count as failure here, whereas Utf8ToString answers them with an empty text.
    QString out = QStringLiteral("kept");
    EXPECT_FALSE(Utf8Decode("", out));
    EXPECT_FALSE(Utf8Decode(static_cast<const char *>(nullptr), out));
    EXPECT_EQ(out, QStringLiteral("kept"));
    EXPECT_TRUE(Utf8Decode("\xEA\xB0\x80", out));
    EXPECT_EQ(out, kHangulGa);

    // The surrogate pair has to be joined into one character of four bytes; encoding each half
    // separately would give six bytes that are not valid UTF-8.
    EXPECT_EQ(StringToUtf8(kHangulGa + kEmoji), QByteArray("\xEA\xB0\x80\xF0\x9F\x98\x80"));
}

// The size includes the closing zero, while the returned count does not. The character takes three
// bytes, so four are needed: size 4 returns 3, and size 3 returns 0 with only a zero written at
// the front. Text that does not fit is not cut in the middle of a character.
TEST_F(AnsiText, FixedBufferFormsNeedRoomForTheZero)
{
    const struct
    {
        int size;
        int written;
        QByteArray buffer; // the whole buffer afterwards, from a fill of 'x'
    } cases[] = {
        {5, 3, QByteArray("\xEA\xB0\x80\0x", 5)},
        {4, 3, QByteArray("\xEA\xB0\x80\0", 4)},
        {3, 0, QByteArray("\0xx", 3)}, // exactly full: no room for the zero, so empty
        {1, 0, QByteArray("\0", 1)},
    };
    for (const auto &c : cases) {
        // One table serves all three functions because the fixture has set the code page to UTF-8,
        // which makes the "Ansi" form produce the same bytes as the other two.
        for (int flagged = 0; flagged < 3; ++flagged) {
            QByteArray buffer(c.size, 'x');
            const int written = flagged == 0 ? StringToUtf8(kHangulGa, buffer.data(), c.size)
                                : flagged == 1
                                    ? StringToAnsi(kHangulGa, buffer.data(), c.size)
                                    : StringToBytesByFlag(kHangulGa, QStringLiteral("U"), buffer.data(), c.size);
            EXPECT_EQ(written, c.written) << c.size;
            EXPECT_EQ(buffer, c.buffer) << c.size;
        }
    }
    // With size 0 there is no room even for the closing zero, so the buffer must not be touched.
    char untouched = 'x';
    EXPECT_EQ(StringToUtf8(kHangulGa, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(AnsiText, CodePageFromSettingOrLocale)
{
    EXPECT_EQ(CAnsiCodec::CodePage(), QByteArray("UTF-8"));
    // A name that is not known is refused and the code page in force stays, as the next line
    // checks.
    EXPECT_FALSE(CAnsiCodec::SetCodePage("NO-SUCH-CODE-SET"));
    EXPECT_EQ(CAnsiCodec::CodePage(), QByteArray("UTF-8"));
    // An empty name gives up the explicit choice. Which code page follows depends on the machine
    // running the test, so only its presence is checked.
    EXPECT_TRUE(CAnsiCodec::SetCodePage(QByteArray()));
    EXPECT_FALSE(CAnsiCodec::CodePage().isEmpty());
}

TEST_F(AnsiText, DoubleByteCodePage)
{
    ASSERT_TRUE(CAnsiCodec::SetCodePage("CP949"));
    // Exactly the converted characters, nothing after them.
    EXPECT_EQ(AnsiToString("\xB0\xA1"
                           "a"),
              kHangulGa + QStringLiteral("a"));
    // Reading stops at the first zero byte even though the array goes on, so the second B0 A1 does
    // not appear in the result.
    EXPECT_EQ(AnsiToString(QByteArray("\xB0\xA1\0\xB0\xA1", 5)), kHangulGa);
    // The literal is split because a hex escape takes in all hex digits that follow: written
    // together, the "a" would become part of the \xA1 escape.
    EXPECT_EQ(StringToAnsi(kHangulGa + QStringLiteral("a")), QByteArray("\xB0\xA1"
                                                                        "a"));
    // What the code page cannot hold becomes "?"; bytes that do not decode U+FFFD.
    EXPECT_EQ(StringToAnsi(QStringLiteral("a") + kEmoji + QStringLiteral("b")), QByteArray("a?b"));
    EXPECT_EQ(AnsiToString("a\xFF"
                           "b"),
              QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(AnsiToString("a\xB0"), QStringLiteral("a\uFFFD")); // a lead byte cut off

    // The flag picks UTF-8 only when it is exactly "U".
    EXPECT_EQ(BytesToStringByFlag(QStringLiteral("U"), "\xEA\xB0\x80"), kHangulGa);
    // A lower-case "u" is not the flag, so the bytes are read in the code page, where B0 A1 is the
    // same character that took three bytes in UTF-8.
    EXPECT_EQ(BytesToStringByFlag(QStringLiteral("u"), "\xB0\xA1"), kHangulGa);
    EXPECT_EQ(BytesToStringByFlag(QString(), static_cast<const char *>(nullptr)), QString());
    EXPECT_EQ(StringToBytesByFlag(kHangulGa, QStringLiteral("U")), QByteArray("\xEA\xB0\x80"));
    EXPECT_EQ(StringToBytesByFlag(kHangulGa, QStringLiteral("A")), QByteArray("\xB0\xA1"));
}

TEST(StringUtil, UrlEncodeKeepsItsSetAndWritesLowerCaseHex)
{
    EXPECT_EQ(UrlEncode("a b/c~"), QByteArray("a%20b/c%7e"));
    EXPECT_EQ(UrlEncode("-./09:@AZ\\_az"), QByteArray("-./09:@AZ\\_az"));
    // "+" and "%" must be escaped because UrlDecode reads them as a space and as the start of an
    // escape. The lone E3 shows that the function works on bytes and does not ask for valid UTF-8.
    EXPECT_EQ(UrlEncode("\xE3+%?&="), QByteArray("%e3%2b%25%3f%26%3d"));
    EXPECT_EQ(UrlEncode(""), QByteArray());
}

// Differs from UrlEncode in three ways: a space becomes "+", the hex digits are upper case, and
// marks such as "-", "." and "/" are escaped as well. The old content of the output is replaced,
// not added to.
TEST(StringUtil, FormEncodeKeepsOnlyLettersAndDigits)
{
    QString out = QStringLiteral("stale");
    EXPECT_TRUE(FormEncode(QStringLiteral("a b/c~"), out));
    EXPECT_EQ(out, QStringLiteral("a+b%2Fc%7E"));
    EXPECT_TRUE(FormEncode(QStringLiteral("-._*") + kHangulGa, out));
    EXPECT_EQ(out, QStringLiteral("%2D%2E%5F%2A%EA%B0%80"));
    // A lone surrogate has no UTF-8 form: the text comes back unchanged.
    for (const QString &broken : {QStringLiteral("a") + QChar(0xD800), QChar(0xDC00) + QStringLiteral("b")}) {
        // The output then holds unescaped text, so a caller has to look at the result before
        // placing it in a form.
        EXPECT_FALSE(FormEncode(broken, out));
        EXPECT_EQ(out, broken);
    }
    // The byte form has no such check: E3 alone is not valid UTF-8, yet it is escaped like any
    // other byte.
    FormEncodeBytes("x\xE3y", out);
    EXPECT_EQ(out, QStringLiteral("x%E3y"));
}

// The size includes the closing zero, so "a+b%2fc" in three bytes gives "a " and a zero. For "%zz"
// the decoded text is itself one zero byte, so only the returned count of 1 tells it from an empty
// result.
TEST(StringUtil, UrlDecodeIntoABuffer)
{
    const struct
    {
        const char *text;
        int size;
        QByteArray result;
    } cases[] = {
        {"a+b%2fc", 16, "a b/c"}, {"a+b%2fc", 3, "a "},
        {"a+b%2fc", 1, ""},       {"%41%4a%4A", 16, "AJJ"},
        {"ab%", 16, "ab%"},                                         // a "%" without two characters after it stays
        {"ab%4", 16, "ab%4"},     {"%zz", 16, QByteArray(1, '\0')}, // digits are not checked: no digit counts 0
    };
    for (const auto &c : cases) {
        QByteArray buffer(c.size, 'x');
        const int written = UrlDecode(c.text, buffer.data(), c.size);
        EXPECT_EQ(written, c.result.size()) << c.text << " " << c.size;
        // One byte more than the count is compared, to see that the closing zero follows the text
        // directly.
        EXPECT_EQ(buffer.left(written + 1), c.result + '\0') << c.text << " " << c.size;
    }
    char untouched = 'x';
    EXPECT_EQ(UrlDecode("abc", &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(UrlDecode("abc", nullptr, 8), 0);
    char empty[4] = "xyz";
    // A missing source still leaves a valid empty text in the buffer, so the old "xyz" cannot be
    // taken for a result.
    EXPECT_EQ(UrlDecode(nullptr, empty, 4), 0);
    EXPECT_EQ(empty[0], '\0');
}

// A view need not end with a zero, so its length alone marks the end. Reading on to the digits
// behind it would turn "ab%" into "abA".
TEST(StringUtil, UrlDecodeStaysWithinItsInput)
{
    // Only three bytes of "ab%41" are the text: the "%" has no two characters.
    EXPECT_EQ(UrlDecode(QByteArrayView("ab%41", 3)), QByteArray("ab%"));
    EXPECT_EQ(UrlDecode(QByteArrayView("%E3%80%80+x")), QByteArray("\xE3\x80\x80 x"));
}

// A number that names no character makes the whole reference vanish, while one without a closing
// ";" stays as it stands. Hex is not read, so "&#x41;" vanishes too. The pair 55357 and 56832
// shows that each half of a surrogate pair is kept, so that two neighbouring references can form
// one character.
TEST(StringUtil, DecodeNumericEntities)
{
    const struct
    {
        QString text;
        QString decoded;
    } cases[] = {
        {QStringLiteral("x;y&#65;&#66;&#65;"), QStringLiteral("x;yABA")},
        {QStringLiteral("&#65"), QStringLiteral("&#65")},
        {QStringLiteral("&#x41;"), QString()},
        {QStringLiteral("a&#0;b"), QStringLiteral("ab")},
        {QStringLiteral("a&#65 b;c"), QStringLiteral("aAc")}, // the reference runs to the first ";"
        {QStringLiteral("&#38;#65;"), QStringLiteral("A")},   // a reference made by a replacement is decoded too
        {QStringLiteral("&#44032;"), kHangulGa},
        {QStringLiteral("&#128512;"), kEmoji},
        {QStringLiteral("&#55357;&#56832;"), kEmoji},
        {QStringLiteral("&#-5;&#1114112;x"), QStringLiteral("x")}, // no such character: dropped
        {QStringLiteral("no references; here"), QStringLiteral("no references; here")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeNumericEntities(c.text), c.decoded) << c.text.toStdString();
}

// A text without an offset is taken as UTC, and an offset is subtracted: 19:20:30+09:00 is
// 10:20:30 UTC. Unreadable text gives 0, which is also the valid answer for the start of 1970.
TEST(StringUtil, ParseIsoTimeGivesTheSameInstantInEveryTimeZone)
{
    const struct
    {
        const char *text;
        qint64 seconds;
    } cases[] = {
        {"", 0},
        {"1970-01-01T09:00:00+09", 0},
        {"1969-12-31T19:00:00-05", 0},
        {"2015-09-15T10:20:30", Q_INT64_C(1442312430)},
        {"2015-09-15T10:20:30Z", Q_INT64_C(1442312430)},
        {"2015-09-15T19:20:30+09:00", Q_INT64_C(1442312430)},
        {"2015-13-01T00:00:00", Q_INT64_C(1451606400)}, // month 13 is January of the next year
        {"2016-02-30T00:00:00", Q_INT64_C(1456790400)}, // day 30 of February 2016 is March 1
        {"2015-09-15", 0},                              // shorter than a date and time
    };
    // A conversion through local time would be 32400 seconds off in Seoul. New York and Berlin add
    // summer time, which applies to the September rows but not to the winter ones.
    for (const char *zone : {"UTC", "Asia/Seoul", "America/New_York", "Europe/Berlin"}) {
        CTimeZoneScope scope(zone);
        for (const auto &c : cases)
            EXPECT_EQ(ParseIsoTime(QString::fromLatin1(c.text)), c.seconds) << zone << " " << c.text;
    }
}
