/*
 * Draws a button with a colour swatch, an etched line and a down arrow, and opens a colour popup
 * when clicked. The popup reports back through OnMessage, which updates the button's own colour
 * and passes the event on to the parent through NotifyParent. The popup counts as active from the
 * click until one of the two end messages arrives, and the button is drawn sunken for that time.
 * The geometry is chained: the face gives the arrow, the arrow the line, and the line the right
 * end of the swatch.
 */
#include "controls/ColorButton.h"

#include "controls/OwnerMessage.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace COM_CONTROL {

namespace {

// The colour shown for "automatic": the platform's application-workspace grey.
constexpr COLORREF kAppWorkspaceColour = RGB(171, 171, 171);
constexpr char kDefaultText[] = "Automatic";
constexpr char kCustomText[] = "More Colors...";
constexpr int kEdgeWidth = 2;   // the push-button frame
constexpr int kFacePadding = 2; // room for the focus rectangle inside the frame
constexpr int kArrowWidth = 7;  // the down arrow's base
constexpr int kArrowHeight = 4;
constexpr int kArrowGap = 4; // between the arrow, the etched line and the swatch

} // namespace

CColorButton::CColorButton(QWidget *parent, int nID)
    : QAbstractButton(parent), platform::MessageTarget(this), m_nID(nID), m_crColour(CLR_DEFAULT),
      m_crDefaultColour(kAppWorkspaceColour), m_strDefaultText(QString::fromLatin1(kDefaultText)),
      m_strCustomText(QString::fromLatin1(kCustomText))
{
    connect(this, &QAbstractButton::clicked, this, &CColorButton::OnClicked);
}

void CColorButton::SetColour(COLORREF crColour)
{
    m_crColour = crColour;
    update();
}

void CColorButton::NotifyParent(UINT msg, COLORREF crColour)
{
    SendOwnerMessage(this, msg, crColour, m_nID);
}

void CColorButton::OnClicked()
{
    m_bPopupActive = TRUE;
    update();
    // The popup shows itself in its constructor and deletes itself when closed, which resets the
    // guarded pointer to null. It takes the current colour as the one to return on cancel.
    m_pPopup = new CColourPopup(mapToGlobal(QPoint(0, height())), m_crColour, this, m_strDefaultText, m_strCustomText);
    NotifyParent(UWM_COLOR_DROPDOWN, m_crColour);
}

LRESULT CColorButton::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    const COLORREF colour = COLORREF(wParam);
    switch (msg) {
    case UWM_COLOR_SELENDOK: {
        // Taken before SetColour overwrites it, for the comparison below. With tracking on, a grid
        // colour was already set when its cell became current, so choosing it sends no further
        // UWM_COLOR_SELCHANGE.
        const COLORREF before = m_crColour;
        m_bPopupActive = FALSE;
        SetColour(colour);
        NotifyParent(UWM_COLOR_CLOSEUP, colour);
        NotifyParent(UWM_COLOR_SELENDOK, colour);
        if (colour != before)
            NotifyParent(UWM_COLOR_SELCHANGE, colour);
        return 1;
    }
    case UWM_COLOR_SELENDCANCEL:
        m_bPopupActive = FALSE;
        // The popup sends its initial colour on cancel, so this also undoes what tracking has
        // shown meanwhile.
        SetColour(colour);
        NotifyParent(UWM_COLOR_CLOSEUP, colour);
        NotifyParent(UWM_COLOR_SELENDCANCEL, colour);
        return 1;
    case UWM_COLOR_SELCHANGE:
        if (m_bTrackSelection)
            SetColour(colour);
        // Passed on even without tracking; the setting only decides whether the button itself
        // follows.
        NotifyParent(UWM_COLOR_SELCHANGE, colour);
        return 1;
    default:
        return 0;
    }
}

QRect CColorButton::GetFaceRect() const
{
    // 2 + 2 = 4 pixels on each side: a 60 x 24 button has a 52 x 16 face starting at (4, 4).
    const int inset = kEdgeWidth + kFacePadding;
    return rect().adjusted(inset, inset, -inset, -inset);
}

QRect CColorButton::GetArrowRect() const
{
    const QRect face = GetFaceRect();
    // QRect::right() is the last pixel inside, hence the + 1. For that face (right 55) the arrow
    // starts at 55 + 1 - 4 - 7 = 45, and the line comes at 41.
    return QRect(face.right() + 1 - kArrowGap - kArrowWidth, face.center().y() - kArrowHeight / 2, kArrowWidth,
                 kArrowHeight);
}

int CColorButton::GetSeparatorX() const
{
    return GetArrowRect().left() - kArrowGap;
}

QRect CColorButton::GetSwatchRect() const
{
    if (!isEnabled())
        return {};
    const QRect face = GetFaceRect();
    // Both corners are inclusive: with the line at 41 the swatch runs from x = 6 to x = 37.
    return QRect(QPoint(face.left() + kArrowGap / 2, face.top()), QPoint(GetSeparatorX() - kArrowGap, face.bottom()));
}

void CColorButton::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    QStyleOptionButton option;
    option.initFrom(this);
    // The popup keeps the button sunken after the mouse button is released.
    option.state |= (isDown() || m_bPopupActive) ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &dc, this);
    if (hasFocus() || m_bPopupActive) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(kEdgeWidth, kEdgeWidth, -kEdgeWidth, -kEdgeWidth);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &dc, this);
    }

    const QRect arrow = GetArrowRect();
    const QPoint triangle[] = {arrow.topLeft(), QPoint(arrow.right() + 1, arrow.top()),
                               QPoint(arrow.left() + kArrowWidth / 2, arrow.bottom() + 1)};
    const QColor arrowColour = isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::Text);
    dc.setPen(Qt::NoPen);
    dc.setBrush(arrowColour);
    dc.drawPolygon(triangle, 3);

    const QRect face = GetFaceRect();
    const int lineX = GetSeparatorX();
    dc.setPen(palette().color(QPalette::Dark));
    dc.drawLine(lineX, face.top(), lineX, face.bottom());
    dc.setPen(palette().color(QPalette::Light));
    dc.drawLine(lineX + 1, face.top(), lineX + 1, face.bottom());

    const QRect swatch = GetSwatchRect();
    // Empty for a disabled button, and also for one too narrow to leave room beside the arrow.
    if (swatch.isEmpty())
        return;
    dc.fillRect(swatch, ColorFromRef(m_crColour == CLR_DEFAULT ? m_crDefaultColour : m_crColour));
    dc.setPen(Qt::black);
    dc.setBrush(Qt::NoBrush);
    // One pixel less each way, because drawRect with a one-pixel pen draws its right and bottom
    // lines just outside the given size.
    dc.drawRect(swatch.adjusted(0, 0, -1, -1));
}

} // namespace COM_CONTROL
