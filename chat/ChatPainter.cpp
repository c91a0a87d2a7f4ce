/*
 * Draws the visible chat items from top to bottom and records the areas a click can hit. Paint
 * gets the first item and its offset from the model, DrawItem picks a drawing method by the item's
 * kind, and the height that method returns places the next item. The link and file-box lists are
 * rebuilt during the paint, in view coordinates. During a drag, text bubbles also write the
 * selected character range back to the model. Layouts, short texts, skin pictures and round photos
 * are cached between paints.
 */
#include "chat/ChatPainter.h"

#include "chat/ChatLinks.h"
#include "chat/ChatViewDefs.h"
#include "chat/ChatViewModel.h"
#include "controls/ControlTexts.h"
#include "controls/FileSizeText.h"
#include "controls/FileTrancProgress.h"
#include "controls/OutsideText.h"
#include "controls/SkinImage.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/ResourcePath.h"
#include "core/TreeCtrlItem.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <climits>

namespace COM_CONTROL {

namespace {

// Picture categories of the skin folder.
constexpr int kChatViewImages = 1; // "chatview"

// One tile of a nine-tile frame: each coordinate is a constant plus a
// multiple of the text box's width (x, width) or height (y, height).
struct CTile
{
    // The width and height factors are 0 or 1 in the frames below: 0 keeps a tile at a fixed place
    // or size, 1 moves or stretches it with the text box.
    qreal x, xPerWidth, y, yPerHeight, w, wPerWidth, h, hPerHeight;
};
using CFrame = CTile[9];

// Bubble frames around a text box (x0, tw, th), in drawing order: corners and
// edges of the top row, the middle row, the bottom row.
constexpr CFrame kOwnFrame = {
    {-6, 0, 0, 0, 12, 0, 9, 0}, {6, 0, 0, 0, -8, 1, 9, 0},  {-6, 1, 0, 0, 12, 0, 9, 0},
    {-2, 0, 9, 0, 12, 0, 4, 1}, {6, 0, 9, 0, -12, 1, 4, 1}, {-10, 1, 9, 0, 12, 0, 4, 1},
    {-6, 0, 9, 1, 12, 0, 9, 0}, {6, 0, 9, 1, -4, 1, 9, 0},  {-6, 1, 9, 1, 12, 0, 9, 0},
};
// A received bubble's tail sits at its bottom-left corner.
constexpr CFrame kReceivedFrame = {
    {-6, 0, 0, 0, 12, 0, 9, 0},  {6, 0, 0, 0, -8, 1, 9, 0},  {-6, 1, 0, 0, 12, 0, 9, 0},
    {-2, 0, 9, 0, 12, 0, 4, 1},  {6, 0, 9, 0, -12, 1, 4, 1}, {-10, 1, 9, 0, 12, 0, 4, 1},
    {-10, 0, 9, 1, 12, 0, 9, 0}, {2, 0, 9, 1, -4, 1, 9, 0},  {-6, 1, 9, 1, 12, 0, 9, 0},
};
// The system line's frame of fixed height around a text w wide (x0 0).
constexpr CFrame kSystemFrame = {
    {6, 0, 0, 0, 12, 0, 9, 0},   {18, 0, 0, 0, 4, 1, 9, 0},  {18, 1, 0, 0, 12, 0, 9, 0},
    {10, 0, 9, 0, 12, 0, 24, 0}, {18, 0, 9, 0, 0, 1, 24, 0}, {14, 1, 9, 0, 12, 0, 24, 0},
    {2, 0, 29, 0, 12, 0, 9, 0},  {14, 0, 29, 0, 8, 1, 9, 0}, {18, 1, 29, 0, 12, 0, 9, 0},
};

// The remote-control offer's frame: the system line's with middle pieces 34 high.
constexpr CFrame kRemoteOfferFrame = {
    {6, 0, 0, 0, 12, 0, 9, 0},   {18, 0, 0, 0, 4, 1, 9, 0},  {18, 1, 0, 0, 12, 0, 9, 0},
    {10, 0, 9, 0, 12, 0, 34, 0}, {18, 0, 9, 0, 0, 1, 34, 0}, {14, 1, 9, 0, 12, 0, 34, 0},
    {2, 0, 39, 0, 12, 0, 9, 0},  {14, 0, 39, 0, 8, 1, 9, 0}, {18, 1, 39, 0, 12, 0, 9, 0},
};

// Name i belongs to tile i of the frames, so both must keep the same order. The blanks inside the
// names are part of the file names.
constexpr const char *kOwnTiles[9] = {"corner1-1.png",    "middle- top .png",   "corner1-2.png",
                                      "middle- left.png", "middle.png",         "middle- right.png",
                                      "corner2-1.png",    "middle- lower .png", "corner2-2.png"};
constexpr const char *kReceivedTiles[9] = {"incorner1-1.png",   "inmiddle-top.png",   "incorner1-2.png",
                                           "inmiddle-left.png", "inmiddle.png",       "inmiddle-right.png",
                                           "incorner2-1.png",   "inmiddle-lower.png", "incorner2-2.png"};
constexpr char kSendingImage[] = "sending.png";
constexpr char kCancelImage[] = "cancle.png";
constexpr char kRetryImage[] = "retry.png";
constexpr const char *kLoadImages[LOADFRAME_COUNT] = {"load-1.png", "load-2.png", "load-3.png", "load-4.png",
                                                      "load-5.png", "load-6.png", "load-7.png", "load-8.png",
                                                      "load-9.png", "load-10.png"};

// Colours (ARGB).
constexpr QRgb kGreyText = 0xFF969696; // sender name, time, system and date lines
constexpr QRgb kPhotoRing = 0xFFA7AAAD;
constexpr QRgb kUnreadColour = 0xFFFF9696;
constexpr QRgb kOwnLinkFill = 0xFFC8DDED;
constexpr QRgb kReceivedLinkFill = 0xFFDEE1E4;
constexpr QRgb kLinkColour = 0xFF0000FF;
constexpr QRgb kSelectionFill = 0xFF0000FF;
constexpr QRgb kSelectedText = 0xFFFFFFFF;

// Font sizes (points) of the default face.
constexpr int kNamePoints = 8;
constexpr int kUnreadPoints = 7;
constexpr int kTimePoints = 6;
constexpr int kLinePoints = 8; // system line, date line, link captions
// Shaped short texts kept for the next paints: a few screens' names and times.
constexpr qsizetype kShortTextsKept = 512;

// Geometry of the text bubbles.
constexpr int kOwnRightMargin = 5;  // an own bubble ends this far from the right edge
constexpr int kFrameRightReach = 6; // the frame's right pieces reach this far past the text box
constexpr int kReceivedTextX = 37;  // left of a received text box
constexpr int kOwnTextTop = 8;      // text top below the item top
constexpr int kReceivedTextTop = 10;
constexpr int kBubbleRoom = CHAT_BUBBLE_ROOM;
constexpr int kOwnWholeLinkX = 3; // whole-text link: own box x0 + 3, received at 40
constexpr int kReceivedWholeLinkX = 40;
constexpr int kWholeLinkTop = 1; // ... at y + 1 + th
constexpr int kNameTop = -13;    // sender name box (0, y - 13, width, 30)
constexpr int kNameHeight = 30;
constexpr QRect kPhotoBox(2, 4, 27, 27); // relative to (0, y)
constexpr int kStateIcon = 18;           // send-state icons are 18 x 18
constexpr int kStateIconRise = 11;       // ... their top at text bottom - 11
constexpr int kSendingX = -29;           // ... sending and retry at x0 - 29, cancel at x0 - 54
constexpr int kCancelX = -54;
constexpr int kOwnTimeX = -49;        // own time at x0 - 49
constexpr int kOwnUnreadX = -20;      // own unread count at x0 - 20
constexpr int kUnreadRise = 12;       // unread count at text bottom - 12
constexpr int kReceivedAfterText = 9; // received count and time at x0 + tw + 9
// A received item whose top lies above this shows its header again on the next one.
constexpr int kHeaderScrolledOut = -18;
// The system line's text at (15, y + 10); its frame returns 38.
constexpr QPoint kSystemTextAt(15, 10);
constexpr int kSystemTextPad = 2;
// The bottom row of kSystemFrame starts at 29 and is 9 high, which gives 29 + 9 = 38; a change to
// that frame needs the same change here.
constexpr int kSystemHeight = 38;
// The date line is centred in (12, y - 5, width, 15) and returns 15.
constexpr int kDateLineX = 12;
constexpr int kDateLineTop = -5;
constexpr int kDateLineHeight = 15;
constexpr char kDateLineDashes[] = "----------------";
// The loading picture: 20 x 20, 3 from the top, centred.
constexpr int kLoadSize = 20;
constexpr int kLoadTop = 3;
// File boxes: own at client width - 179, 172 wide; received at 12, 312 wide;
// both 102 high for their text plus the picture's extra height.
constexpr int kOwnFileBoxRight = 179;
constexpr int kOwnFileBoxWidth = 172;
constexpr int kReceivedFileX = 12;
constexpr int kReceivedFileWidth = 312;
constexpr int kFileTextHeight = CHAT_FILE_TEXT_HEIGHT;
constexpr QSize kIconSize(70, 70);
constexpr QSize kOwnPictureSize(165, 100);
constexpr QSize kReceivedPictureSize(165, 110);
constexpr int kFileInset = 3;      // own icon and bar at x0 + 3
constexpr int kFileTop = 5;        // icons and file boxes at y + 5
constexpr int kOwnPictureTop = 25; // an own picture under its name line
constexpr int kOwnPictureNameWidth = 155;
constexpr int kOwnNameX = 76; // own name beside the icon: (x0 + 76, y + 10, 87, 70)
constexpr int kOwnNameTop = 10;
constexpr int kOwnNameWidth = 87;
constexpr int kFileLineHeight = 15;
constexpr int kOwnBarGap = 10; // own bar top: y + icon height + 10 (+ 30 for pictures)
constexpr int kOwnPictureBarGap = 30;
constexpr int kOwnBarRight = 163; // ... from x0 + 3 to x0 + 163
constexpr int kBarHeight = 20;
constexpr int kReceivedIconX = 15;  // received icon, bar and first caption
constexpr int kReceivedBarGap = 10; // received bar: (15, y + 10 + h) to (315, y + 30 + h)
constexpr int kReceivedBarWidth = 300;
constexpr int kCaptionGap = 2;        // captions 2 below the bar
constexpr int kCaptionSpacing = 5;    // each caption 5 after the previous one
constexpr int kNoCaptionsFrom = 9900; // a received box shows no caption from here below complete
// The received box's white panel (w + 20, y + 5, 300 - w, h), corner radius 5.
constexpr int kPanelX = 20;
constexpr int kPanelRight = 300;
constexpr int kPanelRadius = 5;
constexpr QRgb kPanelColour = 0xFFFFFFFF;
// The received box's text lines from w + 32, a 6 x 6 bullet at w + 25. A line
// 297 - w wide would end 9 px past the panel, on the bubble's edge: it ends
// as far inside the panel's right edge as the bullet stands inside its left.
constexpr int kLineTextX = 32;
constexpr int kBulletX = 25;
// This comes to 20 + 300 - 5 - 32 = 283. For an icon 70 wide the line starts at 102 and is 213
// wide, so it ends at 315, 5 inside the panel's right edge at 320; the bullet at 95 stands 5
// inside the panel's left edge at 90.
constexpr int kLineTextRight = kPanelX + kPanelRight - (kBulletX - kPanelX) - kLineTextX;
constexpr int kBulletSize = 6;
constexpr QRgb kBulletColour = 0xFFA5A5A5;
// The offers: the prompt at (15, y + 10) measured on one line, its frame's
// text box 2 wider; captions at y + the prompt's height - 5 + 22.
constexpr QPoint kOfferTextAt(15, 10);
constexpr int kOfferTextPad = 2;
constexpr int kOfferCaptionRise = 5;
constexpr int kOfferCaptionDrop = 22;
constexpr int kCaptureOfferX = 12; // the capture offer's received frame (12, 282, 30)
constexpr int kCaptureOfferWidth = 282;
constexpr int kCaptureOfferHeight = 30;
// Link-preview boxes: own at client width - 179, received at 37, text box 172 x 120.
constexpr int kOwnPreviewRight = 179;
constexpr int kReceivedPreviewX = 37;
constexpr int kPreviewWidth = 172;
constexpr int kPreviewTextHeight = CHAT_PREVIEW_TEXT_HEIGHT;
constexpr QRect kPreviewPicture(3, 5, 165, 100); // relative to (x0, y)
constexpr QRgb kPictureFrame = 0xFF828282;
constexpr int kPreviewBulletX = 3;
constexpr int kPreviewLineX = 9;
constexpr int kPreviewLineWidth = 165;
constexpr int kPreviewLinkWidth = 160; // the clickable area (x0, y, x0 + 160, y + 120)
// Heights of the boxes of other painters.
constexpr int kFileBoxHeight = CHAT_FILE_TEXT_HEIGHT + CHAT_BUBBLE_ROOM;
constexpr int kSendImageExtra = CHAT_SEND_PICTURE_EXTRA;
constexpr int kReceiveImageExtra = CHAT_RECEIVE_PICTURE_EXTRA;
// Both offers end here: the remote frame's bottom row starts at 39 and is 9 high, and the capture
// frame is 9 + 30 + 9.
constexpr int kOfferHeight = 48;
constexpr int kPreviewHeight = CHAT_PREVIEW_TEXT_HEIGHT + CHAT_BUBBLE_ROOM;
// Text layouts kept between paints (the visible items and some more).
constexpr int kLaidTextCacheSize = 256;

// These two values stand in the place of a user key and are compared with real ones, so neither
// may equal the key of a sender, or that sender's header would be left out.
const char *const kPrevSenderNone = "-1";
const char *const kPrevSenderScrolled = "-100000";

// The caption key of a file box's area.
const char *FileCaptionKey(int code, const CHATITEM *item)
{
    switch (code) {
    case LINKCODE_FILE_CANCEL:
        return "FILE_CALCLE";
    case LINKCODE_FILE_CLOUD:
        return "TOCLOUDDISK";
    case LINKCODE_FILE_ACCEPT:
        // The received box also offers this code in state 1, where it shows the transfer as
        // complete; the caption then speaks of accepting again. An item without file information
        // gets the plain caption.
        return item->mFileInfo && item->mFileInfo->mState == 1 ? "FILE_REACCEPT" : "FILE_ACCEPT";
    case LINKCODE_FILE_SAVEAS:
        return "FILE_SAVEAS";
    case LINKCODE_FILE_REFUSE:
        return "FILE_REBUFF";
    case LINKCODE_FILE_OPENFOLDER:
        return "FILE_OPENFOLDER";
    case LINKCODE_FILE_OPEN:
        return "FILE_OPEN";
    case LINKCODE_CAPTURE_ACCEPT:
    case LINKCODE_REMOTE_ACCEPT:
        return "F_ACCEPT";
    case LINKCODE_REMOTE_CANCEL:
        return "F_CANCLE";
    default:
        return "";
    }
}

// One line cut with an ellipsis after its last whole word that fits (after
// a character when a single word is too long).
QString ElideAtWord(const QFontMetricsF &metrics, const QString &text, qreal width)
{
    // Set when ShowableText left out part of the text. It has to reach ElideShowable, since the
    // shortened text alone may fit and would then look complete.
    bool cut = false;
    const QString shown = ShowableText(text, width, 1, &cut);
    const QString elided = ElideShowable(shown, cut, metrics, width);
    if (elided == shown)
        return shown;
    const QChar ellipsis(kEllipsis);
    const qsizetype kept = elided.endsWith(ellipsis) ? elided.size() - 1 : elided.size();
    // The search begins at the character just after the kept part, so a word that ends exactly
    // there survives. From "open the door", a cut to "open the" finds the blank at 8 and keeps
    // both words; a cut to "open th" finds the blank at 4 and gives "open" with the ellipsis.
    const qsizetype space = shown.lastIndexOf(u' ', kept);
    // With no blank, or one at the very start, there is no whole word to fall back on, and the cut
    // after a character stands.
    if (space <= 0)
        return elided;
    return shown.left(space).trimmed() + ellipsis;
}

QString LangText(const char *key)
{
    return GetControlLangText(QLatin1String(key));
}

QColor Argb(QRgb argb)
{
    return QColor::fromRgba(argb);
}

CLinkRect ToLinkRect(const QRectF &box)
{
    // Position and size are truncated separately, and right and bottom are left plus width and top
    // plus height: x 15.6 with width 20.7 becomes 15 to 35.
    const int left = int(box.x());
    const int top = int(box.y());
    return {left, top, left + int(box.width()), top + int(box.height())};
}

QRectF TileRect(const CTile &p, qreal x0, qreal y, qreal tw, qreal th)
{
    // The tiles overlap a little so that no gap shows. For an own bubble at x0 200 with a text 100
    // wide, the top middle tile runs from 206 to 298 (width 100 - 8) and the right corner from 294
    // to 306, 6 past the text box.
    return QRectF(x0 + p.x + p.xPerWidth * tw, y + p.y + p.yPerHeight * th, p.w + p.wPerWidth * tw,
                  p.h + p.hPerHeight * th);
}

QString DefaultFace()
{
    return GetControlFontFace();
}

} // namespace

CChatPainter::CChatPainter(CChatViewModel &model)
    : mPrevSenderKey(QLatin1String(kPrevSenderNone)), mLoadFrame(LOADFRAME_NONE), m_model(model),
      m_laidTexts(kLaidTextCacheSize)
{}

CChatPainter::~CChatPainter() = default;

QString CChatPainter::DateLineText(qint64 milliseconds)
{
    // The milliseconds are cut to whole seconds and read in the local time zone, so the same item
    // can fall on another day on a machine in another zone. The weekday name comes in the language
    // of the default QLocale.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(milliseconds / 1000, Qt::LocalTime);
    const QString date = QLocale().toString(when, QStringLiteral("yyyy.MM.dd dddd"));
    return QLatin1String(kDateLineDashes) + date + QLatin1String(kDateLineDashes);
}

// --- the paint

void CChatPainter::Paint(QPainter &dc, const QSize &client, const FnVisible &onVisible)
{
    m_client = client;
    const qreal ratio = dc.device() ? dc.device()->devicePixelRatioF() : 1;
    // Both picture caches hold pixmaps made for one pixel density. They must be emptied before an
    // item is drawn at another one, or old pictures would be scaled and look blurred.
    if (ratio != m_dPixelRatio) {
        m_skin.clear(); // the pictures of the other density
        m_photos.clear();
        m_dPixelRatio = ratio;
    }
    // Taken once and kept for the whole paint, because FindSelection later compares it with the
    // position stored for the drag.
    m_nPos = m_model.GetPaintPos();
    dc.fillRect(QRect(QPoint(0, 0), client), Qt::white);
    int offset = 0;
    int index = m_model.FirstVisibleItem(m_nPos, &offset);
    // Entries are in the coordinates of one paint. Without clearing, areas of items that have
    // since scrolled away would still answer clicks.
    mLinks.clear();
    mFileBoxes.clear();
    m_model.mSelection.mSelectionBuild.clear();

    int y = offset;
    for (; index < m_model.GetItemCount(); ++index) {
        CHATITEM *item = m_model.GetItem(index);
        // The gap belongs above the item and is added before drawing. With an offset of -30, a gap
        // of 10 and a height of 58, the item is drawn at -20 and the next gap starts at 38.
        y += item->mTopGap;
        y += DrawItem(dc, y, index, item, onVisible);
        // Drawing stops at the first item that ends below the view by more than its own gap; later
        // items get no links and are not reported as visible in this paint.
        if (y > client.height() + item->mTopGap)
            break;
    }
    // Drawn after the items so that it lies on top of them. A frame number outside the list, as
    // when nothing is loading, draws nothing.
    if (mLoadFrame >= 0 && mLoadFrame < LOADFRAME_COUNT) {
        const QRectF box(client.width() / 2 - kLoadSize / 2, kLoadTop, kLoadSize, kLoadSize);
        DrawSkinImage(dc, kControlCategory, kLoadImages[mLoadFrame], box);
    }
    // The next paint may begin with an item from the middle of a run by one sender. With the key
    // reset, that first received text shows its name and photo.
    mPrevSenderKey = QLatin1String(kPrevSenderNone);
}

int CChatPainter::DrawItem(QPainter &dc, int y, int index, CHATITEM *item, const FnVisible &onVisible)
{
    const int kind = item->mKind;
    // Text and file items of both directions are reported; system lines, date lines and offers are
    // not.
    const bool reported = kind == CHATKIND_RECEIVE_TEXT || kind == CHATKIND_SEND_TEXT || kind == CHATKIND_SEND_FILE
                          || kind == CHATKIND_RECEIVE_FILE;
    // Called before drawing, and again at every paint that reaches the item, so the callback has
    // to cope with repeats.
    if (reported && onVisible)
        onVisible(item);
    int height = 0;
    switch (kind) {
    case CHATKIND_RECEIVE_TEXT: {
        // The name and photo are left out when the item drawn just before was a text by the same
        // sender. For texts by A, A, B the headers appear on the first and the third. The first
        // item of the list has a header in any case.
        const int showHeader = item->mUserKey == mPrevSenderKey && index != 0 ? 0 : 1;
        height = DrawReceiveMessage(dc, y, index, item, showHeader);
        // At y -30 the name and photo of this item are mostly out of view, so a key that matches
        // nobody is stored and the sender's next text repeats the header. At y -18 or below, the
        // real key is stored. This case returns early because the reset after the switch would
        // wipe the key out.
        mPrevSenderKey = y < kHeaderScrolledOut ? QString::fromLatin1(kPrevSenderScrolled) : item->mUserKey;
        return height;
    }
    case CHATKIND_SEND_TEXT:
        height = DrawSendMessage(dc, y, index, item);
        break;
    case CHATKIND_SYSTEM:
        height = DrawSystemMessage(dc, y, index, item);
        break;
    case CHATKIND_SEND_FILE:
        height = DrawSendFile(dc, y, index, item);
        break;
    case CHATKIND_RECEIVE_FILE:
        height = DrawReceiveFile(dc, y, index, item);
        break;
    case CHATKIND_REMOTE_OFFER:
        height = DrawRemoteOffer(dc, y, index, item);
        break;
    case CHATKIND_CAPTURE_OFFER:
        height = DrawCaptureOffer(dc, y, index, item);
        break;
    case CHATKIND_DATE_LINE:
        height = DrawDateLine(dc, y, index, item);
        break;
    default:
        break;
    }
    // Any other item breaks the run: a received text that follows an own message, a file or a date
    // line shows its header again. An unknown kind gets here with height 0, so its gap alone moves
    // the next item.
    mPrevSenderKey = QLatin1String(kPrevSenderNone);
    return height;
}

// --- text bubbles

int CChatPainter::DrawReceiveMessage(QPainter &dc, int y, int index, CHATITEM *item, int showHeader)
{
    // The name box begins 13 above the item's top, inside the gap, and neither it nor the photo
    // adds to the returned height. The header is drawn before the preview is considered, so both
    // forms of the message have it.
    if (showHeader == 1) {
        dc.setFont(ChatFont(DefaultFace(), kNamePoints));
        dc.setPen(Argb(kGreyText));
        const QRectF name(0, y + kNameTop, ClientWidth(), kNameHeight);
        dc.drawText(name, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    ShowableText(item->mName, ChatFont(DefaultFace(), kNamePoints), name.size()));
        DrawPhoto(dc, item->mPhotoPath, kPhotoBox.translated(0, y));
    }
    // The preview is asked for at each paint of such a text. Until a preview with an image address
    // is there, the normal bubble is drawn, so the height of an item can change from one paint to
    // the next.
    if (IsLinkOnly(item->mText)) {
        m_model.RequestLinkPreview(item);
        if (item->mLinkPreview && !item->mLinkPreview->strImageUrl.isEmpty())
            return DrawReceiveLinkPreview(dc, y, index, item);
    }
    CLaidText &laid = LaidText(item, ChatFont(item->mFontFace, item->mFontSize), m_model.TextLayoutWidth());
    const qreal tw = laid.box.width();
    // A shortened text gets extra room below it for the link that opens the whole text. That room
    // is part of th, so the frame, the unread count, the time and the returned height all follow
    // it.
    const qreal th = laid.box.height() + (item->mCut == 1 ? CHAT_WHOLE_TEXT_LINK_ROOM : 0);
    const int x0 = kReceivedTextX;
    DrawBubbleFrame(dc, false, x0, y, tw, th);
    if (item->mCut == 1) {
        const QRectF box = DrawLinkText(dc, GetControlLangText(QStringLiteral("BIGMESSAGEVIEW")), kReceivedWholeLinkX,
                                        int(y + kWholeLinkTop + th));
        AddLink(LINKCODE_WHOLE_TEXT, item, ToLinkRect(box));
    }
    DrawMessageText(dc, index, item, laid, QPoint(x0, y + kReceivedTextTop), kReceivedLinkFill);
    // The count and the time stand in one column right of the bubble, the count 12 higher. With a
    // text box 100 wide and 20 high the column is at x 146, the count at y + 18 and the time at y
    // + 30.
    const qreal after = x0 + tw + kReceivedAfterText;
    if (!item->mUnreadMap.IsEmpty())
        DrawTextAt(dc, ChatFont(DefaultFace(), kUnreadPoints), kUnreadColour,
                   QPointF(after, y + kReceivedTextTop + th - kUnreadRise),
                   QString::number(item->mUnreadMap.GetCount()));
    DrawTextAt(dc, ChatFont(DefaultFace(), kTimePoints), kGreyText, QPointF(after, y + kReceivedTextTop + th),
               item->mTimeText);
    return int(th + kBubbleRoom);
}

int CChatPainter::DrawSendMessage(QPainter &dc, int y, int index, CHATITEM *item)
{
    // This test comes before the layout, so a message shown as a preview does not take a place in
    // the layout cache.
    if (IsLinkOnly(item->mText)) {
        m_model.RequestLinkPreview(item);
        if (item->mLinkPreview && !item->mLinkPreview->strImageUrl.isEmpty())
            return DrawSendLinkPreview(dc, y, index, item);
    }
    CLaidText &laid = LaidText(item, ChatFont(item->mFontFace, item->mFontSize), m_model.TextLayoutWidth());
    const qreal tw = laid.box.width();
    const qreal th = laid.box.height() + (item->mCut == 1 ? CHAT_WHOLE_TEXT_LINK_ROOM : 0);
    // The frame, not only the text, stays clear of the edge and the scroll bar beside it.
    const int x0 = int(ClientWidth() - (tw + kFrameRightReach + kOwnRightMargin));
    // With a width of 400 and a text 100 wide, x0 is 400 - (100 + 6 + 5) = 289. The right tiles
    // then end at 289 + 106 = 395, which leaves the margin of 5.
    DrawBubbleFrame(dc, true, x0, y, tw, th);
    if (item->mCut == 1) {
        const QRectF box = DrawLinkText(dc, GetControlLangText(QStringLiteral("BIGMESSAGEVIEW")), x0 + kOwnWholeLinkX,
                                        int(y + kWholeLinkTop + th));
        AddLink(LINKCODE_WHOLE_TEXT, item, ToLinkRect(box));
    }
    DrawMessageText(dc, index, item, laid, QPoint(x0, y + kOwnTextTop), kOwnLinkFill);
    const qreal textBottom = y + kOwnTextTop + th;
    if (!item->mUnreadMap.IsEmpty())
        DrawTextAt(dc, ChatFont(DefaultFace(), kUnreadPoints), kUnreadColour,
                   QPointF(x0 + kOwnUnreadX, textBottom - kUnreadRise), QString::number(item->mUnreadMap.GetCount()));
    const int iconTop = int(textBottom - kStateIconRise);
    // State 0 shows the sending picture, state 2 shows cancel and retry, and other states show the
    // time; the three share the space left of the bubble, so one excludes the others.
    if (item->mSendState == 0) {
        DrawSkinImage(dc, kChatViewImages, kSendingImage, QRectF(x0 + kSendingX, iconTop, kStateIcon, kStateIcon));
    } else if (item->mSendState == 2) {
        // The same rectangles serve for drawing and for the click, so they cannot drift apart.
        // Cancel covers x0 - 54 to x0 - 36 and retry x0 - 29 to x0 - 11, which leaves 7 between
        // them.
        const CLinkRect cancel{x0 + kCancelX, iconTop, x0 + kCancelX + kStateIcon, iconTop + kStateIcon};
        const CLinkRect retry{x0 + kSendingX, iconTop, x0 + kSendingX + kStateIcon, iconTop + kStateIcon};
        DrawSkinImage(dc, kChatViewImages, kCancelImage, QRectF(cancel.left, cancel.top, kStateIcon, kStateIcon));
        DrawSkinImage(dc, kChatViewImages, kRetryImage, QRectF(retry.left, retry.top, kStateIcon, kStateIcon));
        AddLink(LINKCODE_SEND_CANCEL, item, cancel);
        AddLink(LINKCODE_SEND_RETRY, item, retry);
    } else {
        DrawTextAt(dc, ChatFont(DefaultFace(), kTimePoints), kGreyText, QPointF(x0 + kOwnTimeX, textBottom),
                   item->mTimeText);
    }
    return int(th + kBubbleRoom);
}

void CChatPainter::DrawMessageText(QPainter &dc, int index, CHATITEM *item, CLaidText &laid, QPoint origin,
                                   QRgb linkFill)
{
    // The ranges are painted in the order of this list, later ones over earlier ones. The
    // addresses go in first and the selection last, so a selected address shows the selection's
    // colours.
    QList<QTextLayout::FormatRange> formats;
    MarkAddresses(item, laid, origin, linkFill, formats);
    const int mode = m_model.mSelection.mSelectMode;
    if (mode == SELECTMODE_DRAG || mode == SELECTMODE_RELEASED) {
        // The box is 4 wider than the text, so FindSelection treats a mouse a few pixels past a
        // line's end as not yet outside.
        const QRectF box(origin, QSizeF(laid.box.width() + 4, laid.box.height()));
        // A copy on purpose: Cells returns the cached cells, which are relative to the layout.
        // Moving those in place would shift them further at each paint.
        QVector<QRect> cells = Cells(laid);
        for (QRect &cell : cells)
            cell.translate(origin);
        // Has to run before SelectionRange, since it stores the anchor and the end that the range
        // is worked out from. That way a drag shows in the same paint.
        FindSelection(index, cells, box);
        int from = 0;
        int to = 0;
        if (SelectionRange(index, int(item->mText.size()), from, to)) {
            QTextLayout::FormatRange selected;
            selected.start = from;
            // The end is inclusive: from 2 to 5 marks four characters.
            selected.length = to - from + 1;
            selected.format.setBackground(Argb(kSelectionFill));
            selected.format.setForeground(Argb(kSelectedText));
            formats.append(selected);
        }
    }
    dc.setPen(QColor(item->mColor[0], item->mColor[1], item->mColor[2]));
    laid.layout.draw(&dc, origin, formats);
}

void CChatPainter::MarkAddresses(CHATITEM *item, CLaidText &laid, QPoint origin, QRgb linkFill,
                                 QList<QTextLayout::FormatRange> &formats)
{
    // The positions count characters of the item's text, and LaidText keeps the layout in step
    // with that same text, so they can be used as indexes into the layout and its cells.
    const QVector<CTextRange> addresses = FindWebAddresses(item->mText);
    if (addresses.isEmpty())
        return;
    const QVector<QRect> &cells = Cells(laid);
    for (const CTextRange &range : addresses) {
        QTextLayout::FormatRange mark;
        mark.start = range.start;
        mark.length = range.length;
        mark.format.setBackground(Argb(linkFill));
        mark.format.setForeground(Argb(kLinkColour));
        mark.format.setFontUnderline(true);
        formats.append(mark);

        LINK link;
        link.code = LINKCODE_URL;
        link.text = item->mText.mid(range.start, range.length);
        // Lower than any cell, so the first cell that is not null opens a rectangle. The code
        // below that extends the last rectangle therefore finds one.
        int lineTop = INT_MIN;
        for (int i = range.start; i < range.start + range.length && i < cells.size(); ++i) {
            if (cells[i].isNull())
                continue;
            const QRect cell = cells[i].translated(origin);
            // A cell that starts lower than the current line opens a new rectangle, so a wrapped
            // address is clickable on each of its lines without the empty space around it. Cells
            // with tops 10, 10 and 28 give two rectangles, the first covering two characters.
            if (cell.top() > lineTop) {
                link.rects.append({cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()});
                lineTop = cell.top();
                continue;
            }
            CLinkRect &line = link.rects.last();
            // Left plus width is used because QRect::right() is one less than that; the link
            // rectangles hold the edge just past the area.
            line.right = cell.left() + cell.width();
            line.bottom = std::max(line.bottom, cell.top() + cell.height());
        }
        mLinks.push_back(std::move(link));
    }
}

// --- selection

bool CChatPainter::SelectionRange(int index, int length, int &from, int &to) const
{
    const CChatSelection &sel = m_model.mSelection;
    // In the anchor item, a range from 0 to 0 stands for no selection, which is also how it looks
    // before a drag has found its characters.
    if (index == sel.mAnchorItem && sel.mAnchorFrom == 0 && sel.mAnchorTo == 0)
        return false;
    return sel.RangeOf(index, length, from, to);
}

void CChatPainter::FindSelection(int index, const QVector<QRect> &cells, const QRectF &box)
{
    CChatSelection &sel = m_model.mSelection;
    const int count = int(cells.size());
    if (count == 0)
        return;
    // Moves the mouse points by the scrolling since the drag position was stored. With a stored
    // position of 500 and a painted one of 520, off is -20, and a point at y 100 is compared with
    // the cells at 80, where its text now stands.
    const int off = sel.mDragPos - m_nPos;
    const QPoint a = sel.mSStart;
    const QPoint b = sel.mSEnd;
    // f is the character under the start of the drag and e the one under its end; -1 means not
    // found. The loop ends as soon as both are known.
    int f = -1;
    int e = -1;
    for (int i = 0; i < count && (f < 0 || e < 0); ++i) {
        const QRect &c = cells[i];
        if (c.isNull())
            continue;
        const int x = c.x(), y = c.y(), w = c.width(), h = c.height();
        if (f < 0) {
            // Once found, the start character is kept in the selection and used again, so it stays
            // the same while the drag goes on. Before that, a start left of the box takes the
            // first cell of its line, and one inside takes the cell it lies in, with one pixel
            // more at the right and bottom.
            if (sel.mAnchorChar != -1)
                f = sel.mAnchorChar;
            else if (a.x() < box.left()
                         ? (y < a.y() && a.y() < y + h)
                         : (x < a.x() && a.x() < x + w + 1 && y < a.y() + off && a.y() + off < y + h + 1))
                f = sel.mAnchorChar = i;
        }
        if (e >= 0)
            continue;
        // An end to the right of the text selects through the end of that line. The walk passes
        // null cells and cells that reach no lower than this one, and stops before the first cell
        // of the next line.
        if (b.x() > box.right() && y < b.y() && b.y() < y + h) {
            e = i; // the last character of this line
            while (e + 1 < count && (cells[e + 1].isNull() || cells[e + 1].bottom() <= c.bottom()))
                ++e;
        } else if (x < b.x() && b.x() < x + w + 1 && y < b.y() + off && b.y() + off < y + h + 1) {
            e = i;
        }
    }
    const qreal top = box.top();
    const qreal bottom = box.bottom();
    // Covers items that one or both mouse points lie outside of. In a downward drag from 50 to
    // 300, an item between 100 and 200 gets f 0 and e its last character, so it is selected whole.
    if (a.y() < b.y()) {
        if (a.y() + off < top && b.y() + off > top)
            f = 0;
        if (b.y() + off > bottom)
            e = count - 1;
    } else {
        // In an upward drag the roles change: the end above the item gives e 0, the start below it
        // gives f the last character. So f can be larger than e here.
        if (b.y() + off < top && a.y() + off > top)
            e = 0;
        if (a.y() + off > bottom)
            f = count - 1;
    }
    // Stored values change during the drag alone. After the release, paints still come through
    // here for the marked text, and the range has to stay as it was.
    if (f < 0 || e < 0 || sel.mSelectMode != SELECTMODE_DRAG)
        return;
    // The anchor is stored once, so later paints of the same drag cannot move its start.
    if (index == sel.mAnchorItem && sel.mAnchorSet == 0) {
        sel.mAnchorSet = 1;
        sel.mAnchorFrom = f;
        sel.mAnchorTo = e;
    }
    // The end is stored anew at each paint, as the mouse moves on. When the drag begins and ends
    // in one item, the anchor's range has to follow as well, because the anchor branch above no
    // longer runs.
    if (index == sel.mEndItem) {
        sel.mEndSet = 1;
        sel.mEndFrom = f;
        sel.mEndTo = e;
        if (index == sel.mAnchorItem)
            sel.mAnchorTo = e;
    }
}

// --- system line and date line

int CChatPainter::DrawSystemMessage(QPainter &dc, int y, int, CHATITEM *item)
{
    CLaidText &laid = LaidText(item, ChatFont(DefaultFace(), kLinePoints), 0);
    // The frame is measured around the text plus 2. For a text 100 wide w is 102, the top middle
    // tile runs from 18 to 124 and the right corner from 120 to 132.
    const int w = int(laid.box.width()) + kSystemTextPad;
    for (int i = 0; i < 9; ++i)
        DrawSkinImage(dc, kChatViewImages, kReceivedTiles[i], TileRect(kSystemFrame[i], 0, y, w, 0));
    dc.setPen(Argb(kGreyText));
    laid.layout.draw(&dc, QPointF(kSystemTextAt.x(), y + kSystemTextAt.y()));
    return kSystemHeight;
}

int CChatPainter::DrawDateLine(QPainter &dc, int y, int, CHATITEM *item)
{
    dc.setFont(ChatFont(DefaultFace(), kLinePoints));
    dc.setPen(Argb(kGreyText));
    // The box is as wide as the view but starts at 12, so the line's centre lies 12 right of the
    // view's centre. Text wider than the box is still drawn in full.
    dc.drawText(QRectF(kDateLineX, y + kDateLineTop, ClientWidth(), kDateLineHeight),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, DateLineText(item->mTime));
    return kDateLineHeight;
}

// --- boxes drawn by the file-box, offer and preview painters: their heights

int CChatPainter::DrawSendFile(QPainter &dc, int y, int, CHATITEM *item)
{
    FILEINFO *file = item->mFileInfo.get();
    const bool image = file && file->mIsImage == 1;
    const int extra = image ? kSendImageExtra : 0;
    const int x0 = ClientWidth() - kOwnFileBoxRight;
    DrawBubbleFrame(dc, true, x0, y, kOwnFileBoxWidth, kFileTextHeight + extra);
    // Without file information the empty frame is still drawn and the full height returned, so the
    // items below keep their distance.
    if (!file)
        return kFileBoxHeight + extra;
    const QSize icon = image ? kOwnPictureSize : kIconSize;
    // A picture goes below its name line, at y + 25; a file icon starts at y + 5 and has its name
    // to the right. The name box further down follows the same choice.
    const QRect iconBox = image ? QRect(x0 + kFileInset, y + kOwnPictureTop, icon.width(), icon.height())
                                : QRect(x0 + kFileInset, y + kFileTop, icon.width(), icon.height());
    if (!file->mThumbnail.isNull())
        dc.drawImage(iconBox, file->mThumbnail);
    AddFileBox(item,
               CLinkRect{x0 + kFileInset, y + kFileTop, x0 + kFileInset + icon.width(), y + kFileTop + icon.width()});
    const QRectF nameBox = image ? QRectF(x0 + kFileInset, y + kFileTop, kOwnPictureNameWidth, kFileLineHeight)
                                 : QRectF(x0 + kOwnNameX, y + kOwnNameTop, kOwnNameWidth, icon.height());
    DrawFileText(dc, file->mFileName, nameBox, !image);
    CFileTrancProgress *transfer = file->mTransfer;
    // Must come before the bar is drawn and the position is read: a finished file then shows a
    // full bar and gets the captions of a complete transfer.
    if (transfer && file->mState == 1)
        transfer->SetPos(CFileTrancProgress::PROGRESS_COMPLETE);
    const int barTop = y + icon.height() + (image ? kOwnPictureBarGap : kOwnBarGap);
    // A QRect made from two points includes both, so the bar is 21 high, not 20. For a file icon
    // at y 0 the bar runs from 80 to 100 and the captions start at 80 + 21 + 2 = 103.
    const QRect bar(QPoint(x0 + kFileInset, barTop), QPoint(x0 + kOwnBarRight, barTop + kBarHeight));
    DrawTransferBar(dc, transfer, bar, transfer && (transfer->m_bEnded == 1 || !transfer->GetMessage().isEmpty()));
    const int pos = transfer ? transfer->GetPos() : 0;
    const qreal captionTop = bar.y() + bar.height() + kCaptionGap;
    // An unfinished file offers cancel, also when it has no transfer, since the position then
    // counts as 0. A complete one offers the cloud disk if its flag is set, and otherwise nothing.
    if (pos != CFileTrancProgress::PROGRESS_COMPLETE)
        DrawCaptions(dc, item, {LINKCODE_FILE_CANCEL}, x0 + kFileInset, captionTop);
    else if (file->mCloudDisk == 1)
        DrawCaptions(dc, item, {LINKCODE_FILE_CLOUD}, x0 + kFileInset, captionTop);
    return kFileBoxHeight + extra;
}

int CChatPainter::DrawReceiveFile(QPainter &dc, int y, int, CHATITEM *item)
{
    FILEINFO *file = item->mFileInfo.get();
    const bool image = file && file->mIsImage == 1;
    const int extra = image ? kReceiveImageExtra : 0;
    DrawBubbleFrame(dc, false, kReceivedFileX, y, kReceivedFileWidth, kFileTextHeight + extra);
    if (!file)
        return kFileBoxHeight + extra;
    const QSize icon = image ? kReceivedPictureSize : kIconSize;
    const int w = icon.width();
    const int h = icon.height();
    dc.setPen(Qt::NoPen);
    dc.setBrush(Argb(kPanelColour));
    // FillRoundRect paints with the brush set just above. The panel fills what the icon leaves
    // free: for an icon 70 wide it starts at 90 and is 230 wide, for a picture 165 wide it starts
    // at 185 and is 135 wide.
    FillRoundRect(dc, w + kPanelX, y + kFileTop, kPanelRight - w, h, kPanelRadius);
    if (!file->mThumbnail.isNull())
        dc.drawImage(QRect(kReceivedIconX, y + kFileTop, w, h), file->mThumbnail);
    AddFileBox(item, CLinkRect{kReceivedIconX, y + kFileTop, kReceivedIconX + w, y + kFileTop + w});

    // The order of the tests matters: g_MainData is reached after Exists has confirmed it. When no
    // sender is found the sender line is left out, while the name and size lines keep their fixed
    // places.
    const TreeCtrlItem *sender =
        file->mSender.isEmpty() || !CMainData::Exists() ? nullptr : g_MainData.FindUserItem(file->mSender);
    if (sender)
        DrawFileLine(dc, y, kSenderLine, w, LangText("MEMO_SENDER") + QLatin1Char(' ') + sender->m_UserInfo.m_strName);
    DrawFileLine(dc, y, kNameLine, w, LangText("MEMO_ATTACH") + QStringLiteral(": ") + file->mFileName);
    DrawFileLine(dc, y, kSizeLine, w,
                 LangText("FILE") + LangText("SIZE") + QStringLiteral(": ") + FileSizeText(file->mSize));

    CFileTrancProgress *transfer = file->mTransfer;
    const QRect bar(QPoint(kReceivedIconX, y + kReceivedBarGap + h),
                    QPoint(kReceivedIconX + kReceivedBarWidth, y + kReceivedBarGap + kBarHeight + h));
    // Read before the bar is drawn, because an ended transfer shows its message there and then
    // returns without captions, so nothing in its box but the file area can be clicked.
    const bool ended = transfer && transfer->m_bEnded == 1;
    if (transfer && file->mState == 1)
        transfer->SetPos(CFileTrancProgress::PROGRESS_COMPLETE);
    // A running transfer may show why it waits (a relay out of reach) instead of the bar.
    const bool waiting = transfer && !ended && !transfer->GetMessage().isEmpty();
    DrawTransferBar(dc, transfer, bar, ended || waiting);
    if (ended)
        return kFileBoxHeight + extra;
    const int pos = transfer ? transfer->GetPos() : 0;
    // Accepted, a box runs (and can be cancelled) before its first byte moved.
    const bool running = transfer && transfer->IsRunning();
    // The first match decides. Waiting comes first, so a stalled transfer can be cancelled even at
    // position 0. State 1 comes before the position tests, because its position has been forced to
    // complete and would offer open instead. A running transfer at 5000 offers cancel; at 9950 it
    // offers nothing until it is complete.
    std::vector<int> codes;
    if (waiting)
        codes = {LINKCODE_FILE_CANCEL};
    else if (file->mState == 1)
        codes = {LINKCODE_FILE_ACCEPT, LINKCODE_FILE_SAVEAS};
    else if (pos == 0 && !running)
        codes = {LINKCODE_FILE_ACCEPT, LINKCODE_FILE_SAVEAS, LINKCODE_FILE_REFUSE};
    else if (pos >= 0 && pos < kNoCaptionsFrom)
        codes = {LINKCODE_FILE_CANCEL};
    else if (pos == CFileTrancProgress::PROGRESS_COMPLETE)
        codes = {LINKCODE_FILE_OPEN, LINKCODE_FILE_OPENFOLDER};
    // Added to the end, so the cloud disk caption stands to the right of the others. It goes with
    // files not yet started or already finished, not with a transfer under way.
    if ((file->mState == 1 || (pos == 0 && !running) || pos == CFileTrancProgress::PROGRESS_COMPLETE)
        && file->mCloudDisk == 1)
        codes.push_back(LINKCODE_FILE_CLOUD);
    DrawCaptions(dc, item, codes, kReceivedIconX, bar.y() + bar.height() + kCaptionGap);
    return kFileBoxHeight + extra;
}

void CChatPainter::DrawTransferBar(QPainter &dc, CFileTrancProgress *transfer, const QRect &bar, bool message)
{
    if (!transfer)
        return;
    CProgressPainter &painter = transfer->m_Painter;
    transfer->SyncPainter();
    // The progress painter outlives this paint but the QPainter does not, so the pointer is lent
    // for one drawing and taken back at the end.
    painter.m_pGraphics = &dc;
    painter.m_nLeft = bar.left();
    painter.m_nTop = bar.top();
    // Left plus width gives the edge just past the bar, where QRect::right() would give its last
    // pixel.
    painter.m_nRight = bar.left() + bar.width();
    painter.m_nBottom = bar.top() + bar.height();
    // The progress painter may change pen, brush or clip; save and restore keep that from reaching
    // what is drawn next, and have to stay paired.
    dc.save();
    if (message)
        painter.DrawMessage();
    else
        painter.Draw();
    dc.restore();
    painter.m_pGraphics = nullptr; // valid during this paint only
}

void CChatPainter::DrawCaptions(QPainter &dc, CHATITEM *item, const std::vector<int> &codes, qreal x, qreal y)
{
    for (const int code : codes) {
        // The caption's measured box serves as its click area and gives the start of the next one.
        // A first caption 40 wide at x 15 puts the second at 60.
        const QRectF box = DrawLinkText(dc, LangText(FileCaptionKey(code, item)), x, y);
        AddLink(code, item, ToLinkRect(box));
        x += box.width() + kCaptionSpacing;
    }
}

void CChatPainter::DrawFileText(QPainter &dc, const QString &text, const QRectF &box, bool wrap)
{
    const QFont &font = ChatFont(DefaultFace(), kLinePoints);
    const QFontMetricsF metrics(font);
    dc.setFont(font);
    dc.setPen(Argb(kGreyText));
    if (!wrap) {
        // One line has no room to wrap, so the name is shortened to the width of the box.
        dc.drawText(box, Qt::AlignLeft | Qt::AlignTop, ElideOutside(text, metrics, box.width()));
        return;
    }
    // Word-wrapped lines, the last one that fits ending in an ellipsis; a line
    // more than fits is laid out, to tell whether the name goes on.
    const int lines = std::max(1, int(box.height() / metrics.lineSpacing()));
    // cut tells of text dropped before the layout, which the layout itself cannot know. A box 70
    // high with a line spacing of 15 has 4 lines, and text for 5 is asked for.
    bool cut = false;
    const QString shown = ShowableText(text, box.width(), lines + 1, &cut);
    // The layout serves to find the line breaks; the lines are drawn by hand below, because the
    // last one may need an ellipsis.
    QTextLayout layout(shown, font);
    layout.beginLayout();
    qreal top = box.top();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // The last line takes an ellipsis if the layout has characters left after it or if text
        // was dropped earlier. It is then shortened from its own start, so it can fill the width
        // beyond the wrap point.
        const bool last = i == lines - 1 && (cut || line.textStart() + line.textLength() < shown.size());
        const QString part = last ? ElideShowable(shown.mid(line.textStart()), cut, metrics, box.width())
                                  : shown.mid(line.textStart(), line.textLength());
        // Drawing at a point sets the baseline, so the ascent is added to bring the top of the
        // text to top. Trimming removes the blank a wrapped line ends with.
        dc.drawText(QPointF(box.left(), top + metrics.ascent()), part.trimmed());
        top += metrics.lineSpacing();
    }
    layout.endLayout();
}

