// HTML from outside: what the reduction keeps of a body, how it bounds nesting,
// tags and length, and what the view and the editor load for a picture: only
// the program's own files, never a pipe, a device or a file elsewhere, and
// without holding the user-interface thread.
#include "controls/OutsideHtml.h"
#include "controls/QHtmlEdit.h"
#include "controls/QHtmlView.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"

#include "FifoWatch.h"
#include "common/ChildRun.h"
#include "common/ProcessMemory.h"
#include "common/StallDetector.h"
#include "common/TestUtil.h"
#include "tests/common/HostileTexts.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

using namespace COM_CONTROL;

namespace {

// Deep enough that the rich-text engine, given it whole, stalls for a minute or runs out of stack.
constexpr int kDeepTables = 3000;

QString Repeat(const QString &text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

QString NestedTables(int depth)
{
    return Repeat(QStringLiteral("<table><tr><td>"), depth) + QStringLiteral("deep")
           + Repeat(QStringLiteral("</td></tr></table>"), depth);
}

// The deepest nesting of the elements in well-formed output.
int Depth(const QString &html)
{
    static const QRegularExpression kTag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0;
    int deepest = 0;
    for (auto it = kTag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(2);
        if (name == u"br" || name == u"hr" || name == u"img")
            continue;
        depth += match.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(depth, 0) << "every element is closed";
    return deepest;
}

QByteArray Png(const QSize &size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QSize PictureSize(const QVariant &resource)
{
    return resource.value<QPixmap>().size();
}

// Bodies a colleague's client or a lying server may send that make the
// rich-text engine lay out for ever (a length past its fixed-point range) or
// make millions of cells (a grid of 300 rows by 300 cells of span 64).
QStringList HostileBodies()
{
    const QString wide = QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td colspan=64>x</td>"), 300)
                         + Repeat(QStringLiteral("<tr>"), 300) + QStringLiteral("</table>");
    return {
        QStringLiteral("<p>Quarterly numbers</p><table cellpadding=2000000000><tr><td>x</td></tr></table>"),
        QStringLiteral("<table><tr><td style=\"padding:2000000000px\">x</td></tr></table>"),
        QStringLiteral("<table cellspacing=2000000000><tr><td>x</td></tr></table>"),
        QStringLiteral("<table style=\"margin:2000000000px\"><tr><td>x</td></tr></table>"),
        QStringLiteral("<table style=\"margin:2&#48;00000000px\"><tr><td>x</td></tr></table>"),
        QStringLiteral("<table cellpadding=\"2&#x30;00000000\"><tr><td>x</td></tr></table>"),
        wide,
        Repeat(QStringLiteral("<table><tr><td rowspan=64 colspan=64>x</td>") + Repeat(QStringLiteral("<tr><td>y"), 64)
                   + QStringLiteral("</table>"),
               30),
        // A word of 100,000 characters in a column a few pixels wide.
        QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 63) + QStringLiteral("<td>")
            + QString(100000, u'w') + QStringLiteral("</td></tr></table>"),
        Repeat(QStringLiteral("<img src=x>"), 2000),
        // Lines that would make the document taller than the engine can count.
        QStringLiteral("<pre style=\"font-size:96px;line-height:400%\">") + Repeat(QStringLiteral("x\n"), 64000)
            + QStringLiteral("</pre>"),
        QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 63)
            + QStringLiteral("<td style=\"font-size:99px;line-height:9000px\">") + QString(120000, u'w')
            + QStringLiteral("</td></tr></table>"),
        // Runs without a blank the engine may break at: "<" the reduction
        // writes out, narrow no-break spaces the engine keeps under pre-wrap.
        QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 63) + QStringLiteral("<td>")
            + QString(60000, u'<') + QStringLiteral("</td></tr></table>"),
        QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 63)
            + QStringLiteral("<td style=\"white-space: pre-wrap\">") + QString(60000, u'\u202F')
            + QStringLiteral("</td></tr></table>"),
        // One letter with more marks than a paint can take.
        u'a' + QString(120000, u'\u0301'),
    };
}

// The cells of every table of the document, counted as rows times columns.
QList<qint64> TableGrids(QTextFrame *frame)
{
    QList<qint64> grids;
    for (QTextFrame *child : frame->childFrames()) {
        if (const auto *table = qobject_cast<QTextTable *>(child))
            grids.append(qint64(table->rows()) * table->columns());
        grids += TableGrids(child);
    }
    return grids;
}

} // namespace

