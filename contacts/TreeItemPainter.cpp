/*
 * Draws the rows of the contact tree in full, without the base class's paint. The node behind the
 * index decides what appears: a group gets a folder picture and its caption, a user gets a status
 * picture with optional holiday and mobile marks. The base class still supplies the size hint,
 * measured on the text that initStyleOption prepares. The tree control is asked at each paint for
 * its viewport width, selection and expansion, so the painter keeps no row state of its own.
 */
#include "contacts/TreeItemPainter.h"
#include "core/ResourcePath.h"
#include "core/UserInfo.h"

#include "contacts/SimpleTreeCtrl.h"
#include "controls/OutsideText.h"
#include "controls/SkinImage.h"
#include "core/MainData.h"

#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr QRgb kMultiSelected = 0xFFE6E6E6; // row of the multi-selection
constexpr QRgb kGroupText = 0xFF969696;
constexpr QRgb kUserText = 0xFF000000;
constexpr int kCaptionOffset = 10; // caption starts this far left of the text rect
// Equal to the icon width, so an icon ends where the caption starts. With the caption at x 50 the
// icon covers 28 to 50, and the holiday mark covers 10 to 26, clear of it.
constexpr int kIconLeft = 22;      // icons stand this far left of the caption
constexpr int kIconTop = 4;
constexpr QSize kGroupIcon(22, 15);
constexpr QSize kUserIcon(22, 19);
constexpr int kHolidayLeft = 40;
constexpr QSize kHolidayIcon(16, 16);
constexpr qreal kCaptionPoints = 8;
constexpr int kKindGroup = 0;
constexpr char kMobileCode[] = "4";

// Indexed by the user's status number, so the order must not change. Entry 0 also serves users
// without a PC device.
const char *const kStatusIcons[] = {"LOGOUT_S.png", "ONLINE_S.png", "IDLE_S.png", "BUSY_S.png", "MEETING_S.png",
                                    "MEAL_S.png",   "PHONE_S.png",  "OUT_S.png",  "PCOFF_S.png"};
// The other pictures of a row.
const char *const kRowIcons[] = {"holiday_s.png",    "MOBILE_S.png", "favorites.png", "userfolder-1.png",
                                 "userfolder-2.png", "folder-1.png", "folder-2.png"};

// The favourites root is known by its key and parent key together. It is tested first, so it keeps
// its picture whether open or closed and whatever its folder flag says.
QString GroupIconName(const USERINFO &info, bool expanded)
{
    if (info.m_strKey == QLatin1String("-1") && info.m_strParentKey == QLatin1String("00000000"))
        return QStringLiteral("favorites.png");
    if (info.m_nFolder == 1)
        return expanded ? QStringLiteral("userfolder-1.png") : QStringLiteral("userfolder-2.png");
    return expanded ? QStringLiteral("folder-1.png") : QStringLiteral("folder-2.png");
}

void DrawIcon(QPainter *painter, const QString &name, const QRect &rect)
{
    // UserIconName gives an empty name for a status outside its table; the row is then drawn
    // without that icon.
    if (name.isEmpty())
        return;
    const QPixmap picture = LoadSkinPixmap(kStatusCategory, name, PaintDeviceRatio(*painter));
    if (!picture.isNull())
        painter->drawPixmap(rect, picture);
}

QFont CaptionFont()
{
    QFont font(CMainData::Exists() && !g_MainData.m_strFontFace.isEmpty() ? g_MainData.m_strFontFace
                                                                          : QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kCaptionPoints);
    return font;
}

} // namespace

// The tree is also the QObject parent, so it deletes this delegate; m_pTree is a plain pointer
// back to it.
CTreeItemPainter::CTreeItemPainter(CSimpleTreeCtrl *tree) : QStyledItemDelegate(tree), m_pTree(tree)
{}

// The device is checked before the status. Status 3 with device "1" gives BUSY_S.png, with device
// "0" it gives LOGOUT_S.png; status 9 is past the last entry, 8, and gives an empty name.
QString CTreeItemPainter::UserIconName(const QString &pcDevice, int status)
{
    if (pcDevice.isEmpty() || pcDevice == QLatin1String("0"))
        return QString::fromLatin1(kStatusIcons[0]);
    if (status < 0 || status >= int(std::size(kStatusIcons)))
        return QString();
    return QString::fromLatin1(kStatusIcons[status]);
}

