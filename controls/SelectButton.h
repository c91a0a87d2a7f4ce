// A self-painted strip of text cells, one of them highlighted as the current
// choice (the archive browser's period: week, month, three and six months).
// A click selects the cell under it and tells the owner which one.
#pragma once

#include "core/ResourcePath.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace COM_CONTROL {

// The owner's notice of a click: the new selection, 0.
inline constexpr UINT UWM_SELECT_CHANGE = 2225;

class CSelectButton : public QWidget
{
    Q_OBJECT
public:
    struct ITEM
    {
        QString strText;
    };

    // Width of a cell, which is also the step of the hit test.
    static constexpr int kCellWidth = 35;
    static constexpr int kCellHeight = 24;
    static constexpr int kCapWidth = 2;
    static constexpr int kLineWidth = 1;

    explicit CSelectButton(QWidget *parent = nullptr);

    void AddItem(const QString &text);
    int GetCount() const { return int(m_arrItems.size()); }
    // The strip's painted width: caps, cells and the lines between them.
    static int StripWidth(int cells);
    // The cell a press at x selects: x / 35 from the control's left edge,
    // whatever the caps and lines, and however many cells there are.
    static int IndexAt(int x);
    // Where the pictures are read from (the program folder by default).
    void SetResourcePath(const CGetResourcePath &path) { m_ResourcePath = path; }

    // The highlighted cell; -1 for none. The owner may set it and repaint.
    int m_nSelected = -1;

signals:
    // After every click, with the new m_nSelected (also beyond the last cell).
    void SelectChange(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPixmap Picture(const char *name) const;

    QList<ITEM> m_arrItems;
    CGetResourcePath m_ResourcePath;
};

} // namespace COM_CONTROL
