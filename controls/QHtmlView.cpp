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
#include <QTextCursor>
#include <QTimer>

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

// Each line break of a long paragraph made a paragraph break, and the new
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
        const int start = block.position();
        QTextBlockFormat first = block.blockFormat();
        QTextBlockFormat line = first;
        line.setTopMargin(0);
        line.setBottomMargin(0);
        line.setTextIndent(0);
        QTextBlockFormat last = line;
        last.setBottomMargin(first.bottomMargin());
        bool split = false;
        // A line break and a paragraph break are one character each: the
        // positions of the later ones stay as they were.
        for (qsizetype at = text.indexOf(QChar::LineSeparator); at >= 0;
             at = text.indexOf(QChar::LineSeparator, at + 1)) {
            if (!split) {
                first.setBottomMargin(0);
                cursor.setBlockFormat(first);
                split = true;
            }
            cursor.setPosition(start + int(at));
            cursor.setPosition(start + int(at) + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat chars = cursor.charFormat();
            cursor.removeSelectedText();
            cursor.insertBlock(line, chars);
        }
        if (split) {
            cursor.setBlockFormat(last);
            block = cursor.block();
        }
    }
    cursor.endEditBlock();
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
    const std::unique_ptr<QMimeData> selection(QTextBrowser::createMimeDataFromSelection());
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
