// Selection editing of cHtmlDocument: the selected element, wrapping and
// replacing the selection, font sizes in pixels, indenting, tables, and the
// clean-up of pasted HTML down to a few tags.
#include "controls/HtmlDocument.h"

#include "core/StringUtil.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <limits>

namespace COM_CONTROL {

namespace {

// Pixels OnTap indents a paragraph by.
constexpr int kTapIndent = 40;
// Width InsertTable gives each column, in pixels.
constexpr UINT kTableColumnWidth = 50;
// Font size of a BODY rule without one, and the size used when that is too small.
constexpr char kDefaultBodyFontSize[] = "11px";
constexpr int kSmallestDefaultFontSize = 4;
constexpr UINT kFallbackDefaultFontSize = 16;
// Pixels of the FONT size attribute 1 to 7.
constexpr UINT kSizeAttributePixels[] = {10, 14, 16, 18, 24, 32, 48};
// FONT size a heading becomes: H1 the largest, 6, down to H6, 1; other tags 2.
constexpr int kLargestHeadingSize = 6;
constexpr int kOtherHeadingSize = 2;
// Units of ConvertFontSize in the order they are looked for, as the factor
// numerator / denominator from the number to pixels (the browser's rounding).
struct CFontUnit
{
    const char *name;
    qint64 numerator;
    qint64 denominator;
};
constexpr CFontUnit kFontUnits[] = {{"pt", 4, 3}, {"mm", 38, 10}, {"cm", 38, 1}, {"pc", 16, 1}, {"in", 96, 1}};

// The fixed tag lists of the clean-up, each searched for "<" + tag + ">";
// made once, on first use (safely, as every function-local static).
struct CTagLists
{
    QString removal;
    QString inlines;
    QString structure;
    QString headings;
    QString styled;
};

const CTagLists &TagLists()
{
    static const CTagLists kLists{
        QStringLiteral("<COLGROUP><SCRIPT><NOSCRIPT><IFRAME><LAYER><SELECT><OBJECT><APPLET><CAPTION><MAP>"),
        QStringLiteral("<A><SPAN><FONT><EM><I><STRONG><B><U><NOBR><THEAD><TFOOT><TR><TITLE>"),
        QStringLiteral("<BODY><HEAD><DIV><BR><TABLE><TBODY><TR><TD><OL><UL><LI><HR><IMG><WBR>"),
        QStringLiteral("<H1><H2><H3><H4><H5><H6>"),
        QStringLiteral("<FONT><TABLE><IMG>"),
    };
    return kLists;
}

// Pixels of the HTML font size attribute 1..7 (2 is 14, not 13); 0 for others.
UINT PixelsOfSizeAttribute(int size)
{
    return size >= kMinFontSizeAttribute && size <= kMaxFontSizeAttribute ? kSizeAttributePixels[size - 1] : 0;
}

// Pixel size of a character format: its own size, else its size
// attribute, else 0.
UINT PixelsOfFormat(const QTextCharFormat &format)
{
    if (format.hasProperty(QTextFormat::FontPixelSize))
        return UINT(qMax(0, format.intProperty(QTextFormat::FontPixelSize)));
    if (format.hasProperty(QTextFormat::FontPointSize))
        return cHtmlDocument::ConvertFontSize(QString::number(int(format.fontPointSize())) + QStringLiteral("pt"));
    if (format.hasProperty(QTextFormat::FontSizeAdjustment))
        return PixelsOfSizeAttribute(format.intProperty(QTextFormat::FontSizeAdjustment) + kFontSizeAttributeBase);
    return 0;
}

void RecordTag(QString *log, const QString &tag)
{
    if (!log || log->contains(tag) || (tag.size() > 1 && tag[1] == u'/'))
        return;
    *log += QLatin1Char(' ') + tag;
}

QString TrimmedHtml(const QString &html)
{
    static const QRegularExpression kEdges(QStringLiteral("^[\\r\\n \\t]+|[\\r\\n \\t]+$"));
    return QString(html).remove(kEdges);
}

} // namespace

bool cHtmlDocument::PictureSelected() const
{
    if (!Valid())
        return false;
    const QTextCursor cursor = m_pPane->textCursor();
    if (cursor.selectionEnd() - cursor.selectionStart() != 1)
        return false;
    QTextCursor probe(Document());
    probe.setPosition(cursor.selectionEnd());
    return probe.charFormat().isImageFormat();
}

QTextCursor cHtmlDocument::GetTextRange() const
{
    if (!Valid() || PictureSelected())
        return QTextCursor();
    return m_pPane->textCursor();
}

cHtmlElement cHtmlDocument::SelectedElement(BOOL acceptCaret, bool leaveParagraph) const
{
    if (!Valid())
        return cHtmlElement();
    const QTextCursor cursor = m_pPane->textCursor();
    if (PictureSelected())
        return cHtmlElement(CHtmlNode::Enclosing(cursor));
    cHtmlElement element(CHtmlNode::Enclosing(cursor));
    if (leaveParagraph && element.GetTagName().toUpper() == QLatin1String("P"))
        element = element.GetParent();
    if (!acceptCaret && cursor.selectedText().isEmpty())
        return cHtmlElement();
    return element;
}

cHtmlElement cHtmlDocument::GetSelection(BOOL acceptCaret) const
{
    return SelectedElement(acceptCaret, true);
}

cHtmlElement cHtmlDocument::GetSelection2(BOOL acceptCaret) const
{
    // The selected HTML is the user's message: it is not traced.
    return SelectedElement(acceptCaret, false);
}

BOOL cHtmlDocument::AddToSelection(const QString &before, const QString &after) const
{
    QTextCursor range = GetTextRange();
    const QString html = CHtmlNode::SelectionHtml(range);
    if (range.isNull() || html.isEmpty())
        return FALSE;
    range.insertHtml(before + RemoveTag(html, QStringLiteral("Div")) + after);
    return TRUE;
}

BOOL cHtmlDocument::PasteIntoSelection(const QString &html) const
{
    if (!Valid())
        return FALSE;
    if (PictureSelected()) {
        QTextCursor picture = m_pPane->textCursor();
        picture.removeSelectedText();
    }
    QTextCursor range = GetTextRange();
    if (range.isNull())
        return FALSE;
    range.insertHtml(CHtmlNode::MarkDivBlocks(html));
    return TRUE;
}

void cHtmlDocument::OnTap() const
{
    if (!Valid() || PictureSelected())
        return;
    const CHtmlNode element = CHtmlNode::Enclosing(m_pPane->textCursor());
    const QString tag = element.TagName().toLower();
    if (tag != QLatin1String("p") && tag != QLatin1String("div"))
        return;
    if (element.Kind() == EHtmlNode::Block) {
        QTextBlockFormat format = element.Block().blockFormat();
        format.setLeftMargin(format.leftMargin() + kTapIndent);
        QTextCursor(element.Block()).setBlockFormat(format);
    } else if (element.Frame()) {
        QTextFrameFormat format = element.Frame()->frameFormat();
        format.setLeftMargin(format.leftMargin() + kTapIndent);
        element.Frame()->setFrameFormat(format);
    }
}

QString cHtmlDocument::TableHtml(UINT rows, UINT columns, UINT border, UINT cellSpacing, UINT cellPadding)
{
    // "aling" is how the table has always been written; nothing reads it.
    QString html =
        QStringLiteral("  <TABLE style='WIDTH: %1px' border=%2 cellSpacing=%3 cellPadding=%4 aling='center'>")
            .arg(kTableColumnWidth * columns)
            .arg(border)
            .arg(cellSpacing)
            .arg(cellPadding);
    for (UINT row = 0; row < rows; ++row) {
        html += QStringLiteral("<TR>");
        for (UINT column = 0; column < columns; ++column)
            html += QStringLiteral("<TD>&nbsp;</TD>");
        html += QStringLiteral("</TR>");
    }
    return html + QStringLiteral("</TABLE> <DIV>&nbsp;</DIV>");
}

BOOL cHtmlDocument::InsertTable(UINT rows, UINT columns, UINT border, UINT cellSpacing, UINT cellPadding) const
{
    if (rows == 0 || columns == 0)
        return FALSE;
    return PasteIntoSelection(TableHtml(rows, columns, border, cellSpacing, cellPadding));
}

BOOL cHtmlDocument::InsertNewImage(const QString &, int, int) const
{
    // Pictures come only from the pane's own paste; nothing is inserted here.
    return FALSE;
}

UINT cHtmlDocument::ConvertFontSize(const QString &size)
{
    const qint64 n = StrToInt(size);
    if (n <= 0)
        return 0;
    for (const CFontUnit &unit : kFontUnits) {
        if (size.indexOf(QLatin1String(unit.name)) > 0) {
            const qint64 pixels = n * unit.numerator / unit.denominator;
            return UINT(qMin<qint64>(pixels, std::numeric_limits<int>::max()));
        }
    }
    return UINT(n);
}

UINT cHtmlDocument::GetDefaultFontSize()
{
    if (m_nDefaultFontSize < kSmallestDefaultFontSize) {
        const cHtmlStyle body = GetStyleSheet().GetRule(QStringLiteral("BODY"));
        QString size = body.GetProperty(cHtmlStyle::eFontSize);
        if (size.isEmpty())
            size = QString::fromLatin1(kDefaultBodyFontSize);
        const UINT pixels = ConvertFontSize(size);
        m_nDefaultFontSize = pixels < UINT(kSmallestDefaultFontSize) ? int(kFallbackDefaultFontSize) : int(pixels);
    }
    return UINT(m_nDefaultFontSize);
}

UINT cHtmlDocument::GetSelectionFontSize()
{
    if (!Valid())
        return 0;
    // The engine keeps sizes on the characters, not on FONT elements: the
    // selection's own size first, then its size attribute, then the default.
    const QTextCursor cursor = m_pPane->textCursor();
    QTextCharFormat format = m_pPane->currentCharFormat();
    if (cursor.hasSelection()) {
        QTextCursor probe(Document());
        probe.setPosition(cursor.selectionStart() + 1);
        format = probe.charFormat();
    }
    const UINT pixels = PixelsOfFormat(format);
    return pixels ? pixels : GetDefaultFontSize();
}

BOOL cHtmlDocument::SetSelectionFontSize(UINT pixels)
{
    QTextCursor range = GetTextRange();
    if (range.isNull())
        return FALSE;
    if (!range.hasSelection()) {
        range.insertHtml(QStringLiteral("<font style=\"font-size: %1px\">&nbsp;</font>").arg(pixels));
        return FALSE;
    }
    // A size attribute the text had would no longer say what it shows.
    EditCharFormats(Document(), range.selectionStart(), range.selectionEnd(), [pixels](QTextCharFormat &format) {
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, int(pixels));
    });
    return TRUE;
}

