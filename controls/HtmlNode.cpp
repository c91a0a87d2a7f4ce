/*
 * Presents a QTextDocument as a tree of HTML-like nodes, from the root through body, frames,
 * tables, rows, cells and blocks down to runs of formatted characters. The tree is not stored:
 * nodes are small handles, and Parent and Children work out new ones from the document's present
 * structure. Nodes below head and body are stamped with the generation kept in the per-document
 * state, and stop being valid once that number differs. Range and Selection turn a node into text
 * positions for reading and formatting. Div blocks are known by a block state that MarkDivBlocks
 * writes into the HTML.
 */
#include "controls/HtmlNode.h"

#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

namespace COM_CONTROL {

namespace {

// Heading levels the rich-text engine keeps as "H1" to "H6".
constexpr int kMaxHeadingLevel = 6;

// The block state that marks a block read from a <div>; a value of our own
// so that no other use of the state is taken for one.
constexpr int kDivBlockState = 0x4B44;

// The format of the character at pos (not the one before it).
QTextCharFormat CharFormatAt(QTextDocument *doc, int pos)
{
    const QTextBlock block = doc->findBlock(pos);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // The end is exclusive: a fragment at 10 with length 4 covers 10 to 13, and 14 belongs to
        // the next one.
        if (pos >= fragment.position() && pos < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    // Reached for an empty block or for the position of the block's closing separator, where no
    // fragment lies.
    return block.charFormat();
}

// Runs of a block: neighbouring fragments with one format make one run,
// and a run formatted as its paragraph is plain text, not an element.
QList<QPair<int, int>> RunsOf(const QTextBlock &block)
{
    // Pairs of start and exclusive end. With "ab" plain at 0 and "cd" bold at 2, the result is the
    // single pair 2, 4.
    QList<QPair<int, int>> runs;
    QTextCharFormat current;
    int first = -1;
    int last = -1;
    // Closes the open run, keeping it just when its format differs from the paragraph's. Setting
    // first to -1 marks that no run is open.
    auto flush = [&]() {
        if (first >= 0 && current != block.charFormat())
            runs.append({first, last});
        first = -1;
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (first >= 0 && fragment.charFormat() == current && fragment.position() == last) {
            last += fragment.length();
            continue;
        }
        flush();
        current = fragment.charFormat();
        first = fragment.position();
        last = first + fragment.length();
    }
    // No further fragment follows to close the last run, so without this call formatted text at
    // the end of a block would be lost.
    flush();
    return runs;
}

QTextFrame *FrameOfBlock(const QTextBlock &block)
{
    // Goes through a cursor to find the frame. For a block inside a table cell this is the table
    // itself, which is why ContainerAt then looks for the cell.
    return QTextCursor(block).currentFrame();
}

// The element a frame's content hangs from: the body, a frame, or the cell
// of the table the position lies in.
CHtmlNode ContainerAt(QTextDocument *doc, QTextFrame *frame, int pos)
{
    // A table's content hangs from a cell and not from the table, so the position is needed to
    // tell which cell it is.
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        const QTextTableCell cell = table->cellAt(pos);
        if (!cell.isValid())
            return CHtmlNode();
        return CHtmlNode::ForCell(doc, table, cell.row(), cell.column());
    }
    return CHtmlNode::ForFrame(doc, frame);
}

// Lists the node itself first and then its parents outwards. It ends because the root's parent is
// invalid.
QList<CHtmlNode> Ancestry(CHtmlNode node)
{
    QList<CHtmlNode> chain;
    for (; node.Valid(); node = node.Parent())
        chain.append(node);
    return chain;
}

} // namespace

// ---- per-document state ----

CHtmlDocState::CHtmlDocState(QTextDocument *doc) : QObject(doc)
{}

CHtmlDocState *CHtmlDocState::Of(QTextDocument *doc)
{
    if (!doc)
        return nullptr;
    // The state is a child object of the document, so it is found again by type and destroyed with
    // the document. It is created on first use, so even a query may add this child.
    auto *state = doc->findChild<CHtmlDocState *>(QString(), Qt::FindDirectChildrenOnly);
    return state ? state : new CHtmlDocState(doc);
}

void CHtmlDocState::SetSheets(const QStringList &sheets)
{
    m_sheets = sheets;
    ApplySheets();
}

void CHtmlDocState::SetSheet(int index, const QString &css)
{
    // An index without a sheet is ignored; adding one is left to AddSheet.
    if (index < 0 || index >= m_sheets.size())
        return;
    m_sheets[index] = css;
    ApplySheets();
}

void CHtmlDocState::AddSheet(const QString &css)
{
    m_sheets.append(css);
    ApplySheets();
}

void CHtmlDocState::ApplySheets()
{
    // The sheets are joined in list order, so later rules follow earlier ones. Qt applies the
    // default sheet when HTML is read in, so text already in the document keeps its look.
    if (auto *doc = qobject_cast<QTextDocument *>(parent()))
        doc->setDefaultStyleSheet(m_sheets.join(QLatin1Char('\n')));
}

// ---- building nodes ----

CHtmlNode CHtmlNode::Root(QTextDocument *doc)
{
    CHtmlNode node;
    if (!doc)
        return node;
    node.m_pDoc = doc;
    node.m_eKind = EHtmlNode::Root;
    return node;
}

CHtmlNode CHtmlNode::Head(QTextDocument *doc)
{
    CHtmlNode node = Root(doc);
    if (doc)
        node.m_eKind = EHtmlNode::Head;
    return node;
}

CHtmlNode CHtmlNode::Body(QTextDocument *doc)
{
    CHtmlNode node = Root(doc);
    if (doc) {
        node.m_eKind = EHtmlNode::Body;
        node.m_pFrame = doc->rootFrame();
    }
    return node;
}

CHtmlNode CHtmlNode::Style(QTextDocument *doc, int index)
{
    CHtmlNode node = Root(doc);
    if (doc) {
        node.m_eKind = EHtmlNode::Style;
        node.m_nIndex = index;
        // A sheet is known just by its index, so the stamp keeps an old handle from being taken
        // for a sheet of a later generation.
        node.m_nGeneration = CHtmlDocState::Of(doc)->Generation();
    }
    return node;
}

CHtmlNode CHtmlNode::ForBlock(QTextDocument *doc, const QTextBlock &block)
{
    CHtmlNode node;
    // A block of another document is refused, since its positions would mean nothing in this one.
    if (!doc || !block.isValid() || block.document() != doc)
        return node;
    node.m_pDoc = doc;
    node.m_eKind = EHtmlNode::Block;
    // A cursor is kept instead of a position because Qt moves cursors along when text in front of
    // them is inserted or removed.
    node.m_cursor = QTextCursor(block);
    node.m_nGeneration = CHtmlDocState::Of(doc)->Generation();
    return node;
}

CHtmlNode CHtmlNode::ForFrame(QTextDocument *doc, QTextFrame *frame)
{
    CHtmlNode node;
    if (!doc || !frame || frame->document() != doc)
        return node;
    // The root frame becomes the body node, so climbing up from a block and calling Body give
    // nodes that compare equal.
    if (frame == doc->rootFrame())
        return Body(doc);
    node.m_pDoc = doc;
    node.m_eKind = qobject_cast<QTextTable *>(frame) ? EHtmlNode::Table : EHtmlNode::Frame;
    node.m_pFrame = frame;
    node.m_nGeneration = CHtmlDocState::Of(doc)->Generation();
    return node;
}

CHtmlNode CHtmlNode::ForRow(QTextDocument *doc, QTextTable *table, int row)
{
    CHtmlNode node = ForFrame(doc, table);
    // ForFrame has already refused a null or foreign table, and the kind is tested first, so table
    // is not touched in those cases.
    if (node.m_eKind != EHtmlNode::Table || row < 0 || row >= table->rows())
        return CHtmlNode();
    node.m_eKind = EHtmlNode::Row;
    node.m_nRow = row;
    return node;
}

// Builds on ForRow, which checks table and row. The column is taken as given: for a spanning cell,
// callers pass its starting row and column, as Children and ContainerAt do.
CHtmlNode CHtmlNode::ForCell(QTextDocument *doc, QTextTable *table, int row, int column)
{
    CHtmlNode node = ForRow(doc, table, row);
    if (node.m_eKind != EHtmlNode::Row || column < 0 || column >= table->columns())
        return CHtmlNode();
    node.m_eKind = EHtmlNode::Cell;
    node.m_nColumn = column;
    return node;
}

CHtmlNode CHtmlNode::ForRun(QTextDocument *doc, int first, int last)
{
    CHtmlNode node;
    // The end is exclusive, so for 3 and 8 the last character is at 7, and that one must share the
    // block with the first. An empty range is refused because a run without a selection is not
    // valid.
    if (!doc || first < 0 || last <= first || doc->findBlock(first) != doc->findBlock(last - 1))
        return node;
    node.m_pDoc = doc;
    node.m_eKind = EHtmlNode::Run;
    node.m_cursor = QTextCursor(doc);
    node.m_cursor.setPosition(first);
    node.m_cursor.setPosition(last, QTextCursor::KeepAnchor);
    node.m_nGeneration = CHtmlDocState::Of(doc)->Generation();
    return node;
}

CHtmlNode CHtmlNode::Enclosing(const QTextCursor &selection)
{
    QTextDocument *doc = selection.document();
    if (selection.isNull() || !doc)
        return CHtmlNode();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    const QTextBlock first = doc->findBlock(start);
    const QTextBlock last = doc->findBlock(end);
    if (first == last) {
        // A caret belongs to the character before it, as the browser has it.
        const int from = (start == end && start > first.position()) ? start - 1 : start;
        // Widens a caret to one character. A caret at 5 in a block starting at 0 becomes 4 to 5
        // and matches a run 2 to 5; at the block start it becomes 0 to 1.
        const int to = qMax(end, from + 1);
        // The range must fit inside one run; if it reaches into other text, the block is the
        // answer.
        for (const auto &run : RunsOf(first)) {
            if (from >= run.first && to <= run.second)
                return ForRun(doc, run.first, run.second);
        }
        return ForBlock(doc, first);
    }
    // Finds the nearest common ancestor: the chain of the first block is listed, then the last
    // block climbs until it meets it. Two blocks in one cell meet at the cell, and two cells of
    // one row at the row.
    const QList<CHtmlNode> upper = Ancestry(ForBlock(doc, first));
    for (CHtmlNode node = ForBlock(doc, last); node.Valid(); node = node.Parent()) {
        if (upper.contains(node))
            return node;
    }
    return Body(doc);
}

// ---- validity and identity ----

bool CHtmlNode::Attached() const
{
    auto *state = CHtmlDocState::Of(m_pDoc);
    return state && state->Generation() == m_nGeneration;
}

bool CHtmlNode::Valid() const
{
    if (!m_pDoc)
        return false;
    switch (m_eKind) {
    case EHtmlNode::None:
        return false;
    // Root and head carry no stamp and need just the document, so they outlast a change of
    // generation.
    case EHtmlNode::Root:
    case EHtmlNode::Head:
        return true;
    case EHtmlNode::Body:
        return m_pFrame != nullptr;
    case EHtmlNode::Style:
        return Attached() && m_nIndex >= 0 && m_nIndex < CHtmlDocState::Of(m_pDoc)->Sheets().size();
    case EHtmlNode::Block:
        return Attached() && !m_cursor.isNull();
    case EHtmlNode::Run:
        // When the run's text is deleted, the cursor's two ends fall together and the node becomes
        // invalid by itself.
        return Attached() && m_cursor.hasSelection();
    case EHtmlNode::Frame:
    case EHtmlNode::Table:
        return Attached() && m_pFrame;
    case EHtmlNode::Row:
    case EHtmlNode::Cell: {
        // Rows or columns may have been removed while the node was held, so its indexes are
        // checked against the table's present size.
        QTextTable *table = Table();
        return Attached() && table && m_nRow < table->rows() && m_nColumn < table->columns();
    }
    }
    return false;
}

bool CHtmlNode::operator==(const CHtmlNode &other) const
{
    // The generation plays no part in the comparison; nodes are equal when they stand for the same
    // place of the same document.
    if (Kind() != other.Kind() || m_pDoc != other.m_pDoc)
        return false;
    switch (Kind()) {
    // Two block nodes hold separate cursors, so the blocks these lie in are compared instead.
    case EHtmlNode::Block:
        return Block() == other.Block();
    case EHtmlNode::Run:
        return m_cursor.selectionStart() == other.m_cursor.selectionStart()
               && m_cursor.selectionEnd() == other.m_cursor.selectionEnd();
    default:
        return m_pFrame == other.m_pFrame && m_nRow == other.m_nRow && m_nColumn == other.m_nColumn
               && m_nIndex == other.m_nIndex;
    }
}

QTextBlock CHtmlNode::Block() const
{
    // Uses the selection start because a run's cursor stands at its end. For a run this gives the
    // paragraph around it.
    if (Kind() == EHtmlNode::Block || Kind() == EHtmlNode::Run)
        return m_pDoc->findBlock(m_cursor.selectionStart());
    return QTextBlock();
}

// Rows and cells keep their table as the frame, so this works for them as well; for a plain frame
// the result is null.
QTextTable *CHtmlNode::Table() const
{
    return qobject_cast<QTextTable *>(m_pFrame.data());
}

// ---- the tree ----

QString CHtmlNode::MarkDivBlocks(const QString &html)
{
    // One pass: each start tag ends at the first ">" outside quotes, and a
    // tag left open runs to the end, so nothing after it is a tag.
    const QString mark = QStringLiteral(" style=\"-qt-user-state:%1\"").arg(kDivBlockState);
    const QLatin1String divStart("<div");
    QString marked;
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(divStart, 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(divStart, at, Qt::CaseInsensitive)) {
        qsizetype pos = at + divStart.size();
        // Tells a div tag from a longer name that begins alike. Moving on to pos also makes sure
        // the search advances.
        if (pos < html.size() && (html[pos].isLetterOrNumber() || html[pos] == u'-' || html[pos] == u'_')) {
            at = pos; // <divider> and the like
            continue;
        }
        // A null character means outside quotes. In <div title="a>b"> the first ">" is therefore
        // passed over and the second one ends the tag.
        QChar quote;
        for (; pos < html.size(); ++pos) {
            const QChar c = html[pos];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        // The tag has no end, so it gets no mark, and the rest of the text is copied unchanged
        // below.
        if (pos >= html.size())
            break;
        // Copies up to, but not including, the ">" and puts the mark in front of it. The ">"
        // itself goes out with the next piece, since copied stays on it: <div>x becomes <div
        // style="-qt-user-state:19268">x.
        marked += QStringView(html).mid(copied, pos - copied);
        marked += mark;
        copied = pos;
        at = pos;
    }
    // A marked tag ends at index 4 or later, so zero means that no mark was made and the text can
    // be returned as it is.
    if (copied == 0)
        return html;
    marked += QStringView(html).mid(copied);
    return marked;
}

QString CHtmlNode::WithoutDivMarks(QString html)
{
    // The semicolon belongs to the form in which Qt writes the state out as HTML; MarkDivBlocks
    // puts its mark in without one.
    return html.remove(QStringLiteral("-qt-user-state:%1;").arg(kDivBlockState));
}

QString CHtmlNode::TagName() const
{
    switch (Kind()) {
    case EHtmlNode::None:
        return QString();
    case EHtmlNode::Root:
        return QStringLiteral("HTML");
    case EHtmlNode::Head:
        return QStringLiteral("HEAD");
    case EHtmlNode::Style:
        return QStringLiteral("STYLE");
    case EHtmlNode::Body:
        return QStringLiteral("BODY");
    case EHtmlNode::Frame:
        return QStringLiteral("DIV");
    case EHtmlNode::Table:
        return QStringLiteral("TABLE");
    case EHtmlNode::Row:
        return QStringLiteral("TR");
    case EHtmlNode::Cell:
        return QStringLiteral("TD");
    case EHtmlNode::Block: {
        const QTextBlock block = Block();
        // The order decides between several properties: a heading in a list is "H2" and not "LI",
        // and a list item with the div state is "LI" and not "DIV".
        const int level = block.blockFormat().headingLevel();
        if (level >= 1 && level <= kMaxHeadingLevel)
            return QStringLiteral("H%1").arg(level);
        if (block.textList())
            return QStringLiteral("LI");
        return block.userState() == kDivBlockState ? QStringLiteral("DIV") : QStringLiteral("P");
    }
    case EHtmlNode::Run: {
        // The first character stands for the run. An image inside a link is "IMG", and a link with
        // a font size is "A".
        const QTextCharFormat format = CharFormatAt(m_pDoc, m_cursor.selectionStart());
        if (format.isImageFormat())
            return QStringLiteral("IMG");
        if (format.isAnchor())
            return QStringLiteral("A");
        if (format.hasProperty(QTextFormat::FontSizeAdjustment))
            return QStringLiteral("FONT");
        return QStringLiteral("SPAN");
    }
    }
    return QString();
}

CHtmlNode CHtmlNode::Parent() const
{
    switch (Kind()) {
    case EHtmlNode::Head:
    case EHtmlNode::Body:
        return Root(m_pDoc);
    case EHtmlNode::Style:
        return Head(m_pDoc);
    case EHtmlNode::Block:
        return ContainerAt(m_pDoc, FrameOfBlock(Block()), Block().position());
    case EHtmlNode::Frame:
    case EHtmlNode::Table:
        // The frame's own first position lies inside the enclosing cell, so a table nested in a
        // cell gets that cell as its parent.
        return ContainerAt(m_pDoc, m_pFrame->parentFrame(), m_pFrame->firstPosition());
    case EHtmlNode::Row:
        return ForFrame(m_pDoc, m_pFrame);
    case EHtmlNode::Cell:
        return ForRow(m_pDoc, Table(), m_nRow);
    case EHtmlNode::Run:
        return ForBlock(m_pDoc, Block());
    // The root and the empty node end here; the invalid result is what stops the loops that climb.
    default:
        return CHtmlNode();
    }
}

QList<CHtmlNode> CHtmlNode::FrameChildren(QTextFrame *frame) const
{
    QList<CHtmlNode> children;
    // The iterator goes over the frame's direct content in document order. A nested frame or table
    // comes as one item, and its blocks are not visited here.
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            children.append(ForFrame(m_pDoc, child));
        else
            children.append(ForBlock(m_pDoc, it.currentBlock()));
    }
    return children;
}

QList<CHtmlNode> CHtmlNode::Children() const
{
    QList<CHtmlNode> children;
    switch (Kind()) {
    case EHtmlNode::Root:
        return {Head(m_pDoc), Body(m_pDoc)};
    case EHtmlNode::Head:
        for (int i = 0; i < CHtmlDocState::Of(m_pDoc)->Sheets().size(); ++i)
            children.append(Style(m_pDoc, i));
        return children;
    case EHtmlNode::Body:
    case EHtmlNode::Frame:
        return FrameChildren(m_pFrame);
    case EHtmlNode::Table:
        for (int row = 0; row < Table()->rows(); ++row)
            children.append(ForRow(m_pDoc, Table(), row));
        return children;
    case EHtmlNode::Row:
        for (int column = 0; column < Table()->columns(); ++column) {
            const QTextTableCell cell = Table()->cellAt(m_nRow, column);
            // A spanning cell is listed once, in the row and column it starts at.
            if (cell.row() == m_nRow && cell.column() == column)
                children.append(ForCell(m_pDoc, Table(), m_nRow, column));
        }
        return children;
    case EHtmlNode::Cell: {
        const QTextTableCell cell = Table()->cellAt(m_nRow, m_nColumn);
        for (auto it = cell.begin(); !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame())
                children.append(ForFrame(m_pDoc, child));
            else
                children.append(ForBlock(m_pDoc, it.currentBlock()));
        }
        return children;
    }
    case EHtmlNode::Block:
        // Text formatted like its paragraph makes no run, so a plain paragraph has no children
        // although it has text.
        for (const auto &run : RunsOf(Block()))
            children.append(ForRun(m_pDoc, run.first, run.second));
        return children;
    default:
        return children;
    }
}

