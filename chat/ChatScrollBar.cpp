#include "chat/ChatScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace COM_CONTROL {

CChatScrollBar::CChatScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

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

void CChatScrollBar::sliderChange(SliderChange change)
{
    // A style whose bars show for a moment on each move (transient bars)
    // needs every change; others only a change of the picture.
    if (!m_bPainted || !isVisible() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)
        || Look() != m_painted) {
        QScrollBar::sliderChange(change);
    }
}

void CChatScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = Look();
    m_bPainted = true;
    QScrollBar::paintEvent(event);
}

} // namespace COM_CONTROL
