// Painting of the text items, checked by the areas it records and by pixels
// at the bubble, time, unread-count and send-state positions.
#include "ChatTestUtil.h"

#include "chat/ChatPainter.h"
#include "chat/ChatViewDefs.h"
#include "common/HostileTexts.h"
#include "common/StallDetector.h"

#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using namespace COM_CONTROL;
using kctest::ColourCount;
using kctest::InkCount;
using kctest::MakeItem;

namespace {

// Colours of the skin art and of the painter.
constexpr QRgb kOwnBubble = 0xFFDCEBFA;
constexpr QRgb kReceivedBubble = 0xFFF1F3F6;
constexpr QRgb kAccent = 0xFF2F7CC0; // sending clock, retry badge, lit loading dot
constexpr QRgb kDanger = 0xFFE0474E; // cancel badge
constexpr QRgb kGrey = 0xFF969696;   // time, name, system and date lines
constexpr QRgb kUnread = 0xFFFF9696;
constexpr QRgb kOwnLinkFill = 0xFFC8DDED;
constexpr QRgb kReceivedLinkFill = 0xFFDEE1E4;
// Own bubbles are placed from the right edge, so their expected x positions are worked out from
// this width.
constexpr int kChatPainterWidth = 600;
constexpr int kChatPainterHeight = 400;

// A model and its painter on a picture of the client area.
struct CPaintRig
{
    explicit CPaintRig(int width = kChatPainterWidth, int height = kChatPainterHeight)
        : painter(model), size(width, height)
    {
        // The model gets the same size as the picture, so the layout and the painted area agree.
        model.OnSize(width, height);
    }
    // Ownership moves into the model. The returned pointer lets a test change the item later or
    // read its measured box.
    CHATITEM *Add(std::unique_ptr<CHATITEM> item) { return model.AddItem(std::move(item), -1, 0); }
    QImage Paint()
    {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        // Black shows up whatever the painter leaves uncovered, so white found beside a bubble
        // proves that the background was painted.
        picture.fill(Qt::black);
        QPainter dc(&picture);
        // Cleared first, so the list holds the items of the latest paint only.
        visible.clear();
        painter.Paint(dc, size, [this](CHATITEM *item) { visible.push_back(item); });
        return picture;
    }
    // Gives the first area with this code, or null if there is none. The pointer leads into
    // painter.mLinks, so use it before that list changes.
    const LINK *Link(int code) const
    {
        for (const LINK &link : painter.mLinks)
            if (link.code == code)
                return &link;
        return nullptr;
    }

    kctest::CChatTexts texts;
    // Must stay declared before the painter, which is constructed from it; members are built in
    // the order of their declaration.
    CChatViewModel model;
    CChatPainter painter;
    QSize size;
    std::vector<CHATITEM *> visible;
};

std::unique_ptr<CHATITEM> OwnText(const QString &text, int sendState)
{
    std::unique_ptr<CHATITEM> item = MakeItem(CHATKIND_SEND_TEXT, text, "10");
    item->mSendState = sendState;
    item->mTimeText = "PM 01:05";
    return item;
}

// The default sender makes items added one after another a run of one sender, which the header
// tests depend on.
std::unique_ptr<CHATITEM> ReceivedText(const QString &text, const QString &sender = "kim")
{
    std::unique_ptr<CHATITEM> item = MakeItem(CHATKIND_RECEIVE_TEXT, text, "11", sender);
    item->mTimeText = "PM 01:06";
    return item;
}

// Where the painter puts an own bubble's text box, from the item's measured box.
// The bubble's frame (6 past the text) ends 5 from the right edge.
int OwnX0(const CHATITEM *item)
{
    // A text box 100 wide gives 600 - (100 + 6 + 5) = 489. The subtraction is done before the
    // fraction is cut, so a width of 100.5 gives 488. This holds only for a rig of the default
    // width.
    return int(kChatPainterWidth - (item->mTextRect.width() + 6 + 5));
}

} // namespace