TEST(OutsideHtmlTest, BodiesKeepTheirFormattingAndLoseTheRest)
{
    struct CCase
    {
        const char *in;
        const char *out;
    };
    const CCase cases[] = {
        {"plain &amp; escaped &lt;text&gt;<br>line", "plain &amp; escaped &lt;text&gt;<br>line"},
        {"<P><B>bold</B> <font color=red face='Arial'>x</font></P>",
         "<p><b>bold</b> <font color=\"red\" face=\"Arial\">x</font></p>"},
        {"<script>alert('<b>')</script>ok</SCRIPT>", "ok"},
        {"<style>p { background: url(/dev/zero) }</style>ok", "ok"},
        {"<link rel=stylesheet href=/dev/zero><meta charset=x>ok", "ok"},
        // A picture a view may not read shows blank, as square as the blank picture.
        {"<img src=\"/tmp/a.png\" onerror=\"x()\" width=10 />", "<img src=\"/tmp/a.png\" width=\"10\" height=\"10\">"},
        {"<table background=\"/dev/zero\"><tr><td style=\"background-image:url(/dev/zero)\" bgcolor=#fff>c",
         "<table><tr><td bgcolor=\"#fff\">c</td></tr></table>"},
        {"<p style=\"b\\61 ckground: u\\72l(x)\">e</p>", "<p>e</p>"},
        {"<table><tr><td colspan=100000 rowspan=x>s</td></tr></table>",
         "<table><tr><td colspan=\"64\">s</td></tr></table>"},
        {"<td>cells</td><td>outside a table</td>", " cells outside a table"},
        {"a < b <3 </ >", "a &lt; b &lt;3 "},
        {"<!-- note --><!DOCTYPE html><html><head><title>T</title></head><body>t</body></html>", "t"},
        {"<div><span>open", "<div><span>open</span></div>"},
        {"<ul><li>a<li>b</ul><p>1<p>2", "<ul><li>a</li><li>b</li></ul><p>1</p><p>2</p>"},
        {"<b>x</i></b>", "<b>x</b>"},
        {"<img alt='a\"b<c' src=x>", "<img alt=\"a&quot;b&lt;c\" src=\"x\">"},
        {"<span title=\"<img src=/dev/zero>\">tip</span>", "<span>tip</span>"},
        {"<a href=\"http://example.com/?a=1&amp;b=2\">link</a>",
         "<a href=\"http://example.com/?a=1&amp;b=2\">link</a>"},
        {"before<img src=\"never closed", "before"},
        // A reference left open before markup is not closed by the text after it.
        {"AT&T<br>Q&<b>A</b> &am<!-- -->p; &#6<x>5;", "AT&amp;T<br>Q&amp;<b>A</b> &amp;amp; &amp;#65;"},
        {"<form><input value=x>text</form><iframe src=x>inner</iframe>", "text"},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(ReduceOutsideHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(OutsideHtmlTest, NestingTagsAndLengthAreBounded)
{
    const QString tables = ReduceOutsideHtml(NestedTables(kDeepTables));
    EXPECT_EQ(tables.count(QLatin1String("<table>")), kMaxOutsideTableDepth);
    EXPECT_TRUE(tables.contains(QLatin1String("deep")));
    EXPECT_LE(Depth(tables), kMaxOutsideHtmlDepth);

    const QString divs = ReduceOutsideHtml(Repeat(QStringLiteral("<div>"), 10000) + QStringLiteral("x"));
    EXPECT_EQ(Depth(divs), kMaxOutsideHtmlDepth);

    const QString flat = ReduceOutsideHtml(Repeat(QStringLiteral("<table><tr><td>c</td></tr></table>"), 1000));
    EXPECT_EQ(flat.count(QLatin1String("<table>")), kMaxOutsideTables);
    EXPECT_EQ(flat.count(u'c'), 1000);

    const QString many = ReduceOutsideHtml(Repeat(QStringLiteral("<b>b</b>"), 3 * kMaxOutsideHtmlTags));
    EXPECT_EQ(many.count(QLatin1String("<b>")), kMaxOutsideHtmlTags);

    const QString huge = ReduceOutsideHtml(QString(2 * kMaxOutsideHtmlChars, u'x'));
    EXPECT_EQ(huge.count(u'x'), kMaxOutsideHtmlChars);

    const QString pictures = ReduceOutsideHtml(Repeat(QStringLiteral("<img src=x>"), 2 * kMaxOutsideImages));
    EXPECT_EQ(pictures.count(QLatin1String("<img")), kMaxOutsideImages);
}

// A run of text too long to be laid out without a place to break gets an
// invisible break, also where the run goes on across tags of its line (a
// block or a cell ends it); never inside a character reference, between
// surrogates or before a combining mark. The places to break are the
// engine's: the line-breaking rules' and the blanks it may end a line at,
// not a blank that binds (a no-break, narrow no-break or figure space), and
// a "<" written out by the reduction is a character of its run.
TEST(OutsideHtmlTest, LongRunsOfTextGetInvisibleBreaks)
{
    const QString a(kMaxOutsideWordChars, u'a');
    const QString less(kMaxOutsideWordChars - 1, u'a');
    const QString wb = QStringView(kOutsideWordBreak).toString();
    struct CCase
    {
        QString in;
        QString out;
    };
    const CCase cases[] = {
        {a + a + QStringLiteral("aa"), a + wb + a + wb + QStringLiteral("aa")},
        {QStringLiteral("<b>") + less + QStringLiteral("</b>ab"),
         QStringLiteral("<b>") + less + QStringLiteral("</b>a") + wb + u'b'},
        {less + QStringLiteral(" ") + less + QStringLiteral("\n") + less,
         less + QStringLiteral(" ") + less + QStringLiteral("\n") + less},
        {less + QStringLiteral("&amp;b"), less + QStringLiteral("&amp;") + wb + u'b'},
        {less + QStringLiteral("\u00A0b"), less + QStringLiteral("\u00A0") + wb + u'b'},
        {less + QStringLiteral("\u202Fb"), less + QStringLiteral("\u202F") + wb + u'b'},
        {less + QStringLiteral("\u2007b"), less + QStringLiteral("\u2007") + wb + u'b'},
        {less + QStringLiteral("\U0001D400b"), less + QStringLiteral("\U0001D400") + wb + u'b'},
        {a + QStringLiteral("\u0301\u0302b"), a + QStringLiteral("\u0301\u0302") + wb + u'b'},
        {QStringLiteral("<table><tr><td>") + less + QStringLiteral("</td><td>") + a,
         QStringLiteral("<table><tr><td>") + less + QStringLiteral("</td><td>") + a
             + QStringLiteral("</td></tr></table>")},
        // Stray "<" the reduction writes out as "&lt;".
        {QString(kMaxOutsideWordChars + 2, u'<'),
         QStringLiteral("&lt;").repeated(kMaxOutsideWordChars) + wb + QStringLiteral("&lt;&lt;")},
        // Places the engine breaks at without a blank: after a slash before
        // a letter, between ideographs, after an emoji.
        {less + QStringLiteral("/") + a, less + QStringLiteral("/") + a},
        {QString(3 * kMaxOutsideWordChars, u'\u4E00'), QString(3 * kMaxOutsideWordChars, u'\u4E00')},
        {less + QStringLiteral("\U0001F600b"), less + QStringLiteral("\U0001F600b")},
        // A reference whose character the engine may know and this
        // reduction does not counts as long as it is written, and no break
        // is taken beside it: the engine reads "&ldquo;" as a quotation
        // mark, beside which no line breaks. One longer than the engine
        // reads is text, with the places to break its characters have.
        {less + QStringLiteral("&eacute;b"), less + QStringLiteral("&eacute;") + wb + u'b'},
        {QStringLiteral("\u4E00&ldquo;").repeated(32),
         QStringLiteral("\u4E00&ldquo;").repeated(16) + wb + QStringLiteral("\u4E00&ldquo;").repeated(16)},
        {QString(120, u'a') + QStringLiteral("&abc/def;b"),
         QString(120, u'a') + QStringLiteral("&abc/def;") + wb + u'b'},
        {QString(120, u'a') + QStringLiteral("&abc/defgh;b"), QString(120, u'a') + QStringLiteral("&abc/defgh;b")},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(ReduceOutsideHtml(c.in), c.out) << c.in.left(200).toStdString();
}

// Text that leaves a view loses the view's own breaks only: a zero-width
// space the writer put in is text, and stays where it was.
TEST(OutsideHtmlTest, OnlyTheViewsOwnBreaksLeaveWithItsText)
{
    const QString written = QString(3 * kMaxOutsideWordChars, u'a') + QStringLiteral("\u200B")
                            + QString(3 * kMaxOutsideWordChars, u'b') + QStringLiteral("\u200B.");
    const QString reduced = ReduceOutsideHtml(written);
    EXPECT_GT(reduced.count(QChar(0x200B)), 2) << "the view breaks both runs";
    EXPECT_EQ(WithoutOutsideWordBreaks(reduced), written);
}

// A letter keeps its first marks, as many as its bound lets it, whether they
// are written as characters or as references; a pair of surrogates stays whole.
TEST(OutsideHtmlTest, MarksOnOneLetterAreBounded)
{
    const int marks = kMaxOutsideClusterChars - 1;
    struct CCase
    {
        QString in;
        QString out;
    };
    const CCase cases[] = {
        {u'a' + QString(100000, u'\u0301') + u'b', u'a' + QString(marks, u'\u0301') + u'b'},
        {QStringLiteral("<p>a") + QStringLiteral("&#769;").repeated(3 * marks) + QStringLiteral(" b</p>"),
         QStringLiteral("<p>a") + QStringLiteral("&#769;").repeated(marks) + QStringLiteral(" b</p>")},
        {QStringLiteral("a<b>\u0301\u0301</b>") + QString(2 * marks, u'\u0301'),
         QStringLiteral("a<b>\u0301\u0301</b>") + QString(marks - 2, u'\u0301')},
        {u'a' + QStringLiteral("\U0001D167").repeated(marks), u'a' + QStringLiteral("\U0001D167").repeated(marks / 2)},
        {QStringLiteral("e\u0301 \U0001F469\u200D\U0001F4BB"), QStringLiteral("e\u0301 \U0001F469\u200D\U0001F4BB")},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(ReduceOutsideHtml(c.in), c.out) << c.in.left(80).toStdString();
}

// A memo's line ends are line breaks, counted with the body's tags: past
// them a line end is a blank again. One inside a tag stays as it was.
TEST(OutsideHtmlTest, LineEndsAsLineBreaksCountAsTags)
{
    constexpr EOutsideNewlines kBreaks = EOutsideNewlines::AsLineBreaks;
    EXPECT_EQ(ReduceOutsideHtml(QStringLiteral("a\nb\r\n<a\nhref=x>c</a>"), kBreaks),
              QStringLiteral("a<br>b\r<br><a href=\"x\">c</a>"));
    EXPECT_EQ(ReduceOutsideHtml(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
    const QString lines = ReduceOutsideHtml(QString(130000, u'\n') + u'z', kBreaks);
    EXPECT_EQ(lines.count(QLatin1String("<br>")), kMaxOutsideHtmlTags);
    EXPECT_TRUE(lines.endsWith(u'z'));
    const QString tagged = ReduceOutsideHtml(
        QStringLiteral("<b>b</b>").repeated(kMaxOutsideHtmlTags - 1) + QStringLiteral("\n\n\nz"), kBreaks);
    EXPECT_EQ(tagged.count(QLatin1String("<br>")), 1);
    EXPECT_TRUE(tagged.endsWith(QLatin1String("<br>\n\nz")));
}

// The line ends of a block that keeps them (a "pre", or a style whose
// white-space keeps them, and whatever is inside either unless it says
// otherwise) are lines whichever way a body's line ends are read, counted
// with its tags: the engine makes each a paragraph of its own. Where the
// body has no room left for them the rest of it is left out there, and the
// reduction says so; line ends that are blanks cut nothing. A body within
// the characters it may have is cut only there, one longer always.
TEST(OutsideHtmlTest, LineEndsOfPreformattedBlocksAreBoundedAndCutTheBody)
{
    const QString many = QStringLiteral("7\n").repeated(3 * kMaxOutsideHtmlTags);
    const QString after = QStringLiteral("<p>after</p>");
    const struct
    {
        const char *what;
        QString body;
        bool cut;
    } cases[] = {
        {"pre", QStringLiteral("<pre>") + many + QStringLiteral("</pre>") + after, true},
        {"pre-wrap",
         QStringLiteral("<span style=\"white-space: pre-wrap\">") + many + QStringLiteral("</span>") + after, true},
        {"pre-line after another property",
         QStringLiteral("<div style=\"color: red; white-space: pre-line\">") + many + QStringLiteral("</div>") + after,
         true},
        {"in a pre's bold", QStringLiteral("<pre><b>") + many + QStringLiteral("</b></pre>") + after, true},
        {"in a pre's cell",
         QStringLiteral("<pre><table><tr><td>") + many + QStringLiteral("</td></tr></table></pre>") + after, true},
        {"normal in a pre",
         QStringLiteral("<pre><span style=\"white-space: normal\">") + many + QStringLiteral("</span></pre>") + after,
         false},
        {"a pre made normal",
         QStringLiteral("<pre style=\"white-space: normal\">") + many + QStringLiteral("</pre>") + after, false},
        {"nowrap", QStringLiteral("<p style=\"white-space: nowrap\">") + many + QStringLiteral("</p>") + after, false},
        {"after a closed pre", QStringLiteral("<pre>a\nb</pre>") + many + after, false},
        {"plain", many + after, false},
        {"a pre within the tags",
         QStringLiteral("<pre>") + QStringLiteral("7\n").repeated(kMaxOutsideHtmlTags / 2) + QStringLiteral("</pre>")
             + after,
         false},
    };
    for (const EOutsideNewlines newlines : {EOutsideNewlines::AsBlanks, EOutsideNewlines::AsLineBreaks}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what)
                         + (newlines == EOutsideNewlines::AsBlanks ? ", as blanks" : ", as breaks"));
            bool cut = !c.cut;
            const QString reduced = ReduceOutsideHtml(c.body, newlines, &cut);
            EXPECT_EQ(cut, c.cut);
            EXPECT_EQ(reduced.contains(QLatin1String("after")), !c.cut);
            COutsideTextDocument laidOut;
            laidOut.setHtml(reduced);
            const qsizetype lines = laidOut.toPlainText().count(u'\n');
            EXPECT_LE(lines, kMaxOutsideHtmlTags);
            if (c.cut)
                EXPECT_GE(lines, kMaxOutsideHtmlTags - 4) << "a cut block keeps the lines the body has room for";
        }
    }

    bool cut = true;
    ReduceOutsideHtml(QString(kMaxOutsideHtmlChars, u'x'), EOutsideNewlines::AsBlanks, &cut);
    EXPECT_FALSE(cut);
    ReduceOutsideHtml(QString(kMaxOutsideHtmlChars + 1, u'x'), EOutsideNewlines::AsBlanks, &cut);
    EXPECT_TRUE(cut);
}

// Sizes are bounded as the engine reads them: after its character references
// are decoded, in any unit, in attributes and in styles; a style keeps only
// the properties of text and boxes it may set.
TEST(OutsideHtmlTest, SizesAreBoundedAndStylesKeepOnlyTextAndBoxes)
{
    struct CCase
    {
        const char *in;
        const char *out;
    };
    const CCase cases[] = {
        {"<table cellpadding=2000000000 cellspacing=\"2&#48;00000000\" border=9e9 width=2000000000>",
         "<table cellpadding=\"50\" cellspacing=\"50\" width=\"2048\"></table>"},
        {"<img src=x width=\"150%\" height=-5><hr width=40% size=3>",
         "<img src=\"x\" width=\"100%\" height=\"0\"><hr width=\"40%\" size=\"3\">"},
        {"<font size=2000000000 face=\"Arial, &#47569;&#51008; &#44256;&#46357;\">a</font><font size=+9>b</font>"
         "<font size=-9 face=\"x;y\">c</font>",
         "<font size=\"7\" face=\"Arial, 맑은 고딕\">a</font><font size=\"+7\">b</font><font size=\"-7\">c</font>"},
        {"<ol start=99999999999 type=a><li value=-5>i</li></ol>",
         "<ol start=\"1000000\" type=\"a\"><li value=\"-5\">i</li></ol>"},
        {"<p style=\"padding:2000000000px; MARGIN: 1px 2&#48;00000000pt 0 auto; text-indent: 99999em\">p</p>",
         "<p style=\"padding: 50px; margin: 1px 37.5pt 0px auto; text-indent: 1.79em\">p</p>"},
        {"<p style=\"font-size: 2000000000px; line-height: 0; -qt-block-indent: 2000000000; letter-spacing: "
         "9e9px\">f</p>",
         "<p style=\"font-size: 28px; line-height: 50%\">f</p>"},
        {"<pre style=\"line-height: 9000px; font-size: 2000pt\">t</pre><pre style=\"line-height: 9000000%\">u</pre>",
         "<pre style=\"line-height: 34px; font-size: 21pt\">t</pre><pre style=\"line-height: 100%\">u</pre>"},
        {"<span style=\"font-size: 10em\">e</span><span style=\"font-size:larger;line-height:1.5\">l</span>",
         "<span>e</span><span style=\"line-height: 100%\">l</span>"},
        {"<p style=\"background-image: u&#114;l(/dev/zero); color: red\">u</p>", "<p style=\"color: red\">u</p>"},
        {"<p style=\"background: u&#x72l(/dev/zero)\">v</p><p style=\"background: #EEE\">w</p>",
         "<p>v</p><p style=\"background-color: #EEE\">w</p>"},
        {"<p style=\"color: red !important; border: 2000000000px SOLID rgb(1,2,3); width: 300%\">b</p>",
         "<p style=\"border: 50px solid rgb(1,2,3); width: 100%\">b</p>"},
        {"<p style=\"font-family: &quot;Noto Sans&quot;, serif; font-weight: bold; text-decoration: underline "
         "line-through; c/**/olor: red\">q</p>",
         "<p style=\"font-family: &quot;Noto Sans&quot;, serif; font-weight: bold; text-decoration: underline "
         "line-through\">q</p>"},
        {"<table style=\"margin:2000000000px\"><tr><td style=\"position: absolute; float: left\">x</td></tr></table>",
         "<table style=\"margin: 50px\"><tr><td>x</td></tr></table>"},
        {"<table><td>a<td colspan=\"&#54;4\">b</table>", "<table><tr><td>a</td><td colspan=\"64\">b</td></tr></table>"},
    };
    for (const CCase &c : cases)
        EXPECT_EQ(ReduceOutsideHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Each table's grid, and the grids of a body together, stay within their
// bounds as the engine itself builds them from the kept body (spans, cells
// pushed aside by a span from above, rows left empty), and no text is lost.
TEST(OutsideHtmlTest, TableGridsAreBoundedAsTheEngineBuildsThem)
{
    const QString wide = QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td colspan=64>x</td>"), 300)
                         + Repeat(QStringLiteral("<tr>"), 300) + QStringLiteral("</table>");
    const QString tall = QStringLiteral("<table><tr><td colspan=64>x</td></tr>")
                         + Repeat(QStringLiteral("<tr><td>x</td></tr>"), 5000) + QStringLiteral("</table>");
    const QString shifted = QStringLiteral("<table>")
                            + Repeat(QStringLiteral("<tr><td rowspan=64>x</td><td>x</td>"), 64)
                            + QStringLiteral("</table>");
    const QString bare =
        QStringLiteral("<table>") + Repeat(QStringLiteral("<td colspan=64>x"), 100) + QStringLiteral("</table>");
    const QString many = Repeat(QStringLiteral("<table>") + Repeat(QStringLiteral("<tr><td colspan=8>x"), 100)
                                    + QStringLiteral("</table>"),
                                kMaxOutsideTables);
    const QString nested = Repeat(QStringLiteral("<table><tr><td colspan=64>x<table><tr><td colspan=64>x"), 10);
    // A cell opened inside a paragraph of a cell ends that cell for the
    // engine: the "</td>" after the paragraph then ends the outer cell, and
    // the cells after it go to the outer table.
    const QString stray = QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td colspan=64>x</td>"), 31)
                          + QStringLiteral("<td>x<table><tr><td><p>x<td>x</td></p></td>")
                          + Repeat(QStringLiteral("<td colspan=64>x</td>"), 40)
                          + QStringLiteral("</tr></table></td></tr></table>");
    // A definition outside a list is put by the engine outside everything open.
    const QString term = QStringLiteral("<table><tr><td>x<dt>x</dt>") + Repeat(QStringLiteral("<td colspan=64>x"), 40)
                         + QStringLiteral("</table>");
    for (const QString &body : {wide, tall, shifted, bare, many, nested, stray, term}) {
        SCOPED_TRACE(body.left(60).toStdString());
        const QString kept = ReduceOutsideHtml(body);
        COutsideTextDocument doc;
        doc.setHtml(kept);
        const QList<qint64> grids = TableGrids(doc.rootFrame());
        ASSERT_FALSE(grids.isEmpty());
        qint64 total = 0;
        for (qint64 grid : grids) {
            EXPECT_LE(grid, kMaxOutsideTableCells);
            total += grid;
        }
        EXPECT_LE(total, kMaxOutsideBodyCells);
        EXPECT_EQ(doc.toPlainText().count(u'x'), body.count(QLatin1String(">x"))) << "no text is lost";
    }
    // A table within the bounds keeps its every cell and span.
    const QString fits = QStringLiteral("<table>")
                         + Repeat(QStringLiteral("<tr><td colspan=2>a</td>") + Repeat(QStringLiteral("<td>b</td>"), 30)
                                      + QStringLiteral("</tr>"),
                                  60)
                         + QStringLiteral("</table>");
    COutsideTextDocument doc;
    doc.setHtml(ReduceOutsideHtml(fits));
    EXPECT_EQ(TableGrids(doc.rootFrame()), QList<qint64>{60 * 32});
}

namespace {

// Lines of every block of the document as laid out, cells included.
qint64 LaidOutLines(QTextDocument &doc)
{
    qint64 lines = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

// A table whose text would take the engine too many lines (a cell a few
// pixels wide holds a character a line) is shown without its grid, its text
// whole; the tables of a business memo keep theirs, and the tables after a
// flattened one are kept or left out as they would be without it.
TEST(OutsideHtmlTest, TablesOfTooManyLinesLoseTheirGridButNoText)
{
    constexpr qreal kMemoWidth = 600;
    const QString narrowRow = QStringLiteral("<tr>") + Repeat(QStringLiteral("<td>x</td>"), 63);
    const QString heavy = QStringLiteral("<table>") + narrowRow + QStringLiteral("<td>") + QString(30000, u'<')
                          + QStringLiteral("</td></tr></table>");
    const QString words = QStringLiteral("<table>") + narrowRow + QStringLiteral("<td>")
                          + Repeat(QStringLiteral("abc "), 8000) + QStringLiteral("</td></tr></table>");
    // Two tables of 8 columns inside one another: each cell is a 64th of the view.
    const QString nested = QStringLiteral("<table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 7)
                           + QStringLiteral("<td><table><tr>") + Repeat(QStringLiteral("<td>x</td>"), 7)
                           + QStringLiteral("<td>") + QString(30000, u'w')
                           + QStringLiteral("</td></tr></table></td></tr></table>");
    const QString sheet = QStringLiteral("<table>")
                          + Repeat(QStringLiteral("<tr>") + Repeat(QStringLiteral("<td>Sales, Seoul 2026</td>"), 10)
                                       + QStringLiteral("</tr>"),
                                   50)
                          + QStringLiteral("</table>");
    const QString report = QStringLiteral("<table><tr><td>Summary</td>") + Repeat(QStringLiteral("<td>x</td>"), 6)
                           + QStringLiteral("<td>") + Repeat(QStringLiteral("Revenue grew again. "), 1600)
                           + QStringLiteral("</td></tr></table>");
    const QString small = QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>");
    struct CCase
    {
        const char *name;
        QString body;
        qsizetype grids; // tables the engine builds
    };
    const CCase cases[] = {
        {"less-than signs in a narrow cell", heavy, 0},
        {"words in a narrow cell", words, 0},
        {"a narrow cell of a table in a table", nested, 0},
        {"a table after a flattened one", heavy + small, 1},
        {"a spreadsheet of 500 cells", sheet, 1},
        {"a report with a long column", report, 1},
        // The flattened table spends the tables it did: one fewer is kept after it.
        {"the tables a flattened one leaves", heavy + Repeat(small, kMaxOutsideTables), kMaxOutsideTables - 1},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name);
        COutsideTextDocument doc;
        doc.setHtml(ReduceOutsideHtml(c.body));
        doc.setTextWidth(kMemoWidth);
        EXPECT_EQ(TableGrids(doc.rootFrame()).size(), c.grids);
        EXPECT_LE(LaidOutLines(doc), kMaxOutsideTableLines);
        static const QRegularExpression kTag(QStringLiteral("<[a-z/][^>]*>"));
        const auto letters = [](const QString &text) {
            return std::count_if(text.begin(), text.end(),
                                 [](QChar ch) { return ch.isLetterOrNumber() || ch == u'<'; });
        };
        EXPECT_EQ(letters(doc.toPlainText()), letters(QString(c.body).remove(kTag))) << "no text is lost";
    }
}

// Laid out at the memo window's width, by the engine and by the view, each
// body ends without a hang in bounded memory. The bodies ran the engine for good
// once: the test runs in a child process it can end.
TEST(OutsideHtmlTest, HostileBodiesLayOutWithoutAHangInBoundedMemory)
{
    constexpr int kChildLimitMs = 120000;
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kChildLimitMs);
        return;
    }
    constexpr qreal kMemoWidth = 600;
    // The address sanitizer pads every block and keeps freed ones in its
    // quarantine (256 MB by default): its figure is not the plain build's.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kMaxGrowthKb = 1024 * 1024;
#else
    constexpr qint64 kMaxGrowthKb = 256 * 1024;
#endif
    CQHtmlView view;
    view.resize(int(kMemoWidth), 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kctest::kHangMs));
    const qint64 startKb = kctest::PeakResidentKb();
    kctest::StallDetector stall;
    for (const QString &body : HostileBodies()) {
        SCOPED_TRACE(body.left(80).toStdString());
        stall.Reset();
        const QString kept = ReduceOutsideHtml(body);
        COutsideTextDocument doc;
        doc.setHtml(kept);
        doc.setTextWidth(kMemoWidth);
        EXPECT_GT(doc.documentLayout()->documentSize().height(), 0);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "engine: " << stall.LongestTurn().toStdString();
        stall.Reset();
        view.setHtml(kept);
        view.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "view: " << stall.LongestTurn().toStdString();
        EXPECT_EQ(view.toPlainText(), doc.toPlainText());
    }
    EXPECT_LT(kctest::PeakResidentKb() - startKb, kMaxGrowthKb);
}

class OutsideViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainData::Create();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { CMainData::Destroy(); }

    QTemporaryDir m_dir;
};

// The pipe stands for any file that holds a reader (a device, a mount that
// does not answer); /dev/zero for one that never ends.
TEST_F(OutsideViewTest, ViewAndEditorOpenNoFileAPageNamesAndNeverStall)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    const QString pages[] = {
        QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(fifo),
        QStringLiteral("<img src=\"%1\" width=40 height=40>").arg(QUrl::fromLocalFile(fifo).toString()),
        QStringLiteral("<table background=\"%1\"><tr><td>t</td></tr></table>").arg(fifo),
        QStringLiteral("<p style=\"background-image: url(%1)\">s</p>").arg(fifo),
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p>l</p>").arg(fifo),
        QStringLiteral("<img src=\"/dev/zero\"><img src=\"file:///dev/zero\" width=30 height=30>"),
        ReduceOutsideHtml(Repeat(QStringLiteral("<table><tr><td colspan=999>c</td><td>d</td></tr></table>"), 1000)),
        ReduceOutsideHtml(Repeat(QStringLiteral("<ul><li><div>"), 5000)),
        ReduceOutsideHtml(NestedTables(kDeepTables)),
    };
    CQHtmlView view;
    view.resize(400, 300);
    view.show();
    CQHtmlEdit editor;
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kctest::kHangMs));
    kctest::StallDetector stall;
    for (const QString &page : pages) {
        SCOPED_TRACE(page.left(80).toStdString());
        stall.Reset();
        view.setHtml(page);
        view.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "view: " << stall.LongestTurn().toStdString();
        stall.Reset();
        editor.clear();
        editor.textCursor().insertHtml(page);
        editor.grab();
        QTest::qWait(20);
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << "editor: " << stall.LongestTurn().toStdString();
        EXPECT_FALSE(watch.WasOpened());
    }
    EXPECT_TRUE(view.toPlainText().contains(QLatin1String("deep")));
}

TEST_F(OutsideViewTest, PicturesComeOnlyFromTheProgramsOwnFolders)
{
    const QString received = ReceivedFilesFolder();
    ASSERT_TRUE(QDir().mkpath(received));
    const QByteArray png = Png(QSize(8, 6));
    const QString inside = QDir(received).filePath(QStringLiteral("in.png"));
    const QString outside = m_dir.filePath(QStringLiteral("out.png"));
    const QString huge = QDir(received).filePath(QStringLiteral("huge.png"));
    const QString larger = QDir(received).filePath(QStringLiteral("larger.png"));
    const QString zeroLink = QDir(received).filePath(QStringLiteral("zero.png"));
    const QString outLink = QDir(received).filePath(QStringLiteral("elsewhere.png"));
    const QString linkIn = m_dir.filePath(QStringLiteral("in-link.png"));
    ASSERT_TRUE(Write(inside, png) && Write(outside, png));
    ASSERT_TRUE(QFile::link(inside, linkIn));
    ASSERT_TRUE(Write(huge, kctest::OneColourPng(QSize(9000, 9000), QSize(1, 1), 0)));
    ASSERT_TRUE(Write(larger, Png(QSize(2049, 2048), QImage::Format_Mono)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeroLink));
    ASSERT_TRUE(QFile::link(outside, outLink));
    const QString fifo = QDir(received).filePath(QStringLiteral("pipe.png"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());

    struct CCase
    {
        QString name;
        QSize size; // of the picture given to the engine; 1 x 1 is the blank one
    };
    const CCase cases[] = {
        {inside, QSize(8, 6)},
        {QUrl::fromLocalFile(inside).toString(), QSize(8, 6)},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), QSize(1, 1)},
        {outside, QSize(1, 1)},
        {outLink, QSize(1, 1)},
        // A name outside the folders is refused by its name, before it is
        // looked up (a mount that does not answer would hold the thread),
        // wherever it leads.
        {linkIn, QSize(1, 1)},
        {QUrl::fromLocalFile(linkIn).toString(), QSize(1, 1)},
        {QDir(received).filePath(QStringLiteral("../%1/in.png").arg(QDir(received).dirName())), QSize(8, 6)},
        {zeroLink, QSize(1, 1)},
        {QStringLiteral("/dev/zero"), QSize(1, 1)},
        {QStringLiteral("file:///dev/zero"), QSize(1, 1)},
        {fifo, QSize(1, 1)},
        {huge, QSize(1, 1)},
        {larger, QSize(2048, 2047)},
        {QStringLiteral("../../../../../../../etc/hostname"), QSize(1, 1)},
        {QStringLiteral("http://192.0.2.1/x.png"), QSize(1, 1)},
        {QStringLiteral("file://server/share/x.png"), QSize(1, 1)},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.name.left(80).toStdString());
        const QVariant picture = LoadViewResource(QTextDocument::ImageResource, QUrl(c.name));
        EXPECT_FALSE(picture.isNull());
        EXPECT_EQ(PictureSize(picture), c.size);
    }
    EXPECT_FALSE(watch.WasOpened());
    // Anything but a picture is never read, and never left for the engine to read.
    const QVariant sheet = LoadViewResource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(inside));
    EXPECT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet.toByteArray().isEmpty());
    QFile::remove(inside);
    QFile::remove(huge);
    QFile::remove(larger);
    QFile::remove(zeroLink);
    QFile::remove(outLink);
    QFile::remove(linkIn);
}

