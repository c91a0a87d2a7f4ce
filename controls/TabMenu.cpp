/*
 * Paints a scrollable row of 45-pixel icon slots between two 25-pixel scroll buttons, with a badge
 * on items whose count is not 0. m_nFirst is the item in the leftmost slot: Scroll moves it when a
 * button's click arrives through OnMessage, and paintEvent and IndexAt both work from it, so
 * drawing and hit testing agree. A left press sends the parent the item's key and index. Moves set
 * the hovered item, the cursor and the tooltip; leaving the bar clears the hover and resets the
 * tip.
 */
#include "controls/TabMenu.h"

#include "controls/BitmapDC.h"
#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/CustomBitmapButton.h"
#include "controls/IconStrip.h"
#include "controls/OwnerMessage.h"
#include "controls/SkinImage.h"
#include "controls/StripToolTip.h"

#include <QPainter>

#include <array>

namespace COM_CONTROL {

namespace {

constexpr int kSkinCategory = 6; // image/tabmenu
constexpr int kSlotWidth = 45;
constexpr int kSlotHeight = 32;             // presses and moves lower down are ignored
constexpr int kScrollWidth = 25;            // each scroll button, at either end
constexpr QRgb kBufferFill = 0xFF3D505E;    // RGB(61, 80, 94)
constexpr QRect kBadgeText(21, 11, 22, 22); // relative to the slot's left edge
constexpr unsigned kLargestShownCount = 999;
constexpr char kOverflowText[] = "999..";
constexpr int kCountPoints = 7;
constexpr int kOverflowPoints = 5;
constexpr char kBadgeImage[] = "count.png";

constexpr std::array<CTabMenu::CKindArt, 7> kKindArt = {{
    {0, "mail", "GROUPWARE_MAIL"},
    {1, "Approval", "GROUPWARE_APPROVAL"},
    {2, "Work", "GROUPWARE_REPORT"},
    {3, "Whisper", "GROUPWARE_WHISPER"},
    {4, "Todo", "GROUPWARE_TODO"},
    {5, "Circular", "GROUPWARE_CIRCLE"},
    {6, "Board", "GROUPWARE_BOARD"},
}};
// Indexed by icon state, so the order matters: state 1 of "mail" gives "mail(in).png".
constexpr std::array<const char *, ICON_STATES> kStateSuffix = {".png", "(in).png", "(put).png"};

QString ImageName(const char *stem, int state)
{
    return QLatin1String(stem) + QLatin1String(kStateSuffix[size_t(state)]);
}

} // namespace

const CTabMenu::CKindArt *CTabMenu::FindKindArt(int key)
{
    for (const CKindArt &art : kKindArt)
        if (art.key == key)
            return &art;
    return nullptr;
}

QString CTabMenu::BadgeText(int count)
{
    // 0 gives no text, 999 gives "999" and 1000 gives "999..".
    if (count == 0)
        return {};
    if (static_cast<unsigned>(count) <= kLargestShownCount)
        return QString::number(count);
    return QLatin1String(kOverflowText);
}

CTabMenu::CTabMenu(QWidget *pParent) : QWidget(pParent), platform::MessageTarget(this)
{
    setMouseTracking(true);
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover the whole
    // bar itself; the buffer's fill colour does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pLeft = CreateScrollButton(IDC_SCROLL_LEFT, "left");
    m_pRight = CreateScrollButton(IDC_SCROLL_RIGHT, "right");
    // Arrows only: the tips say which way the kinds move.
    m_pLeft->setToolTip(GetControlLangText(QStringLiteral("TABMENU_SCROLLLEFT")));
    m_pRight->setToolTip(GetControlLangText(QStringLiteral("TABMENU_SCROLLRIGHT")));
    m_pLeft->setGeometry(0, 0, kScrollWidth, kSlotHeight);
    // Only a starting position: resizeEvent moves this button to the right edge whenever the width
    // changes.
    m_pRight->setGeometry(width() - kScrollWidth, 0, kScrollWidth, kSlotHeight);
}

CTabMenu::~CTabMenu() = default;

CCustomBitmapButton *CTabMenu::CreateScrollButton(int nID, const char *stem)
{
    auto *button = new CCustomBitmapButton(this, nID);
    // The button takes the focus by the Tab key but not by a click.
    button->setFocusPolicy(Qt::TabFocus);
    // Without a cursor of its own the button would show the bar's, which mouseMoveEvent switches
    // between arrow and hand.
    button->setCursor(Qt::PointingHandCursor);
    const auto path = [&](int state) { return m_ResourcePath.GetImagePath(kSkinCategory, ImageName(stem, state)); };
    // The fourth picture repeats the one at rest.
    button->LoadImages(path(ICON_REST), path(ICON_HOVER), path(ICON_PRESSED), path(ICON_REST));
    button->show();
    return button;
}

CCustomBitmapButton *CTabMenu::GetScrollButton(int nID) const
{
    return nID == IDC_SCROLL_LEFT ? m_pLeft : nID == IDC_SCROLL_RIGHT ? m_pRight : nullptr;
}

void CTabMenu::AddItem(const QString &name, int count, int key)
{
    m_arrItems.push_back(std::make_unique<MenuItem>(MenuItem{count, name, key}));
    update(InnerRect());
}

void CTabMenu::SetCount(int count, int key)
{
    for (const auto &item : m_arrItems) {
        if (item->key == key) {
            item->count = count;
            update();
            return;
        }
    }
}

LRESULT CTabMenu::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The high word of wParam is the notification code and the low word the control id. Every
    // BN_CLICKED ends here, even one whose id Scroll ignores.
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        Scroll(LOWORD(wParam));
        return 0;
    }
    return platform::MessageTarget::OnMessage(msg, wParam, lParam);
}