TEST(ChatPainter, EmptyTranscriptIsWhiteWithOnlyTheLoadingPicture)
{
    CPaintRig rig;
    rig.painter.mLoadFrame = 3;
    const QImage picture = rig.Paint();
    // Centred at the top: x from 290 to 309 and y from 3 to 22, clear of the rows from 30 down
    // that are checked for being empty.
    const QRect load(kChatPainterWidth / 2 - 10, 3, 20, 20);
    EXPECT_GT(ColourCount(picture, load, kAccent), 0);
    EXPECT_EQ(InkCount(picture, QRect(0, 30, kChatPainterWidth, kChatPainterHeight - 30)), 0);
    EXPECT_EQ(rig.model.GetScrollInfo().nPos, 0);
    // Without a loading frame the whole picture has to be blank, so the accent colour found before
    // came from the loading picture.
    rig.painter.mLoadFrame = LOADFRAME_NONE;
    EXPECT_EQ(InkCount(rig.Paint(), picture.rect()), 0);
}

TEST(ChatPainter, OwnBubbleIsRightAlignedWithItsStateBesideIt)
{
    const struct
    {
        int sendState;
        // What each state shows beside the bubble: 0 the sending clock, 2 the cancel and retry
        // buttons, 1 and 3 the time. Exactly one of the three flags is set in each row.
        bool sending, time, buttons;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}, {3, false, true, false}};
    for (const auto &c : cases) {
        CPaintRig rig;
        CHATITEM *item = rig.Add(OwnText("Hello there", c.sendState));
        const QImage picture = rig.Paint();
        const int x0 = OwnX0(item);
        const int y = 18; // the first item's top after its gap
        const int th = int(item->mTextRect.height());
        const int tw = int(item->mTextRect.width());
        // The bubble: filled inside its frame, white beside it.
        EXPECT_EQ(picture.pixel(x0 + tw / 2, y + 4) | 0xFF000000u, kOwnBubble) << c.sendState;
        // Setting the alpha bits on the pixel leaves only the colour to be compared.
        EXPECT_EQ(picture.pixel(x0 - 8, y + 4) | 0xFF000000u, 0xFFFFFFFFu) << c.sendState;
        EXPECT_GT(InkCount(picture, QRect(x0, y + 8, tw + 4, th)), 0); // the text

        // The clock and the retry badge share this place and the accent colour, so the check below
        // expects accent for either. With a text height of 15 the top is 18 + 8 + 15 - 11 = 30.
        const QRect icon(x0 - 29, y + 8 + th - 11, 18, 18);
        const QRect cancel(x0 - 54, y + 8 + th - 11, 18, 18);
        // Spans x0 - 49 to x0 - 32, so it stops short of the icon at x0 - 29. It does overlap the
        // columns of the cancel badge, and the two are told apart by colour, grey against red.
        const QRect timeBand(x0 - 49, y + 8 + th, 18, 9); // left of the icon column
        EXPECT_EQ(ColourCount(picture, icon, kAccent) > 0, c.sending || c.buttons) << c.sendState;
        EXPECT_EQ(ColourCount(picture, timeBand, kGrey, 60) > 0, c.time) << c.sendState;
        EXPECT_EQ(ColourCount(picture, cancel, kDanger) > 0, c.buttons) << c.sendState;
        const LINK *cancelLink = rig.Link(LINKCODE_SEND_CANCEL);
        const LINK *retryLink = rig.Link(LINKCODE_SEND_RETRY);
        // Asserts, not expectations, because the block below reads through both pointers. The same
        // line also checks that the other states record no button areas.
        ASSERT_EQ(cancelLink != nullptr, c.buttons);
        ASSERT_EQ(retryLink != nullptr, c.buttons);
        if (c.buttons) {
            const int top = int(y + 8 + item->mTextRect.height() - 11);
            EXPECT_EQ(cancelLink->itemId, item->Id());
            EXPECT_EQ(cancelLink->rects.size(), 1);
            EXPECT_EQ(cancelLink->rects[0].left, x0 - 54);
            EXPECT_EQ(cancelLink->rects[0].top, top);
            EXPECT_EQ(cancelLink->rects[0].right, x0 - 54 + 18);
            EXPECT_EQ(cancelLink->rects[0].bottom, top + 18);
            EXPECT_EQ(retryLink->rects[0].left, x0 - 29);
            EXPECT_EQ(retryLink->rects[0].right, x0 - 29 + 18);
        }
    }
}

