// The document wrappers over a real rich-text pane: the element tree,
// insertion positions, text and HTML, styles, style sheets and commands.
#include "controls/HtmlDocument.h"
#include "controls/MessagePage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>

using namespace COM_CONTROL;

namespace {

// Binds one document wrapper to a real text pane. Tests change the content through the wrapper and
// check it there or directly in the pane's QTextDocument, so an error in the wrapper's own reading
// cannot hide one in its writing.
class HtmlDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { doc.Assign(&pane, nullptr); }

    // Counts child elements from 0, and unformatted text is not among them. An index past the end
    // gives an element that is not valid, whose getters answer with empty values, so calls can be
    // chained without a check.
    cHtmlElement Child(const cHtmlElement &parent, UINT index) const
    {
        cHtmlElementCollection children;
        parent.GetChildCollection(&children);
        return cHtmlElement::GetElementFromCollection(index, &children);
    }

    // Gives the tags in document order, so a test can compare the whole structure at one level in
    // a single check.
    QStringList ChildTags(const cHtmlElement &parent) const
    {
        cHtmlElementCollection children;
        parent.GetChildCollection(&children);
        QStringList tags;
        for (const cHtmlElement &child : children)
            tags.append(child.GetTagName());
        return tags;
    }

    QTextCharFormat FormatAt(int pos) const
    {
        QTextCursor cursor(pane.document());
        // A cursor reports the format of the character before it, so the format of the character
        // at pos is read from pos + 1.
        cursor.setPosition(pos + 1);
        return cursor.charFormat();
    }

    QTextEdit pane;
    // Declared after the pane it is bound to, and so destroyed before it.
    cHtmlDocument doc;
};

TEST_F(HtmlDocumentTest, EmptyWrapperAnswersEmptyValues)
{
    cHtmlDocument empty;
    EXPECT_FALSE(empty.Valid());
    EXPECT_FALSE(empty.GetBody().Valid());
    EXPECT_EQ(empty.GetHtml(), QString());
    EXPECT_FALSE(empty.SetHtml(QStringLiteral("<p>x</p>")));
    EXPECT_FALSE(empty.GetStyleSheet().Valid());
    // 0 means that the command is not even supported, which differs from the supported but
    // disabled state of a bound document.
    EXPECT_EQ(empty.QueryStatus(IDM_COPY), 0u);
    EXPECT_FALSE(empty.IsModified());
    EXPECT_FALSE(empty.GetDesignMode());
    // An element bound to nothing answers getters with empty values and changes with FALSE, so
    // callers may use the result of a failed search directly.
    const cHtmlElement none;
    EXPECT_EQ(none.GetTagName(), QString());
    EXPECT_EQ(none.GetInnerText(), QString());
    EXPECT_FALSE(none.SetInnerHtml(QStringLiteral("x")));
    EXPECT_FALSE(none.InsertHtml(QStringLiteral("x"), TRUE, TRUE));
    EXPECT_FALSE(none.GetParent().Valid());
    EXPECT_FALSE(none.GetStyle().SetProperty(cHtmlStyle::eColor, QStringLiteral("red")));
    // The collection may be null; the number of children is still the answer.
    EXPECT_EQ(none.GetChildCollection(nullptr), 0u);
}

TEST_F(HtmlDocumentTest, ElementTreeOfParagraphsRunsAndTables)
{
    ASSERT_TRUE(doc.SetHtml(QStringLiteral(
        "<p>x<b>bold</b>y</p><h2>head</h2><table border=1><tr><td>c1</td><td>c2</td></tr></table><p>after</p>")));
    const cHtmlElement body = doc.GetBody();
    ASSERT_TRUE(body.Valid());
    EXPECT_EQ(body.GetTagName(), QStringLiteral("BODY"));
    EXPECT_EQ(body.GetParent().GetTagName(), QStringLiteral("HTML"));
    EXPECT_EQ(ChildTags(body.GetParent()), (QStringList{QStringLiteral("HEAD"), QStringLiteral("BODY")}));
    const QStringList tags = ChildTags(body);
    // Only a lower bound, because a rich-text document may hold an extra paragraph beside a table.
    // That is why the checks below look at the first three tags and the last one.
    ASSERT_GE(tags.size(), 4);
    EXPECT_EQ(tags.mid(0, 3), (QStringList{QStringLiteral("P"), QStringLiteral("H2"), QStringLiteral("TABLE")}));
    EXPECT_EQ(tags.back(), QStringLiteral("P"));

    // Plain text of a paragraph is no element; the bold run is.
    const cHtmlElement paragraph = Child(body, 0);
    // The bold run comes back as a SPAN and not as B, because the pane keeps character formats and
    // not the tags they came from.
    EXPECT_EQ(ChildTags(paragraph), QStringList{QStringLiteral("SPAN")});
    const cHtmlElement bold = Child(paragraph, 0);
    EXPECT_EQ(bold.GetInnerText(), QStringLiteral("bold"));
    EXPECT_EQ(bold.GetParent().GetInnerText(), QStringLiteral("xboldy"));

    const cHtmlElement table = Child(body, 2);
    EXPECT_EQ(ChildTags(table), QStringList{QStringLiteral("TR")});
    const cHtmlElement row = Child(table, 0);
    EXPECT_EQ(ChildTags(row), (QStringList{QStringLiteral("TD"), QStringLiteral("TD")}));
    const cHtmlElement cell = Child(row, 1);
    EXPECT_EQ(cell.GetInnerText(), QStringLiteral("c2"));
    // A cell's text stands in an element of its own below the TD, so the way up from there leads
    // back to the cell.
    EXPECT_EQ(Child(cell, 0).GetParent().GetTagName(), QStringLiteral("TD"));
    // The search climbs past the TR that lies between the cell and its table.
    EXPECT_EQ(cell.FindParent(QStringLiteral("TABLE")).GetInnerText(), table.GetInnerText());
    EXPECT_EQ(table.GetParent().GetTagName(), QStringLiteral("BODY"));

    cHtmlElementCollection cells;
    // Tag names are matched here without regard to case, unlike in FindParent, which needs upper
    // case.
    EXPECT_EQ(doc.GetElementCollection(QStringLiteral("td"), &cells), 2u);
    // Two cells were found, so 2 is the first index past the end.
    EXPECT_FALSE(cHtmlElement::GetElementFromCollection(2, &cells).Valid());
}