void CChatPainter::DrawFileLine(QPainter &dc, int y, const CFileLine &line, int iconWidth, const QString &text)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Argb(kBulletColour));
    dc.drawRect(QRect(iconWidth + kBulletX, y + line.bulletTop, kBulletSize, kBulletSize));
    DrawFileText(dc, text, QRectF(iconWidth + kLineTextX, y + line.top, kLineTextRight - iconWidth, kFileLineHeight),
                 false);
}

void CChatPainter::FillRoundRect(QPainter &dc, qreal x, qreal y, qreal width, qreal height, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    // Uses the brush that is set on dc, so the caller has to choose the colour before calling.
    dc.fillPath(path, dc.brush());
}

// --- offers

QString CChatPainter::OfferPrompt(const CHATITEM *item) const
{
    // The prompt starts with a name a colleague chose: no more of it than the
    // view's width can show is measured.
    return ShowableText(item->mName, ClientWidth());
}

QRectF CChatPainter::OfferPromptBox(const CHATITEM *item, int y) const
{
    // The font and the text must be the ones DrawOfferPrompt uses, or the frame would not match
    // the prompt.
    const QFontMetricsF metrics(ChatFont(DefaultFace(), kLinePoints));
    // Measured against an empty box without word wrap, so the result is the natural size of the
    // prompt and not limited by the view.
    const QRectF measured =
        metrics.boundingRect(QRectF(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, OfferPrompt(item));
    return QRectF(kOfferTextAt.x(), y + kOfferTextAt.y(), measured.width(), measured.height());
}

void CChatPainter::DrawOfferPrompt(QPainter &dc, const CHATITEM *item, const QRectF &prompt)
{
    dc.setFont(ChatFont(DefaultFace(), kLinePoints));
    dc.setPen(Argb(kGreyText));
    dc.drawText(prompt, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, OfferPrompt(item));
}

qreal CChatPainter::OfferCaptionTop(int y, const QRectF &prompt)
{
    // For y 100 and a prompt 14 high this is 100 + 14 - 5 + 22 = 131. The prompt itself ends at
    // 124, so 7 stay free between them.
    return int(y + prompt.height() - kOfferCaptionRise) + kOfferCaptionDrop;
}

int CChatPainter::DrawRemoteOffer(QPainter &dc, int y, int, CHATITEM *item)
{
    const QRectF prompt = OfferPromptBox(item, y);
    const int w = int(prompt.width()) + kOfferTextPad;
    for (int i = 0; i < 9; ++i)
        DrawSkinImage(dc, kChatViewImages, kReceivedTiles[i], TileRect(kRemoteOfferFrame[i], 0, y, w, 0));
    DrawOfferPrompt(dc, item, prompt);
    // The captions go away once the offer is answered, and their links with them. The returned
    // height does not depend on this, so the items below stay in place.
    if (item->mAnswerPending == 1)
        DrawCaptions(dc, item, {LINKCODE_REMOTE_ACCEPT, LINKCODE_REMOTE_CANCEL}, kOfferTextAt.x(),
                     OfferCaptionTop(y, prompt));
    return kOfferHeight;
}

int CChatPainter::DrawCaptureOffer(QPainter &dc, int y, int, CHATITEM *item)
{
    // Unlike the remote offer, this frame has a fixed width and does not follow the measured
    // prompt; the prompt's height still sets where the caption stands.
    DrawBubbleFrame(dc, false, kCaptureOfferX, y, kCaptureOfferWidth, kCaptureOfferHeight);
    const QRectF prompt = OfferPromptBox(item, y);
    DrawOfferPrompt(dc, item, prompt);
    DrawCaptions(dc, item, {LINKCODE_CAPTURE_ACCEPT}, kOfferTextAt.x(), OfferCaptionTop(y, prompt));
    return kOfferHeight;
}

// --- link previews

int CChatPainter::DrawSendLinkPreview(QPainter &dc, int y, int, CHATITEM *item)
{
    DrawLinkPreview(dc, true, ClientWidth() - kOwnPreviewRight, y, item);
    return kPreviewHeight;
}

int CChatPainter::DrawReceiveLinkPreview(QPainter &dc, int y, int, CHATITEM *item)
{
    DrawLinkPreview(dc, false, kReceivedPreviewX, y, item);
    return kPreviewHeight;
}

void CChatPainter::DrawLinkPreview(QPainter &dc, bool own, int x0, int y, const CHATITEM *item)
{
    DrawBubbleFrame(dc, own, x0, y, kPreviewWidth, kPreviewTextHeight);
    const LINKPREVIEW *preview = item->mLinkPreview.get();
    if (!preview)
        return;
    const QRect picture = kPreviewPicture.translated(x0, y);
    dc.setPen(QPen(Argb(kPictureFrame), 1));
    dc.setBrush(Qt::NoBrush);
    // The picture's outline is drawn even while the image itself is null, so the box has its final
    // look and size before the image arrives.
    dc.drawRect(QRectF(picture.x(), picture.y(), picture.width(), picture.height()));
    if (!preview->pImage.isNull())
        dc.drawImage(picture, preview->pImage);
    // A page without a title shows its address in the title line, so that line is not left empty
    // when an address is known.
    const QString &title = preview->strTitle.isEmpty() ? preview->strUrl : preview->strTitle;
    DrawPreviewLine(dc, x0, y, kPreviewTitle, title);
    DrawPreviewLine(dc, x0, y, kPreviewDescription, preview->strDescription);
    LINK link;
    link.code = LINKCODE_URL;
    link.text = preview->strUrl;
    // One area covers the full height and 160 of the 172 width, so a click on the picture or on
    // either line opens the same address.
    link.rects.append({x0, y, x0 + kPreviewLinkWidth, y + kPreviewTextHeight});
    mLinks.push_back(std::move(link));
}

void CChatPainter::DrawPreviewLine(QPainter &dc, int x0, int y, const CFileLine &line, const QString &text)
{
    dc.setPen(Qt::NoPen);
    dc.setBrush(Argb(kBulletColour));
    dc.drawRect(QRect(x0 + kPreviewBulletX, y + line.bulletTop, kBulletSize, kBulletSize));
    // The bullet is already drawn at this point, so an empty description leaves its bullet
    // standing alone.
    if (text.isEmpty())
        return;
    const QRectF box(x0 + kPreviewLineX, y + line.top, kPreviewLineWidth, kFileLineHeight);
    const QFont &font = ChatFont(DefaultFace(), kLinePoints);
    dc.setFont(font);
    dc.setPen(Argb(kGreyText));
    dc.drawText(box, Qt::AlignLeft | Qt::AlignTop, ElideAtWord(QFontMetricsF(font), text, box.width()));
}

// --- shared drawing

void CChatPainter::DrawBubbleFrame(QPainter &dc, bool own, int x0, qreal y, qreal tw, qreal th)
{
    // The rows grow with the text: for th 20 they cover 0 to 9, 9 to 33 and 29 to 38, so a frame
    // is th + 18 high. Both frames have the tiles in one order, and names and frame must be chosen
    // for the same side.
    const CFrame &frame = own ? kOwnFrame : kReceivedFrame;
    const char *const *tiles = own ? kOwnTiles : kReceivedTiles;
    for (int i = 0; i < 9; ++i)
        DrawSkinImage(dc, kChatViewImages, tiles[i], TileRect(frame[i], x0, y, tw, th));
}

QRectF CChatPainter::DrawLinkText(QPainter &dc, const QString &text, qreal x, qreal y)
{
    const QFont &font = ChatFont(DefaultFace(), kLinePoints, true);
    const QFontMetricsF metrics(font);
    dc.setFont(font);
    dc.setPen(Argb(kLinkColour));
    // y is the top of the text for the caller, while drawText wants the baseline; adding the
    // ascent makes the text fill the box returned below.
    dc.drawText(QPointF(x, y + metrics.ascent()), text);
    // Callers use this box as the click area and to place the next caption. An empty text gives it
    // no width and no height, so there is nothing to hit.
    return QRectF(x, y, text.isEmpty() ? 0 : metrics.horizontalAdvance(text), text.isEmpty() ? 0 : metrics.height());
}

void CChatPainter::DrawTextAt(QPainter &dc, const QFont &font, QRgb colour, const QPointF &at, const QString &text)
{
    if (text.isEmpty())
        return;
    // The colour is not part of the key, because the shaped text takes the pen that is set when it
    // is drawn.
    auto it = m_shortTexts.find({font, text});
    if (it == m_shortTexts.end()) {
        if (m_shortTexts.size() >= kShortTextsKept)
            m_shortTexts.clear(); // many names and times seen: start again
        QStaticText shaped(text);
        // Otherwise a text with markup characters could be taken for rich text and shown without
        // them.
        shaped.setTextFormat(Qt::PlainText);
        shaped.prepare(QTransform(), font);
        it = m_shortTexts.insert({font, text}, shaped);
    }
    dc.setFont(font);
    dc.setPen(Argb(colour));
    // A static text stands with its top at the point, its baseline an ascent below.
    dc.drawStaticText(at, *it);
}

void CChatPainter::AddLink(int code, CHATITEM *item, const CLinkRect &rect)
{
    LINK link;
    link.code = code;
    // The link holds the item's id and not its pointer, so the entry does not rely on the item
    // still being there when the click comes. Id 0 stands for no item.
    link.itemId = item ? item->Id() : 0;
    link.rects.append(rect);
    mLinks.push_back(std::move(link));
}

void CChatPainter::AddFileBox(CHATITEM *item, const CLinkRect &rect)
{
    mFileBoxes.push_back({rect, 1, item->Id()});
}

void CChatPainter::DrawSkinImage(QPainter &dc, int category, const char *name, const QRectF &target)
{
    // The key is the name without the category, so two categories must not use the same name for
    // different pictures.
    auto it = m_skin.constFind(name);
    if (it == m_skin.constEnd()) {
        const QString path = CGetResourcePath().GetImagePath(category, QLatin1String(name));
        const QPixmap picture = LoadSkinPixmap(path, m_dPixelRatio);
        if (picture.isNull())
            return; // missing: looked for again next time
        it = m_skin.insert(name, picture);
    }
    // A stretched tile can shrink to nothing: the top middle tile of an own bubble with a text 6
    // wide would be 6 - 8 = -2 wide and is left out.
    if (target.width() > 0 && target.height() > 0)
        dc.drawPixmap(target, *it, QRectF(it->rect()));
}

void CChatPainter::DrawPhoto(QPainter &dc, const QString &path, const QRect &target)
{
    // A sender's photo file may be any size: the photo worker decodes it, and
    // the generic picture (a small skin picture, read here) shows until then.
    const QImage decoded = path.isEmpty() ? QImage() : CPhotoFiles::Instance().Picture(path);
    // Senders whose photo is missing or not decoded yet share one entry under the empty key.
    const QString key = decoded.isNull() ? QString() : path;
    auto it = m_photos.find(key);
    // The cache key of the decoded image tells whether the round picture was made from it. A new
    // image for the same path has another key, so the round picture is made again. For the generic
    // picture both sides are the key of a null image and match.
    if (it == m_photos.end() || it->source != decoded.cacheKey() || it->picture.isNull()) {
        const QImage source = decoded.isNull() ? QImage(CMainData::GetDefaultPhotoPath()) : decoded;
        // The pixmap is made in device pixels and then told its ratio: at ratio 2 the 27 x 27 box
        // gets 54 x 54 pixels, while the drawing below still counts in 27 x 27.
        QPixmap round(target.size() * m_dPixelRatio);
        round.setDevicePixelRatio(m_dPixelRatio);
        // A new pixmap has undefined content. The corners outside the circle would show it, and so
        // would the whole picture if the source is null.
        round.fill(Qt::transparent);
        if (!source.isNull()) {
            // This painter ends with its block, before the pixmap is stored; a pixmap should not
            // be copied while a painter is still active on it.
            QPainter clip(&round);
            clip.setRenderHint(QPainter::Antialiasing);
            clip.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath circle;
            circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(target.size())));
            clip.setClipPath(circle);
            clip.drawImage(QRectF(QPointF(0, 0), QSizeF(target.size())), source);
        }
        it = m_photos.insert(key, {decoded.cacheKey(), round});
    }
    dc.drawPixmap(target.topLeft(), it->picture);
    dc.setRenderHint(QPainter::Antialiasing); // stays on for the rest of this paint
    dc.setPen(QPen(Argb(kPhotoRing), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(target);
}

// --- text layouts

CChatPainter::CLaidText &CChatPainter::LaidText(CHATITEM *item, const QFont &font, qreal width)
{
    // The reference handed out belongs to the cache, and adding another layout can drop it, so a
    // caller has to finish with one layout before it asks for the next.
    CLaidText *laid = m_laidTexts.object(item->m_nSerial);
    // The text is compared by address and length, not by characters. The cached copy shares the
    // item's data and keeps it alive, so a changed item text must live at another address. This
    // makes the test cheap for long messages.
    const bool current = laid && laid->width == width && laid->font == font
                         && laid->text.constData() == item->mText.constData()
                         && laid->text.size() == item->mText.size();
    if (current)
        return *laid;
    laid = new CLaidText;
    laid->width = width;
    laid->font = font;
    laid->text = item->mText;
    laid->box = LayoutChatText(laid->layout, item->mText, font, width);
    // Takes ownership, and replaces an outdated layout of the same item together with its cells.
    m_laidTexts.insert(item->m_nSerial, laid);
    return *laid;
}

const QVector<QRect> &CChatPainter::Cells(CLaidText &laid)
{
    // Worked out at the first request and kept with the layout, since a text without addresses or
    // selection does not need them. They are relative to the layout's origin, so they stay right
    // when the item scrolls.
    if (!laid.haveCells) {
        laid.cells = CharacterCells(laid.layout, QPointF(0, 0));
        laid.haveCells = true;
    }
    return laid.cells;
}

} // namespace COM_CONTROL
