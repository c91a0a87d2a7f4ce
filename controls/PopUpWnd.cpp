#include "controls/PopUpWnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr UINT kShowDelayMs = 250;       // from the request to the popup
constexpr QPoint kPointerOffset(10, 10); // the popup starts this far up and left of the pointer
constexpr QSize kCreatedSize(100, 100);
constexpr QRgb kFrameFill = 0xFF646464; // RGB(100, 100, 100): the edge around an embedded card

} // namespace

CPopUpWnd::CPopUpWnd(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), platform::MessageTarget(this), m_clrBackground(kFrameFill)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

BOOL CPopUpWnd::CreateWnd(QWidget *owner)
{
    hide();
    // Still a window of its own, but it goes with the owner.
    if (owner)
        setParent(owner, windowFlags());
    setGeometry(QRect(QPoint(), kCreatedSize));
    return TRUE;
}

void CPopUpWnd::ShowDelayed(const QString &text)
{
    Q_UNUSED(text);
    ShowDelayedAt(QCursor::pos());
}

void CPopUpWnd::ShowDelayedAt(const QPoint &globalPoint)
{
    m_ptCursor = globalPoint;
    m_bShowPending = TRUE;
    SetTimer(TIMER_SHOW, kShowDelayMs);
}

void CPopUpWnd::HidePopup()
{
    KillTimer(TIMER_SHOW);
    m_bShowPending = FALSE;
    hide();
}

QRect CPopUpWnd::ShowRect(const QPoint &point) const
{
    return QRect(point - kPointerOffset, size());
}

void CPopUpWnd::OnTimer(UINT_PTR id)
{
    if (id != TIMER_SHOW)
        return;
    KillTimer(TIMER_SHOW);
    m_bShowPending = FALSE;
    setGeometry(ShowRect(m_ptCursor));
    show();
    update();
    // The pointer may have gone on while the popup waited: then no leave
    // event will ever come for it.
    CheckPointerLeft();
}

void CPopUpWnd::CheckPointerLeft()
{
    const QPoint pointer = QCursor::pos();
    if (!isVisible() || frameGeometry().contains(pointer) || pointer == m_ptCursor)
        return;
    hide();
}

void CPopUpWnd::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    CheckPointerLeft();
}

void CPopUpWnd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The popup never takes the keyboard, so the owner's window gets its
    // keys; the application's filter sees them first. Installed at each show
    // it runs before the filters the windows installed meanwhile.
    QCoreApplication::instance()->installEventFilter(this);
}

void CPopUpWnd::hideEvent(QHideEvent *event)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool CPopUpWnd::IsKeyForPopup(const QObject *watched) const
{
    if (!watched || !watched->isWidgetType())
        return false;
    const QWidget *target = static_cast<const QWidget *>(watched)->window();
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    return target == this || !owner || target == owner;
}

bool CPopUpWnd::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !isVisible()
        || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape || !IsKeyForPopup(watched))
        return QWidget::eventFilter(watched, event);
    // Taking the override keeps a shortcut on Escape from firing; the key
    // press that follows closes the popup.
    event->accept();
    if (type == QEvent::KeyPress)
        HidePopup();
    return true;
}

void CPopUpWnd::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    if (m_bFramed) {
        dc.setPen(Qt::black);
        dc.setBrush(Qt::white);
        dc.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    dc.fillRect(rect(), QColor::fromRgb(m_clrBackground));
}

} // namespace COM_CONTROL