TEST_F(HtmlDocumentTest, DivBlocksStayDivsAndLeaveNoMarkInTheHtml)
{
    // The second case holds two traps: a ">" inside a quoted attribute does not end the tag, and
    // "divider" only begins like a DIV.
    const struct
    {
        const char *html;
        QStringList tags;
    } cases[] = {
        {"<p>one</p><div>two</div><DIV class=\"x\" style=\"color: red\">three</DIV>", {"P", "DIV", "DIV"}},
        {"<p>one</p><div title=\"a>b\">two</div><p><divider>three</divider></p>", {"P", "DIV", "P"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        ASSERT_TRUE(doc.SetHtml(QString::fromLatin1(c.html)));
        EXPECT_EQ(ChildTags(doc.GetBody()), c.tags);
        // Qt writes a block's user state into the style of its HTML when one is set; none of that
        // may reach the callers, neither in the inner nor in the outer text.
        EXPECT_FALSE(doc.GetBody().GetInnerHtml().contains(QLatin1String("user-state")));
        EXPECT_FALSE(doc.GetBody().GetParent().GetOuterHtml().contains(QLatin1String("user-state")));
    }
    // A start tag left open to the end is no DIV, and no hang.
    ASSERT_TRUE(doc.SetHtml(QStringLiteral("<p>one</p><div title=\"open")));
    EXPECT_FALSE(ChildTags(doc.GetBody()).contains(QStringLiteral("DIV")));
    // HTML put into the body later keeps its DIVs the same way.
    doc.GetBody().SetInnerHtml(QStringLiteral("<div>a</div><p>b</p>"));
    EXPECT_EQ(ChildTags(doc.GetBody()), (QStringList{QStringLiteral("DIV"), QStringLiteral("P")}));
}

TEST_F(HtmlDocumentTest, UpwardSearches)
{
    doc.SetHtml(QStringLiteral("<p>a<a href='http://x/'><b>link</b></a></p>"));
    // The leading "a" is plain text and no element, so the link is child 0 although it comes
    // second.
    const cHtmlElement anchor = Child(Child(doc.GetBody(), 0), 0);
    ASSERT_EQ(anchor.GetTagName(), QStringLiteral("A"));
    // The climb starts at the element itself and goes on while the tag is in the list. From the A,
    // a list of A and B ends at the P, a list of B alone stays at the A, and a list naming every
    // level runs past the top and gives no element.
    EXPECT_EQ(anchor.SkipParents(QStringLiteral("<A><B>")).GetTagName(), QStringLiteral("P"));
    EXPECT_EQ(anchor.SkipParents(QStringLiteral("<B>")).GetTagName(), QStringLiteral("A"));
    EXPECT_EQ(anchor.SkipParents(QStringLiteral("<A><P><BODY><HTML>")).Valid(), FALSE);
    // Finds the nearest match on the way up, here two levels above the link.
    EXPECT_EQ(anchor.FindParent(QStringLiteral("BODY")).GetTagName(), QStringLiteral("BODY"));
    // The comparison is exact: the family names tags in upper case.
    EXPECT_FALSE(anchor.FindParent(QStringLiteral("body")).Valid());
}

TEST_F(HtmlDocumentTest, InsertHtmlPositions)
{
    // The two flags give four places: inside at the begin or end, and outside before or after. The
    // block count tells inline text that joined the paragraph (2 blocks) from text that got a
    // block of its own (3).
    const struct
    {
        BOOL inside;
        BOOL atBegin;
        bool onBody;
        const char *html;
        BOOL ok;
        const char *text;
        int blocks;
    } cases[] = {
        // On the first paragraph "one".
        {TRUE, TRUE, false, "x", TRUE, "xone\r\ntwo", 2},
        {TRUE, FALSE, false, "x", TRUE, "onex\r\ntwo", 2},
        {FALSE, TRUE, false, "<p>x</p>", TRUE, "x\r\none\r\ntwo", 3},
        {FALSE, FALSE, false, "<p>x</p>", TRUE, "one\r\nx\r\ntwo", 3},
        // Inline HTML beside a paragraph still stands in a block of its own.
        {FALSE, FALSE, false, "x", TRUE, "one\r\nx\r\ntwo", 3},
        // On the body: only inside it.
        {TRUE, TRUE, true, "<p>q1</p><p>q2</p>", TRUE, "q1\r\nq2\r\none\r\ntwo", 4},
        {TRUE, FALSE, true, "<p>last</p>", TRUE, "one\r\ntwo\r\nlast", 3},
        {FALSE, TRUE, true, "<p>x</p>", FALSE, "one\r\ntwo", 2},
        {FALSE, FALSE, true, "<p>x</p>", FALSE, "one\r\ntwo", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.html) + (c.inside ? " inside" : " outside") + (c.atBegin ? " begin" : " end")
                     + (c.onBody ? " body" : " p"));
        // Each case starts from the same two paragraphs, since the insertion before it has changed
        // the document.
        doc.SetHtml(QStringLiteral("<p>one</p><p>two</p>"));
        const cHtmlElement target = c.onBody ? doc.GetBody() : Child(doc.GetBody(), 0);
        // The order of the flags differs from the struct: InsertHtml takes the begin flag first
        // and the inside flag second.
        EXPECT_EQ(target.InsertHtml(QString::fromLatin1(c.html), c.atBegin, c.inside), c.ok);
        // Compared for the refused cases as well, so a failed insertion must leave the text as it
        // was.
        EXPECT_EQ(doc.GetBody().GetInnerText(), QString::fromLatin1(c.text));
        EXPECT_EQ(pane.document()->blockCount(), c.blocks);
    }
}

TEST_F(HtmlDocumentTest, InsertHtmlAroundAndInsideTables)
{
    doc.SetHtml(QStringLiteral("<p>before</p><table><tr><td>c1</td><td>c2</td></tr></table><p>after</p>"));
    cHtmlElementCollection tables;
    ASSERT_EQ(doc.GetElementCollection(QStringLiteral("TABLE"), &tables), 1u);
    const cHtmlElement table = tables[0];
    // Text inside a table has to stand in a cell, so there is no place directly inside the table
    // element.
    EXPECT_FALSE(table.InsertHtml(QStringLiteral("x"), TRUE, TRUE));
    EXPECT_TRUE(table.InsertHtml(QStringLiteral("<p>above</p>"), TRUE, FALSE));
    EXPECT_TRUE(table.InsertHtml(QStringLiteral("<p>below</p>"), FALSE, FALSE));
    // Reached through the wrapper fetched before the two insertions, which shows that it still
    // stands for the table after text above has moved it.
    const cHtmlElement cell = Child(Child(table, 0), 1);
    EXPECT_TRUE(cell.InsertHtml(QStringLiteral("<b>x</b>"), TRUE, TRUE));
    // The place beside a cell would lie in the row, outside any cell, and is refused; the text
    // inserted inside is all that the cell gains.
    EXPECT_FALSE(cell.InsertHtml(QStringLiteral("y"), TRUE, FALSE));
    EXPECT_EQ(cell.GetInnerText(), QStringLiteral("xc2"));
    const QStringList tags = ChildTags(doc.GetBody());
    // The table is looked up by its tag, because its index depends on the blocks inserted above
    // it. The new paragraphs must be its direct neighbours.
    const qsizetype at = tags.indexOf(QStringLiteral("TABLE"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(Child(doc.GetBody(), UINT(at - 1)).GetInnerText(), QStringLiteral("above"));
    EXPECT_EQ(Child(doc.GetBody(), UINT(at + 1)).GetInnerText(), QStringLiteral("below"));
    // The paragraphs at both ends of the body have kept their places and text.
    EXPECT_EQ(Child(doc.GetBody(), 0).GetInnerText(), QStringLiteral("before"));
    EXPECT_EQ(Child(doc.GetBody(), UINT(tags.size() - 1)).GetInnerText(), QStringLiteral("after"));
}

TEST_F(HtmlDocumentTest, InsertedBlockKeepsItsOwnFormat)
{
    doc.SetHtml(QStringLiteral("<p style='margin-left:30px'><b>first</b></p>"));
    const cHtmlElement first = Child(doc.GetBody(), 0);
    ASSERT_TRUE(first.InsertHtml(QStringLiteral("<p style='margin-left:7px'>q</p>"), TRUE, FALSE));
    EXPECT_EQ(pane.document()->begin().text(), QStringLiteral("q"));
    // The new block brings its own margin of 7 and the old one keeps its 30, so neither format
    // runs over into the other.
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 7);
    EXPECT_EQ(pane.document()->lastBlock().blockFormat().leftMargin(), 30);
    // The element still stands for its own text after the insertion before it.
    EXPECT_EQ(first.GetInnerText(), QStringLiteral("first"));
}

TEST_F(HtmlDocumentTest, InnerTextHasCrLfLines)
{
    doc.SetHtml(QStringLiteral("<p>a<br>b</p><p>c&nbsp;d</p>"));
    // A line break inside a paragraph and the boundary between two paragraphs both come out as CR
    // LF.
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("a\r\nb\r\nc d"));
    EXPECT_EQ(Child(doc.GetBody(), 0).GetInnerText(), QStringLiteral("a\r\nb"));
}

TEST_F(HtmlDocumentTest, InnerAndOuterHtml)
{
    doc.SetHtml(QStringLiteral("<p style='margin-left:15px'>x<b>y</b></p>"));
    const cHtmlElement paragraph = Child(doc.GetBody(), 0);
    const QString inner = paragraph.GetInnerHtml();
    // The inner HTML starts with the text itself, without the paragraph's tag. Only parts are
    // compared, because the rest of the style text is Qt's own.
    EXPECT_TRUE(inner.startsWith(QLatin1String("x<span"))) << inner.toStdString();
    EXPECT_TRUE(inner.contains(QLatin1String("font-weight:700"))) << inner.toStdString();
    const QString outer = paragraph.GetOuterHtml();
    EXPECT_TRUE(outer.startsWith(QLatin1String("<p "))) << outer.toStdString();
    EXPECT_TRUE(outer.contains(QLatin1String("margin-left:15px"))) << outer.toStdString();
    // For a run the inner HTML is the bare text; its formatting belongs to the outer HTML.
    EXPECT_EQ(Child(paragraph, 0).GetInnerHtml(), QStringLiteral("y"));
    const QString body = doc.GetBody().GetInnerHtml();
    EXPECT_TRUE(body.startsWith(QLatin1String("<p "))) << body.toStdString();
    EXPECT_TRUE(body.endsWith(QLatin1String("</p>"))) << body.toStdString();
    EXPECT_TRUE(doc.GetHtml().startsWith(QLatin1String("<html>")));
    // The body's inner HTML appears unchanged within the HTML of the whole document.
    EXPECT_TRUE(doc.GetHtml().contains(body));

    // Replaces the content but not the paragraph: the margin of 15 checked below survives. The
    // reference is decoded on the way in, so the text reads "z<".
    EXPECT_TRUE(paragraph.SetInnerHtml(QStringLiteral("<i>z</i>&lt;")));
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("z<"));
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 15);
    EXPECT_TRUE(doc.GetBody().SetInnerHtml(QStringLiteral("<p>new</p><p>two</p>")));
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("new\r\ntwo"));
    // Elements of the replaced content are detached, the body is not.
    EXPECT_FALSE(paragraph.Valid());
    EXPECT_TRUE(doc.GetBody().Valid());
}

