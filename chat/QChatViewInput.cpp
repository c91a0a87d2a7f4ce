// The transcript's input: wheel and scroll bar, the resize edge, selection by
// dragging, clicks on recorded areas, double clicks, Ctrl+A and Ctrl+C, and
// the edit menu.
#include "chat/QChatView.h"

#include "controls/ControlTexts.h"
#include "controls/FileTrancProgress.h"
#include "core/DebugTrace.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

namespace COM_CONTROL {

namespace {

// A press or movement this close to a side edge (without scroll bar) or to
// the scroll bar's right edge is for resizing, not selecting.
constexpr int kEdgeReach = 5; // x < 5, or right - x < 5
// Percentages at which a file box may be opened by a double click.
constexpr double kTransferNotStarted = 0;
constexpr double kTransferComplete = 100;

// One line of the edit menu: key is the text's name for GetControlLangText, id travels as the
// action's data and comes back to OnCommand.
struct CMenuEntry
{
    const char *key;
    UINT id;
};
constexpr CMenuEntry kEditMenu[] = {
    {"MENU_CUT", ID_CHATVIEW_CUT},
    {"MENU_COPY", ID_CHATVIEW_COPY},
    {"MENU_ATTACH", ID_CHATVIEW_ATTACH},
    {"MENU_DEL", ID_CHATVIEW_DEL},
};

} // namespace

// --- scrolling

void CQChatView::wheelEvent(QWheelEvent *event)
{
    if (m_model.OnMouseWheel(event->angleDelta().y()))
        Post(UWM_CHATVIEW_TOP, 0, 0);
    // Accepted even when the model did nothing with the turn, so the wheel never goes on to scroll
    // a parent widget.
    event->accept();
}

// Turns the slider's action into a scroll code for the model. Qt emits actionTriggered after
// sliderPosition has moved but before value follows, so the position set at the end is the one
// that becomes the value.
void CQChatView::OnScrollAction(int action)
{
    // Stays -1 for an action without a scroll code; the model is then not asked, but the bar is
    // still put back to the model's position.
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    default:
        break;
    }
    // Read before OnVScroll: a position change in the model can come back through SyncScrollBar
    // and move the bar.
    const int track = verticalScrollBar()->sliderPosition();
    if (code >= 0 && m_model.OnVScroll(code, track))
        Post(UWM_CHATVIEW_TOP, 0, 0);
    // The model decides where the bar stands; the bar's own move is undone.
    verticalScrollBar()->setSliderPosition(m_model.GetScrollInfo().nPos);
}

// Catches value changes that did not come from the model. While SyncScrollBar pushes the model's
// position into the bar, m_bSyncing keeps that value from being fed back as a new scroll request.
void CQChatView::OnScrollValue(int value)
{
    if (!m_bSyncing && value != m_model.GetScrollInfo().nPos)
        m_model.SetScrollPos(value);
    viewport()->update();
}

// --- the resize edge

bool CQChatView::NearSideEdge(const QPoint &point, int reach) const
{
    // With the bar showing, neither side of the viewport counts as an edge; eventFilter watches
    // the bar's right edge instead.
    if (m_model.GetScrollInfo().bVisible)
        return false;
    const int right = viewport()->width();
    // In a viewport 400 wide with a reach of 5, x from 0 to 4 and from 396 up count; at 395 the
    // distance is exactly 5 and does not.
    return point.x() < reach || right - point.x() < reach;
}

