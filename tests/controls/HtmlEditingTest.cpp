// Selection editing of the document wrapper: the selected element,
// wrapping and replacing, indenting, tables, font sizes and the clean-up
// of pasted HTML.
#include "controls/HtmlDocument.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextTable>

using namespace COM_CONTROL;

namespace {

// Opens the protected rewriting steps to the tests.
class CTestDocument : public cHtmlDocument
{
public:
    using cHtmlDocument::RecursiveCleanUpChilds;
    using cHtmlDocument::RecursiveSetFontSize;
    using cHtmlDocument::ReplaceHeading;
    using cHtmlDocument::ReplaceParagraph;
};

// The pane is declared before the document that is assigned to it. Members are destroyed in
// reverse order, so the document goes first, while its pane still exists. GoogleTest builds a new
// fixture for each test, so no text or selection carries over.
class HtmlEditingTest : public ::testing::Test
{
protected:
    void SetUp() override { doc.Assign(&pane, nullptr); }

    // Selects [from, to) in the pane; from == to puts the caret there.
    void Select(int from, int to)
    {
        // Positions count characters from 0, and the break between two paragraphs takes one
        // position as well. textCursor objects are copies, so moving this one changes nothing in
        // the pane until setTextCursor hands it back.
        QTextCursor cursor(pane.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        pane.setTextCursor(cursor);
    }

    // Gives the format of the character at pos. charFormat() describes the character before the
    // cursor, so the cursor has to stand one position further on: FormatAt(0) reads the first
    // character from position 1.
    QTextCharFormat FormatAt(int pos) const
    {
        QTextCursor cursor(pane.document());
        cursor.setPosition(pos + 1);
        return cursor.charFormat();
    }

    // Reads the text through the wrapper rather than from the pane, so paragraphs come back joined
    // by a carriage return and line feed.
    QString Text() const { return doc.GetBody().GetInnerText(); }

    QTextEdit pane;
    CTestDocument doc;
};

TEST_F(HtmlEditingTest, SelectedElement)
{
    // "plain " takes positions 0 to 5, "bold" 6 to 9, the paragraph break 10 and "next" 11 to 14.
    // So 7 lies in the bold text, and 2 to 12 runs across both paragraphs, whose common parent is
    // BODY.
    doc.SetHtml(QStringLiteral("<p>plain <b>bold</b></p><p>next</p>"));
    const struct
    {
        int from;
        int to;
        // With FALSE a bare caret counts as no selection, and the element returned has an empty
        // tag name. Bold text is reported as SPAN, not as B.
        BOOL acceptCaret;
        const char *tag;
        const char *tag2;
    } cases[] = {
        // A caret in plain text: the paragraph, which GetSelection steps out of.
        {2, 2, TRUE, "BODY", "P"},  {2, 2, FALSE, "", ""},         {7, 7, TRUE, "SPAN", "SPAN"},
        {1, 4, FALSE, "BODY", "P"}, {7, 9, FALSE, "SPAN", "SPAN"}, {2, 12, TRUE, "BODY", "BODY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "-" << c.to);
        Select(c.from, c.to);
        EXPECT_EQ(doc.GetSelection(c.acceptCaret).GetTagName(), QString::fromLatin1(c.tag));
        EXPECT_EQ(doc.GetSelection2(c.acceptCaret).GetTagName(), QString::fromLatin1(c.tag2));
    }
}

TEST_F(HtmlEditingTest, PictureSelectionIsAControlSelection)
{
    // The picture takes one position like a character: "a" is 0, the picture 1 and "b" 2, so
    // selecting 1 to 2 covers just the picture.
    doc.SetHtml(QStringLiteral("<p>a<img src='none.png' width=4 height=4>b</p>"));
    Select(1, 2);
    // A selected picture yields no text range, yet GetSelection still finds its element, even
    // without accepting a caret.
    EXPECT_TRUE(doc.GetTextRange().isNull());
    const cHtmlElement picture = doc.GetSelection(FALSE);
    EXPECT_EQ(picture.GetTagName(), QStringLiteral("IMG"));
    EXPECT_EQ(picture.GetAttribute(QStringLiteral("src")), QStringLiteral("none.png"));
    EXPECT_EQ(picture.GetStyle().GetProperty(cHtmlStyle::eWidth), QStringLiteral("4px"));
    // Pasting over a selected picture takes the picture out first.
    EXPECT_TRUE(doc.PasteIntoSelection(QStringLiteral("<i>x</i>")));
    EXPECT_EQ(Text(), QStringLiteral("axb"));
    EXPECT_TRUE(FormatAt(1).fontItalic());
    EXPECT_FALSE(FormatAt(1).isImageFormat());
}

TEST_F(HtmlEditingTest, AddToSelectionWrapsTheSelectedHtml)
{
    doc.SetHtml(QStringLiteral("<p>abc def</p>"));
    // A caret encloses no HTML to wrap, so the call is refused and the text stays as it was.
    Select(3, 3);
    EXPECT_FALSE(doc.AddToSelection(QStringLiteral("<b>"), QStringLiteral("</b>")));
    Select(4, 7);
    EXPECT_TRUE(doc.AddToSelection(QStringLiteral("<b>"), QStringLiteral("</b>")));
    EXPECT_EQ(Text(), QStringLiteral("abc def"));
    EXPECT_EQ(FormatAt(5).fontWeight(), QFont::Bold);
    EXPECT_NE(FormatAt(2).fontWeight(), QFont::Bold);
    // The wrapped HTML has to go back inside the paragraph; inserting it as a block of its own
    // would raise the count.
    EXPECT_EQ(pane.document()->blockCount(), 1);
}

TEST_F(HtmlEditingTest, PasteIntoSelectionReplacesIt)
{
    doc.SetHtml(QStringLiteral("<p>abc def</p>"));
    Select(4, 7);
    EXPECT_TRUE(doc.PasteIntoSelection(QStringLiteral("<u>xyz</u>")));
    EXPECT_EQ(Text(), QStringLiteral("abc xyz"));
    EXPECT_TRUE(FormatAt(5).fontUnderline());
    // A document that was never assigned a pane answers FALSE.
    EXPECT_FALSE(cHtmlDocument().PasteIntoSelection(QStringLiteral("x")));
}

TEST_F(HtmlEditingTest, OnTapIndentsParagraphsBy40Pixels)
{
    // The indent adds to the margin already there: 5 becomes 45, then 85. "plain bold" fills 0 to
    // 9 and "head" 11 to 14, so the later carets at 8 and 13 stand in the bold text and in the
    // heading.
    doc.SetHtml(QStringLiteral("<p style='margin-left:5px'>plain <b>bold</b></p><h1>head</h1>"));
    Select(1, 1);
    doc.OnTap();
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 45);
    doc.OnTap();
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 85);
    // Inside bold text, or in a heading, the parent is no paragraph.
    Select(8, 8);
    doc.OnTap();
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 85);
    Select(13, 13);
    doc.OnTap();
    EXPECT_EQ(pane.document()->lastBlock().blockFormat().leftMargin(), 0);
}

