/*
 * Paints and scrolls a room's members from an array of entry pointers, with no child widget for a
 * row. Positions follow from the index, kRowHeight and the scroll bar's value, which counts
 * pixels. Changes to the entries or to the number of unlisted members therefore go through
 * UpdateScrollRange and a repaint. paintEvent walks the visible rows, DrawItem paints each, and
 * DrawMoreRow adds the closing line. Clicks are only passed on to the owner.
 */
#include "chat/ListUserBox.h"
#include "core/ResourcePath.h"

#include "controls/OutsideText.h"
#include "controls/OwnerMessage.h"
#include "controls/SkinImage.h"
#include "core/MainData.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace COM_CONTROL {

namespace {

// Skin picture category of the presence icons ("status").
constexpr char kLogoutIcon[] = "LOGOUT_S.png";
constexpr char kOnlineIcon[] = "ONLINE_S.png";
constexpr char kMobileIcon[] = "mobile icon.png";
// The m_strMobileDevice value that puts the mobile icon on a row.
constexpr char kMobileField[] = "4";
// Icons by presence status 0 to 8; empty entries fall back to the online icon.
constexpr const char *kStatusIcons[] = {"LOGOUT_S.png", "ONLINE_S.png", nullptr,     "BUSY_S.png", "MEETING_S.png",
                                        "MEAL_S.png",   "PHONE_S.png",  "OUT_S.png", "PCOFF_S.png"};
// Row drawing.
constexpr QRgb kTopLine = 0xFF8EBCE1;
constexpr QRgb kBottomLine = 0xFFCCE3F5;
constexpr QRect kIconRect(5, 6, 15, 12);   // (5, top + 6, 20, 18)
constexpr QRect kMobileRect(5, 6, 19, 12); // (5, top + 6, 24, 18)
// Names start here, clear of the icons, the wider of which covers x = 5 to 23.
constexpr int kTextLeft = 30;
// Least width of the member count's box; a longer text widens it.
constexpr int kCountWidth = 50;
constexpr int kTextPointSize = 8;
constexpr char kPersonenKey[] = "PERSONEN";
constexpr char kPersonKey[] = "PERSON";
constexpr char kMoreKey[] = "PEOPLE_MORE"; // "%1 more"

} // namespace

CListUserBox::CListUserBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kRowHeight);
    // Rows are painted at an offset, so every scroll has to repaint the viewport.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

CListUserBox::~CListUserBox()
{
    if (mOwnsItems == 1)
        qDeleteAll(m_arrItems);
}

// With mOwnsItems at 1 the entry belongs to the list from here on and must come from new. Returns
// the entry's index.
int CListUserBox::AddString(USERITEM *item)
{
    m_arrItems.append(item);
    UpdateScrollRange();
    viewport()->update();
    return int(m_arrItems.size()) - 1;
}

// Hands the entry to the caller, who has to delete it; null for an index out of range.
CListUserBox::USERITEM *CListUserBox::TakeString(int index)
{
    if (index < 0 || index >= m_arrItems.size())
        return nullptr;
    USERITEM *item = m_arrItems.takeAt(index);
    // The selection is a bare index. With three entries and 2 selected, taking one leaves 0 and 1,
    // so the selection is cleared.
    if (m_nCurSel >= int(m_arrItems.size()))
        m_nCurSel = -1;
    UpdateScrollRange();
    viewport()->update();
    return item;
}

CListUserBox::USERITEM *CListUserBox::GetItemData(int index) const
{
    return index >= 0 && index < m_arrItems.size() ? m_arrItems.at(index) : nullptr;
}

// Entries that the list does not own are only forgotten, not deleted. The number of unlisted
// members stays until SetMoreCount changes it.
void CListUserBox::ResetContent()
{
    if (mOwnsItems == 1)
        qDeleteAll(m_arrItems);
    m_arrItems.clear();
    m_nCurSel = -1;
    UpdateScrollRange();
    viewport()->update();
}

void CListUserBox::SetCurSel(int index)
{
    // An index out of range, -1 included, clears the selection.
    m_nCurSel = index >= 0 && index < m_arrItems.size() ? index : -1;
    viewport()->update();
}

