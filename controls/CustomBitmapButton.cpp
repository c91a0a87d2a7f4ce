#include "controls/CustomBitmapButton.h"

#include "controls/ControlNotify.h"
#include "controls/SkinImage.h"

#include <QPainter>

namespace COM_CONTROL {

CCustomBitmapButton::CCustomBitmapButton(QWidget *parent, int nID) : QAbstractButton(parent), m_nID(nID)
{
    // Nothing is erased under the picture: the button keeps Qt's default of
    // painting no background, so transparent parts show the parent.
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked, this, [this] { NotifyParentCommand(this, m_nID, BN_CLICKED); });
}

BOOL CCustomBitmapButton::LoadImages(const QString &normal, const QString &focus, const QString &selected,
                                     const QString &disabled)
{
    const std::array<QString, IMG_COUNT> files = {normal, focus, selected, disabled};
    BOOL all = TRUE;
    for (size_t i = 0; i < files.size(); ++i) {
        m_arrImages[i] = LoadSkinPixmap(files[i], devicePixelRatioF());
        all = all && !m_arrImages[i].isNull();
    }
    update();
    return all;
}

void CCustomBitmapButton::SetState(BOOL highlight)
{
    if (m_bHighlight == highlight)
        return;
    m_bHighlight = highlight;
    update();
}

// Selected (held or lit), then focus, then disabled win over normal, each
// only when its picture exists; otherwise the normal picture is drawn.
int CCustomBitmapButton::GetDrawnImage() const
{
    int which = IMG_NORMAL;
    if ((isDown() || m_bHighlight) && !m_arrImages[IMG_SELECTED].isNull())
        which = IMG_SELECTED;
    else if (hasFocus() && !m_arrImages[IMG_FOCUS].isNull())
        which = IMG_FOCUS;
    else if (!isEnabled() && !m_arrImages[IMG_DISABLED].isNull())
        which = IMG_DISABLED;
    return m_arrImages[size_t(which)].isNull() ? -1 : which;
}

void CCustomBitmapButton::paintEvent(QPaintEvent *)
{
    const int which = GetDrawnImage();
    if (which < 0)
        return;
    QPainter dc(this);
    dc.drawPixmap(0, 0, m_arrImages[size_t(which)]);
}

void CCustomBitmapButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_bTracking) {
        m_bTracking = 1;
        SetState(TRUE);
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CCustomBitmapButton::leaveEvent(QEvent *event)
{
    m_bTracking = 0;
    SetState(FALSE);
    QAbstractButton::leaveEvent(event);
}

void CCustomBitmapButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void CCustomBitmapButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace COM_CONTROL
