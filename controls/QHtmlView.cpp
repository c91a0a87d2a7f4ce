#include "controls/QHtmlView.h"

#include "controls/MessagePage.h"
#include "controls/OutsideHtml.h"
#include "platform/ShellOpen.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace COM_CONTROL {

namespace {

// Lines appended while the page loads wait this long before they are written.
constexpr UINT kQueueDelayMs = 500;
// The end is scrolled into view this long after a line was appended.
constexpr UINT kScrollDelayMs = 10;
// The backspace character: it draws nothing and is taken out of lines.
constexpr QChar kBackspace = QChar(0x0008);
// A paragraph of more characters has its lines made paragraphs of their own.
// The engine lays out some thousand characters of mixed scripts a
// millisecond; a shorter paragraph is laid out within a few.
constexpr int kMinSplitParagraphChars = 4096;
// Longest line of such a paragraph laid out as one paragraph: a longer one
// goes on in a paragraph of its own from the last place before it where a
// line may break. The engine lays out a paragraph whole, the first screen's
// in the turn that shows it (twice when a scroll bar comes with it): one of
// 128K characters held that turn for 50 to 75 ms.
constexpr int kMaxParagraphPieceChars = 8192;
// A place to break within the last half of a piece's bound is taken; with
// none there, the piece ends between two characters.
constexpr int kMinParagraphPieceChars = kMaxParagraphPieceChars / 2;
// Marks a paragraph that goes on with the line of the one before it: a copy
// of the view makes the two one paragraph again.
constexpr int kContinuedParagraph = QTextFormat::UserProperty + 1;

// Where a piece of a long line that begins at `from` ends: the line's end
// when it is near enough, else the last place within the bound where the
// line may break (a character's end where there is none).
qsizetype PieceEnd(const QString &text, qsizetype from, qsizetype lineEnd)
{
    if (lineEnd - from <= kMaxParagraphPieceChars)
        return lineEnd;
    // Only the piece and the character after it are looked at: the finder
    // reads the whole of what it is given.
    const QString piece = text.mid(from, kMaxParagraphPieceChars + 1);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, piece);
    breaks.setPosition(kMaxParagraphPieceChars + 1);
    const qsizetype at = breaks.toPreviousBoundary();
    if (at >= kMinParagraphPieceChars)
        return from + at;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
    characters.setPosition(kMaxParagraphPieceChars + 1);
    return from + std::max<qsizetype>(characters.toPreviousBoundary(), 1);
}

// Where a long paragraph's text is split: each line break, made a
// paragraph break, and each end of a piece of a line too long, before
// which a paragraph break goes in. In the order of the text.
struct CSplit
{
    qsizetype at;
    bool lineBreak;
};

QList<CSplit> SplitsOf(const QString &text)
{
    QList<CSplit> splits;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype lineEnd = text.indexOf(QChar::LineSeparator, from);
        if (lineEnd < 0)
            lineEnd = text.size();
        for (qsizetype piece = PieceEnd(text, from, lineEnd); piece < lineEnd; piece = PieceEnd(text, piece, lineEnd))
            splits.append({piece, false});
        if (lineEnd < text.size())
            splits.append({lineEnd, true});
        from = lineEnd + 1;
    }
    return splits;
}

// Each line break of a long paragraph made a paragraph break, and each
// line too long to lay out as one split into paragraphs, and the new
// paragraphs given the margins that keep the lines where they were: the
// first keeps the top margin and the indent, the last the bottom margin, no
// space between them. A paragraph of a table or a list stays whole (a list
// would number each line).
void SplitLongParagraphs(QTextDocument *page)
{
    QTextCursor cursor(page);
    cursor.beginEditBlock();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        if (block.length() < kMinSplitParagraphChars || block.textList())
            continue;
        cursor.setPosition(block.position());
        if (cursor.currentTable())
            continue;
        const QString text = block.text();
        const QList<CSplit> splits = SplitsOf(text);
        if (splits.isEmpty())
            continue;
        const int start = block.position();
        QTextBlockFormat first = block.blockFormat();
        QTextBlockFormat line = first;
        line.setTopMargin(0);
        line.setBottomMargin(0);
        line.setTextIndent(0);
        QTextBlockFormat continued = line;
        continued.setProperty(kContinuedParagraph, true);
        // From the end, so that the places before stay where they were; the
        // paragraph made first is the last, which keeps the bottom margin.
        for (qsizetype i = splits.size() - 1; i >= 0; --i) {
            QTextBlockFormat format = splits[i].lineBreak ? line : continued;
            if (i == splits.size() - 1)
                format.setBottomMargin(first.bottomMargin());
            cursor.setPosition(start + int(splits[i].at));
            if (splits[i].lineBreak) {
                cursor.setPosition(start + int(splits[i].at) + 1, QTextCursor::KeepAnchor);
                const QTextCharFormat chars = cursor.charFormat();
                cursor.removeSelectedText();
                cursor.insertBlock(format, chars);
            } else {
                cursor.insertBlock(format, cursor.charFormat());
            }
        }
        first.setBottomMargin(0);
        cursor.setPosition(start);
        cursor.setBlockFormat(first);
        const qsizetype added =
            std::count_if(splits.begin(), splits.end(), [](const CSplit &s) { return !s.lineBreak; });
        block = page->findBlock(start + int(text.size() + added));
    }
    cursor.endEditBlock();
}

