// The pure text helpers of the HTML document family.
#include "controls/HtmlConvert.h"
#include "controls/HtmlDocument.h"
#include "controls/MessagePage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextDocument>

using namespace COM_CONTROL;

namespace {

// One call of the buffer form of EncodeHtml. The count and the capacity go in; bytes and taken are
// what must come out, and bytes leaves out the closing zero.
struct EncodeCase
{
    const char16_t *text;
    UINT count;
    UINT capacity;
    QByteArray bytes;
    UINT taken;
};

TEST(HtmlConvertTest, EncodeHtmlWritesAsciiAndReferences)
{
    // A reference takes 8 bytes. In the case with capacity 9, the "a", the reference and the zero
    // byte would need 10, so only "a" is written and one character is reported as taken. With
    // capacity 3, "abc" loses its last letter to the zero byte in the same way.
    const EncodeCase cases[] = {
        {u"A\u00e9", 2, 64, QByteArray("A&#x00E9;"), 2},
        // All non-ASCII: the last character is converted too.
        {u"\u00e9\u4e2d", 2, 64, QByteArray("&#x00E9;&#x4E2D;"), 2},
        {u"\u007f~", 2, 64, QByteArray("&#x007F;~"), 2},
        // A zero character ends the text before count.
        {u"ab\0cd", 5, 64, QByteArray("ab"), 2},
        // count takes fewer characters than the text has.
        {u"abcdef", 3, 64, QByteArray("abc"), 3},
        // A character outside the first plane is one reference per UTF-16 unit.
        {u"x\U0001F600y", 4, 64, QByteArray("x&#xD83D;&#xDE00;y"), 4},
        {u"\xD800z", 2, 64, QByteArray("&#xD800;z"), 2},
        // A reference that does not fit with the zero byte is not started.
        {u"a\u00e9", 2, 9, QByteArray("a"), 1},
        {u"abc", 3, 3, QByteArray("ab"), 2},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // Filled with a byte other than zero, so the check for the closing zero proves that the
        // call wrote it.
        QByteArray buffer(int(c.capacity), '\x7f');
        UINT count = c.count;
        UINT size = c.capacity;
        // Both numbers are read and then overwritten: count becomes the characters taken and size
        // the bytes written, so they are set afresh for every case.
        cConvert::EncodeHtml(reinterpret_cast<const QChar *>(c.text), &count, buffer.data(), &size);
        EXPECT_EQ(count, c.taken);
        EXPECT_EQ(size, UINT(c.bytes.size()));
        EXPECT_EQ(QByteArray(buffer.constData(), int(size)), c.bytes);
        EXPECT_EQ(buffer[int(size)], '\0');
    }
}

// The pair's two references read back as the one character they were.
TEST(HtmlConvertTest, EncodedPairReadsBackWhole)
{
    const char16_t text[] = u"a\U0001F600\u4e2d";
    // Four UTF-16 units: the "a", the two halves of the pair and U+4E2D. That makes 1 + 3 * 8 = 25
    // bytes, well within the 64.
    UINT count = 4;
    QByteArray buffer(64, '\0');
    UINT size = UINT(buffer.size());
    cConvert::EncodeHtml(reinterpret_cast<const QChar *>(text), &count, buffer.data(), &size);
    QTextDocument document;
    document.setHtml(QString::fromLatin1(buffer.constData(), int(size)));
    EXPECT_EQ(document.toPlainText(), QString::fromUtf16(text));
}

TEST(HtmlConvertTest, EncodeHtmlWithoutBufferWritesNothing)
{
    UINT count = 3;
    UINT size = 0;
    cConvert::EncodeHtml(reinterpret_cast<const QChar *>(u"abc"), &count, nullptr, &size);
    // Without a buffer no character counts as taken, so the 3 passed in comes back as 0.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(size, 0u);
    // The form that returns a string takes no count: a null pointer gives an empty string, and a
    // zero character ends the text.
    EXPECT_EQ(cConvert::EncodeHtml(nullptr), QString());
    EXPECT_EQ(cConvert::EncodeHtml(reinterpret_cast<const QChar *>(u"ab\0c")), QStringLiteral("ab"));
}

TEST(HtmlConvertTest, CutString)
{
    // The cut text is compared without regard to case and removed only at the chosen end. In
    // "a.zip.txt" the ".zip" stands in the middle and stays; an empty cut, or one longer than the
    // text, changes nothing.
    const struct
    {
        const char *text;
        const char *cut;
        BOOL fromEnd;
        const char *result;
    } cases[] = {
        {"a.zip", ".ZIP", TRUE, "a"},  {"a.zip", ".ZIP", FALSE, "a.zip"},
        {"ZIP.a", "zip", FALSE, ".a"}, {"a.zip", "", TRUE, "a.zip"},
        {"zip", "a.zip", TRUE, "zip"}, {"", "x", TRUE, ""},
        {"a.zip", "a.zip", TRUE, ""},  {"a.zip.txt", ".zip", TRUE, "a.zip.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + "|" + c.cut);
        EXPECT_EQ(cConvert::CutString(QString::fromLatin1(c.text), QString::fromLatin1(c.cut), c.fromEnd),
                  QString::fromLatin1(c.result));
    }
}

TEST(HtmlConvertTest, VarToStr)
{
    const QString forty(40, QLatin1Char('x'));
    // Booleans, ints and strings are converted, with true as -1. Other types give an empty string,
    // even numeric ones such as a double or a 64-bit integer.
    const struct
    {
        QVariant value;
        QString text;
    } cases[] = {
        {QVariant(true), QStringLiteral("-1")}, {QVariant(false), QStringLiteral("0")},
        {QVariant(-17), QStringLiteral("-17")}, {QVariant(forty), forty},
        {QVariant(QString()), QString()},       {QVariant(2.5), QString()},
        {QVariant(qint64(5)), QString()},       {QVariant(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cConvert::VarToStr(c.value), c.text) << c.value.typeName();
}

TEST(HtmlConvertTest, RemoveTag)
{
    // White space around the text goes first, even when no tag is removed, as "  plain  " shows.
    // The tag is then taken off only as a pair: a name that merely begins with it, as DIVX does,
    // or a missing end tag leaves the text alone. Space inside the tag is kept.
    const struct
    {
        const char *html;
        const char *tag;
        const char *result;
    } cases[] = {
        {"<DIV>text</DIV>", "Div", "text"},
        {" \r\n<div class=x><b>t</b></div>\t", "Div", "<b>t</b>"},
        {"<DIVX>t</DIV>", "Div", "<DIVX>t</DIV>"},
        {"<p>t</p>", "Div", "<p>t</p>"},
        {"<div>open only", "Div", "<div>open only"},
        {"<!-- note -->", "!", " note "},
        {"  plain  ", "Div", "plain"},
        {"<div></div>", "div", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(cConvert::RemoveTag(QString::fromLatin1(c.html), QString::fromLatin1(c.tag)),
                  QString::fromLatin1(c.result));
    }
}

TEST(HtmlConvertTest, ConvertFontSize)
{
    // Lengths are taken at 96 pixels to the inch and rounded to the nearest: 12pt is 12 * 96 / 72
    // = 16, 3mm is 11.3 and gives 11, 2cm is 75.6 and gives 76. A number without a unit counts as
    // pixels; a missing or negative number gives 0.
    const struct
    {
        const char *size;
        UINT pixels;
    } cases[] = {
        {"12pt", 16}, {"3mm", 11}, {"1in", 96}, {"14px", 14}, {"pt", 0},   {"10", 10},
        {"2cm", 76},  {"1pc", 16}, {"", 0},     {"0pt", 0},   {"-3pt", 0}, {"7 pt", 9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cHtmlDocument::ConvertFontSize(QString::fromLatin1(c.size)), c.pixels) << c.size;
}

TEST(HtmlConvertTest, TableHtmlText)
{
    // Two rows of three cells with a border of 1. The whole text is compared to the letter, so a
    // change of a space or an attribute in the markup shows up here.
    EXPECT_EQ(cHtmlDocument::TableHtml(2, 3, 1, 0, 0),
              QStringLiteral("  <TABLE style='WIDTH: 150px' border=1 cellSpacing=0 cellPadding=0 aling='center'>"
                             "<TR><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD></TR>"
                             "<TR><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD></TR>"
                             "</TABLE> <DIV>&nbsp;</DIV>"));
}

TEST(HtmlConvertTest, MessagePageAddress)
{
    const QString url = GetMessagePageUrl();
    EXPECT_EQ(url, QStringLiteral("res://") + QCoreApplication::applicationFilePath() + QStringLiteral("/151"));
    // Only the res scheme and the last part of the path decide, so another program path still
    // counts as the page. The case 2151 rules out a plain comparison of the ending.
    const struct
    {
        QString url;
        bool page;
    } cases[] = {
        {url, true},
        {QStringLiteral("res://x/151"), true},
        {QStringLiteral("res://x/2151"), false},
        {QStringLiteral("http://host/151"), false},
        {QStringLiteral("file:///tmp/151"), false},
        {QStringLiteral("res://x/181"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsMessagePageUrl(c.url), c.page) << c.url.toStdString();
    // The empty paragraph matters to callers: it is the first child of the body, into which later
    // HTML can be inserted.
    EXPECT_TRUE(GetMessagePage().contains(QStringLiteral("<body scroll=\"auto\"><p></p></body>")));
    EXPECT_TRUE(GetMessagePage().contains(QStringLiteral("-//W3C//DTD HTML 4.0 Transitional//EN")));
}

} // namespace
