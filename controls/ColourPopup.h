// The drop-down grid of the colour picker: 40 named colours in rows of 8, an
// optional "Automatic" cell above them and "More Colors..." cell below, walked
// with the mouse or the arrow keys; reports to its button by message.
#pragma once

#include "controls/ColorRef.h"
#include "platform/Message.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace COM_CONTROL {

// wParam is always a COLORREF; lParam is 0 from the popup, the control id from the button.
inline constexpr UINT UWM_COLOR_SELCHANGE = 2025;    // current cell changed
inline constexpr UINT UWM_COLOR_DROPDOWN = 2026;     // the popup opened
inline constexpr UINT UWM_COLOR_CLOSEUP = 2027;      // the popup closed, before the result
inline constexpr UINT UWM_COLOR_SELENDOK = 2028;     // a colour was chosen
inline constexpr UINT UWM_COLOR_SELENDCANCEL = 2029; // left without a choice (the initial colour)

struct ColourTableEntry
{
    COLORREF crColour;
    const char *szName; // shown in the cell's tooltip
};

inline constexpr int kColourCount = 40;

// The colours in grid order (names and values are the system's, mismatches included).
const std::array<ColourTableEntry, kColourCount> &GetColourTable();

// Whether the colour dialog was accepted, and the colour it gave.
using FnPickCustomColour = std::function<bool(QWidget *parent, COLORREF initial, COLORREF *chosen)>;

class CColourPopup : public QWidget
{
    Q_OBJECT
public:
    // Cell indexes besides the colour cells 0..39.
    enum { INVALID_COLOUR = -1, CUSTOM_BOX_VALUE = -2, DEFAULT_BOX_VALUE = -3 };
    enum { NUM_COLUMNS = 8 };

    // Opens at the global point p for the button pParentWnd (a message target,
    // which receives the UWM_COLOR_* messages). An empty text leaves its cell out.
    CColourPopup(QPoint p, COLORREF crColour, QWidget *pParentWnd, const QString &szDefaultText,
                 const QString &szCustomText);

    // The cell an arrow key leads to from nCurrent (Qt key code); nCurrent
    // itself for other keys.
    static int MoveSelection(int nCurrent, int nKey, BOOL bDefaultBox, BOOL bCustomBox);

    int GetCurrentSel() const { return m_nCurrentSel; }
    int GetChosenColourSel() const { return m_nChosenColourSel; }
    COLORREF GetSelectedColour() const { return m_crColour; }
    int GetBoxSize() const { return m_nBoxSize; }
    // Where a cell lies in the popup (a colour index or one of the text cells).
    QRect GetCellRect(int nIndex) const;
    // The cell under a point of the popup; INVALID_COLOUR outside every cell.
    int HitTest(const QPoint &point) const;
    BOOL IsChildWindowOpen() const { return m_bChildWindowVisible; }

    // Replaces the colour dialog of the custom cell (null restores it).
    static void SetCustomColourPicker(FnPickCustomColour picker);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SetWindowSize(QPoint p);
    void KeepOnScreen(QPoint p);
    int FindCellFromColour(COLORREF crColour) const;
    void ChangeSelection(int nIndex);
    void EndSelection(UINT nMessage);
    BOOL RunCustomColourDialog(COLORREF *chosen);
    void DrawCell(QPainter &dc, int nIndex);
    void DrawEdges(QPainter &dc, const QRect &rect, int nIndex);

    QWidget *m_pParent;
    platform::MessageTarget *m_pReceiver;
    QString m_strDefaultText;
    QString m_strCustomText;
    COLORREF m_crInitialColour;
    COLORREF m_crColour;
    int m_nMargin;
    int m_nBoxSize;
    int m_nCurrentSel = INVALID_COLOUR;
    int m_nChosenColourSel = INVALID_COLOUR;
    QRect m_rectDefaultText; // empty when there is no default cell
    QRect m_rectCustomText;  // empty when there is no custom cell
    BOOL m_bChildWindowVisible = FALSE;
    bool m_bEnded = false;
};

} // namespace COM_CONTROL