// The paragraphs of a copy that go on with the line before them made one
// with it again, the last one's bottom margin theirs.
void JoinContinuedParagraphs(QTextDocument *copy)
{
    QTextCursor cursor(copy);
    for (QTextBlock block = copy->begin().next(); block.isValid();) {
        if (!block.blockFormat().boolProperty(kContinuedParagraph)) {
            block = block.next();
            continue;
        }
        const int at = block.position();
        QTextBlockFormat joined = block.previous().blockFormat();
        joined.setBottomMargin(block.blockFormat().bottomMargin());
        cursor.setPosition(at);
        cursor.deletePreviousChar();
        cursor.setBlockFormat(joined);
        block = copy->findBlock(at - 1).next();
    }
}

// Whether the selection holds the start of a paragraph that goes on with
// the line before it.
bool JoinsParagraphs(const QTextCursor &selection)
{
    if (!selection.hasSelection())
        return false;
    const QTextDocument *page = selection.document();
    const QTextBlock last = page->findBlock(selection.selectionEnd());
    for (QTextBlock block = page->findBlock(selection.selectionStart()).next(); block.isValid(); block = block.next()) {
        if (block.blockFormat().boolProperty(kContinuedParagraph))
            return true;
        if (block == last)
            break;
    }
    return false;
}

} // namespace

CQHtmlView::CQHtmlView(QWidget *parent) : QTextBrowser(parent), platform::MessageTarget(this)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(this, &QTextBrowser::anchorClicked, this, &CQHtmlView::OnLinkClicked);
}

CQHtmlView::~CQHtmlView() = default;

platform::MessageTarget *CQHtmlView::ParentTarget() const
{
    if (m_pParentWnd)
        return m_pParentWnd;
    return dynamic_cast<platform::MessageTarget *>(parentWidget());
}

void CQHtmlView::Notify(UINT msg)
{
    if (platform::MessageTarget *parent = ParentTarget())
        platform::SendMessage(parent, msg, 0, 0);
}

BOOL CQHtmlView::Navigate(const QString &url)
{
    if (!IsMessagePageUrl(url))
        return FALSE;
    doc.Assign(this, nullptr);
    doc.SetHtml(GetMessagePage());
    // The browser reports a load after the call that started it.
    QTimer::singleShot(0, this, [this]() { OnNavigateComplete2(); });
    return TRUE;
}

void CQHtmlView::OnNavigateComplete2()
{
    m_bLoaded = TRUE;
    doc.Assign(this, nullptr);
    Notify(UWM_HTMLVIEW_COMPLETE);
    // Lines that waited for the page are written now, not left to a timer
    // that a slow load would have let pass.
    FlushQueue();
}

void CQHtmlView::SetHtml(const QString &html)
{
    if (!doc.Valid())
        doc.Assign(this, nullptr);
    doc.SetHtml(html);
}

void CQHtmlView::SetLongHtml(const QString &html)
{
    // Built with no page to lay it out on: the engine lays nothing out until
    // the page has its width back, and then lazily.
    QTextDocument *page = document();
    const QSizeF pageSize = page->pageSize();
    page->setPageSize(QSizeF(0, 0));
    setHtml(html);
    SplitLongParagraphs(page);
    page->setPageSize(pageSize);
}

QTime CQHtmlView::CurrentTime() const
{
    return QTime::currentTime();
}