// A picture shows no larger than a body's largest width and height: one with
// a longer side is decoded smaller, in its proportions, and one written with
// a single side is given the other as the engine would make it, the two then
// bounded together (the engine keeps the picture's proportions: a picture a
// pixel wide given a width of 2,048 is millions of pixels tall).
TEST_F(OutsideViewTest, PicturesShowWithinTheLargestExtent)
{
    const QString received = ReceivedFilesFolder();
    ASSERT_TRUE(QDir().mkpath(received));
    const QString tall = QDir(received).filePath(QStringLiteral("tall.png"));
    const QString wide = QDir(received).filePath(QStringLiteral("wide.png"));
    const QString small = QDir(received).filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(Write(tall, Png(QSize(1, 100000), QImage::Format_Mono)));
    ASSERT_TRUE(Write(wide, Png(QSize(100000, 1), QImage::Format_Mono)));
    ASSERT_TRUE(Write(small, Png(QSize(8, 6))));
    EXPECT_EQ(PictureSize(LoadViewResource(QTextDocument::ImageResource, QUrl::fromLocalFile(tall))),
              QSize(1, kMaxViewImageSide));
    EXPECT_EQ(PictureSize(LoadViewResource(QTextDocument::ImageResource, QUrl::fromLocalFile(wide))),
              QSize(kMaxViewImageSide, 1));
    struct CCase
    {
        QString in;
        QString out;
    };
    const QString picture = QStringLiteral("<img src=\"%1\"");
    const CCase cases[] = {
        {picture.arg(tall) + u'>', picture.arg(tall) + u'>'},
        {picture.arg(tall) + QStringLiteral(" width=2048>"),
         picture.arg(tall) + QStringLiteral(" width=\"1\" height=\"2048\">")},
        {picture.arg(wide) + QStringLiteral(" height=\"100\">"),
         picture.arg(wide) + QStringLiteral(" width=\"2048\" height=\"1\">")},
        {picture.arg(small) + QStringLiteral(" width=4>"),
         picture.arg(small) + QStringLiteral(" width=\"4\" height=\"3\">")},
        {picture.arg(tall) + QStringLiteral(" height=30 width=9000>"),
         picture.arg(tall) + QStringLiteral(" width=\"2048\" height=\"30\">")},
        {picture.arg(tall) + QStringLiteral(" width=50%>"), picture.arg(tall) + QStringLiteral(" width=\"50%\">")},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString kept = ReduceOutsideHtml(c.in);
        EXPECT_EQ(kept, c.out);
        COutsideTextDocument doc;
        doc.setHtml(kept.repeated(3));
        doc.setTextWidth(600);
        const QSizeF laidOut = doc.documentLayout()->documentSize();
        EXPECT_GT(laidOut.height(), 0);
        EXPECT_LE(laidOut.height(), 3 * (kMaxOutsideExtentPx + 2 * doc.documentMargin()));
        EXPECT_LE(laidOut.width(), kMaxOutsideExtentPx + 2 * doc.documentMargin());
    }
}

