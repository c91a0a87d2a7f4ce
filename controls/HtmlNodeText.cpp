// Text, HTML and structural edits of the element tree (see HtmlNode.h).
#include "controls/HtmlNode.h"

#include "controls/OutsideHtml.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace COM_CONTROL {

namespace {

// Qt writes these markers around the content of an exported fragment. SelectionHtml cuts between
// them by exact, case-sensitive search, so their spelling must match the exporter's.
constexpr char kFragmentStart[] = "<!--StartFragment-->";
constexpr char kFragmentEnd[] = "<!--EndFragment-->";
constexpr char kBodyClose[] = "</body>";

// Plain text with CR LF line ends, as the browser gives inner text: object
// and frame marks carry no text.
QString ToCrLf(QString text)
{
    // Both kinds of separator become a single LF first, and only the last step widens LF to CR LF,
    // so a line separator in "a|b" ends up as one "\r\n".
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// What lies between <body ...> and </body>; the engine's own line break
// after the body tag is not content.
QString BodyContent(const QString &exported, bool withTags = false)
{
    // Strips the div marks before any search, because the offsets below must refer to the stripped
    // string.
    const QString html = CHtmlNode::WithoutDivMarks(exported);
    const qsizetype open = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    const QLatin1String closeTag(kBodyClose);
    const qsizetype close = html.lastIndexOf(closeTag, -1, Qt::CaseInsensitive);
    if (open < 0 || close < open)
        return QString();
    if (withTags)
        return html.mid(open, close + closeTag.size() - open);
    // The first '>' after the tag name ends the body tag, whatever attributes it carries. For
    // "<body>\n<p>x</p></body>" begin is 6, the line break moves it to 7, close is 15, and the
    // result is the 8 characters "<p>x</p>".
    qsizetype begin = html.indexOf(QLatin1Char('>'), open) + 1;
    if (begin > close)
        return QString();
    // Skips a single line break; a second one would be kept as content.
    if (begin < close && html[begin] == u'\n')
        ++begin;
    return html.mid(begin, close - begin);
}

} // namespace

// Exports the selection as a fragment and returns what lies between the two markers. Without a
// start marker the whole body content is the answer; without an end marker the text runs up to the
// closing body tag. No selection gives an empty string.
QString CHtmlNode::SelectionHtml(const QTextCursor &selection)
{
    if (!selection.hasSelection())
        return QString();
    const QString html = WithoutDivMarks(QTextDocumentFragment(selection).toHtml());
    const QLatin1String startMark(kFragmentStart);
    const qsizetype start = html.indexOf(startMark);
    if (start < 0)
        return BodyContent(html);
    const qsizetype end = html.indexOf(QLatin1String(kFragmentEnd), start);
    if (end >= 0)
        return html.mid(start + startMark.size(), end - start - startMark.size());
    const qsizetype close = html.lastIndexOf(QLatin1String(kBodyClose));
    return html.mid(start + startMark.size(), close - start - startMark.size());
}

namespace {

// Escaping comes first: the entity and the break tag put in afterwards would otherwise have their
// own '&' and '<' escaped and show up as text.
QString EscapedRunText(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.remove(QChar::ObjectReplacementCharacter);
    html.replace(QChar::Nbsp, QStringLiteral("&nbsp;"));
    return html.replace(QChar::LineSeparator, QStringLiteral("<br />"));
}

// insertBlock gives a new block the formats at the cursor, so a block made next to a heading
// starts out as a heading too. Setting empty formats replaces them instead of merging.
void ClearFormats(QTextCursor &cursor)
{
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.setCharFormat(QTextCharFormat());
}

// Fills the fresh empty block the cursor stands in with html. The engine
// merges a single paragraph into the block without its format, so the block
// takes the format the HTML's first paragraph has on a page of its own.
void FillFreshBlock(QTextCursor &cursor, const QString &html)
{
    // Runs before the empty check, so empty HTML leaves a plain, unformatted block.
    ClearFormats(cursor);
    if (html.isEmpty())
        return;
    QTextDocument *doc = cursor.document();
    COutsideTextDocument parsed;
    // The scratch document needs the target's style sheet and font before setHtml, since Qt
    // applies the default sheet only while it reads HTML. Set later, class rules would be missing
    // from the formats copied below.
    parsed.setDefaultStyleSheet(doc->defaultStyleSheet());
    parsed.setDefaultFont(doc->defaultFont());
    const QString marked = CHtmlNode::MarkDivBlocks(html);
    parsed.setHtml(marked);
    // Saved because insertHtml leaves the cursor after the inserted content, which may be several
    // blocks further on.
    const int at = cursor.position();
    cursor.insertHtml(marked);
    QTextCursor first(doc);
    first.setPosition(at);
    // Only the first block needs this. For "<h2>A</h2><p>B</p>" the block at this position gets
    // heading level 2 from the scratch document, while the second paragraph keeps what insertHtml
    // gave it.
    first.setBlockFormat(parsed.begin().blockFormat());
    first.setBlockCharFormat(parsed.begin().charFormat());
}

// New content between blocks never merges into a neighbour: it goes into
// a block of its own.
void InsertBlocksBefore(const QTextBlock &block, const QString &html)
{
    QTextCursor cursor(block);
    // Read before the insert. With "abc" at 10, insertBlock leaves an empty block at 10 and pushes
    // "abc" to 11 along with the cursor, so the cursor must go back to 10 to fill the empty one.
    const int at = block.position();
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.setPosition(at);
    FillFreshBlock(cursor, html);
    cursor.endEditBlock();
}

// Returns the first of the new blocks, even when the HTML brings more than one.
QTextBlock InsertBlockAfter(const QTextBlock &block, const QString &html)
{
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertBlock();
    // Taken before the fill, which can move the cursor into a later block.
    const QTextBlock fresh = cursor.block();
    FillFreshBlock(cursor, html);
    cursor.endEditBlock();
    return fresh;
}

// Replaces [from, to) by html as content of the block it lies in. Whatever
// format the engine gives the block while the HTML goes in, the block keeps
// its own.
void PutInline(QTextDocument *doc, int from, int to, const QString &html)
{
    // With from equal to to this is a pure insertion, and with empty html a pure removal. The
    // formats are read before the edit; if the range spans several blocks, they are those of the
    // first.
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    const QTextBlockFormat format = cursor.blockFormat();
    const QTextCharFormat charFormat = cursor.blockCharFormat();
    cursor.beginEditBlock();
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!html.isEmpty())
        cursor.insertHtml(CHtmlNode::MarkDivBlocks(html));
    QTextCursor first(doc);
    // Text before from is untouched by the edit, so this position still finds the block whose
    // formats were saved.
    first.setPosition(from);
    first.setBlockFormat(format);
    first.setBlockCharFormat(charFormat);
    cursor.endEditBlock();
}

// Neighbours in document order can lie in different frames, as a paragraph and the first cell of a
// table after it do. Before the first and after the last block the neighbour is invalid, which
// counts as a different frame.
bool SameFrame(const QTextBlock &a, const QTextBlock &b)
{
    return a.isValid() && b.isValid() && QTextCursor(a).currentFrame() == QTextCursor(b).currentFrame();
}

bool RemoveBlock(const QTextBlock &block)
{
    QTextCursor cursor(block);
    const QTextBlock previous = block.previous();
    const QTextBlock next = block.next();
    // A block's length includes its separator, so end is the position of the separator. For "abc"
    // at 10 the length is 4 and end is 13. With "ab" at 7 before it, the first branch removes 9 to
    // 13: the separator of "ab" and the text "abc".
    const int end = block.position() + block.length() - 1;
    if (SameFrame(previous, block)) {
        // Taking the separator before the block keeps the neighbour's format.
        cursor.setPosition(previous.position() + previous.length() - 1);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else if (SameFrame(next, block)) {
        // Saved before the removal and set again after it, so the following block keeps its look
        // whichever formats the merge leaves. Here the block's own separator goes, hence end + 1.
        const QTextBlockFormat format = next.blockFormat();
        const QTextCharFormat charFormat = next.charFormat();
        cursor.setPosition(block.position());
        cursor.setPosition(end + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat);
    } else {
        // The only block of its frame: the frame keeps one empty block.
        cursor.setPosition(block.position());
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        ClearFormats(cursor);
    }
    return true;
}

// The block a new last child of a container follows.
QTextBlock LastBlockOf(const CHtmlNode &container)
{
    // The end of the range is exclusive, but a block also owns its separator's position, so
    // looking up last still finds the final block. A container without a range gives an invalid
    // block.
    int first = 0;
    int last = 0;
    if (!container.Range(&first, &last))
        return QTextBlock();
    return container.Document()->findBlock(last);
}

} // namespace

// Works in two passes: it cuts the range into pieces of uniform format, then edits and writes back
// each one. An empty block has no fragment, so its format does not change.
void EditCharFormats(QTextDocument *doc, int first, int last, const std::function<void(QTextCharFormat &)> &edit)
{
    struct Piece
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    QList<Piece> pieces;
    // Collected first: setting a format merges fragments under an iterator.
    for (QTextBlock block = doc->findBlock(first); block.isValid() && block.position() < last; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the range. For [3, 8) over fragments 0 to 5 and 5 to 10, the
            // pieces are 3 to 5 and 5 to 8; a fragment outside the range gives from >= to and is
            // dropped.
            const int from = qMax(first, fragment.position());
            const int to = qMin(last, fragment.position() + fragment.length());
            if (from < to)
                pieces.append({from, to, fragment.charFormat()});
        }
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (Piece &piece : pieces) {
        // The edit starts from the piece's full format, because setCharFormat replaces the old one
        // entirely. Formatting moves no text, so the collected positions stay right throughout the
        // loop.
        edit(piece.format);
        cursor.setPosition(piece.from);
        cursor.setPosition(piece.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
}

QString CHtmlNode::InnerText() const
{
    // Kind() is None for a node that is no longer valid, so a detached node gives empty text
    // without touching the document.
    switch (Kind()) {
    case EHtmlNode::Root:
    case EHtmlNode::Body:
        return ToCrLf(m_pDoc->toPlainText());
    case EHtmlNode::Style:
        // value() gives an empty string for an index outside the list.
        return CHtmlDocState::Of(m_pDoc)->Sheets().value(m_nIndex);
    case EHtmlNode::None:
    case EHtmlNode::Head:
        return QString();
    default:
        return ToCrLf(QTextDocumentFragment(Selection()).toPlainText());
    }
}

QString CHtmlNode::InnerHtml() const
{
    switch (Kind()) {
    case EHtmlNode::None:
        return QString();
    // Root cuts its inner HTML out of OuterHtml, while Head and Style build OuterHtml from the
    // inner part. A kind that did both would recurse without end.
    case EHtmlNode::Root: {
        const QString html = OuterHtml();
        // Relies on OuterHtml starting at the html tag; with a doctype in front, the first '>'
        // would be the doctype's.
        const qsizetype open = html.indexOf(QLatin1Char('>')) + 1;
        const qsizetype close = html.lastIndexOf(QLatin1String("</html>"));
        return close > open ? html.mid(open, close - open) : QString();
    }
    case EHtmlNode::Head: {
        QString html;
        for (const CHtmlNode &style : Children())
            html += style.OuterHtml();
        return html;
    }
    case EHtmlNode::Style:
        return InnerText();
    case EHtmlNode::Body:
        return BodyContent(m_pDoc->toHtml());
    case EHtmlNode::Run:
        // An image has no content between tags.
        if (TagName() == QLatin1String("IMG"))
            return QString();
        // A run lies in one block, so its only breaks are line separators, which become break
        // tags. The run's format is not part of its inner HTML.
        return EscapedRunText(m_cursor.selectedText());
    default:
        return SelectionHtml(Selection());
    }
}

QString CHtmlNode::OuterHtml() const
{
    switch (Kind()) {
    case EHtmlNode::None:
        return QString();
    case EHtmlNode::Root: {
        const QString html = WithoutDivMarks(m_pDoc->toHtml());
        // Drops the doctype that precedes the html tag.
        const qsizetype open = html.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
        return open < 0 ? html : html.mid(open);
    }
    case EHtmlNode::Head:
        return QStringLiteral("<head>") + InnerHtml() + QStringLiteral("</head>");
    case EHtmlNode::Style:
        return QStringLiteral("<style>") + InnerText() + QStringLiteral("</style>");
    case EHtmlNode::Body:
        return BodyContent(m_pDoc->toHtml(), true);
    case EHtmlNode::Block: {
        // The block's own format travels on a one-block document of its own.
        QTextDocument single;
        single.setDefaultFont(m_pDoc->defaultFont());
        QTextCursor cursor(&single);
        const QTextCursor content = Selection();
        if (content.hasSelection())
            cursor.insertFragment(QTextDocumentFragment(content));
        // A list item's format names its list by an object of the source
        // document; in the copy that index means nothing (or another object).
        QTextBlockFormat format = Block().blockFormat();
        format.setObjectIndex(-1);
        // Set after the insert, so the source block's formats win over those the fragment brought.
        // An empty block takes this path too and still exports with its own format.
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(Block().charFormat());
        return BodyContent(single.toHtml());
    }
    case EHtmlNode::Frame:
    case EHtmlNode::Table: {
        QTextCursor around(m_pDoc);
        // A frame's start mark sits just before firstPosition and its end mark at lastPosition.
        // For 5 and 9 the selection runs from 4 to 10 and takes in both marks; without them only
        // the content would be exported, not the frame or table itself.
        around.setPosition(m_pFrame->firstPosition() - 1);
        around.setPosition(m_pFrame->lastPosition() + 1, QTextCursor::KeepAnchor);
        return SelectionHtml(around);
    }
    default:
        return SelectionHtml(Selection());
    }
}

bool CHtmlNode::SetInnerHtml(const QString &html) const
{
    switch (Kind()) {
    case EHtmlNode::Body:
        m_pDoc->setHtml(MarkDivBlocks(html));
        // Counts the reload, so nodes made for the old content stop being attached.
        CHtmlDocState::Of(m_pDoc)->Detach();
        return true;
    case EHtmlNode::Style:
        CHtmlDocState::Of(m_pDoc)->SetSheet(m_nIndex, html);
        return true;
    case EHtmlNode::Block:
    case EHtmlNode::Run:
    case EHtmlNode::Cell:
    case EHtmlNode::Frame: {
        int first = 0;
        int last = 0;
        Range(&first, &last);
        // Empty html simply clears the element. For a block, its paragraph format survives, unlike
        // in SetOuterHtml.
        PutInline(m_pDoc, first, last, html);
        return true;
    }
    default:
        return false;
    }
}

bool CHtmlNode::SetOuterHtml(const QString &html) const
{
    switch (Kind()) {
    case EHtmlNode::Block: {
        // The element itself goes: its block takes the new HTML's format.
        QTextCursor cursor = Selection();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        // Once its text is gone, the block is the empty block FillFreshBlock expects. Empty html
        // therefore leaves a plain empty block in place and does not remove it.
        FillFreshBlock(cursor, html);
        cursor.endEditBlock();
        return true;
    }
    case EHtmlNode::Run:
        // A run has no block format of its own to replace, so outer and inner come to the same
        // thing.
        return SetInnerHtml(html);
    default:
        return false;
    }
}

bool CHtmlNode::InsertAdjacent(EHtmlWhere where, const QString &html) const
{
    // The four places split into two independent choices: BeforeBegin is outside and at the start,
    // BeforeEnd is inside and at the end.
    const bool inside = where == EHtmlWhere::AfterBegin || where == EHtmlWhere::BeforeEnd;
    const bool atBegin = where == EHtmlWhere::AfterBegin || where == EHtmlWhere::BeforeBegin;
    // A run takes all four places as text, so BeforeBegin and AfterBegin both insert at its start.
    // Rows, cells from outside, and tables from inside have no place for HTML and give false.
    const EHtmlNode kind = Kind();
    // Where the HTML may go: into the element's text, or into a block of
    // its own beside the element (never merged into a neighbour).
    const bool intoText =
        kind == EHtmlNode::Run
        || (inside && (kind == EHtmlNode::Block || kind == EHtmlNode::Cell || kind == EHtmlNode::Frame));
    const bool besideBlock = !inside && kind == EHtmlNode::Block;
    const bool besideFrame = !inside && (kind == EHtmlNode::Frame || kind == EHtmlNode::Table);
    const bool intoBody = inside && kind == EHtmlNode::Body;
    if (!intoText && !besideBlock && !besideFrame && !intoBody)
        return false;
    // Checked after the place, so an impossible place gives false even when there is nothing to
    // insert.
    if (html.isEmpty())
        return true;
    if (intoText) {
        int first = 0;
        int last = 0;
        Range(&first, &last);
        const int at = atBegin ? first : last;
        PutInline(m_pDoc, at, at, html);
    } else if (besideBlock && atBegin) {
        InsertBlocksBefore(Block(), html);
    } else if (besideBlock) {
        InsertBlockAfter(Block(), html);
    } else if (besideFrame) {
        // The directions cross over: the position before the frame's start mark belongs to the
        // preceding paragraph, so new content goes after that block, and content behind the frame
        // goes before the block that follows it.
        if (atBegin)
            InsertBlockAfter(m_pDoc->findBlock(m_pFrame->firstPosition() - 1), html);
        else
            InsertBlocksBefore(m_pDoc->findBlock(m_pFrame->lastPosition() + 1), html);
    } else if (atBegin) {
        InsertBlocksBefore(m_pDoc->begin(), html);
    } else {
        InsertBlockAfter(m_pDoc->lastBlock(), html);
    }
    return true;
}

bool CHtmlNode::Remove() const
{
    switch (Kind()) {
    case EHtmlNode::Style: {
        QStringList sheets = CHtmlDocState::Of(m_pDoc)->Sheets();
        // Edits a copy and hands back the whole list. Later sheets move down one: of three,
        // removing number 1 makes number 2 the new 1.
        sheets.removeAt(m_nIndex);
        CHtmlDocState::Of(m_pDoc)->SetSheets(sheets);
        return true;
    }
    case EHtmlNode::Block:
        return RemoveBlock(Block());
    case EHtmlNode::Run: {
        // A copy, because removing text changes the cursor and this method is const.
        QTextCursor cursor = m_cursor;
        cursor.removeSelectedText();
        return true;
    }
    case EHtmlNode::Table:
        // Qt deletes the table itself when all its rows go. Removing the only row of a table
        // through the Row case has the same effect.
        Table()->removeRows(0, Table()->rows());
        return true;
    case EHtmlNode::Row:
        Table()->removeRows(m_nRow, 1);
        return true;
    case EHtmlNode::Frame: {
        QTextCursor cursor(m_pDoc);
        // Includes both frame marks, so the frame goes along with its content.
        cursor.setPosition(m_pFrame->firstPosition() - 1);
        cursor.setPosition(m_pFrame->lastPosition() + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return true;
    }
    default:
        return false;
    }
}

CHtmlNode CHtmlNode::AppendChild(const QString &tag) const
{
    const QString name = tag.toUpper();
    if (Kind() == EHtmlNode::Head && name == QLatin1String("STYLE")) {
        CHtmlDocState::Of(m_pDoc)->AddSheet(QString());
        // Counts on AddSheet putting the new sheet last.
        return Style(m_pDoc, CHtmlDocState::Of(m_pDoc)->Sheets().size() - 1);
    }
    const bool container = Kind() == EHtmlNode::Body || Kind() == EHtmlNode::Frame || Kind() == EHtmlNode::Cell;
    // Matches the whole upper-cased name, so "h3" passes, while "HR" or "H7" gives an invalid node
    // and leaves the document unchanged.
    static const QRegularExpression kBlockTag(QStringLiteral("^(P|DIV|H[1-6])$"));
    if (!container || !kBlockTag.match(name).hasMatch())
        return CHtmlNode();
    const QTextBlock fresh = InsertBlockAfter(LastBlockOf(*this), QString());
    if (name.startsWith(QLatin1Char('H'))) {
        QTextBlockFormat format;
        format.setHeadingLevel(name.mid(1).toInt());
        // Replaces the whole block format, which loses nothing because the new block was just
        // cleared. "H3" gives level 3.
        QTextCursor(fresh).setBlockFormat(format);
    }
    return ForBlock(m_pDoc, fresh);
}

} // namespace COM_CONTROL
