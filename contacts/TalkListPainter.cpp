/*
 * Paints a talk-list row straight onto the caller's painter, at fixed pixel offsets from the row's
 * left, top and right edges. DrawRow goes from back to front: fill, avatar, unread mark, texts,
 * state icon and separator. The avatar is composed afresh at each paint from the pictures that
 * Photo hands out. Photo serves the default picture from a hash in this file and leaves other
 * paths to CPhotoFiles. The hash is shared without a lock, so these calls belong on one thread.
 * Painting can also change the item, since an empty photo list is filled in.
 */
#include "contacts/TalkListPainter.h"

#include "controls/OutsideText.h"
#include "controls/SkinImage.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"

#include <QHash>
#include <QPainterPath>

namespace COM_CONTROL {

namespace {

QHash<QString, QImage> &PhotoCache()
{
    static QHash<QString, QImage> photos;
    return photos;
}

constexpr int kRowHeight = 40;
constexpr int kAvatarSize = 30;
constexpr int kAvatarMargin = 5; // avatar at (left + 5, top + 5)
constexpr int kHalf = kAvatarSize / 2;
constexpr int kMaxPhotos = 4;
constexpr int kTextLeft = 40;      // title and message start at left + 40
// For a row 300 wide starting at x 0, the texts span 40 to 182, the state icon 190 to 214, and the
// time starts at 215. Changing one of these offsets can make neighbours overlap.
constexpr int kTextRightCut = 158; // their width is right - 158
constexpr int kTextHeight = 15;
constexpr int kTitleTop = 5;
constexpr int kMessageTop = 23;
constexpr int kTimeFromRight = 85;
constexpr int kTimeTop = 15;
constexpr int kTimeWidth = 100;
constexpr int kIconFromRight = 110;
constexpr int kIconTop = 8;
constexpr QSize kIconSize(24, 23);
constexpr qreal kTitlePoints = 8;
constexpr qreal kTextPoints = 7.5;
constexpr qreal kSeparatorWidth = 0.5;

constexpr QRgb kLiveChatBack = 0xFFFCC403;
constexpr QRgb kSelectedBack = 0xFFDCECF5;
constexpr QRgb kNormalBack = 0xFFFFFFFF;
constexpr QRgb kAvatarFill = 0xFF000000;
constexpr QRgb kOutline = 0xFFA7AAAD;
constexpr QRgb kAliasBack = 0xFFDAEBF8;
constexpr QRgb kTitleInk = 0xFF414242;
constexpr QRgb kGreyInk = 0xFFBFBFBF;

constexpr char kLiveChatImage[] = "livecchat.png";
constexpr char kUnreadImage[] = "talk list-count.png";
constexpr char kTransferImage[] = "filetran.png";
constexpr char kAlarmOffImage[] = "alarm-off-icon.png";

QFont RowFont(qreal points, bool bold)
{
    QFont font(QStringLiteral("sans-serif"));
    // g_MainData is read only after Exists has confirmed it; otherwise the generic family stays.
    if (CMainData::Exists() && !g_MainData.m_strFontFace.isEmpty())
        font.setFamily(g_MainData.m_strFontFace);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// One line, centred vertically, cut at a word with "...".
void DrawLine(QPainter &dc, const QRect &rect, const QString &text, const QFont &font, QRgb ink)
{
    // A narrow row makes the width zero or negative: with right at 150 it is 150 - 158 = -8, and
    // the text is left out.
    if (text.isEmpty() || rect.width() <= 0)
        return;
    dc.setFont(font);
    dc.setPen(QColor::fromRgba(ink));
    const QString shown = EllipsisWord(text, QFontMetrics(font), rect.width());
    dc.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Drawn at the density of the painter's device.
QPixmap Skin(const QPainter &dc, const char *name)
{
    return LoadSkinPixmap(CTalkListPainter::kSkinCategory, QString::fromLatin1(name), PaintDeviceRatio(dc));
}

// The clip keeps the corners outside the circle transparent, so the row's back shows around the
// avatar. Inside the circle, a cell for which no picture is found keeps the fill.
QImage BuildAvatar(const QStringList &photos)
{
    QImage avatar(kAvatarSize, kAvatarSize, QImage::Format_ARGB32_Premultiplied);
    avatar.fill(Qt::transparent);
    QPainter dc(&avatar);
    QPainterPath circle;
    circle.setFillRule(Qt::WindingFill);
    circle.addEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    dc.setClipPath(circle);
    dc.fillRect(avatar.rect(), QColor::fromRgba(kAvatarFill));
    // There are never more cells than photos, so photos.at(i) stays in range: six photos give four
    // cells, and the last two photos are not drawn.
    const QVector<QRect> cells = CTalkListPainter::AvatarCells(int(photos.size()));
    for (int i = 0; i < cells.size(); ++i) {
        // A photo that cannot be read shows the generic picture, not a black cell.
        const QImage &own = CTalkListPainter::Photo(photos.at(i));
        const QImage &photo = own.isNull() ? CTalkListPainter::Photo(CMainData::GetDefaultPhotoPath()) : own;
        if (!photo.isNull())
            dc.drawImage(cells.at(i), photo);
    }
    return avatar;
}

void DrawAvatar(QPainter &dc, const QRect &square, CListTalkBoxItem *item)
{
    if (item->m_bLiveChat == 1) {
        dc.drawPixmap(square, Skin(dc, kLiveChatImage));
        return;
    }
    // The path stays in the item, so later paints find a filled list and skip this lookup.
    if (item->m_arrPhoto.isEmpty()) {
        const QString own = CTalkListPainter::OwnPhotoPath();
        if (!own.isEmpty())
            item->m_arrPhoto.append(own);
    }
    if (item->m_arrPhoto.isEmpty())
        return;
    dc.drawImage(square.topLeft(), BuildAvatar(item->m_arrPhoto));
    // Smooth edges are for the ring alone; the hint is then forced off, not put back to what the
    // caller had.
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(QPen(QColor::fromRgba(kOutline), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(QRectF(square));
    dc.setRenderHint(QPainter::Antialiasing, false);
}

// The alarm-off icon wins over a running transfer. Null means that no icon is drawn.
const char *StateIcon(const CListTalkBoxItem *item)
{
    if (item->m_bAlert == 0)
        return kAlarmOffImage;
    if (item->m_pChatDlg && item->m_pChatDlg->HasActiveTransfer())
        return kTransferImage;
    return nullptr;
}

} // namespace

// The cells tile the square without gaps or overlap. With three photos the first takes the top 30
// x 15 and the others get 15 x 15 each below it.
QVector<QRect> CTalkListPainter::AvatarCells(int photos)
{
    switch (photos) {
    case 0:
        return {};
    case 1:
        return {QRect(0, 0, kAvatarSize, kAvatarSize)};
    case 2:
        return {QRect(0, 0, kHalf, kAvatarSize), QRect(kHalf, 0, kHalf, kAvatarSize)};
    case 3:
        return {QRect(0, 0, kAvatarSize, kHalf), QRect(0, kHalf, kHalf, kHalf), QRect(kHalf, kHalf, kHalf, kHalf)};
    default:
        break;
    }
    static_assert(kMaxPhotos == 4, "four quadrants");
    return {QRect(0, 0, kHalf, kHalf), QRect(kHalf, 0, kHalf, kHalf), QRect(0, kHalf, kHalf, kHalf),
            QRect(kHalf, kHalf, kHalf, kHalf)};
}

QString CTalkListPainter::OwnPhotoPath()
{
    if (!CMainData::Exists())
        return CMainData::GetDefaultPhotoPath();
    return g_MainData.GetUserPhotoPath(g_MainData.m_MyInfo.m_strKey);
}

// Photo stores nothing but the default picture here, so for a user's photo this call removes
// nothing.
void CTalkListPainter::ForgetPhoto(const QString &path)
{
    PhotoCache().remove(path);
}

const QImage &CTalkListPainter::Photo(const QString &path)
{
    // A user's photo file may be any size: the photo worker decodes it, and
    // the generic picture (a small skin picture, read here) shows meanwhile.
    if (path != CMainData::GetDefaultPhotoPath())
        return CPhotoFiles::Instance().Picture(path);
    // A failed read is stored as a null image too, so the file is not tried again until
    // ForgetPhoto drops the entry. The returned reference points into the hash: use it before a
    // later insert or removal.
    QHash<QString, QImage> &photos = PhotoCache();
    auto it = photos.find(path);
    if (it == photos.end())
        it = photos.insert(path, QImage(path));
    return *it;
}

// The painter's state is not saved, so the caller gets it back with another pen and font. The
// height drawn is kRowHeight, whatever the height of the row rectangle.
void CTalkListPainter::DrawRow(QPainter &dc, const QRect &row, CListTalkBoxItem *item, bool selected)
{
    if (!item)
        return;
    const int left = row.left();
    const int top = row.top();
    // One past the last pixel, where QRect::right() would give one less: 300, not 299, for a row
    // 300 wide at x 0.
    const int right = row.left() + row.width();
    const int bottom = top + kRowHeight;

    // A live chat keeps its own back even when it is selected.
    const QRgb back = item->m_bLiveChat == 1 ? kLiveChatBack : selected ? kSelectedBack : kNormalBack;
    dc.fillRect(QRect(left, top, right, kRowHeight), QColor::fromRgba(back));

    const QRect square(left + kAvatarMargin, top + kAvatarMargin, kAvatarSize, kAvatarSize);
    DrawAvatar(dc, square, item);
    // Comes after the avatar, which would otherwise cover it, and is fitted to the same square.
    if (item->m_bRead == 0)
        dc.drawPixmap(square, Skin(dc, kUnreadImage));

    const QRect title(left + kTextLeft, top + kTitleTop, right - kTextRightCut, kTextHeight);
    const QFont bold = RowFont(kTitlePoints, true);
    if (!item->m_strAlias.isEmpty()) {
        dc.fillRect(title, QColor::fromRgba(kAliasBack));
        DrawLine(dc, title, item->m_strAlias, bold, kTitleInk);
    } else {
        DrawLine(dc, title, item->m_strTitle, bold, kTitleInk);
    }
    const QFont regular = RowFont(kTextPoints, false);
    DrawLine(dc, QRect(left + kTextLeft, top + kMessageTop, right - kTextRightCut, kTextHeight), item->m_strMsg,
             regular, kGreyInk);
    DrawLine(dc, QRect(right - kTimeFromRight, top + kTimeTop, kTimeWidth, kTextHeight), item->m_strTime, regular,
             kGreyInk);

    if (const char *icon = StateIcon(item))
        dc.drawPixmap(QRect(QPoint(right - kIconFromRight, top + kIconTop), kIconSize), Skin(dc, icon));

    // With top at 80 the line lies at y 119, the last pixel line of this row, so the fill of a row
    // starting at 120 leaves it alone.
    dc.setPen(QPen(QColor::fromRgba(kGreyInk), kSeparatorWidth));
    dc.drawLine(QPointF(left, bottom - 1), QPointF(right, bottom - 1));
}

} // namespace COM_CONTROL
