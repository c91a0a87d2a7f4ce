/*
 * Paints the bar again only when its picture would differ from the one last drawn. paintEvent
 * records the look it is about to draw, LookChanged compares the current look with that record,
 * and sliderChange and SetPosition ask it before any update. Styles with transient bars skip the
 * comparison and get each change as it comes.
 */
#include "chat/ChatScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace COM_CONTROL {

CChatScrollBar::CChatScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{}

CChatScrollBar::CLook CChatScrollBar::Look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    CLook look;
    look.groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    look.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = option.sliderValue == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum;
    look.empty = option.minimum == option.maximum;
    look.enabled = isEnabled();
    return look;
}

bool CChatScrollBar::Transient() const
{
    return style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0;
}

bool CChatScrollBar::LookChanged() const
{
    // Until the first paint m_painted holds only defaults, so the comparison counts from then on;
    // a hidden bar is always taken as changed.
    return !m_bPainted || !isVisible() || Look() != m_painted;
}

void CChatScrollBar::SetPosition(int minimum, int maximum, int page, int value)
{
    // While this is set, sliderChange drops the steps of a non-transient bar, and the single
    // comparison below judges the final state.
    m_bHolding = true;
    setRange(minimum, maximum);
    setPageStep(page);
    setValue(value);
    m_bHolding = false;
    if (!Transient() && LookChanged())
        update();
}

void CChatScrollBar::sliderChange(SliderChange change)
{
    // A style whose bars show for a moment on each move (transient bars)
    // needs every change; others only a change of the picture.
    if (Transient() || (!m_bHolding && LookChanged()))
        QScrollBar::sliderChange(change);
}

void CChatScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = Look();
    m_bPainted = true;
    QScrollBar::paintEvent(event);
}

} // namespace COM_CONTROL
