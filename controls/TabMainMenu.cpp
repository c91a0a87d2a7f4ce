/*
 * Paints a row of 40-pixel icon slots and turns a left press on one into a message to the parent
 * with the item's command and index. AddItem appends the items; their pictures and tooltip keys
 * are looked up by command in a fixed table. The mouse handlers keep a hovered index and a pressed
 * flag and ask for a repaint, and paintEvent picks the icon states from these two. The tooltip is
 * created on the first move over the row and follows the hovered item.
 */
#include "controls/TabMainMenu.h"

#include "controls/BitmapDC.h"
#include "controls/ControlTexts.h"
#include "controls/DialogGeometry.h"
#include "controls/IconStrip.h"
#include "controls/OwnerMessage.h"
#include "controls/SkinImage.h"
#include "controls/StripToolTip.h"

#include <QPainter>

#include <array>

namespace COM_CONTROL {

namespace {

constexpr int kSkinCategory = 14; // image/tabmain
constexpr int kSlotWidth = 40;
constexpr int kSlotHeight = 55;          // presses and moves lower down are ignored
constexpr QRgb kBufferFill = 0xFF9B9B9B; // RGB(155, 155, 155) under everything
constexpr QRgb kBackground = 0xFFDAECF9;
constexpr QRgb kTopLine = 0xFFA1A0A0;

// Rows are found by command value, not by position, so the numbers may have gaps. The array size
// has to match the rows: a row too many does not compile, a row too few leaves a zeroed entry with
// null names.
constexpr std::array<CTabMainMenu::CCommandArt, 9> kCommandArt = {{
    {1280, {"group-off.png", "group-cursor.png", "group-on.png"}, "TOOLTIP_GROUPWARE"},
    {1281, {"cloud-off.png", "cloud-cursor.png", "cloud-on.png"}, "TOOLTIP_WEBDISK"},
    {1282, {"note-off.png", "note-cursor.png", "note-on.png"}, "TOOLTIP_POSTIT"},
    {1285, {"guest-off.png", "guest-cursor.png", "guest-on.png"}, "TOOLTIP_GUEST"},
    {1287, {"sms-off.png", "sms-cursor.png", "sms-on.png"}, "TOOLTIP_SMS"},
    {1288, {"talk-off.png", "talk-cursor.png", "talk-on.png"}, "TOOLTIP_TALKHISTORY"},
    {1289, {"fax-off.png", "fax-cursor.png", "fax-on.png"}, "TOOLTIP_FAX"},
    {1290, {"timein-off.png", "timein-cursor.png", "timein-on.png"}, "TOOLTIP_IN"},
    {1291, {"timeout-off.png", "timeout-cursor.png", "timeout-on.png"}, "TOOLTIP_OUT"},
}};

} // namespace

const CTabMainMenu::CCommandArt *CTabMainMenu::FindCommandArt(int command)
{
    for (const CCommandArt &art : kCommandArt)
        if (art.command == command)
            return &art;
    return nullptr;
}

CTabMainMenu::CTabMainMenu(QWidget *pParent) : QWidget(pParent)
{
    // Without tracking, Qt sends moves only while a button is held, and there would be no hover
    // picture or tooltip.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTabMainMenu::~CTabMainMenu() = default;

void CTabMainMenu::AddItem(const QString &text, int command)
{
    m_arrItems.push_back(std::make_unique<MenuItem>(MenuItem{text, command}));
    update();
}

void CTabMainMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // One more than the whole slots, for the one cut off at the right edge: a width of 100 gives
    // 100 / 40 + 1 = 3.
    m_nVisible = width() / kSlotWidth + 1;
}

void CTabMainMenu::paintEvent(QPaintEvent *)
{
    CBitmapDC buffer(width(), height(), this, QColor::fromRgba(kBufferFill));
    QPainter &dc = buffer.DC();
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    dc.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(kTopLine));
    // Both limits are needed: the strip may have room for more slots than there are items, or
    // fewer.
    for (int i = 0; i < m_nVisible && i < GetItemCount(); ++i) {
        const CCommandArt *art = FindCommandArt(m_arrItems[size_t(i)]->command);
        if (!art)
            continue;
        // m_nPressed is a flag, not an index, so the slot it applies to has to come from m_nHover.
        const char *image = art->images[IconStateFor(i, m_nHover, m_nPressed)];
        const QPixmap picture =
            LoadSkinPixmap(m_ResourcePath.GetImagePath(kSkinCategory, QLatin1String(image)), devicePixelRatioF());
        if (!picture.isNull())
            dc.drawPixmap(QRect(kSlotWidth * i, 0, kSlotWidth, kSlotHeight), picture);
    }
    QPainter window(this);
    buffer.CopyTo(window, 0, 0);
}

