#include "controls/SplitterControl.h"

#include "controls/ColorRef.h"
#include "controls/OwnerMessage.h"

#include <QMouseEvent>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr COLORREF kLineColour = 0xAA9A8A; // the moving line
constexpr int kLineOffset = 1;             // its two strokes lie this far either side of the position

} // namespace

// The moving line, drawn over the bar's parent. Qt cannot invert the screen,
// so the line is a child that shows and hides instead of being drawn twice.
class CSplitterLine : public QWidget
{
public:
    CSplitterLine(CSplitterControl *bar, QWidget *parent) : QWidget(parent), m_pBar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
    }

    void ShowAt(QPoint pos)
    {
        m_pos = pos;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_pBar)
            return;
        QPainter dc(this);
        m_pBar->DrawLine(dc, m_pos.x(), m_pos.y());
    }

private:
    QPointer<CSplitterControl> m_pBar;
    QPoint m_pos;
};

CSplitterControl::CSplitterControl(QWidget *parent) : QWidget(parent)
{}

CSplitterControl::~CSplitterControl()
{
    delete m_pLine;
}

BOOL CSplitterControl::Create(DWORD, const QRect &rect, QWidget *pParentWnd, UINT)
{
    if (!pParentWnd)
        return FALSE;
    setParent(pParentWnd);
    setGeometry(rect);
    m_nType = rect.width() < rect.height() ? SPS_VERTICAL : SPS_HORIZONTAL;
    setCursor(m_nType == SPS_VERTICAL ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    // The bounds are the parent's coordinates (the owner's SetRange uses
    // them too), so an owner that never sets them gets a bar that stays.
    m_nMin = m_nMax = CentreLine();
    show();
    return TRUE;
}

void CSplitterControl::SetRange(int nMin, int nMax)
{
    m_nMin = nMin;
    m_nMax = nMax;
}

BOOL CSplitterControl::IsLineShown() const
{
    return m_pLine && m_pLine->isVisible();
}

// The centre along the bar's axis, in the parent's coordinates (the middle
// pixel rounds down, as the platform's centre of a rectangle does).
int CSplitterControl::CentreLine() const
{
    const QRect place = geometry();
    return m_nType == SPS_VERTICAL ? place.left() + place.width() / 2 : place.top() + place.height() / 2;
}

int CSplitterControl::Clamp(int value) const
{
    if (value < m_nMin)
        value = m_nMin;
    if (value > m_nMax)
        value = m_nMax;
    return value;
}

void CSplitterControl::DrawLine(QPainter &dc, int x, int y)
{
    const QRect place = geometry();
    dc.setPen(QPen(ColorFromRef(kLineColour), 1));
    if (m_nType == SPS_VERTICAL) {
        dc.drawLine(x - kLineOffset, place.top(), x - kLineOffset, place.bottom());
        dc.drawLine(x + kLineOffset, place.top(), x + kLineOffset, place.bottom());
    } else {
        dc.drawLine(place.left(), y - kLineOffset, place.right(), y - kLineOffset);
        dc.drawLine(place.left(), y + kLineOffset, place.right(), y + kLineOffset);
    }
}

void CSplitterControl::InvertLine(int x, int y)
{
    if (!parentWidget())
        return;
    if (IsLineShown()) {
        m_pLine->hide();
        return;
    }
    if (!m_pLine)
        m_pLine = new CSplitterLine(this, parentWidget());
    m_pLine->ShowAt(QPoint(x, y));
}

void CSplitterControl::PaintBar(QPainter &dc, int, int)
{
    dc.fillRect(rect(), Qt::black);
}

void CSplitterControl::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    PaintBar(dc, 0, 0);
}

void CSplitterControl::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !parentWidget())
        return;
    m_bIsPressed = TRUE;
    const QRect place = geometry();
    m_nX = m_nType == SPS_VERTICAL ? CentreLine() : place.left() + place.width() / 2;
    m_nY = m_nType == SPS_VERTICAL ? place.top() + place.height() / 2 : CentreLine();
    m_nSavePos = CentreLine();
    InvertLine(m_nX, m_nY);
}

void CSplitterControl::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bIsPressed) {
        InvertLine(m_nX, m_nY);
        const QPoint point = mapToParent(event->position().toPoint());
        // Only the coordinate along the bar's axis moves the line.
        if (m_nType == SPS_VERTICAL)
            m_nX = Clamp(point.x());
        else
            m_nY = Clamp(point.y());
        InvertLine(m_nX, m_nY);
    }
    QWidget::mouseMoveEvent(event);
}

void CSplitterControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_bIsPressed && event->button() == Qt::LeftButton) {
        InvertLine(m_nX, m_nY);
        m_bIsPressed = FALSE;
        if (OwnerTargetOf(this)) {
            const int linePos = m_nType == SPS_VERTICAL ? m_nX : m_nY;
            MoveBarTo(linePos);
            SPLITTERNOTIFY notify{{this, UINT_PTR(kSplitterID), SPLITTER_MOVED}, linePos - m_nSavePos};
            SendOwnerMessage(this, WM_NOTIFY, WPARAM(kSplitterID), reinterpret_cast<LPARAM>(&notify));
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CSplitterControl::MoveBarTo(int linePos)
{
    QRect place = geometry();
    if (m_nType == SPS_VERTICAL)
        place.moveLeft(linePos - place.width() / 2);
    else
        place.moveTop(linePos - place.height() / 2);
    setGeometry(place);
    update();
}

// A drag that loses the mouse without a button-up ends without a move.
void CSplitterControl::CancelDrag()
{
    if (!m_bIsPressed)
        return;
    if (IsLineShown())
        m_pLine->hide();
    m_bIsPressed = FALSE;
}

void CSplitterControl::hideEvent(QHideEvent *event)
{
    CancelDrag();
    QWidget::hideEvent(event);
}

bool CSplitterControl::event(QEvent *event)
{
    if (event->type() == QEvent::UngrabMouse)
        CancelDrag();
    return QWidget::event(event);
}

void CSplitterControl::ChangeWindowEdge(QWidget *pWnd, int delta, int nEdge)
{
    if (!pWnd || !pWnd->parentWidget())
        return;
    QRect place = pWnd->geometry();
    if (nEdge == SPE_BOTTOM)
        place.setBottom(place.bottom() + delta);
    else if (nEdge == SPE_TOP)
        place.setTop(place.top() - delta);
    pWnd->setGeometry(place);
    pWnd->update();
}

} // namespace COM_CONTROL