TEST(ChatPainter, ReceivedBubbleStartsAt37WithTimeAndCountAfterIt)
{
    CPaintRig rig;
    CHATITEM *item = rig.Add(ReceivedText("Good morning"));
    const QImage bare = rig.Paint();
    // The count needs only an entry in the map; its node may be null. The item was painted once
    // before this, so the two pictures differ by the count alone.
    item->mUnreadMap.SetAt("lee", nullptr);
    const QImage counted = rig.Paint();
    const int y = 18;
    const int tw = int(item->mTextRect.width());
    const int th = int(item->mTextRect.height());
    EXPECT_EQ(counted.pixel(37 + tw / 2, y + 4) | 0xFF000000u, kReceivedBubble);
    EXPECT_GT(InkCount(counted, QRect(37, y + 10, tw + 4, th)), 0);
    // With a text box 80 wide and 15 high this is x 126 and y 31 to 39. The time is looked for
    // from y 43 down at the same x, so the count stands above the time and the boxes do not
    // overlap.
    const QRect countBox(37 + tw + 9, y + 10 + th - 12, 10, 9);
    // The place is free of the unread colour before the entry is added, which makes the next check
    // meaningful.
    EXPECT_EQ(ColourCount(bare, countBox, kUnread, 50), 0);
    EXPECT_GT(ColourCount(counted, countBox, kUnread, 50), 0);
    EXPECT_GT(ColourCount(counted, QRect(37 + tw + 9, y + 10 + th, 40, 9), kGrey, 60), 0); // the time
    // Own items put their count left of the bubble.
    CPaintRig own;
    CHATITEM *mine = own.Add(OwnText("Hi", 1));
    mine->mUnreadMap.SetAt("lee", nullptr);
    const QImage ownPicture = own.Paint();
    const int x0 = OwnX0(mine);
    const int ownTh = int(mine->mTextRect.height());
    // The own count sits in the band from x0 - 20 to x0 - 11, left of the text box, at the height
    // of the last text rows.
    EXPECT_GT(ColourCount(ownPicture, QRect(x0 - 20, y + 8 + ownTh - 12, 10, 9), kUnread, 50), 0);
}

TEST(ChatPainter, SenderNameAndPhotoShowOncePerRunOfOneSender)
{
    CPaintRig rig;
    rig.Add(ReceivedText("one"));
    rig.Add(ReceivedText("two"));
    rig.Add(MakeItem(CHATKIND_SYSTEM, "lee joined"));
    rig.Add(ReceivedText("three"));
    rig.Add(ReceivedText("four", "lee"));
    const QImage picture = rig.Paint();
    // The second message follows one from the same sender and has no header. The system line ends
    // the run, so the third message shows kim again, and the last has a new sender. The system
    // line's own entry is skipped by the loop.
    const bool headers[] = {true, false, false, true, true};
    for (int i = 0; i < rig.model.GetItemCount(); ++i) {
        if (rig.model.GetItem(i)->mKind != CHATKIND_RECEIVE_TEXT)
            continue;
        // GetmItemHight gives where the item begins in the transcript; the gap of 18 leads to the
        // top of its bubble.
        const int y = rig.model.GetmItemHight(i) + 18;
        // The name is drawn inside the gap, from 13 to 3 above the bubble's top, and the photo
        // starts below that top.
        const QRect nameBand(0, y - 13, 120, 11);
        const QRect photo(4, y + 6, 23, 23);
        EXPECT_EQ(InkCount(picture, nameBand) > 0, headers[i]) << i;
        EXPECT_EQ(InkCount(picture, photo) > 0, headers[i]) << i;
    }
    EXPECT_EQ(rig.painter.mPrevSenderKey, "-1"); // reset after every paint
}

TEST(ChatPainter, HeaderComesBackWhenTheSendersItemAboveIsScrolledAway)
{
    const struct
    {
        int top;     // of item 3, after its gap, in the window
        bool header; // on item 4, from the same sender
    } cases[] = {{-25, true}, {-10, false}};
    for (const auto &c : cases) {
        // Twelve messages in a window only 200 high leave enough transcript to scroll item 3
        // partly out.
        CPaintRig rig(kChatPainterWidth, 200);
        for (int i = 0; i < 12; ++i)
            rig.Add(ReceivedText(QStringLiteral("line %1").arg(i)));
        const int height = rig.model.MeasureItem(rig.model.GetItem(3));
        // Solves top = start + 18 - scroll position for the scroll position: a top of -25 needs
        // start + 43.
        rig.model.SetScrollPos(rig.model.GetmItemHight(3) + 18 - c.top);
        int offset = 0;
        // Item 3 must not have been passed over as out of view, or the header on item 4 would
        // prove nothing about the limit being tested.
        ASSERT_LE(rig.model.FirstVisibleItem(rig.model.GetPaintPos(), &offset), 3);
        const QImage picture = rig.Paint();
        // All items here have the same gap, so adding one full item height leads from the top of
        // item 3 to the top of item 4.
        const int y4 = c.top + height;
        EXPECT_EQ(InkCount(picture, QRect(0, y4 - 13, 120, 11)) > 0, c.header) << c.top;
    }
}