QSize CTreeItemPainter::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The base call keeps the width; a row height of zero or less leaves the height to it as well.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_nRowHeight > 0)
        size.setHeight(m_nRowHeight);
    return size;
}

// Affects the size hint, which the base class measures through this option. The text painted comes
// from CTreeModel::Text instead.
void CTreeItemPainter::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShowableText(option->text, m_pTree->viewport()->width());
}

void CTreeItemPainter::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const CTreeRow *row = CTreeModel::RowOf(index);
    if (!row || !row->node)
        return;
    LoadPictures(painter);
    const TreeCtrlItem *node = row->node;
    const USERINFO &info = node->m_UserInfo;
    const int width = m_pTree->viewport()->width();
    const QColor back = m_pTree->palette().color(m_pTree->isEnabled() ? QPalette::Base : QPalette::Button);
    const QRect text(option.rect.left() + kTextLeft, option.rect.top(), option.rect.width() - kTextLeft,
                     option.rect.height());
    painter->save();
    painter->fillRect(text, back);
    // The cast only satisfies the parameter type of IsSelectedNode.
    const bool selected = m_pTree->IsSelectedNode(const_cast<TreeCtrlItem *>(node));
    // Starts at x 0 rather than at the text, so the selection colour also covers the indentation.
    // It has to come before the icons, which stand left of the caption and would be painted over.
    painter->fillRect(QRect(0, text.top(), width + 1, text.height()),
                      selected ? QColor::fromRgba(kMultiSelected) : back);
    const int x = text.left() - kCaptionOffset;
    const QRect caption(x, text.top(), width - x, text.height());
    const QFont font = CaptionFont();
    painter->setFont(font);
    // A node of neither kind gets the background alone.
    if (info.m_nKind == kKindGroup) {
        painter->setPen(QColor::fromRgba(kGroupText));
        painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          ShowableText(CTreeModel::Text(row), caption.width()));
        DrawIcon(painter, GroupIconName(info, m_pTree->IsNodeExpanded(node)),
                 QRect(QPoint(x - kIconLeft, text.top() + kIconTop), kGroupIcon));
    } else if (info.m_nKind == kKindUser) {
        painter->setPen(QColor::fromRgba(kUserText));
        painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          EllipsisWord(CTreeModel::Text(row), QFontMetrics(font), caption.width()));
        const QRect icon(QPoint(x - kIconLeft, text.top() + kIconTop), kUserIcon);
        DrawIcon(painter, UserIconName(info.m_strPcDevice, info.m_nStatus), icon);
        if (info.m_nTimecard1 != 0)
            DrawIcon(painter, QStringLiteral("holiday_s.png"),
                     QRect(QPoint(x - kHolidayLeft, text.top() + kIconTop), kHolidayIcon));
        // Uses the same rectangle as the status icon and is drawn later, so it lies on top of it.
        if (info.m_strMobileDevice == QLatin1String(kMobileCode))
            DrawIcon(painter, QStringLiteral("MOBILE_S.png"), icon);
    }
    painter->restore();
}

// Requests each picture a row can show when the device ratio changes, for instance on a move from
// a screen at 1.0 to one at 2.0, and drops the results. DrawIcon later asks with the same
// category, name and ratio. A picture newly used in paint must be added to kRowIcons to be
// included here.
void CTreeItemPainter::LoadPictures(QPainter *painter) const
{
    const qreal ratio = PaintDeviceRatio(*painter);
    if (ratio == m_dLoadedRatio)
        return;
    // Stored before the loading, so a picture that fails to load does not make every paint run
    // through the lists again.
    m_dLoadedRatio = ratio;
    for (const char *name : kStatusIcons)
        LoadSkinPixmap(kStatusCategory, QLatin1String(name), ratio);
    for (const char *name : kRowIcons)
        LoadSkinPixmap(kStatusCategory, QLatin1String(name), ratio);
}

} // namespace COM_CONTROL