// A block's HTML is written from a one-block copy that holds none of the
// source's objects: a list item (an empty one too, whose copy stays empty)
// comes out as its own paragraph without the list it named.
TEST_F(HtmlDocumentTest, ListItemOuterHtmlStandsAlone)
{
    doc.SetHtml(QStringLiteral("<p>before</p>"));
    QTextCursor cursor(pane.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("item"));
    // A block inserted inside a list joins that list, which gives the second, empty item.
    cursor.insertBlock();
    QStringList written;
    for (const CHtmlNode &node : CHtmlNode::Body(pane.document()).Descendants()) {
        // Skips the paragraph before the list and the elements that are not blocks.
        if (node.Kind() != EHtmlNode::Block || !node.Block().textList())
            continue;
        const QString outer = node.OuterHtml();
        EXPECT_TRUE(outer.contains(QLatin1String("<p "))) << outer.toStdString();
        EXPECT_FALSE(outer.contains(QLatin1String("<li"))) << outer.toStdString();
        written.append(node.Block().text());
        EXPECT_TRUE(outer.contains(written.last())) << outer.toStdString();
    }
    // Proves that the loop met both items; without this check it would also pass if it found no
    // list item at all.
    EXPECT_EQ(written, (QStringList{QStringLiteral("item"), QString()}));
}