TEST(ChatPainter, CutTextShowsTheWholeTextLinkBelowIt)
{
    for (const bool own : {true, false}) {
        CPaintRig rig;
        // 520 characters are past the length at which a text is cut, so both kinds must offer the
        // link.
        CHATITEM *item = rig.Add(own ? OwnText(QString(520, 'a'), 1) : ReceivedText(QString(520, 'a')));
        rig.Paint();
        const LINK *link = rig.Link(LINKCODE_WHOLE_TEXT);
        ASSERT_NE(link, nullptr) << own;
        EXPECT_EQ(link->itemId, item->Id());
        const qreal th = item->mTextRect.height(); // includes the 20 of the link
        // The link is set in by 3 from the text's left edge, which is 37 for a received bubble,
        // hence 40.
        EXPECT_EQ(link->rects[0].left, own ? OwnX0(item) + 3 : 40) << own;
        // For a measured height of 100 the link starts at 18 + 1 + 100 = 119.
        EXPECT_EQ(link->rects[0].top, int(18 + 1 + th)) << own;
        EXPECT_GT(link->rects[0].right, link->rects[0].left);
        EXPECT_GT(link->rects[0].bottom, link->rects[0].top);
    }
}

TEST(ChatPainter, WebAddressesAreMarkedWithOneAreaPerLine)
{
    for (const bool own : {true, false}) {
        CPaintRig rig;
        CHATITEM *item =
            rig.Add(own ? OwnText("see http://a.example/path ok", 1) : ReceivedText("see http://a.example/path ok"));
        const QImage picture = rig.Paint();
        const LINK *link = rig.Link(LINKCODE_URL);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text, "http://a.example/path");
        // An address area carries its own text and no item id, unlike the whole-text area, which
        // names its item.
        EXPECT_EQ(link->itemId, COM_CONTROL::ChatItemId(0));
        ASSERT_EQ(link->rects.size(), 1);
        const CLinkRect r = link->rects[0];
        const QRect area(r.left, r.top, r.right - r.left, r.bottom - r.top);
        // Letters cover part of the fill, so the check asks only for more than two full rows of
        // it, with a small colour tolerance.
        EXPECT_GT(ColourCount(picture, area, own ? kOwnLinkFill : kReceivedLinkFill, 3), area.width() * 2) << own;
        const int textLeft = own ? OwnX0(item) : 37;
        // Strictly right of the text's edge, because the words before the address are not part of
        // the area.
        EXPECT_GT(r.left, textLeft);
        EXPECT_LT(r.right, textLeft + int(item->mTextRect.width()) + 4);
    }
    // A long address wraps: one rectangle per line, each below the last.
    CPaintRig narrow(220, kChatPainterHeight);
    // The host has no space to break at and is wider than 220, so it has to be split inside the
    // word.
    narrow.Add(ReceivedText("http://" + QString(60, 'x') + ".example"));
    narrow.Paint();
    const LINK *link = narrow.Link(LINKCODE_URL);
    ASSERT_NE(link, nullptr);
    ASSERT_GE(link->rects.size(), 2);
    for (int i = 1; i < link->rects.size(); ++i)
        EXPECT_GT(link->rects[i].top, link->rects[i - 1].top);
}

