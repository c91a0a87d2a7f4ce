/*
 * Draws a row of equally wide tabs and shows the chosen tab's widget beneath it. A tab's index is
 * its place in m_arrTabs: painting multiplies it by the tab width, and the mouse handlers divide x
 * by the same width to get it back. SelectTab shows the page and tells the owner; AddTab merely
 * records a tab, so a caller that wants its page visible has to select it afterwards. Pictures are
 * asked for at paint time, and one that comes back null leaves the grey background showing.
 */
#include "controls/TabWindows.h"

#include "controls/ControlTexts.h"
#include "controls/OutsideText.h"
#include "controls/OwnerMessage.h"
#include "controls/SkinImage.h"
#include "controls/StripToolTip.h"

#include <QMouseEvent>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kSkinCategory = 5; // image/tabwindows
constexpr char kSelectedImage[] = "talk.png";
constexpr char kOtherImage[] = "join in.png"; // other tabs and the rest of the header
constexpr char kNewImage[] = "New.png";
// In tab 0 at 90 pixels the mark covers x 72 to 87 and y 5 to 20.
constexpr QRect kNewMark(-18, 5, 16, 16);                            // left relative to the tab's right edge
constexpr QRect kCaption(5, 7, -2, CTabWindows::kHeaderHeight - 15); // relative to the tab; width less than the tab's
constexpr QRgb kBackground = 0xFFF5F5F5;                             // RGB(245, 245, 245)
constexpr QRgb kSelectedCaption = 0xFF1F7ABF;
constexpr QRgb kOtherCaption = 0xFF414242;
constexpr int kCaptionPoints = 8;
constexpr int kTextRepaintHeight = 50; // what a caption change repaints

} // namespace

CTabWindows::CTabWindows(QWidget *pParent) : QWidget(pParent), m_pToolTip(new CStripToolTip(this))
{
    // Without tracking, Qt sends move events only while a button is held, so a plain hover would
    // bring neither the hand nor the tip.
    setMouseTracking(true);
    // Qt then leaves the background unpainted, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTabWindows::~CTabWindows() = default;

// A nonzero `selected` gives the tab its selected look but shows no page and posts nothing.
CTabWindows::TabItem *CTabWindows::AddTab(QWidget *pPage, const QString &caption, int selected)
{
    if (pPage) {
        pPage->hide();
        pPage->setParent(this);
    }
    // Each item has its own allocation, so the pointers handed out stay valid when the vector
    // grows.
    auto tab = std::make_unique<TabItem>();
    tab->page = pPage;
    tab->caption = caption;
    tab->selected = selected;
    m_arrTabs.push_back(std::move(tab));
    update();
    return m_arrTabs.back().get();
}

CTabWindows::TabItem *CTabWindows::GetTab(int index) const
{
    return index >= 0 && index < GetTabCount() ? m_arrTabs[size_t(index)].get() : nullptr;
}

// Null finds the first tab without a page, which may be one whose page has been deleted.
CTabWindows::TabItem *CTabWindows::FindTab(QWidget *pPage) const
{
    for (const auto &tab : m_arrTabs)
        if (tab->page == pPage)
            return tab.get();
    return nullptr;
}

void CTabWindows::SetTabText(QWidget *pPage, const QString &text)
{
    if (TabItem *tab = FindTab(pPage))
        tab->caption = text;
    update(QRect(0, 0, width(), kTextRepaintHeight));
}

QRect CTabWindows::PageRect() const
{
    return QRect(0, kHeaderHeight, width(), height() - kHeaderHeight);
}

void CTabWindows::SelectTab(int index)
{
    TabItem *chosen = GetTab(index);
    if (!chosen)
        return;
    // Unselected pages are sized here as well, because resizeEvent passes them over.
    for (const auto &tab : m_arrTabs) {
        tab->selected = 0;
        if (tab->page) {
            tab->page->hide();
            tab->page->setGeometry(PageRect());
        }
    }
    chosen->selected = 1;
    if (chosen->page) {
        chosen->page->show();
        chosen->page->update();
    }
    // Faces start one pixel in, so three 90-pixel tabs reach x 270 and need a width of 271.
    update(QRect(0, 0, GetTabCount() * m_nTabWidth + 1, kHeaderHeight));
    // Posted even when this tab was already the selected one.
    PostOwnerMessage(this, UWM_TAB_SELECTED, reinterpret_cast<WPARAM>(chosen), LPARAM(index));
}

void CTabWindows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const auto &tab : m_arrTabs)
        if (tab->selected && tab->page)
            tab->page->setGeometry(PageRect());
}