TEST_F(HtmlDocumentTest, SetOuterHtmlReplacesTheParagraph)
{
    doc.SetHtml(QStringLiteral("<h1>title</h1><p>two</p>"));
    // The replaced element loses its own kind too: the heading becomes an ordinary paragraph.
    EXPECT_TRUE(Child(doc.GetBody(), 0).SetOutterHtml(QStringLiteral("<p>plain</p>")));
    EXPECT_EQ(ChildTags(doc.GetBody()), (QStringList{QStringLiteral("P"), QStringLiteral("P")}));
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("plain\r\ntwo"));
    // The body cannot be replaced as a whole, only its content.
    EXPECT_FALSE(doc.GetBody().SetOutterHtml(QStringLiteral("<p>x</p>")));
}

// One property tried in two places: on a paragraph's own style (inlineSet, inlineGet) and on a
// rule of the style sheet (ruleSet). ruleName is the name used in the sheet, with its colon, or
// empty where there is none.
struct StylePropertyRow
{
    int prop;
    const char *value;
    BOOL inlineSet;
    const char *inlineGet;
    BOOL ruleSet;
    const char *ruleName;
};

TEST_F(HtmlDocumentTest, StylePropertyTable)
{
    // Setting and reading are separate abilities: on a paragraph, weight, slant and padding can be
    // set but read back empty. Widths and heights fail on a paragraph yet work in a rule. The
    // right padding has a rule name although the rule itself refuses it.
    const StylePropertyRow rows[] = {
        {cHtmlStyle::eBackgroundColor, "#ff0000", TRUE, "#ff0000", TRUE, "background-color:"},
        {cHtmlStyle::eColor, "rgb(1,2,3)", TRUE, "#010203", TRUE, "color:"},
        {cHtmlStyle::eBorderWidth, "2px", FALSE, "", TRUE, "border-width:"},
        {cHtmlStyle::eFontSize, "14", TRUE, "14px", TRUE, "font-size:"},
        {cHtmlStyle::eFontFamily, "Arial", TRUE, "Arial", TRUE, "font-family:"},
        {cHtmlStyle::eFontWeight, "bold", TRUE, "", FALSE, ""},
        {cHtmlStyle::eFontStyle, "italic", TRUE, "", FALSE, ""},
        {cHtmlStyle::eUnassigned, "x", FALSE, "", FALSE, ""},
        {cHtmlStyle::ePaddingLeft, "15px", TRUE, "", FALSE, ""},
        {cHtmlStyle::ePaddingRight, "5px", TRUE, "", FALSE, "padding-right:"},
        {cHtmlStyle::eWidth, "100px", FALSE, "", TRUE, "width:"},
        {cHtmlStyle::eHeight, "20px", FALSE, "", TRUE, "height:"},
        {cHtmlStyle::eTextDecoration, "underline", TRUE, "underline", TRUE, "text-decoration:"},
        {13, "x", FALSE, "", FALSE, ""},
    };
    for (const StylePropertyRow &row : rows) {
        SCOPED_TRACE(row.prop);
        // Loaded again for each row, so that nothing set by the row before is read back.
        doc.SetHtml(QStringLiteral("<style>P { color:red }</style><p>text</p>"));
        const cHtmlStyle style = Child(doc.GetBody(), 0).GetStyle();
        EXPECT_EQ(style.SetProperty(row.prop, QString::fromLatin1(row.value)), row.inlineSet);
        EXPECT_EQ(style.GetProperty(row.prop), QString::fromLatin1(row.inlineGet));
        // Written as P in the sheet and asked for as p; selectors are found without regard to
        // case.
        const cHtmlStyle rule = doc.GetStyleSheet().GetRule(QStringLiteral("p"));
        ASSERT_TRUE(rule.Valid());
        EXPECT_EQ(rule.SetProperty(row.prop, QString::fromLatin1(row.value)), row.ruleSet);
        // A rule gives back the text exactly as it was set, while the paragraph's style gives a
        // normal form: "14" stays "14" here but reads "14px" above.
        EXPECT_EQ(rule.GetProperty(row.prop), row.ruleSet ? QString::fromLatin1(row.value) : QString());
        EXPECT_EQ(cHtmlStyle::RuleName(row.prop), QString::fromLatin1(row.ruleName));
    }
}