// Lists a node ahead of its own descendants, which gives document order. The recursion goes as
// deep as the nesting.
QList<CHtmlNode> CHtmlNode::Descendants() const
{
    QList<CHtmlNode> all;
    for (const CHtmlNode &child : Children()) {
        all.append(child);
        all.append(child.Descendants());
    }
    return all;
}

// Either pointer may be null. Root, head and style sheets have no place in the text: they give
// false and leave the outputs untouched.
bool CHtmlNode::Range(int *first, int *last) const
{
    int from = -1;
    int to = -1;
    switch (Kind()) {
    case EHtmlNode::Body:
    case EHtmlNode::Frame:
    case EHtmlNode::Table:
        from = m_pFrame->firstPosition();
        to = m_pFrame->lastPosition();
        break;
    case EHtmlNode::Block: {
        const QTextBlock block = Block();
        from = block.position();
        // A block's length counts its separator, which is left out here: position 10 with length 6
        // gives 10 to 15, five characters.
        to = block.position() + block.length() - 1;
        break;
    }
    case EHtmlNode::Run:
        from = m_cursor.selectionStart();
        to = m_cursor.selectionEnd();
        break;
    case EHtmlNode::Row:
        // Runs from the start of the row's first cell to the end of the cell found at its last
        // column.
        from = Table()->cellAt(m_nRow, 0).firstPosition();
        to = Table()->cellAt(m_nRow, Table()->columns() - 1).lastPosition();
        break;
    case EHtmlNode::Cell: {
        const QTextTableCell cell = Table()->cellAt(m_nRow, m_nColumn);
        from = cell.firstPosition();
        to = cell.lastPosition();
        break;
    }
    default:
        return false;
    }
    if (first)
        *first = from;
    if (last)
        *last = to;
    return true;
}

// Puts the anchor at the start and the cursor at the end, so a format set on it covers the node's
// text. Without a range the cursor is null.
QTextCursor CHtmlNode::Selection() const
{
    int first = 0;
    int last = 0;
    if (!Range(&first, &last))
        return QTextCursor();
    QTextCursor cursor(m_pDoc);
    cursor.setPosition(first);
    cursor.setPosition(last, QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace COM_CONTROL