void cHtmlDocument::RecursiveSetFontSize(cHtmlElement &element, QString *size)
{
    if (!element.Valid() || !size)
        return;
    if (element.GetTagName() == QLatin1String("FONT") && !element.GetAttribute(QStringLiteral("Size")).isEmpty()) {
        element.RemoveAttribute(QStringLiteral("Size"));
        element.GetStyle().SetProperty(cHtmlStyle::eFontSize, *size);
    }
    cHtmlElementCollection children;
    element.GetChildCollection(&children);
    for (cHtmlElement &child : children)
        RecursiveSetFontSize(child, size);
}

void cHtmlDocument::CleanUpTags()
{
    // Pasted HTML is kept as the pane's own paste imports it.
}

void cHtmlDocument::RecursiveCleanUpChilds(cHtmlElement &element, QString *log)
{
    if (!element.Valid() || element.GetTagName().isEmpty())
        return;
    const QString tag = QLatin1Char('<') + element.GetTagName() + QLatin1Char('>');
    if (TagLists().removal.contains(tag)) {
        element.Node().Remove();
        RecordTag(log, tag);
        return;
    }
    if (tag == QLatin1String("<STYLE>")) {
        element.Node().Remove();
        return;
    }
    if (tag == QLatin1String("<META>")) {
        if (element.GetOuterHtml().toUpper().indexOf(QLatin1String("REFRESH")) > 0)
            element.Node().Remove();
        return;
    }
    if (!TagLists().styled.contains(tag))
        element.RemoveAttribute(QStringLiteral("Style"));
    static const char *const kEventAttributes[] = {"className",  "onMousedown", "onMouseover",
                                                   "onMouseout", "onClick",     "onLoad"};
    for (const char *attribute : kEventAttributes)
        element.RemoveAttribute(QLatin1String(attribute));
    cHtmlElementCollection children;
    element.GetChildCollection(&children);
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        RecursiveCleanUpChilds(children[i], log);

    if (TagLists().headings.contains(tag)) {
        ReplaceHeading(tag, element);
    } else if (tag == QLatin1String("<P>")) {
        ReplaceParagraph(element);
    } else if (TagLists().inlines.contains(tag)) {
        if (TrimmedHtml(element.GetInnerHtml()).isEmpty())
            element.Node().Remove();
    } else if (!TagLists().structure.contains(tag)) {
        // Unwrapped: the content stays, the element's own look goes.
        element.RemoveAttribute(QStringLiteral("style"));
        RecordTag(log, tag);
    }
}

