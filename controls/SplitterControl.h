// The drag bar between two panes: while the button is held a double line
// follows the mouse within the bar's range; on release the bar moves there
// and its owner gets WM_NOTIFY with SPLITTER_MOVED and the distance moved.
#pragma once

#include "platform/WinTypes.h"

#include <QPointer>
#include <QWidget>

class QPainter;

namespace COM_CONTROL {

inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT SPLITTER_MOVED = 1025; // the notification code of a finished drag

// The standard notification header.
struct NMHDR
{
    QWidget *hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// lParam of WM_NOTIFY when a drag ends; valid for the duration of the call.
struct SPLITTERNOTIFY
{
    NMHDR hdr;
    int delta; // new line position - start position (x of a vertical bar, y of a horizontal one)
};

class CSplitterLine;

class CSplitterControl : public QWidget
{
    Q_OBJECT
public:
    enum { SPS_VERTICAL = 1, SPS_HORIZONTAL = 2 };
    // ChangeWindowEdge: which edge moves.
    enum { SPE_BOTTOM = 3, SPE_TOP = 4 };
    // Every bar has this control id, whatever id it is created with.
    static constexpr int kSplitterID = 900;

    explicit CSplitterControl(QWidget *parent = nullptr);
    ~CSplitterControl() override;

    // A visible child of pParentWnd over the rectangle (parent coordinates):
    // vertical when narrower than tall, else horizontal. The style and the
    // id are not used. FALSE without a parent.
    BOOL Create(DWORD dwStyle, const QRect &rect, QWidget *pParentWnd, UINT nID);

    // Where the bar's centre line may go, in the parent's coordinates.
    // Until set, both lie on the bar's centre line where it was created.
    void SetRange(int nMin, int nMax);
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

    int GetOrientation() const { return m_nType; }
    int GetDlgCtrlID() const { return kSplitterID; }
    BOOL IsPressed() const { return m_bIsPressed; }
    // The moving line (parent coordinates) and whether it is shown.
    QPoint GetLinePos() const { return QPoint(m_nX, m_nY); }
    BOOL IsLineShown() const;

    // Grows or shrinks a window by delta at one edge, within its parent:
    // SPE_BOTTOM keeps the top, SPE_TOP keeps the bottom. Other edges and
    // windows without a parent are left alone.
    static void ChangeWindowEdge(QWidget *pWnd, int delta, int nEdge);

    // The two lines at x - 1 and x + 1 (vertical bar) or y - 1 and y + 1
    // (horizontal bar) across the bar's length, in the parent's coordinates.
    virtual void DrawLine(QPainter &dc, int x, int y);

protected:
    // Shows the line at (x, y), or removes it when it is shown.
    virtual void InvertLine(int x, int y);
    // Paints the bar; the plain bar is black.
    virtual void PaintBar(QPainter &dc, int x, int y);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    int CentreLine() const;
    int Clamp(int value) const;
    void CancelDrag();
    void MoveBarTo(int linePos);

    BOOL m_bIsPressed = FALSE;
    int m_nType = SPS_HORIZONTAL;
    int m_nX = 0;
    int m_nY = 0;
    int m_nMin = -1;
    int m_nMax = -1;
    int m_nSavePos = 0;
    QPointer<CSplitterLine> m_pLine;
};

} // namespace COM_CONTROL