TEST_F(HtmlDocumentTest, InlineStyleChangesTheText)
{
    doc.SetHtml(QStringLiteral("<p>text</p>"));
    const cHtmlStyle style = Child(doc.GetBody(), 0).GetStyle();
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::eFontWeight, QStringLiteral("bold")));
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::eFontStyle, QStringLiteral("italic")));
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::ePaddingLeft, QStringLiteral("15px")));
    // Several decorations may stand in one value, separated by a space, and each sets its own flag
    // in the format.
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::eTextDecoration, QStringLiteral("underline line-through")));
    // Read from the pane's format, because weight, slant and padding cannot be read back through
    // GetProperty.
    EXPECT_EQ(FormatAt(0).fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatAt(0).fontItalic());
    EXPECT_TRUE(FormatAt(0).fontUnderline());
    EXPECT_TRUE(FormatAt(0).fontStrikeOut());
    // A left padding is kept as the block's left margin.
    EXPECT_EQ(pane.document()->begin().blockFormat().leftMargin(), 15);
    // Empty values clear what was set.
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::eFontWeight, QString()));
    EXPECT_TRUE(style.SetProperty(cHtmlStyle::eTextDecoration, QString()));
    // An empty decoration clears all decorations, while an empty weight goes back to normal.
    EXPECT_EQ(FormatAt(0).fontWeight(), QFont::Normal);
    EXPECT_FALSE(FormatAt(0).fontUnderline());
    // Values a property cannot take fail and change nothing.
    EXPECT_FALSE(style.SetProperty(cHtmlStyle::eColor, QStringLiteral("no-colour")));
    EXPECT_FALSE(style.SetProperty(cHtmlStyle::eFontSize, QStringLiteral("big")));
    // Only known weight words are taken, so an unknown one fails instead of falling back to
    // normal.
    EXPECT_FALSE(style.SetProperty(cHtmlStyle::eFontWeight, QStringLiteral("heavy")));
}

