// A bare popup next to the pointer: asked for, it shows itself a quarter of a
// second later without taking the activation, and hides as soon as the
// pointer has left it or Escape is pressed in its owner's window. The hover
// card, the cloud-disk list, the chat members and the long-message view are
// built on it.
#pragma once

#include "platform/Message.h"

#include <QPoint>
#include <QRgb>
#include <QWidget>

namespace COM_CONTROL {

class CPopUpWnd : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Timer id, as the system numbers it.
    static constexpr UINT_PTR TIMER_SHOW = 100;

    explicit CPopUpWnd(QWidget *parent = nullptr);

    // Makes the window hidden, 100 x 100 at (0, 0), owned by the owner's window.
    virtual BOOL CreateWnd(QWidget *owner);
    // Remembers the pointer and shows the popup there 250 ms later; the text
    // is not used.
    void ShowDelayed(const QString &text = QString());
    // As ShowDelayed, at a given screen point.
    void ShowDelayedAt(const QPoint &globalPoint);
    // Hides the popup and forgets a pending show.
    void HidePopup();

    QPoint GetRememberedPoint() const { return m_ptCursor; }
    BOOL IsShowPending() const { return m_bShowPending; }

    void OnTimer(UINT_PTR id) override;

    QRgb m_clrBackground;
    // Draws a rectangle with the default pen and brush around the client area
    // instead of filling it.
    BOOL m_bFramed = FALSE;

protected:
    // Where the popup goes for the remembered point (screen coordinates).
    virtual QRect ShowRect(const QPoint &point) const;
    // The pointer has left (or never reached) the popup: it goes unless the
    // pointer stands still at the point it was asked for.
    void CheckPointerLeft();
    void paintEvent(QPaintEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // While shown: Escape meant for the owner's window closes the popup
    // instead, and goes no further.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The key goes to this popup or to its owner's window (any window when it has no owner).
    bool IsKeyForPopup(const QObject *watched) const;

    QPoint m_ptCursor;
    BOOL m_bShowPending = FALSE;
};

} // namespace COM_CONTROL
