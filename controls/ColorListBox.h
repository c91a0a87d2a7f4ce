// The colour list of the font dialog: 20-pixel rows, each a swatch of the
// item's colour and its name, blue when selected.
#pragma once

#include <QColor>
#include <QListWidget>

namespace COM_CONTROL {

class CColorListBox : public QListWidget
{
    Q_OBJECT
public:
    // Item height in pixels.
    static constexpr int kItemHeight = 20;
    // The role that holds an item's colour (a QColor).
    static constexpr int kColorRole = Qt::UserRole;

    explicit CColorListBox(QWidget *pParent = nullptr);

    // Appends an item named `name` in `colour`; returns its row.
    int AddColor(const QString &name, const QColor &colour);
    QColor GetItemColor(int row) const;
};

} // namespace COM_CONTROL