// A phone's photo of 12 megapixels shows smaller: the picture gate reads it
// at a half on its worker, a blank picture stands in for it meanwhile, and the
// view lays it out at that size once it comes, the window's thread not held.
TEST_F(OutsideViewTest, APhonesPhotoShowsSmallerOnceTheGateHasReadIt)
{
    const QString received = ReceivedFilesFolder();
    ASSERT_TRUE(QDir().mkpath(received));
    const QString photo = QDir(received).filePath(QStringLiteral("team.jpg"));
    ASSERT_TRUE(Write(photo, kctest::TwelveMegapixelPhoto()));
    const QUrl name = QUrl::fromLocalFile(photo);
    CQHtmlView view;
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kctest::kHangMs));
    kctest::StallDetector stall;
    view.setHtml(QStringLiteral("<p>Our team</p><img src=\"%1\">").arg(name.toString()));
    view.grab();
    EXPECT_EQ(PictureSize(view.document()->resource(QTextDocument::ImageResource, name)), QSize(1, 1));
    ASSERT_TRUE(kctest::WaitFor([] { return OutsidePicturesPending() == 0; }));
    view.grab();
    EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
    EXPECT_EQ(PictureSize(view.document()->resource(QTextDocument::ImageResource, name)), QSize(2000, 1500));
    EXPECT_GE(view.document()->size().width(), 2000);
    // A document of no view has it at once, the same size.
    EXPECT_EQ(PictureSize(LoadViewResource(QTextDocument::ImageResource, name)), QSize(2000, 1500));
    QFile::remove(photo);
}

// A document that is only parsed (the first line of a memo, a block's format)
// reads nothing either, not even a background the parser asks for at once.
TEST_F(OutsideViewTest, ParsedDocumentsReadNothing)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    COutsideTextDocument doc;
    doc.setHtml(QStringLiteral("<table background=\"%1\"><tr><td>x</td></tr></table><link rel=stylesheet href=\"%1\">")
                    .arg(fifo));
    EXPECT_EQ(doc.toPlainText().trimmed(), QStringLiteral("x"));
    EXPECT_FALSE(watch.WasOpened());
}

// A label that shows a name from outside draws it as written: markup in it is
// neither applied nor followed to a file.
TEST_F(OutsideViewTest, SkinnedLabelsShowNamesAsWritten)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    kctest::CFifoWatch watch(fifo);
    ASSERT_TRUE(watch.IsMade());
    const QString name =
        QStringLiteral("<img src=\"%1\"><table background=\"%1\"><tr><td>Eve</td></tr></table>").arg(fifo);
    CStaticEx label(name, nullptr);
    label.resize(label.sizeHint());
    label.show();
    label.grab();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), name);
    EXPECT_FALSE(watch.WasOpened());
}