void CTabWindows::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    QFont font(GetControlFontFace());
    font.setPointSize(kCaptionPoints);
    dc.setFont(font);
    for (int i = 0; i < GetTabCount(); ++i)
        PaintTab(dc, i, *m_arrTabs[size_t(i)]);
    const int used = GetTabCount() * m_nTabWidth;
    const QPixmap rest =
        LoadSkinPixmap(m_ResourcePath.GetImagePath(kSkinCategory, QLatin1String(kOtherImage)), devicePixelRatioF());
    if (!rest.isNull())
        dc.drawPixmap(QRect(used + 1, 0, width() - used, kHeaderHeight), rest);
}

// The selected page is not asked to repaint from here: selecting a tab
// already does, and a repaint from every paint of the strip would flicker.
void CTabWindows::PaintTab(QPainter &dc, int index, const TabItem &tab)
{
    // At 90 pixels, tab 1's face covers x 91 to 180 and tab 2's 181 to 270: they meet without
    // overlapping, and column 0 keeps the background.
    const int left = m_nTabWidth * index;
    const auto picture = [this](const char *name) {
        return LoadSkinPixmap(m_ResourcePath.GetImagePath(kSkinCategory, QLatin1String(name)), devicePixelRatioF());
    };
    const QPixmap face = picture(tab.selected ? kSelectedImage : kOtherImage);
    if (!face.isNull())
        dc.drawPixmap(QRect(left + 1, 0, m_nTabWidth, kHeaderHeight), face);
    // Exactly 1 is tested; another nonzero value draws no mark.
    if (tab.hasNew == 1) {
        const QPixmap mark = picture(kNewImage);
        if (!mark.isNull())
            dc.drawPixmap(kNewMark.translated(left + m_nTabWidth, 0), mark);
    }
    // kCaption's width of -2 becomes real only here: 90-pixel tabs give 88.
    const QRect box = kCaption.adjusted(0, 0, m_nTabWidth, 0).translated(left, 0);
    dc.setPen(QColor::fromRgba(tab.selected ? kSelectedCaption : kOtherCaption));
    dc.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                ElideOutside(tab.caption, dc.fontMetrics(), box.width()));
}

void CTabWindows::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    // Division truncates towards zero, so x = -5 would pick tab 0 without the test on x. Past the
    // last tab, SelectTab ignores the index. The tab width must not be zero.
    if (event->button() == Qt::LeftButton && point.x() >= 0 && point.y() >= 0 && point.y() <= kHeaderHeight)
        SelectTab(point.x() / m_nTabWidth);
    QWidget::mousePressEvent(event);
}

// Only x is tested, as the system does: below the header, where the page
// normally covers the strip, the hand and the tip show too.
void CTabWindows::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (x >= 0 && x < GetTabCount() * m_nTabWidth) {
        setCursor(Qt::PointingHandCursor);
        // The range test keeps the index valid: with three 90-pixel tabs, x is at most 269, which
        // gives 2.
        m_pToolTip->ShowTip(m_arrTabs[size_t(x / m_nTabWidth)]->caption, event->globalPosition().toPoint());
    } else {
        setCursor(Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void CTabWindows::leaveEvent(QEvent *event)
{
    m_pToolTip->Reset();
    QWidget::leaveEvent(event);
}

} // namespace COM_CONTROL