BOOL cHtmlDocument::ReplaceHeading(const QString &tag, cHtmlElement &heading)
{
    static const QStringList kHeadings = {QStringLiteral("<H1>"), QStringLiteral("<H2>"), QStringLiteral("<H3>"),
                                          QStringLiteral("<H4>"), QStringLiteral("<H5>"), QStringLiteral("<H6>")};
    const qsizetype level = kHeadings.indexOf(tag);
    const int size = level < 0 ? kOtherHeadingSize : kLargestHeadingSize - int(level);
    const QString html =
        QStringLiteral("<DIV><FONT size=%1><B>%2</B></FONT></DIV>").arg(size).arg(heading.GetInnerHtml());
    if (!heading.InsertHtml(html, FALSE, FALSE))
        return FALSE;
    return heading.Node().Remove();
}

BOOL cHtmlDocument::ReplaceParagraph(cHtmlElement &paragraph)
{
    QString html = paragraph.GetOuterHtml();
    // Without its closing tag the paragraph cannot be rewritten; it stays as it is.
    if (html.indexOf(QLatin1String("</P>"), 0, Qt::CaseInsensitive) <= 0)
        return FALSE;
    static const QRegularExpression kOpen(QStringLiteral("<P "), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kClose(QStringLiteral("</P>"), QRegularExpression::CaseInsensitiveOption);
    html.replace(kOpen, QStringLiteral("<DIV ")).replace(kClose, QStringLiteral("</DIV>"));
    if (!paragraph.InsertHtml(html, FALSE, FALSE))
        return FALSE;
    return paragraph.Node().Remove();
}

} // namespace COM_CONTROL