// Sees the bar's mouse events before the bar does, as the constructor installed it there.
// Everything but moves and presses near the bar's right edge goes on to the base class.
bool CQChatView::eventFilter(QObject *watched, QEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    if (watched != bar || (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress))
        return QAbstractScrollArea::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // On a bar 12 wide, x = 8 leaves 4 and is at the edge; x = 7 leaves 5 and still belongs to the
    // bar.
    const bool atEdge = bar->width() - mouse->position().x() < kEdgeReach;
    if (!atEdge) {
        bar->unsetCursor();
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    bar->setCursor(Qt::SizeHorCursor);
    // windowHandle is null until the top-level window has a native window, hence the check.
    if (event->type() == QEvent::MouseButtonPress && window()->windowHandle())
        window()->windowHandle()->startSystemResize(Qt::RightEdge);
    // Swallowed, so a press for resizing does not also page or drag the bar.
    return true;
}

// --- mouse

void CQChatView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    // Decided before the selection is touched: a press at the edge leaves the selected text as it
    // was.
    if (NearSideEdge(point, kEdgeReach)) {
        viewport()->setCursor(Qt::SizeHorCursor);
        return;
    }
    CChatSelection &sel = m_model.mSelection;
    sel.Restart();
    sel.mSStart = point;
    // Viewport y plus scroll position gives y in the whole transcript, the form ItemFromY takes
    // here. When it finds no item (-1), the anchor stays as Restart left it.
    const int item = m_model.ItemFromY(point.y() + m_model.GetScrollInfo().nPos);
    if (item != -1)
        sel.mAnchorItem = item;
    setFocus(Qt::MouseFocusReason);
    DebugTrace(QStringLiteral("OnLButtonDown___________^^"));
}

void CQChatView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (NearSideEdge(point, kEdgeReach)) {
        viewport()->setCursor(Qt::SizeHorCursor);
        return;
    }
    // Compared as a whole, not bit by bit: a second button or a held modifier means neither link
    // cursor nor dragging.
    const Qt::MouseButtons buttons = event->buttons();
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (buttons == Qt::NoButton && plain)
        UpdateLinkCursor(point);
    else if (buttons == Qt::LeftButton && plain && m_model.mSelection.mSelectMode != SELECTMODE_NONE)
        DragTo(point);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CQChatView::UpdateLinkCursor(const QPoint &point)
{
    // Without areas the window's own arrow comes back (as after the edge's arrows).
    if (m_painter.mLinks.empty()) {
        viewport()->unsetCursor();
        return;
    }
    // These areas were recorded by painting, in viewport coordinates, so the point is compared
    // without the scroll position.
    for (const LINK &link : m_painter.mLinks) {
        for (const CLinkRect &rect : link.rects) {
            if (rect.StrictlyContains(point)) {
                viewport()->setCursor(Qt::PointingHandCursor);
                return;
            }
        }
    }
    viewport()->setCursor(Qt::ArrowCursor);
}

void CQChatView::DragTo(const QPoint &point)
{
    CChatSelection &sel = m_model.mSelection;
    DebugTrace(QStringLiteral("OnMouseMove _ nFlags == MK_LBUTTON____________^^"));
    sel.mSEnd = point;
    // Taken before any scrolling below, so the item under the pointer and the overshoot are both
    // reckoned from the same position.
    const int pos = m_model.GetScrollInfo().nPos;
    const int item = m_model.ItemFromY(point.y() + pos);
    if (item != -1)
        sel.mEndItem = item;
    DebugTrace(QStringLiteral("mSStart.y : %1 , mSEnd.y : %2").arg(sel.mSStart.y()).arg(sel.mSEnd.y()));
    sel.mSelectMode = SELECTMODE_DRAG;
    DebugTrace(QStringLiteral("bSelect :  true"));
    // Dragging past the top or bottom edge scrolls by the overshoot.
    const int client = viewport()->height();
    // With a height of 500 and position 100, a pointer at y = 520 asks for position 120, and one
    // at y = -30 asks for 70.
    if (point.y() > client)
        m_model.SetScrollPos(pos + point.y() - client);
    else if (point.y() < 0)
        m_model.SetScrollPos(pos + point.y());
    // Read back from the model, not computed, so it holds the position the model really took.
    sel.mDragPos = m_model.GetScrollInfo().nPos;
    viewport()->update();
}

void CQChatView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    CChatSelection &sel = m_model.mSelection;
    // No selection was begun, so this release neither builds text nor clicks a link.
    if (sel.mSelectMode == SELECTMODE_NONE)
        return;
    const QPoint point = event->position().toPoint();
    sel.mSEnd = point;
    const int item = m_model.ItemFromY(point.y() + m_model.GetScrollInfo().nPos);
    if (item != -1)
        sel.mEndItem = item;
    viewport()->update();
    m_model.BuildSelectedText();
    sel.mSelectMode = SELECTMODE_RELEASED;

    platform::MessageTarget *target = Target();
    for (const LINK &link : m_painter.mLinks) {
        for (const CLinkRect &rect : link.rects) {
            if (!rect.StrictlyContains(point) || !target)
                continue;
            // The chat window gets its own copy: this paint's list is gone by the next one.
            auto *copy = new LINK(link);
            // The copy's address travels in wParam; nothing here deletes it after posting, that is
            // left to the cleanup passed along.
            platform::PostMessageWithCleanup(target, UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(copy), 0,
                                             [copy] { delete copy; });
        }
    }
}