TEST_F(HtmlDocumentTest, TableStyleAndAttributes)
{
    doc.SetHtml(QStringLiteral("<table border=1 cellspacing=2><tr><td>c</td></tr></table>"));
    cHtmlElementCollection tables;
    ASSERT_EQ(doc.GetElementCollection(QStringLiteral("TABLE"), &tables), 1u);
    const cHtmlElement table = tables[0];
    // The border width that a paragraph refuses is taken by a table.
    EXPECT_TRUE(table.GetStyle().SetProperty(cHtmlStyle::eBorderWidth, QStringLiteral("3px")));
    EXPECT_EQ(table.GetStyle().GetProperty(cHtmlStyle::eBorderWidth), QStringLiteral("3px"));
    EXPECT_TRUE(table.GetStyle().SetProperty(cHtmlStyle::eWidth, QStringLiteral("50%")));
    // The percent sign comes back, so a relative width is not turned into pixels.
    EXPECT_EQ(table.GetStyle().GetProperty(cHtmlStyle::eWidth), QStringLiteral("50%"));
    EXPECT_EQ(table.GetAttribute(QStringLiteral("cellSpacing")), QStringLiteral("2"));
    EXPECT_TRUE(table.SetAttribute(QStringLiteral("CELLPADDING"), QStringLiteral("4")));
    // Set in upper case and read in lower case: attribute names are matched without regard to
    // case.
    EXPECT_EQ(table.GetAttribute(QStringLiteral("cellpadding")), QStringLiteral("4"));
    // The border takes a number, so a word is refused.
    EXPECT_FALSE(table.SetAttribute(QStringLiteral("border"), QStringLiteral("thick")));
}

TEST_F(HtmlDocumentTest, RunAndParagraphAttributes)
{
    doc.SetHtml(QStringLiteral("<p align=center>a<a href='http://x/' name='n1'>l</a><font size=2>f</font></p>"));
    const cHtmlElement paragraph = Child(doc.GetBody(), 0);
    EXPECT_EQ(paragraph.GetAttribute(QStringLiteral("ALIGN")), QStringLiteral("center"));
    EXPECT_TRUE(paragraph.SetAttribute(QStringLiteral("align"), QStringLiteral("right")));
    EXPECT_EQ(paragraph.GetAttribute(QStringLiteral("align")), QStringLiteral("right"));
    EXPECT_TRUE(paragraph.RemoveAttribute(QStringLiteral("align")));
    // The second removal fails because nothing is left to remove; the result tells whether there
    // was an attribute.
    EXPECT_FALSE(paragraph.RemoveAttribute(QStringLiteral("align")));

    const cHtmlElement anchor = Child(paragraph, 0);
    EXPECT_EQ(anchor.GetTagName(), QStringLiteral("A"));
    EXPECT_EQ(anchor.GetAttribute(QStringLiteral("href")), QStringLiteral("http://x/"));
    // A link is found by its name attribute, although the lookup is called by ID.
    EXPECT_EQ(doc.GetElementByID(QStringLiteral("n1")).GetInnerText(), QStringLiteral("l"));
    EXPECT_FALSE(doc.GetElementByID(QStringLiteral("n2")).Valid());

    const cHtmlElement font = Child(paragraph, 1);
    EXPECT_EQ(font.GetTagName(), QStringLiteral("FONT"));
    EXPECT_EQ(font.GetAttribute(QStringLiteral("Size")), QStringLiteral("2"));
    // HTML knows the font sizes 1 to 7, so 9 is refused while 5 is taken.
    EXPECT_FALSE(font.SetAttribute(QStringLiteral("size"), QStringLiteral("9")));
    EXPECT_TRUE(font.SetAttribute(QStringLiteral("size"), QStringLiteral("5")));
    // Read through an element fetched anew, which shows that the change is in the document and not
    // only in the wrapper.
    EXPECT_EQ(Child(paragraph, 1).GetAttribute(QStringLiteral("size")), QStringLiteral("5"));
    EXPECT_TRUE(Child(paragraph, 1).RemoveAttribute(QStringLiteral("size")));
    // An attribute that the pane has no place for is refused on setting as well as on removal.
    EXPECT_FALSE(anchor.RemoveAttribute(QStringLiteral("onClick")));
    EXPECT_FALSE(anchor.SetAttribute(QStringLiteral("onClick"), QStringLiteral("x()")));
    EXPECT_EQ(anchor.GetClassNameW(), QString());
}

TEST_F(HtmlDocumentTest, StyleSheetIsMadeWhenMissing)
{
    doc.SetHtml(QStringLiteral("<p>x</p>"));
    EXPECT_TRUE(ChildTags(doc.GetHead()).isEmpty());
    // This getter changes the document: when the head has no sheet, an empty STYLE element is
    // added there.
    const cHtmlStyleSheet sheet = doc.GetStyleSheet();
    ASSERT_TRUE(sheet.Valid());
    EXPECT_EQ(ChildTags(doc.GetHead()), QStringList{QStringLiteral("STYLE")});
    // The new sheet starts without rules; the first SetProperty for a selector makes one.
    EXPECT_FALSE(sheet.GetRule(QStringLiteral("BODY")).Valid());
    EXPECT_TRUE(sheet.SetProperty(QStringLiteral("BODY"), cHtmlStyle::eFontSize, QStringLiteral("12px")));
    EXPECT_EQ(Child(doc.GetHead(), 0).GetInnerText(), QStringLiteral("BODY { font-size:12px }"));
    // The same selector in another case changes the rule already there, so the sheet still holds a
    // single BODY rule and now gives 14px.
    EXPECT_TRUE(sheet.SetProperty(QStringLiteral("body"), cHtmlStyle::eFontSize, QStringLiteral("14px")));
    EXPECT_EQ(sheet.GetRule(QStringLiteral("Body")).GetProperty(cHtmlStyle::eFontSize), QStringLiteral("14px"));
    EXPECT_FALSE(sheet.SetProperty(QStringLiteral("P"), cHtmlStyle::eFontWeight, QStringLiteral("bold")));
    // The sheet takes the right padding for a selector, although a rule fetched on its own refuses
    // that property.
    EXPECT_TRUE(sheet.SetProperty(QStringLiteral("P"), cHtmlStyle::ePaddingRight, QStringLiteral("3px")));
    // Rules are written one to a line in the order they were made, with the first selector's
    // spelling kept.
    EXPECT_EQ(Child(doc.GetHead(), 0).GetInnerText(),
              QStringLiteral("BODY { font-size:14px }\nP { padding-right:3px }"));
    // A second call finds the sheet made by the first.
    EXPECT_TRUE(doc.GetStyleSheet().GetRule(QStringLiteral("BODY")).Valid());
}

