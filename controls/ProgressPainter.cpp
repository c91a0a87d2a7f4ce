/*
 * Paints a progress bar or a message box into a rectangle given by four edges. DrawBar does the
 * shared work for both routes: Draw adds the caption with the attached painter, and DrawOnOwner
 * opens its own painter on the target or, for a widget, only requests a repaint. The public fields
 * may change between calls, so sizes are worked out from the edges each time.
 */
#include "controls/ProgressPainter.h"

#include "controls/ControlTexts.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

constexpr QRgb kOutline = 0xFF828282;
constexpr QRgb kTrack = 0xFFFFFFFF;
constexpr QRgb kFill = 0xFFA5A5A5;
constexpr QRgb kCaption = 0xFFC8C8C8;
constexpr QRgb kErrorFill = 0xFFF12321;
constexpr int kTextPoints = 8;
constexpr int kCaptionDrop = 3; // the caption's box starts this far below the bar's top

QFont TextFont()
{
    QFont font(COM_CONTROL::GetControlFontFace());
    font.setPointSize(kTextPoints);
    return font;
}

} // namespace

// Right and bottom are left + width and top + height, one past QRect's own right() and bottom():
// left 10 and width 100 give 110, not 109.
CProgressPainter::CProgressPainter(QPaintDevice *pTarget, const QRect &rect)
    : m_pTarget(pTarget), m_nLeft(rect.left()), m_nTop(rect.top()), m_nRight(rect.left() + rect.width()),
      m_nBottom(rect.top() + rect.height())
{}

void CProgressPainter::SetPos(int pos)
{
    m_nPos = pos;
    if (m_pGraphics)
        Draw();
    else
        DrawOnOwner();
}

// A 1-pixel outline over (left, top, w, h): its right and bottom lines lie
// on left + w and top + h.
void CProgressPainter::DrawOutline(QPainter &dc) const
{
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setPen(QPen(QColor::fromRgba(kOutline), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(QRect(m_nLeft, m_nTop, Width(), Height()));
    dc.restore();
}

// A position outside 0 to 10000 would fill past the outline or by a negative
// width: the fill stays within the track.
void CProgressPainter::DrawBar(QPainter &dc) const
{
    DrawOutline(dc);
    const QRect track(m_nLeft + 1, m_nTop + 1, Width() - 1, Height() - 1);
    dc.fillRect(track, QColor::fromRgba(kTrack));
    // With Width() 101 and position 2500, 2500 * 100 / 10000 fills 25 pixels; the 64-bit product
    // can't overflow on a wide bar.
    const qint64 pos = std::clamp(m_nPos, 0, kFullScale);
    const int filled = int(pos * (Width() - 1) / kFullScale);
    dc.fillRect(QRect(track.left(), track.top(), filled, track.height()), QColor::fromRgba(kFill));
}

void CProgressPainter::Draw()
{
    if (!m_pGraphics)
        return;
    QPainter &dc = *m_pGraphics;
    DrawBar(dc);
    if (m_strCaption.isEmpty())
        return;
    // The painter belongs to the caller, so its font and pen are put back afterwards.
    dc.save();
    dc.setFont(TextFont());
    dc.setPen(QColor::fromRgba(kCaption));
    dc.drawText(QRect(m_nLeft, m_nTop + kCaptionDrop, Width(), Height()), Qt::AlignHCenter | Qt::AlignTop,
                m_strCaption);
    dc.restore();
}

void CProgressPainter::DrawOnOwner()
{
    if (!m_pTarget)
        return;
    if (m_pTarget->devType() == QInternal::Widget) {
        // One pixel more each way, because the outline's right and bottom lines lie outside
        // Width() and Height().
        static_cast<QWidget *>(m_pTarget)->update(QRect(m_nLeft, m_nTop, Width() + 1, Height() + 1));
        return;
    }
    QPainter dc(m_pTarget);
    DrawBar(dc);
}

void CProgressPainter::DrawMessage()
{
    if (!m_pGraphics)
        return;
    QPainter &dc = *m_pGraphics;
    DrawOutline(dc);
    const QRect inner(m_nLeft + 1, m_nTop + 1, Width() - 1, Height() - 1);
    dc.fillRect(inner, QColor::fromRgba(kErrorFill));
    dc.save();
    dc.setFont(TextFont());
    dc.setPen(Qt::black);
    dc.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, m_strMessage);
    dc.restore();
}