int CListUserBox::GetTopIndex() const
{
    // A row scrolled partly out still counts: offset 45 gives row 1.
    return verticalScrollBar()->value() / kRowHeight;
}

void CListUserBox::SetMoreCount(qsizetype more)
{
    if (more == m_nMore)
        return;
    // A negative number counts as none.
    m_nMore = std::max<qsizetype>(more, 0);
    UpdateScrollRange();
    viewport()->update();
}

QString CListUserBox::MoreText() const
{
    // The wording comes from the main data's language texts, so without main data there is no
    // text.
    if (m_nMore <= 0 || !CMainData::Exists())
        return QString();
    return g_MainData.GetLangText(QLatin1String(kMoreKey)).arg(m_nMore);
}

// The PC login is looked at first, so presence matters only for a member who is logged in. Then
// status 3 gives BUSY_S.png, while 2 (no entry), -1 and 9 (outside the table) give the online
// icon.
QString CListUserBox::StatusIconName(const USERINFO &info)
{
    if (info.m_strPcDevice.isEmpty() || info.m_strPcDevice == u"0")
        return QLatin1String(kLogoutIcon);
    const int status = info.m_nStatus;
    if (status < 0 || status >= int(std::size(kStatusIcons)) || !kStatusIcons[status])
        return QLatin1String(kOnlineIcon);
    return QLatin1String(kStatusIcons[status]);
}

// For 3 and "people" the result is "[3people] "; only a count of exactly 1 takes the singular, so
// 0 takes the plural.
QString CListUserBox::CountText(int count, const QString &personen, const QString &person)
{
    return QStringLiteral("[%1%2] ").arg(count).arg(count == 1 ? person : personen);
}

// Has to run after a change to the entries, to m_nMore or to the height. Ten entries and the
// closing row make 330 pixels; in a viewport of 90 the range is 0 to 240, and it is 0 to 0 when
// everything fits.
void CListUserBox::UpdateScrollRange()
{
    const int total = (int(m_arrItems.size()) + (m_nMore > 0 ? 1 : 0)) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
}

void CListUserBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void CListUserBox::paintEvent(QPaintEvent *)
{
    QPainter dc(viewport());
    // Also covers the space below the last row, which no row paints.
    dc.fillRect(viewport()->rect(), QColor::fromRgba(mEvenColor));
    const int offset = verticalScrollBar()->value();
    // At offset 45 painting starts with row 1 at top -15, so a row cut by the upper edge is still
    // drawn.
    const int first = offset / kRowHeight;
    for (int i = first; i < m_arrItems.size(); ++i) {
        const QRect row(0, i * kRowHeight - offset, viewport()->width(), kRowHeight);
        if (row.top() >= viewport()->height())
            break;
        // Only the picture of row 0 changes: the array, and with it GetItemData(0), keeps its
        // order.
        DrawItem(dc, i, row, m_arrItems.at(i == 0 ? FirstShownRow() : i));
    }
    const int moreTop = int(m_arrItems.size()) * kRowHeight - offset;
    if (m_nMore > 0 && moreTop < viewport()->height())
        DrawMoreRow(dc, QRect(0, moreTop, viewport()->width(), kRowHeight));
}

void CListUserBox::DrawMoreRow(QPainter &dc, const QRect &row)
{
    const int index = int(m_arrItems.size());
    // Takes the index after the last entry, so the stripes go on: below five entries it is 5, an
    // odd row.
    dc.fillRect(row, QColor::fromRgba(index % 2 ? mOddColor : mEvenColor));
    if (index != 0) {
        dc.setPen(QColor::fromRgba(kTopLine));
        dc.drawLine(row.left(), row.top(), row.right(), row.top());
    }
    QFont font(CMainData::Exists() ? g_MainData.m_strFontFace : QString());
    font.setPointSize(kTextPointSize);
    dc.setFont(font);
    dc.setPen(Qt::black);
    const QRect text(kTextLeft, row.top(), qMax(0, row.right() - kTextLeft), kRowHeight);
    dc.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, MoreText());
}