TEST(ChatPainter, SystemLineAndDateLine)
{
    // The weekday name follows the default locale, which is shared by the whole process; the C
    // locale gives Tuesday on each machine. It is put back below for the tests that follow.
    QLocale::setDefault(QLocale::c());
    const qint64 noon = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    EXPECT_EQ(CChatPainter::DateLineText(noon), "----------------2024.03.05 Tuesday----------------");

    CPaintRig rig;
    rig.Add(MakeItem(CHATKIND_SYSTEM, "lee joined"));
    CHATITEM *date = rig.Add(MakeItem(CHATKIND_DATE_LINE, QStringLiteral(u"날짜표시 되었습니다.")));
    date->mTime = noon;
    const QImage picture = rig.Paint();
    QPainter dc;
    // Left unfilled because its pixels are never read: the direct calls serve for the heights they
    // return, while the pixel checks use the picture painted earlier.
    QImage scratch(rig.size, QImage::Format_ARGB32_Premultiplied);
    dc.begin(&scratch);
    // The line takes 38 below its gap, so the next item starts at 18 + 38 = 56 and its top is 56 +
    // 18 = 74, the y given to the date line.
    EXPECT_EQ(rig.painter.DrawSystemMessage(dc, 18, 0, rig.model.GetItem(0)), 38);
    EXPECT_EQ(rig.painter.DrawDateLine(dc, 74, 1, date), 15);
    dc.end();
    QLocale::setDefault(QLocale::system());

    EXPECT_EQ(picture.pixel(13, 18 + 20) | 0xFF000000u, kReceivedBubble); // inside the fixed frame
    EXPECT_GT(ColourCount(picture, QRect(15, 28, 80, 14), kGrey, 60), 0); // its text
    const int dateY = rig.model.GetmItemHight(1) + 18;
    const QRect band(0, dateY - 5, kChatPainterWidth, 15);
    EXPECT_GT(ColourCount(picture, band, kGrey, 60), 0);
    // Centred in (12, y - 5, width, 15): as much text left of the middle as right of it.
    const int middle = 12 + kChatPainterWidth / 2;
    const int left = InkCount(picture, QRect(0, dateY - 5, middle, 15));
    const int right = InkCount(picture, QRect(middle, dateY - 5, kChatPainterWidth - middle, 15));
    // Letters are not symmetric, so the halves may differ by a fifth of all the ink: with 100 and
    // 120 pixels a difference of 44 would still pass.
    EXPECT_NEAR(left, right, (left + right) / 5);
}

TEST(ChatPainter, ItemsAreReportedVisibleByKind)
{
    // High enough for all the items to be in view, so one missing from the list is missing because
    // of its kind.
    CPaintRig rig(kChatPainterWidth, 900);
    for (int kind = 0; kind <= 7; ++kind) {
        // The two file kinds need a file part, which the plain maker is not asked for.
        rig.Add(kind == 3 || kind == 4 ? kctest::MakeFileItem(kind, 0) : MakeItem(kind, "x"));
    }
    rig.Add(MakeItem(12, "unknown"));
    rig.model.SetScrollPos(0);
    rig.Paint();
    std::vector<int> kinds;
    for (const CHATITEM *item : rig.visible)
        kinds.push_back(item->mKind);
    // Only sent and received texts and files are reported, in transcript order. System lines, date
    // lines, offers and the unknown kind 12 are left out.
    EXPECT_EQ(kinds, std::vector<int>({0, 1, 3, 4}));
}

TEST(ChatPainter, UnknownKindsDrawNothingAndTakeNoRoom)
{
    CPaintRig rig;
    CHATITEM *odd = rig.Add(MakeItem(12, "not drawn"));
    const QImage picture = rig.Paint();
    // The check covers the whole picture, so it also shows that a painter whose load frame was
    // never set draws no loading picture.
    EXPECT_EQ(InkCount(picture, picture.rect()), 0);
    EXPECT_EQ(odd->mKind, 12);
}