// Scrolling right stops only once the item count falls below first + visible
// slots, so the last step may leave the rightmost slot empty.
void CTabMenu::Scroll(int nID)
{
    // With 7 items and 6 slots m_nFirst goes 0, 1, 2 and stops, since 7 is less than 2 + 6; items
    // 2 to 6 then fill five slots. The cap at the item count matters while m_nVisible is still 0,
    // before the first resize, when the test alone would let m_nFirst pass the count.
    if (nID == IDC_SCROLL_LEFT)
        m_nFirst = std::max(m_nFirst - 1, 0);
    else if (nID == IDC_SCROLL_RIGHT && GetItemCount() >= m_nFirst + m_nVisible)
        m_nFirst = std::min(m_nFirst + 1, GetItemCount());
    else
        return;
    update(InnerRect());
}

void CTabMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Counts one slot beyond the whole ones. A width of 260 gives 210 / 45 + 1 = 5: four whole
    // slots and a fifth, from x = 205, that runs under the right button at 235.
    m_nVisible = (width() - 2 * kScrollWidth) / kSlotWidth + 1;
    m_pRight->move(width() - kScrollWidth, m_pRight->y());
}

QRect CTabMenu::InnerRect() const
{
    return QRect(kScrollWidth, 0, width() - 2 * kScrollWidth, height());
}

int CTabMenu::IndexAt(int x) const
{
    // The reverse of the slot position in paintEvent: with m_nFirst = 2, x = 100 gives (90 + 100 -
    // 25) / 45 = 3. The result is not limited to existing items and can be negative (x = -20 with
    // m_nFirst = 0 gives -1), so callers have to check it.
    return (m_nFirst * kSlotWidth + x - kScrollWidth) / kSlotWidth;
}

void CTabMenu::paintEvent(QPaintEvent *)
{
    CBitmapDC buffer(width(), height(), this, QColor::fromRgba(kBufferFill));
    QPainter &dc = buffer.DC();
    for (int f = 0; f < m_nVisible && m_nFirst + f < GetItemCount(); ++f) {
        // The item index, not the slot number, is compared with m_nHover, because IndexAt also
        // returns item indexes.
        const int index = m_nFirst + f;
        const MenuItem &item = *m_arrItems[size_t(index)];
        const int x = kSlotWidth * f + kScrollWidth;
        if (const CKindArt *art = FindKindArt(item.key)) {
            const QString name = ImageName(art->stem, IconStateFor(index, m_nHover, m_nPressed));
            const QPixmap picture =
                LoadSkinPixmap(m_ResourcePath.GetImagePath(kSkinCategory, name), devicePixelRatioF());
            if (!picture.isNull())
                dc.drawPixmap(QRect(x, 0, kSlotWidth, kSlotHeight), picture);
        }
        // Drawn after the icon so that it lies on top, and also for an item of unknown kind, which
        // has no icon.
        if (item.count != 0)
            PaintBadge(dc, x, item.count);
    }
    QPainter window(this);
    buffer.CopyTo(window, 0, 0);
}