void CQChatView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const QPoint point = event->position().toPoint();
    platform::MessageTarget *target = Target();
    for (const FILEINFOBOX &box : m_painter.mFileBoxes) {
        if (!box.rect.StrictlyContains(point))
            continue;
        // Looked up by id, because the box dates from the last paint and its item may have left
        // the transcript since.
        const CHATITEM *item = m_model.ItemById(box.itemId);
        const CFileTrancProgress *transfer = item && item->mFileInfo ? item->mFileInfo->mTransfer : nullptr;
        if (!transfer)
            continue;
        // Exact comparison: 0 and 100 pass, while a transfer at 42.5 is skipped and posts nothing.
        if (transfer->m_dPercent != kTransferNotStarted && transfer->m_dPercent != kTransferComplete)
            continue;
        if (target) {
            auto *copy = new FILEINFOBOX(box);
            platform::PostMessageWithCleanup(target, UWM_CHATITEM_DBLCLK, reinterpret_cast<WPARAM>(copy), 0,
                                             [copy] { delete copy; });
        }
        break;
    }
    // Reached after a file box was opened too: the double click also selects the whole text of the
    // item under it.
    const int index = m_model.ItemFromY(point.y() + m_model.GetScrollInfo().nPos);
    if (index == -1)
        return;
    m_model.mSelection.SelectItem(index, int(m_model.GetItem(index)->mText.size()));
    m_model.BuildSelectedText();
    viewport()->update();
}

// --- keyboard and menu

void CQChatView::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The count check keeps GetItem(0) and GetItem(last) valid; with one item, both are the
        // same item.
        if (event->key() == Qt::Key_A && m_model.GetItemCount() > 0) {
            const int last = m_model.GetItemCount() - 1;
            m_model.mSelection.SelectAll(int(m_model.GetItem(0)->mText.size()), last,
                                         int(m_model.GetItem(last)->mText.size()));
            m_model.BuildSelectedText();
            viewport()->update();
        } else if (event->key() == Qt::Key_C) {
            CopySelection();
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Null when nothing is selected, which contextMenuEvent takes as no menu. Otherwise the caller
// must delete the menu or leave it to the parent.
QMenu *CQChatView::CreateContextMenu(QWidget *parent)
{
    if (m_model.mSelection.mSelectedText.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    for (const CMenuEntry &entry : kEditMenu) {
        QAction *action = menu->addAction(GetControlLangText(QLatin1String(entry.key)));
        action->setData(entry.id);
        action->setEnabled(entry.id == ID_CHATVIEW_COPY);
    }
    return menu;
}

void CQChatView::contextMenuEvent(QContextMenuEvent *event)
{
    // Deleted on return; otherwise each menu would live on as a child of the view until the view
    // went.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    if (!menu)
        return;
    // exec returns null when the menu is dismissed without a choice.
    if (QAction *chosen = menu->exec(event->globalPos()))
        OnCommand(chosen->data().toUInt());
}

// Copy is done here; an id in the range from ID_CHATVIEW_SENDFILE to ID_CHATVIEW_FORWARD_LAST goes
// to the chat window as a number counted from 1, so ID_CHATVIEW_SENDFILE itself arrives as 1.
// Other ids are ignored.
void CQChatView::OnCommand(UINT id)
{
    if (id == ID_CHATVIEW_COPY)
        CopySelection();
    else if (id >= ID_CHATVIEW_SENDFILE && id <= ID_CHATVIEW_FORWARD_LAST)
        Post(UWM_CHATVIEW_MENU, id - ID_CHATVIEW_SENDFILE + 1, 0);
}

} // namespace COM_CONTROL