// Applies to a viewport lower than 60 pixels, two rows, with at least two entries. If the user is
// entry 0 and someone else entry 1, the result is 1.
int CListUserBox::FirstShownRow() const
{
    // Rows keep the server's order, which may put the user first: a strip
    // with room for one name would then show the user instead of whom they
    // talk to.
    if (viewport()->height() >= 2 * kRowHeight || !CMainData::Exists() || m_arrItems.size() < 2)
        return 0;
    const QString own = g_MainData.m_MyInfo.m_strKey;
    const USERITEM *first = m_arrItems.first();
    if (own.isEmpty() || !first || first->userKey != own)
        return 0;
    for (int i = 1; i < m_arrItems.size(); ++i) {
        if (m_arrItems.at(i) && m_arrItems.at(i)->userKey != own)
            return i;
    }
    // Every other entry is null or the user's own, so the order stands.
    return 0;
}

// The index decides colours and lines, the item decides icon and name; the two may belong to
// different entries in row 0. A null item leaves the plain background.
void CListUserBox::DrawItem(QPainter &dc, int index, const QRect &row, const USERITEM *item)
{
    if (!item)
        return;
    // The selection colour goes before the stripes.
    const QRgb fill = index == m_nCurSel ? mSelectedColor : (index % 2 ? mOddColor : mEvenColor);
    dc.fillRect(row, QColor::fromRgba(fill));
    if (index != 0) {
        dc.setPen(QColor::fromRgba(kTopLine));
        dc.drawLine(row.left(), row.top(), row.right(), row.top());
        dc.setPen(QColor::fromRgba(kBottomLine));
        dc.drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    // Stays at its defaults for an entry without a node.
    USERINFO info;
    if (item->treeItem)
        info = item->treeItem->m_UserInfo;
    const qreal ratio = devicePixelRatioF();
    const QPixmap icon = LoadSkinPixmap(mResourcePath.GetImagePath(kStatusCategory, StatusIconName(info)), ratio);
    if (!icon.isNull())
        dc.drawPixmap(kIconRect.translated(0, row.top()), icon);
    // Drawn after the presence icon and from the same corner, so it lies on top of it.
    if (info.m_strMobileDevice == QLatin1String(kMobileField)) {
        const QPixmap mobile =
            LoadSkinPixmap(mResourcePath.GetImagePath(kStatusCategory, QLatin1String(kMobileIcon)), ratio);
        if (!mobile.isNull())
            dc.drawPixmap(kMobileRect.translated(0, row.top()), mobile);
    }
    QFont font(CMainData::Exists() ? g_MainData.m_strFontFace : QString());
    font.setPointSize(kTextPointSize);
    dc.setFont(font);
    dc.setPen(Qt::black);
    int textRight = row.right();
    // The count goes to whichever row starts at the viewport's upper edge: at offset 60 that is
    // row 2.
    if (row.top() == 0) {
        // The count takes the room its text needs (a language's word may not
        // fit the usual width); the name stops short of it.
        const bool lang = CMainData::Exists();
        const QString personen = lang ? g_MainData.GetLangText(QLatin1String(kPersonenKey)) : QString();
        const QString person = lang ? g_MainData.GetLangText(QLatin1String(kPersonKey)) : QString();
        // Unlisted members are included: 12 entries and 3 more show 15. The sum is capped because
        // CountText takes an int.
        const QString count =
            CountText(int(std::min<qsizetype>(m_arrItems.size() + m_nMore, INT_MAX)), personen, person);
        const int width = qMax(kCountWidth, dc.fontMetrics().horizontalAdvance(count));
        // QRect's right edge is inclusive, hence the + 1. In a viewport 190 wide, right is 189, a
        // box of 50 covers 140 to 189, and the name has to end by 139.
        const QRect box(row.right() + 1 - width, 0, width, kRowHeight);
        dc.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, count);
        textRight = box.left() - 1;
    }
    // A very narrow list gives the name a width of 0, not a negative one.
    const QRect name(kTextLeft, row.top(), qMax(0, textRight - kTextLeft), kRowHeight);
    dc.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, ShowableText(item->text, name.width()));
}

void CListUserBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // The point is relative to the viewport and leaves the scroll offset out.
    PostOwnerMessage(this, UWM_USERLIST_CLICK, WPARAM(point.x()), LPARAM(point.y()));
}

} // namespace COM_CONTROL