TEST(ChatPainter, LinkCaptionReturnsItsBoxAtThePoint)
{
    CPaintRig rig;
    QImage picture(200, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter dc(&picture);
    const QRectF box = rig.painter.DrawLinkText(dc, "Open", 10, 5);
    const QRectF none = rig.painter.DrawLinkText(dc, "", 100, 5);
    dc.end();
    EXPECT_EQ(box.topLeft(), QPointF(10, 5));
    EXPECT_GT(box.width(), 10);
    // The box may have fractions, so it is widened to whole pixels. The wide tolerance admits
    // letter edges that are blended with the white ground.
    EXPECT_GT(ColourCount(picture, box.toAlignedRect(), 0xFF0000FF, 80), 0);
    EXPECT_EQ(none.width(), 0); // a caption without text has an empty area
}

namespace {

// Holds the preview asks and fills them later, as the fetch does.
class CLatePreviews : public ILinkPreviewSource
{
public:
    // Only notes the ask, so the test itself decides when the preview arrives.
    void RequestPreview(CHATITEM *item) override { asked.push_back(item); }
    void Arrive(CChatViewModel &model)
    {
        // Each item must have its LINKPREVIEW by the time of the ask, since it is filled here
        // without a check. The fields are set before the model is told, because the model works
        // out the new height from them. The list is kept, so a second call would repeat the
        // arrival.
        for (CHATITEM *item : asked) {
            item->mLinkPreview->strTitle = "Example page";
            item->mLinkPreview->strImageUrl = "http://127.0.0.1/picture.png";
            model.OnLinkPreviewReady(item);
        }
    }
    std::vector<CHATITEM *> asked;
};

// Attaches the preview before the item is added, so the model measures it with the preview already
// in place.
std::unique_ptr<CHATITEM> WithPreview(std::unique_ptr<CHATITEM> item)
{
    item->mLinkPreview = std::make_unique<LINKPREVIEW>();
    item->mLinkPreview->strUrl = item->mText;
    item->mLinkPreview->strImageUrl = "http://127.0.0.1/picture.png";
    return item;
}

} // namespace

TEST(ChatPainter, PaintedHeightOfEveryKindIsTheModelledHeight)
{
    const QString address = "https://example.com/news/today";
    const struct
    {
        const char *name;
        // Functions instead of ready items: each case builds its item on its turn, and the model
        // then takes ownership of it.
        std::function<std::unique_ptr<CHATITEM>()> make;
    } cases[] = {
        {"received text", [] { return ReceivedText("Good morning"); }},
        {"own text", [] { return OwnText("Good morning to you, too", 1); }},
        {"wrapped text", [] { return OwnText(QString("word ").repeated(60), 1); }},
        {"cut text", [] { return ReceivedText(QString("x").repeated(CChatViewModel::MAX_TEXT_LENGTH + 10)); }},
        {"system line", [] { return MakeItem(CHATKIND_SYSTEM, "Kim joined"); }},
        {"date line", [] { return MakeItem(CHATKIND_DATE_LINE, ""); }},
        {"own file", [] { return kctest::MakeFileItem(CHATKIND_SEND_FILE, 0); }},
        {"received file", [] { return kctest::MakeFileItem(CHATKIND_RECEIVE_FILE, 0); }},
        {"own picture", [] { return kctest::MakeFileItem(CHATKIND_SEND_FILE, 1); }},
        {"received picture", [] { return kctest::MakeFileItem(CHATKIND_RECEIVE_FILE, 1); }},
        {"remote offer", [] { return MakeItem(CHATKIND_REMOTE_OFFER, "Allow?"); }},
        {"capture offer", [] { return MakeItem(CHATKIND_CAPTURE_OFFER, "Share?"); }},
        {"own preview", [&] { return WithPreview(OwnText(address, 1)); }},
        {"received preview", [&] { return WithPreview(ReceivedText(address)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CPaintRig rig;
        CHATITEM *item = rig.Add(c.make());
        QImage picture(rig.size, QImage::Format_ARGB32_Premultiplied);
        // Declared after the picture so that it is destroyed first; a painter must not outlive the
        // image it draws on.
        QPainter dc(&picture);
        // Stays 0 for a kind that has no case below, and the check after the switch then fails.
        int painted = 0;
        switch (item->mKind) {
        case CHATKIND_RECEIVE_TEXT:
            painted = rig.painter.DrawReceiveMessage(dc, 0, 0, item, 1);
            break;
        case CHATKIND_SEND_TEXT:
            painted = rig.painter.DrawSendMessage(dc, 0, 0, item);
            break;
        case CHATKIND_SYSTEM:
            painted = rig.painter.DrawSystemMessage(dc, 0, 0, item);
            break;
        case CHATKIND_DATE_LINE:
            painted = rig.painter.DrawDateLine(dc, 0, 0, item);
            break;
        case CHATKIND_SEND_FILE:
            painted = rig.painter.DrawSendFile(dc, 0, 0, item);
            break;
        case CHATKIND_RECEIVE_FILE:
            painted = rig.painter.DrawReceiveFile(dc, 0, 0, item);
            break;
        case CHATKIND_REMOTE_OFFER:
            painted = rig.painter.DrawRemoteOffer(dc, 0, 0, item);
            break;
        case CHATKIND_CAPTURE_OFFER:
            painted = rig.painter.DrawCaptureOffer(dc, 0, 0, item);
            break;
        }
        EXPECT_GT(painted, 0);
        // The drawing methods return the height without the gap, while m_nHeight includes it. For
        // a system line that is 38 + 18 = 56. If the two drifted apart, items would overlap or
        // leave holes.
        EXPECT_EQ(painted + item->mTopGap, item->m_nHeight);
    }
}

TEST(ChatPainter, LatePreviewMovesEveryLaterItemAndTheEndStaysReachable)
{
    CPaintRig rig;
    CLatePreviews previews;
    // Set before the first paint, which is when the ask is made.
    rig.model.SetLinkPreviewSource(&previews);
    for (int i = 0; i < 6; ++i)
        rig.Add(ReceivedText(QString("Before %1").arg(i)));
    CHATITEM *link = rig.Add(ReceivedText("https://example.com/news/today", "lee"));
    for (int i = 0; i < 6; ++i)
        rig.Add(OwnText(QString("After %1").arg(i), 1));
    rig.Paint(); // the first paint asks for the preview
    // One ask in all: the plain messages around the address ask for nothing.
    ASSERT_EQ(previews.asked, std::vector<CHATITEM *>({link}));
    const int before = link->m_nHeight;
    previews.Arrive(rig.model);
    EXPECT_GT(link->m_nHeight, before);

    const auto &model = rig.model;
    // Each item must begin where the one before it ends. A start position left over from before
    // the preview grew would break this for the first item after the link.
    for (int i = 0; i + 1 < model.GetItemCount(); ++i)
        EXPECT_EQ(model.GetmItemHight(i) + model.GetItem(i)->m_nHeight, model.GetmItemHight(i + 1)) << i;
    CHATITEM *last = model.GetLastItem();
    const int lastBottom = model.GetmItemHight(last) + last->m_nHeight;
    EXPECT_EQ(lastBottom + CChatViewModel::BOTTOM_SLACK, model.GetTotalHeight());

    // Scrolled to the end, the newest message shows whole.
    rig.model.SetScrollPos(model.GetTotalHeight());
    // The window's lower edge is the paint position plus the client height; short of lastBottom,
    // the newest message would be cut off.
    EXPECT_GE(model.GetPaintPos() + model.ClientHeight(), lastBottom);
    rig.Paint();
    // Also fails if the view had run past the end, as the last message would then not be reported.
    EXPECT_EQ(rig.visible.back(), last);
}

// Texts from outside of any length or make-up in every place of the
// transcript that shows one (a message and its sender's name, a file's name,
// an offer's prompt, a preview's title and description) are laid out and
// painted in a bounded time.
TEST(ChatPainter, HostileTextsLayOutAndPaintWithoutAHang)
{
    constexpr int kTallTranscript = 2000; // every item in view, painted
    const QVector<kctest::CHostileText> &texts = kctest::HostileTexts();
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : texts) {
        SCOPED_TRACE(hostile.what);
        CPaintRig rig(kChatPainterWidth, kTallTranscript);
        // Restarted after the rig is built, so the time measured is that of adding and painting
        // this text's items.
        stall.Reset();
        CHATITEM *received = rig.Add(ReceivedText(hostile.text));
        received->mName = hostile.text;
        rig.Add(OwnText(hostile.text, 1));
        // Four file items, own and received, each as a plain file and as a picture.
        for (const int kind : {CHATKIND_SEND_FILE, CHATKIND_RECEIVE_FILE})
            for (const int picture : {0, 1})
                rig.Add(kctest::MakeFileItem(kind, picture))->mFileInfo->mFileName = hostile.text;
        rig.Add(MakeItem(CHATKIND_REMOTE_OFFER, hostile.text))->mName = hostile.text;
        rig.Add(MakeItem(CHATKIND_CAPTURE_OFFER, hostile.text))->mName = hostile.text;
        CHATITEM *preview = rig.Add(WithPreview(ReceivedText("https://example.com/news/today")));
        preview->mLinkPreview->strTitle = hostile.text;
        preview->mLinkPreview->strDescription = hostile.text;
        rig.Paint();
        // The limit applies to the longest single turn, not to the sum of all the work on this
        // text.
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        // Guards against a quick result that comes from painting no items at all.
        EXPECT_FALSE(rig.visible.empty());
    }
}