void CTabMenu::PaintBadge(QPainter &dc, int x, int count)
{
    const QPixmap badge =
        LoadSkinPixmap(m_ResourcePath.GetImagePath(kSkinCategory, QLatin1String(kBadgeImage)), devicePixelRatioF());
    // The badge picture is stretched over the whole slot, so its place within the slot comes from
    // the picture, and kBadgeText has to fit it.
    if (!badge.isNull())
        dc.drawPixmap(QRect(x, 0, kSlotWidth, kSlotHeight), badge);
    // The same unsigned test as in BadgeText, so the smaller font goes with the longer text: 1000
    // and -1 both give "999.." at 5 points. The two tests have to change together.
    const bool small = static_cast<unsigned>(count) > kLargestShownCount;
    QFont font(GetControlFontFace());
    font.setPointSize(small ? kOverflowPoints : kCountPoints);
    dc.setFont(font);
    dc.setPen(Qt::white);
    dc.drawText(kBadgeText.translated(x, 0), Qt::AlignCenter | Qt::TextSingleLine, BadgeText(count));
}

void CTabMenu::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !WithinRow(point.y(), kSlotHeight)) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = IndexAt(point.x());
    // The cast turns a negative index into a large one, so one comparison rejects both ends.
    if (static_cast<unsigned>(index) < m_arrItems.size()) {
        SendOwnerMessage(this, UWM_TABMENU_CLICK, WPARAM(m_arrItems[size_t(index)]->key), LPARAM(index));
        m_nPressed = 1;
        update(InnerRect());
    }
    QWidget::mousePressEvent(event);
}

void CTabMenu::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (!WithinRow(point.y(), kSlotHeight)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (OnlyLeftButtonDown(*event))
        m_nPressed = 1;
    const int index = IndexAt(point.x());
    // The empty slot right after the last item leaves hover, cursor and tip as they were. This
    // return also keeps the item lookup below within the vector, because the later test lets an
    // index equal to the size through.
    if (index == GetItemCount())
        return;
    m_nHover = index;
    if (!m_pToolTip)
        m_pToolTip = new CStripToolTip(this);
    // An index left of the first item (a move held outside the bar) counts
    // as beyond the last one.
    if (static_cast<unsigned>(index) > m_arrItems.size()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    // ShowTip runs on every move but pops up only when the text differs from the last one shown. A
    // kind without art hides the tip, so the previous item's text does not stay up.
    if (const CKindArt *art = FindKindArt(m_arrItems[size_t(index)]->key))
        m_pToolTip->ShowTip(GetControlLangText(QLatin1String(art->tipKey)), event->globalPosition().toPoint());
    else
        m_pToolTip->Deactivate();
    update(InnerRect());
    m_nTracking = 1;
    QWidget::mouseMoveEvent(event);
}

void CTabMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the flag is cleared; m_nHover stays, so the icon under the cursor can go back to its
    // hover picture.
    m_nPressed = 0;
    update(InnerRect());
    QWidget::mouseReleaseEvent(event);
}

void CTabMenu::leaveEvent(QEvent *event)
{
    m_nTracking = 0;
    m_nPressed = 0;
    // -1 is no item index, so no icon counts as hovered. The tip exists only after a move over the
    // row, hence the null test.
    m_nHover = -1;
    if (m_pToolTip)
        m_pToolTip->Reset();
    update(InnerRect());
    QWidget::leaveEvent(event);
}

} // namespace COM_CONTROL