TEST_F(HtmlEditingTest, InsertTable)
{
    doc.SetHtml(QStringLiteral("<p>x</p>"));
    Select(1, 1);
    // Zero rows or zero columns are refused before anything is inserted, as the unchanged text
    // shows.
    EXPECT_FALSE(doc.InsertTable(0, 3, 1, 0, 0));
    EXPECT_FALSE(doc.InsertTable(2, 0, 1, 0, 0));
    EXPECT_EQ(Text(), QStringLiteral("x"));
    EXPECT_TRUE(doc.InsertTable(2, 3, 1, 0, 0));
    const QList<QTextFrame *> frames = pane.document()->rootFrame()->childFrames();
    // Qt lists a table among the child frames of the root frame. The size must hold before
    // frames[0] is read, hence an assertion that ends the test.
    ASSERT_EQ(frames.size(), 1);
    auto *table = qobject_cast<QTextTable *>(frames[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->format().border(), 1);
    // Empty cells hold a blank, not the text of its entity.
    const QTextTableCell cell = table->cellAt(1, 2);
    EXPECT_EQ(pane.document()->findBlock(cell.firstPosition()).text(), QString(QChar(QChar::Nbsp)));
    EXPECT_FALSE(Text().contains(QStringLiteral("&nbsp")));
    EXPECT_FALSE(doc.InsertNewImage(QStringLiteral("a.png"), 4, 4));
}

TEST_F(HtmlEditingTest, SetSelectionFontSize)
{
    // The blank inserted at 1 shifts what follows: "b" moves to 2, "c" and "d" to 3 and 4, "e" to
    // 5. The later selection from 2 to 5 therefore covers "bcd", mixing unsized text with text
    // from the font element.
    doc.SetHtml(QStringLiteral("<p>ab<font size=2>cd</font>ef</p>"));
    Select(1, 1);
    // A caret gets a sized blank, and the answer says nothing was resized.
    EXPECT_FALSE(doc.SetSelectionFontSize(20));
    EXPECT_EQ(pane.document()->begin().text(), QStringLiteral("a") + QChar(QChar::Nbsp) + QStringLiteral("bcdef"));
    EXPECT_EQ(FormatAt(1).intProperty(QTextFormat::FontPixelSize), 20);

    Select(2, 5);
    EXPECT_TRUE(doc.SetSelectionFontSize(30));
    for (int pos : {2, 3, 4}) {
        EXPECT_EQ(FormatAt(pos).intProperty(QTextFormat::FontPixelSize), 30) << pos;
        // The relative size that the font element left on "c" and "d" must go, so that the pixel
        // size is the one size left on them.
        EXPECT_FALSE(FormatAt(pos).hasProperty(QTextFormat::FontSizeAdjustment)) << pos;
    }
    EXPECT_FALSE(FormatAt(5).hasProperty(QTextFormat::FontPixelSize));
    EXPECT_FALSE(FormatAt(0).hasProperty(QTextFormat::FontPixelSize));
}

TEST_F(HtmlEditingTest, GetSelectionFontSize)
{
    // The runs start at 0 (plain), 5 (bold), 9 (px), 11 (pt) and 13 (huge). Plain text falls back
    // to the 13 pixels of the BODY rule, and 12pt comes out as 12 * 96 / 72 = 16 pixels.
    doc.SetHtml(QStringLiteral("<style>BODY { font-size:13px }</style>"
                               "<p>plain<font size=2><b>bold</b></font><span style='font-size:20px'>px</span>"
                               "<span style='font-size:12pt'>pt</span><font size=7>huge</font></p>"));
    const struct
    {
        int from;
        int to;
        UINT pixels;
    } cases[] = {
        {2, 2, 13}, {7, 7, 14}, {5, 9, 14}, {10, 10, 20}, {12, 13, 16}, {14, 15, 48},
    };
    for (const auto &c : cases) {
        Select(c.from, c.to);
        EXPECT_EQ(doc.GetSelectionFontSize(), c.pixels) << c.from << "-" << c.to;
    }
    QVariant out;
    Select(10, 10);
    // The command gives the same size as the direct call, passed out through the variant.
    EXPECT_TRUE(doc.ExecGetCommand(IDM_SELECTIONFONTSIZE_PX, &out));
    EXPECT_EQ(out, QVariant(20));
}

TEST_F(HtmlEditingTest, GetDefaultFontSize)
{
    // Without a BODY rule the answer is 11. The selector is found in either case and within a
    // list, points are converted to pixels, and a declared 2px is not returned as such but gives
    // 16.
    const struct
    {
        const char *html;
        UINT pixels;
    } cases[] = {
        {"<p>x</p>", 11},
        {"<style>BODY { font-size:2px }</style><p>x</p>", 16},
        {"<style>p { color:red } body { font-size:12pt }</style><p>x</p>", 16},
        {"<style>html, BODY { font-size:20px }</style><p>x</p>", 20},
    };
    for (const auto &c : cases) {
        doc.SetHtml(QString::fromLatin1(c.html));
        EXPECT_EQ(doc.GetDefaultFontSize(), c.pixels) << c.html;
    }
    // The size is kept until the document default changes.
    doc.GetStyleSheet().SetProperty(QStringLiteral("BODY"), cHtmlStyle::eFontSize, QStringLiteral("30px"));
    // The 20 comes from the last row of the table above, so that row must stay last or this value
    // must change with it.
    EXPECT_EQ(doc.GetDefaultFontSize(), 20u);
    EXPECT_TRUE(doc.SetDocumentDefault(QStringLiteral("BODY"), cHtmlStyle::eFontSize, QStringLiteral("24px")));
    EXPECT_EQ(doc.GetDefaultFontSize(), 24u);
}

TEST_F(HtmlEditingTest, RecursiveSetFontSizeRewritesSizedFonts)
{
    // "big" starts at 0, "plain" at 3 and "small" at 8. Both font elements take the new size,
    // while the unsized text at 4 between them gets none.
    doc.SetHtml(QStringLiteral("<p><font size=5>big</font>plain<font size=2>small</font></p>"));
    cHtmlElement body = doc.GetBody();
    QString size = QStringLiteral("20px");
    doc.RecursiveSetFontSize(body, &size);
    for (int pos : {0, 8}) {
        EXPECT_EQ(FormatAt(pos).intProperty(QTextFormat::FontPixelSize), 20) << pos;
        EXPECT_FALSE(FormatAt(pos).hasProperty(QTextFormat::FontSizeAdjustment)) << pos;
    }
    EXPECT_FALSE(FormatAt(4).hasProperty(QTextFormat::FontPixelSize));
}

TEST_F(HtmlEditingTest, CleanUpOfPastedHtml)
{
    // Script never reaches the document; there is nothing of it to clean.
    doc.SetHtml(QStringLiteral("<style>p { color:red }</style>"
                               "<p>a<span style='color:#00ff00'> </span>b<span style='color:#0000ff'>blue</span></p>"
                               "<h1>Title</h1><p style='margin-left:9px'>kept</p><script>alert(1)</script>"));
    ASSERT_EQ(Text(), QStringLiteral("a bblue\r\nTitle\r\nkept"));
    EXPECT_FALSE(Text().contains(QStringLiteral("alert")));
    // Kept for comparison after the clean-up: rewriting the heading and the paragraph must neither
    // add a block nor lose one.
    const int blocks = pane.document()->blockCount();

    QString log;
    cHtmlElement body = doc.GetBody();
    doc.RecursiveCleanUpChilds(body, &log);
    // Spans, headings and paragraphs are handled without being recorded, so the log stays empty
    // when the walk starts at the body.
    EXPECT_EQ(log, QString());
    // A span of blanks goes, one with text stays without its look.
    EXPECT_EQ(pane.document()->begin().text(), QStringLiteral("abblue"));
    EXPECT_NE(FormatAt(3).foreground().color(), QColor(0, 0, 255));
    // The heading is bold text in a plain block now; the paragraph lost
    // its own look and is written again with its text.
    const QTextBlock heading = pane.document()->begin().next();
    EXPECT_EQ(heading.text(), QStringLiteral("Title"));
    EXPECT_EQ(heading.blockFormat().headingLevel(), 0);
    EXPECT_EQ(FormatAt(heading.position()).fontWeight(), QFont::Bold);
    EXPECT_EQ(heading.next().text(), QStringLiteral("kept"));
    EXPECT_EQ(heading.next().blockFormat().leftMargin(), 0);
    EXPECT_EQ(pane.document()->blockCount(), blocks);

    // From the top: style elements go unrecorded, the one unknown element
    // (the root itself) is recorded once and keeps its content.
    cHtmlElement root = doc.GetBody().GetParent();
    doc.RecursiveCleanUpChilds(root, &log);
    EXPECT_TRUE(doc.GetHead().GetInnerHtml().isEmpty());
    EXPECT_EQ(log, QStringLiteral(" <HTML>"));
    // The log is passed in again with its entry, and a second walk over the same root must not
    // append the tag twice.
    doc.RecursiveCleanUpChilds(root, &log);
    EXPECT_EQ(log, QStringLiteral(" <HTML>"));
    EXPECT_TRUE(Text().startsWith(QStringLiteral("abblue")));
    doc.CleanUpTags();
}

TEST_F(HtmlEditingTest, ReplaceHeadingAndParagraph)
{
    // Both elements are collected before either is replaced, so children[1] must still refer to
    // its paragraph after the heading has been rewritten.
    doc.SetHtml(QStringLiteral("<h3>head</h3><p class='c' style='margin-left:4px'>Para Text</p>"));
    cHtmlElementCollection children;
    doc.GetBody().GetChildCollection(&children);
    ASSERT_EQ(children.size(), 2);
    EXPECT_TRUE(doc.ReplaceHeading(QStringLiteral("<H3>"), children[0]));
    EXPECT_TRUE(doc.ReplaceParagraph(children[1]));
    EXPECT_EQ(Text(), QStringLiteral("head\r\nPara Text"));
    // Replacing a paragraph alone keeps its margin of 4, whereas the full clean-up brings the
    // margin down to 0.
    EXPECT_EQ(pane.document()->lastBlock().blockFormat().leftMargin(), 4);
    EXPECT_EQ(pane.document()->blockCount(), 2);
}

} // namespace