// The resize band along the strip's edges is no click area. The strip does
// not resize itself: when the band lies on the skinned dialog's own edge, the
// dialog has already taken the press for its resizing before it gets here.
BOOL CTabMainMenu::OnEdge(const QPoint &point)
{
    const Qt::Edges edges = DLG_UI::ResizeEdgeAt(rect(), point);
    if (!edges)
        return FALSE;
    setCursor(DLG_UI::CursorForEdges(edges));
    return TRUE;
}

void CTabMainMenu::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    // The button is tested first, so a press of another button does not reach OnEdge and change
    // the cursor.
    if (event->button() != Qt::LeftButton || OnEdge(point)) {
        QWidget::mousePressEvent(event);
        return;
    }
    // As unsigned, an x left of the strip becomes a huge index and fails the size test: -1 gives
    // 4294967295 / 40 = 107374182. An x of 85 gives slot 2.
    const unsigned index = static_cast<unsigned>(point.x()) / kSlotWidth;
    if (WithinRow(point.y(), kSlotHeight) && index < m_arrItems.size()) {
        const MenuItem &item = *m_arrItems[index];
        SendOwnerMessage(this, UWM_TABMAINMENU_CLICK, WPARAM(item.command), LPARAM(index));
        m_nPressed = 1;
        update();
    }
    QWidget::mousePressEvent(event);
}

void CTabMainMenu::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    // OnEdge comes first so that the resize cursor also appears at edges below the icon row.
    if (OnEdge(point) || !WithinRow(point.y(), kSlotHeight)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (OnlyLeftButtonDown(*event))
        m_nPressed = 1;
    m_nHover = int(static_cast<unsigned>(point.x()) / kSlotWidth);
    if (!m_pToolTip)
        m_pToolTip = new CStripToolTip(this);
    if (static_cast<unsigned>(m_nHover) >= m_arrItems.size()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    ShowToolTipFor(*m_arrItems[size_t(m_nHover)], event->globalPosition().toPoint());
    update();
    m_nTracking = 1;
    QWidget::mouseMoveEvent(event);
}

void CTabMainMenu::ShowToolTipFor(const MenuItem &item, const QPoint &globalCursor)
{
    // Needs m_pToolTip, which mouseMoveEvent creates before calling. This runs on every move over
    // an item; ShowTip itself ignores a text that is already the last one shown.
    const CCommandArt *art = FindCommandArt(item.command);
    if (art)
        m_pToolTip->ShowTip(m_fnTipText ? m_fnTipText(item.command) : GetControlLangText(QLatin1String(art->tipKey)),
                            globalCursor);
    else
        m_pToolTip->Deactivate();
}

void CTabMainMenu::mouseReleaseEvent(QMouseEvent *event)
{
    m_nPressed = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

void CTabMainMenu::leaveEvent(QEvent *event)
{
    m_nTracking = 0;
    m_nPressed = 0;
    // -1 matches no slot. Resetting the tip makes it forget its last text, so coming back to the
    // same icon pops it up again.
    m_nHover = -1;
    if (m_pToolTip)
        m_pToolTip->Reset();
    update();
    QWidget::leaveEvent(event);
}

} // namespace COM_CONTROL