TEST_F(HtmlDocumentTest, TwoStyleSheetsGiveNone)
{
    doc.SetHtml(QStringLiteral("<style>p{color:red}</style><style>b{color:blue}</style><p>x</p>"));
    // With two sheets there is no single one to change, so none is given and the document default,
    // which needs it, fails as well.
    EXPECT_FALSE(doc.GetStyleSheet().Valid());
    EXPECT_FALSE(doc.SetDocumentDefault(QStringLiteral("BODY"), cHtmlStyle::eFontSize, QStringLiteral("12px")));
}

TEST_F(HtmlDocumentTest, MessagePageSheetStylesLaterHtml)
{
    doc.SetHtml(GetMessagePage());
    // The page's empty paragraph becomes one empty block, which is where the insertion below goes.
    EXPECT_EQ(pane.document()->blockCount(), 1);
    EXPECT_EQ(doc.GetBody().GetInnerText(), QString());
    EXPECT_EQ(doc.GetStyleSheet().GetRule(QStringLiteral("BODY")).GetProperty(cHtmlStyle::eFontSize),
              QStringLiteral("12px"));
    // Inserts only a class name. The grey of 150 and the 11 pixels checked next are not in this
    // HTML, so they have to come from the page's sheet.
    ASSERT_TRUE(Child(doc.GetBody(), 0).InsertHtml(QStringLiteral("<span class='dash'>x</span>"), TRUE, TRUE));
    EXPECT_EQ(FormatAt(0).foreground().color(), QColor(150, 150, 150));
    EXPECT_EQ(FormatAt(0).intProperty(QTextFormat::FontPixelSize), 11);
    // The BODY rule reaches the document as its default font.
    EXPECT_EQ(pane.document()->defaultFont().pixelSize(), 12);
}

TEST_F(HtmlDocumentTest, DocumentStateAndDesignMode)
{
    doc.SetHtml(QStringLiteral("<p>x</p>"));
    // Loading a page leaves the document unmodified; only a later change to its content sets the
    // flag.
    EXPECT_FALSE(doc.IsModified());
    Child(doc.GetBody(), 0).InsertHtml(QStringLiteral("y"), FALSE, TRUE);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.SetDesignMode(FALSE));
    EXPECT_FALSE(doc.GetDesignMode());
    // Design mode and the pane's read-only flag are opposites of each other.
    EXPECT_TRUE(pane.isReadOnly());
    EXPECT_TRUE(doc.SetDesignMode(TRUE));
    EXPECT_TRUE(doc.GetDesignMode());
}

TEST_F(HtmlDocumentTest, CommandsRunOnlyWhenTheyCan)
{
    doc.SetHtml(QStringLiteral("<p>hello</p>"));
    // With nothing selected, copying is supported but not enabled, and the command then refuses to
    // run.
    EXPECT_EQ(doc.QueryStatus(IDM_COPY), OLECMDF_SUPPORTED);
    EXPECT_FALSE(doc.ExecSetCommand(IDM_COPY, QVariant(0), TRUE));
    // A command that the document does not know has no status bits at all and cannot run.
    EXPECT_EQ(doc.QueryStatus(2394), 0u);
    EXPECT_FALSE(doc.ExecSetCommand(2394, QVariant(true), TRUE));
    // The document's own size command takes a number only.
    EXPECT_FALSE(doc.ExecSetCommand(IDM_SELECTIONFONTSIZE_PX, QVariant(QStringLiteral("12")), TRUE));

    QTextCursor cursor = pane.textCursor();
    cursor.setPosition(0);
    // Selects the positions 0 to 4, the text "hell". The cursor is a copy, so it has to be handed
    // back to the pane to take effect.
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    pane.setTextCursor(cursor);
    EXPECT_EQ(doc.QueryStatus(IDM_COPY), OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    EXPECT_TRUE(doc.ExecSetCommand(IDM_COPY, QVariant(0), TRUE));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hell"));
    EXPECT_TRUE(doc.ExecSetCommand(IDM_SELECTIONFONTSIZE_PX, QVariant(20), TRUE));
    QVariant size;
    EXPECT_TRUE(doc.ExecGetCommand(IDM_SELECTIONFONTSIZE_PX, &size));
    // The size comes back as a number, the same kind of value that the set command takes.
    EXPECT_EQ(size, QVariant(20));
    EXPECT_TRUE(doc.ExecSetCommand(IDM_DELETE, QVariant(0), TRUE));
    // The selection outlived the copy and the size change, so the deletion takes "hell" and leaves
    // "o".
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("o"));
    pane.setReadOnly(true);
    // In a read-only pane the deletion stays supported but is no longer enabled.
    EXPECT_EQ(doc.QueryStatus(IDM_DELETE), OLECMDF_SUPPORTED);
    EXPECT_FALSE(doc.ExecSetCommand(IDM_DELETE, QVariant(0), TRUE));
}

