// A progress bar with an optional label, or an error or waiting message,
// drawn into a rectangle of someone else's surface (transfer boxes of the
// transcript, memo attachments).
#pragma once

#include <QRect>
#include <QString>

class QPaintDevice;
class QPainter;

class CProgressPainter
{
public:
    // Full scale of the position.
    static constexpr int kFullScale = 10000;

    CProgressPainter() = default;
    // Stores the surface and the rectangle; no painter attached, position 0.
    CProgressPainter(QPaintDevice *pTarget, const QRect &rect);

    // Stores the position and draws: with the attached painter (Draw), else
    // on the target (DrawOnOwner).
    void SetPos(int pos);
    // The bar and its caption with the attached painter; nothing without one.
    void Draw();
    // The bar without caption on the target; nothing without one. A widget
    // cannot be drawn on outside its paint pass: it is asked to repaint the
    // bar's rectangle instead, and its paint pass draws with an attached
    // painter. Images and pixmaps are drawn on at once.
    void DrawOnOwner();
    // The error or waiting message with the attached painter; nothing without one.
    void DrawMessage();

    // Set directly by the users, as the rectangle and position are.
    QPaintDevice *m_pTarget = nullptr; // not owned
    QPainter *m_pGraphics = nullptr;   // the user's paint pass, not owned; null: draw on the target
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;
    int m_nPos = 0; // 1/10000 of the bar; drawn within 0 to 10000
    QString m_strMessage;
    QString m_strCaption;

private:
    void DrawBar(QPainter &dc) const;
    void DrawOutline(QPainter &dc) const;
    int Width() const { return m_nRight - m_nLeft; }
    int Height() const { return m_nBottom - m_nTop; }
};
