// A button drawn from four PNG pictures (normal, focus, selected, disabled)
// that lights up with its selected picture while the cursor is over it.
#pragma once

#include "platform/WinTypes.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

#include <array>

namespace COM_CONTROL {

class CCustomBitmapButton : public QAbstractButton
{
    Q_OBJECT
public:
    // The four pictures, in the order LoadImages takes them.
    enum { IMG_NORMAL = 0, IMG_FOCUS = 1, IMG_SELECTED = 2, IMG_DISABLED = 3, IMG_COUNT = 4 };

    explicit CCustomBitmapButton(QWidget *parent = nullptr, int nID = 0);

    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

    // Loads the four pictures again from PNG files (full paths), for instance
    // "search.png", "search(in).png", "search(put).png", "search.png". A file
    // that does not load leaves its picture empty. TRUE when all four loaded.
    BOOL LoadImages(const QString &normal, const QString &focus, const QString &selected, const QString &disabled);

    // The highlight that hovering sets (the pressed look).
    void SetState(BOOL highlight);
    BOOL GetState() const { return m_bHighlight; }

    // Which picture a paint draws now (IMG_*), or -1 when that one is empty.
    int GetDrawnImage() const;

    int m_bTracking = 0; // nonzero while the cursor is inside

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int m_nID;
    BOOL m_bHighlight = FALSE;
    std::array<QPixmap, IMG_COUNT> m_arrImages;
};

} // namespace COM_CONTROL
