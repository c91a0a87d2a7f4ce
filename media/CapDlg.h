// The see-through frame with which the user picks the part of the screen to
// share: a grey strip with Capture and Close over an open area, framed by a
// thin border that sizes it from every edge and corner. Only the strip and the
// border belong to the window, so the area shows and takes the clicks of the
// windows below, with or without a compositor. Capture copies the screen
// under the area, once the frame has left the screen, and hands the picture
// to its owner. Where no window can see the live screen through itself
// (Wayland), the frame is drawn over a still of the screen taken first, shown
// full-screen, and Capture cuts the area from that still.
#pragma once

#include "controls/BmpButton.h"
#include "platform/Message.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QScreen;

namespace DLG_UI {

// Sent (not posted) to the owner after each Capture; m_hCapture holds the picture.
inline constexpr UINT UWM_CAPTURE_TAKEN = 1224;

// The still of one screen under a frame, full-screen on that screen.
class CCapStill : public QWidget
{
    Q_OBJECT
public:
    // picture shows the whole screen, at the screen's own pixels.
    CCapStill(const QImage &picture, QScreen *screen);
    const QImage &Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

class CCapDlg : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    enum { IDD = 163, IDC_CAPTURE = 1053, IDC_CLOSE = 33172, IDC_AREA = 4005 };
    enum : UINT_PTR { TIMER_GROW = 1 };
    static constexpr int kStripHeight = 37;
    static constexpr int kBorder = 9; // the sizing border left, right and at the bottom

    explicit CCapDlg(platform::MessageTarget *owner);

    // Shows the frame small, then grown half a second later.
    void ShowFrame();
    // Shows the frame the same way over a still of screen, full-screen there;
    // picture shows that whole screen.
    void ShowOverPicture(const QImage &picture, QScreen *screen);
    // The still the frame is drawn over; null for a frame over the live screen.
    CCapStill *Still() const { return m_pStill; }
    // Hides the frame and grabs the area once it is off the screen; the owner
    // hears of it then.
    void OnCapture();
    // The capture area: inside the border and below the strip, in client pixels.
    QRect AreaRect() const;
    // The edges a point of the frame sizes; none inside the strip or the area.
    Qt::Edges EdgesAt(const QPoint &point) const;
    // Whether a capture waits for the frame to leave the screen.
    bool IsCapturing() const { return m_bCapturing; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    QImage m_hCapture; // the last capture; null before one and for an empty area
    // Set when the area could not be grabbed (the display refuses grabs).
    bool m_bGrabRefused = false;
    COM_CONTROL::CBmpButton m_btnCapture;
    COM_CONTROL::CBmpButton m_btnClose;
    platform::MessageTarget *m_pOwner;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void GrabWhenGone(const QRect &area, int turnsLeft);
    void FinishCapture();
    // Lets the frame go, with the still it is drawn over.
    void Dispose();

    bool m_bCapturing = false;
    QPointer<CCapStill> m_pStill;
    // Over a still the frame is a child, moved and sized here: what the drag
    // does, where it began, and the frame's place then.
    Qt::Edges m_dragEdges;
    bool m_bDragMoves = false;
    QPoint m_dragFrom;
    QRect m_dragGeometry;
};

} // namespace DLG_UI
