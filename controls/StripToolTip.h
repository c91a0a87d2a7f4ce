// The tooltip of a self-painted strip: the whole strip is one tool whose text
// follows the item under the cursor; blue text, 5-pixel margins, and it pops
// down by itself after a second.
#pragma once

#include "platform/WinTypes.h"

#include <QLabel>
#include <QTimer>

namespace COM_CONTROL {

class CStripToolTip : public QLabel
{
    Q_OBJECT
public:
    // A tip window owned by the strip (deleted with it), inactive until shown.
    explicit CStripToolTip(QWidget *pStrip);

    // Registers the text for the strip and activates the tip; it pops up
    // near the cursor unless the same text already popped up since the
    // cursor last left the strip.
    void ShowTip(const QString &text, const QPoint &globalCursor);
    // Hides the tip and keeps it down until the next ShowTip.
    void Deactivate();
    // The cursor left the strip: the next ShowTip pops up again.
    void Reset();

    BOOL IsActive() const { return m_bActive; }
    QString GetTipText() const { return m_strTip; }

private:
    QTimer m_autoPop;
    QString m_strTip;
    QString m_strShown; // text that popped up since the cursor last left
    BOOL m_bActive = FALSE;
};

} // namespace COM_CONTROL