void CQHtmlView::AppendText(const QString &text)
{
    QString html = text;
    html.replace(QLatin1String("\n"), QLatin1String("<br>"));
    LastTagInsert(QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + html + QStringLiteral(" </font></P>"), TRUE);
    SetTimer(TIMER_SCROLL_END, kScrollDelayMs);
}

void CQHtmlView::LastTagInsert(QString html, BOOL wrap)
{
    html.remove(kBackspace);
    const QTime now = CurrentTime();
    const QString time = QString::asprintf("[%02d:%02d:%02d]", now.hour(), now.minute(), now.second());
    if (!m_bLoaded) {
        KillTimer(TIMER_FLUSH_QUEUE);
        m_arrInitTags.append({html});
        SetTimer(TIMER_FLUSH_QUEUE, kQueueDelayMs);
        return;
    }
    const cHtmlElement body = doc.GetBody();
    cHtmlElementCollection children;
    const UINT count = body.GetChildCollection(&children);
    const cHtmlElement last = count > 0 ? children.back() : cHtmlElement();
    if (wrap)
        html = QStringLiteral("<div>") + html + QStringLiteral("</div>");
    last.InsertHtml(html, FALSE, FALSE);
    if (wrap) {
        body.GetChildCollection(&children);
        // The block and its paragraph are one block here: the paragraph's
        // indent goes on it, the dash first inside it, the time last.
        const cHtmlElement block = cHtmlElement::GetElementFromCollection(count, &children);
        block.GetStyle().SetProperty(cHtmlStyle::ePaddingLeft, QStringLiteral("15px"));
        block.InsertHtml(QStringLiteral("<span class='dash'>&nbsp;-&nbsp;</span>"), TRUE, TRUE);
        block.InsertHtml(QStringLiteral("<span class='date'>&nbsp;") + time + QStringLiteral("</span>"), FALSE, TRUE);
    }
    Notify(UWM_HTMLVIEW_APPENDED);
}

void CQHtmlView::FlushQueue()
{
    KillTimer(TIMER_FLUSH_QUEUE);
    if (!m_bLoaded)
        return;
    const QList<INITTAG> lines = std::exchange(m_arrInitTags, {});
    for (const INITTAG &line : lines)
        LastTagInsert(line.strHtml, FALSE);
}

void CQHtmlView::OnTimer(UINT_PTR id)
{
    if (id == TIMER_FLUSH_QUEUE) {
        FlushQueue();
        return;
    }
    if (id != TIMER_SCROLL_END)
        return;
    KillTimer(TIMER_SCROLL_END);
    if (!m_bLoaded)
        return;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

LRESULT CQHtmlView::OnMessage(UINT msg, WPARAM, LPARAM)
{
    return msg == UWM_DROP_USERS || msg == UWM_DROP_FILES ? 1 : 0;
}

QVariant CQHtmlView::loadResource(int type, const QUrl &name)
{
    return LoadViewResource(type, name, document());
}

void CQHtmlView::OnLinkClicked(const QUrl &url)
{
    // Only web and mail addresses leave the pane, and never into it.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        platform::ShellOpen(url.toString());
}

void CQHtmlView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_F5:
    case Qt::Key_Backspace:
        event->accept();
        return;
    default:
        QTextBrowser::keyPressEvent(event);
    }
}

void CQHtmlView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextBrowser::mousePressEvent(event);
}

void CQHtmlView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextBrowser::mouseDoubleClickEvent(event);
}

QMimeData *CQHtmlView::createMimeDataFromSelection() const
{
    std::unique_ptr<QMimeData> selection;
    if (JoinsParagraphs(textCursor())) {
        // The pieces of a line laid out apart are one line again.
        QTextDocument copy;
        QTextCursor(&copy).insertFragment(textCursor().selection());
        JoinContinuedParagraphs(&copy);
        selection = std::make_unique<QMimeData>();
        selection->setHtml(copy.toHtml());
        selection->setText(copy.toPlainText());
    } else {
        selection.reset(QTextBrowser::createMimeDataFromSelection());
    }
    return selection ? WithoutOutsideWordBreaks(*selection) : nullptr;
}

void CQHtmlView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void CQHtmlView::dragEnterEvent(QDragEnterEvent *event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void CQHtmlView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void CQHtmlView::dropEvent(QDropEvent *event)
{
    event->ignore();
}

} // namespace COM_CONTROL
