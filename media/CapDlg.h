// The see-through frame with which the user picks the part of the screen to
// share: a grey strip with Capture and Close over a transparent area. Capture
// copies the screen under the area and hands the picture to its owner.
#pragma once

#include "controls/BmpButton.h"
#include "platform/Message.h"

#include <QImage>
#include <QWidget>

namespace DLG_UI {

// Sent (not posted) to the owner after each Capture; m_hCapture holds the picture.
inline constexpr UINT UWM_CAPTURE_TAKEN = 1224;

class CCapDlg : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    enum { IDD = 163, IDC_CAPTURE = 1053, IDC_CLOSE = 33172, IDC_AREA = 4005 };
    enum : UINT_PTR { TIMER_GROW = 1 };
    static constexpr int kStripHeight = 37;

    explicit CCapDlg(platform::MessageTarget *owner);

    // Shows the frame small, then grown half a second later.
    void ShowFrame();
    void OnCapture();
    // The capture area: the client area below the strip, in client pixels.
    QRect AreaRect() const;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

    QImage m_hCapture;  // the last capture; null before one and for an empty area
    // Set when the area could not be grabbed (the display refuses grabs).
    bool m_bGrabRefused = false;
    COM_CONTROL::CBmpButton m_btnCapture;
    COM_CONTROL::CBmpButton m_btnClose;
    platform::MessageTarget *m_pOwner;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

} // namespace DLG_UI
