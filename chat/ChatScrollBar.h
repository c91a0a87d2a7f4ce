// The transcript's scroll bar. Every record written into an open window moves
// its range and value, and the plain scroll bar paints itself again on each
// such change; once the transcript is long, its handle sits at the bottom at
// its least length and the bar looks the same after every record. This one
// paints again only when what it shows changes: the handle, the groove or an
// arrow's state (an arrow is drawn as disabled at either end).
#pragma once

#include <QRect>
#include <QScrollBar>

namespace COM_CONTROL {

class CChatScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit CChatScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // What the bar's picture depends on, besides the mouse over it (whose
    // changes paint it again on their own).
    struct CLook
    {
        QRect groove;
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false; // no range: the whole bar is drawn disabled
        bool enabled = true;
        bool operator==(const CLook &) const = default;
    };
    CLook Look() const;
    // Range, page and value in one step: the range moved first would shift
    // the handle for a moment, and only the final picture counts.
    void SetPosition(int minimum, int maximum, int page, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool Transient() const;
    bool LookChanged() const;

    CLook m_painted;
    bool m_bPainted = false;
    bool m_bHolding = false; // inside SetPosition
};

} // namespace COM_CONTROL