// Odd and broken documents: every member on every element answers without
// harm, and every insertion place leaves a usable document.
TEST_F(HtmlDocumentTest, EveryElementOfOddDocumentsTakesEveryMember)
{
    const char *const pages[] = {
        "",
        "<p></p>",
        "<ul><li>a</li><li>b<ol><li>c</li></ol></li></ul><hr><p>x</p>",
        "<table><tr><td rowspan=2>a</td><td><table><tr><td>in</td></tr></table></td></tr><tr><td>b</td></tr></table>",
        "<p>a<img src='none.png'>b<a href='x'>c<b>d</b></a></p><h6>h</h6><pre>p\n q</pre>",
        "<div><div><p>deep</div></p><table><tr><td></table><b>unclosed <i>tags",
        "<style>p{color:red</style><style>}}}</style><p style='color:nonsense; font-size:huge'>s</p>",
    };
    for (const char *page : pages) {
        SCOPED_TRACE(page);
        doc.SetHtml(QString::fromLatin1(page));
        // Holds every element below the root. After the page is loaded again these nodes belong to
        // the old content, so later only their number is used.
        QList<CHtmlNode> all = CHtmlNode::Root(pane.document()).Descendants();
        for (const CHtmlNode &node : all) {
            const cHtmlElement element(node);
            EXPECT_FALSE(element.GetTagName().isEmpty());
            element.GetInnerText();
            element.GetInnerHtml();
            element.GetOuterHtml();
            // Each node here lies below the root, so a parent has to exist, even in broken markup.
            EXPECT_TRUE(element.GetParent().Valid());
            element.GetChildCollection(nullptr);
            // Runs up to 13, an id that no property accepts, to cover the refusal as well.
            for (int prop = 0; prop <= 13; ++prop)
                element.GetStyle().GetProperty(prop);
            for (const char *name : {"href", "size", "align", "border", "colSpan", "src", "style"})
                element.GetAttribute(QString::fromLatin1(name));
        }
        for (int index = 0; index < all.size(); ++index) {
            // The two low bits choose the place: 1 is at the begin and 2 is inside. So 0 is
            // outside after, 1 outside before, 2 inside at the end and 3 inside at the begin.
            for (int place = 0; place < 4; ++place) {
                doc.SetHtml(QString::fromLatin1(page));
                const QList<CHtmlNode> fresh = CHtmlNode::Root(pane.document()).Descendants();
                // The same page must give the same number of elements again, otherwise the index
                // would no longer name the element meant.
                ASSERT_EQ(fresh.size(), all.size());
                cHtmlElement(fresh[index]).InsertHtml(QStringLiteral("<p>N</p>"), place & 1, place & 2);
                EXPECT_TRUE(doc.GetBody().Valid());
                doc.GetBody().GetInnerHtml();
            }
            doc.SetHtml(QString::fromLatin1(page));
            const QList<CHtmlNode> fresh = CHtmlNode::Root(pane.document()).Descendants();
            cHtmlElement(fresh[index]).GetStyle().SetProperty(cHtmlStyle::eColor, QStringLiteral("#123456"));
            // These calls follow each other on the same element, so the later ones may meet an
            // element that an earlier one has already replaced, and must cope with that.
            cHtmlElement(fresh[index]).SetOutterHtml(QStringLiteral("<b>O</b>"));
            cHtmlElement(fresh[index]).SetInnerHtml(QStringLiteral("<i>I</i>"));
            fresh[index].Remove();
            // The body must outlast whatever was replaced or removed.
            EXPECT_TRUE(doc.GetBody().Valid());
        }
    }
}

TEST_F(HtmlDocumentTest, AppendNewChild)
{
    doc.SetHtml(QStringLiteral("<p>one</p>"));
    const cHtmlElement added = doc.GetBody().AppendNewChild(QStringLiteral("h3"));
    ASSERT_TRUE(added.Valid());
    // The tag was given in lower case but is reported in upper case, as all tags are.
    EXPECT_EQ(added.GetTagName(), QStringLiteral("H3"));
    EXPECT_EQ(ChildTags(doc.GetBody()), (QStringList{QStringLiteral("P"), QStringLiteral("H3")}));
    // The returned element can be filled at once, and its text follows the existing paragraph.
    EXPECT_TRUE(added.SetInnerHtml(QStringLiteral("two")));
    EXPECT_EQ(doc.GetBody().GetInnerText(), QStringLiteral("one\r\ntwo"));
    // Only a block can be added below the body, and a heading in turn takes no paragraph; both
    // calls give an element that is not valid.
    EXPECT_FALSE(doc.GetBody().AppendNewChild(QStringLiteral("SPAN")).Valid());
    EXPECT_FALSE(added.AppendNewChild(QStringLiteral("P")).Valid());
}

} // namespace
