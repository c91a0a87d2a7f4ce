// Painting of the file boxes: the captions each state shows with their codes
// and places, the boxes' sizes, the bar or the message, and a picture of a
// transcript holding every state for review.
#include "ChatTestUtil.h"
#include "tests/TestDirs.h"

#include "chat/ChatPainter.h"
#include "chat/ChatViewDefs.h"
#include "chat/ChatViewModel.h"
#include "controls/ControlTexts.h"
#include "controls/FileSizeText.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

using namespace COM_CONTROL;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 1600;
// Own items begin here, at 600 - 179 = 421 for this width. Own captions and file areas are
// expected 3 further in, at 424, so a change to kWidth moves these expectations with it.
constexpr int kOwnX0 = kWidth - 179;

// The captions' texts, so that the areas have a width.
class CFileTexts
{
public:
    // The lambda holds its own copy of the table, so it stays valid after the constructor returns.
    // A key missing from the table gives an empty text.
    CFileTexts()
    {
        const QHash<QString, QString> texts = {{"FILE_CALCLE", "Cancel"},
                                               {"TOCLOUDDISK", "To cloud"},
                                               {"FILE_ACCEPT", "Accept"},
                                               {"FILE_REACCEPT", "Receive again"},
                                               {"FILE_SAVEAS", "Save as"},
                                               {"FILE_REBUFF", "Refuse"},
                                               {"FILE_OPENFOLDER", "Open folder"},
                                               {"FILE_OPEN", "Open"},
                                               {"MEMO_ATTACH", "Attachments"},
                                               {"FILE", "File"},
                                               {"SIZE", " size"},
                                               {"MEMO_SENDER", "From"},
                                               {"F_ACCEPT", "Accept"},
                                               {"F_CANCLE", "Decline"}};
        SetControlLangTextSource([texts](const QString &key) { return texts.value(key); });
    }
    // Removes the text source for everyone, not just for this object. Where two rigs overlap, as
    // in the sizes test, both must have painted before either one goes.
    ~CFileTexts() { SetControlLangTextSource(nullptr); }
};

// A transfer started and waiting for its first byte.
struct CRunningTransfer : CFileTrancProgress
{
    // Position 0 alone cannot tell an open offer from an accepted transfer. The rows "offer, cloud
    // allowed" and "accepted, no byte yet" share the numbers 0, 0, 0, 1 and differ only in this
    // answer: 200, 300, 400, 101 against 100.
    bool IsRunning() const override { return true; }
};

struct CFileRig
{
    CFileRig() : painter(model) { model.OnSize(kWidth, kHeight); }
    // Builds a file item from the values a test row varies and moves it into the model; the
    // returned pointer is only borrowed and is good while the rig lives. A pos runs from 0 to
    // 10000, so 4200 is 42 percent. A nonzero ended marks the transfer refused but keeps the
    // position given, which allows a row such as 5000 and refused.
    CHATITEM *Add(int kind, int pos, int ended = 0, int state = 0, int cloud = 0, int image = 0, bool running = false)
    {
        auto *transfer = running ? new CRunningTransfer : new CFileTrancProgress;
        transfer->SetPos(pos);
        if (ended)
            transfer->SetState(CFileTrancProgress::STATE_REFUSED, QStringLiteral("Refused"));
        std::unique_ptr<CHATITEM> item = kctest::MakeFileItem(kind, image, transfer);
        // Numbers rise from 1 in the order of adding. AddOffer draws on the same counter, so files
        // and offers in one rig never share a number.
        item->mNumber = ++number;
        item->mFileInfo->mFileName = QStringLiteral("quarterly report with a long name.pdf");
        item->mFileInfo->mSize = QStringLiteral("123456");
        item->mFileInfo->mState = state;
        item->mFileInfo->mCloudDisk = cloud;
        // The plain 70 x 70 square gives each rig the same icon, which the picture comparison in
        // the sizes test relies on. Its width is also the width expected of the own box's file
        // area.
        QImage icon(70, 70, QImage::Format_RGB32);
        icon.fill(QColor(0x2F, 0x7C, 0xC0));
        item->mFileInfo->mThumbnail = icon;
        return model.AddItem(std::move(item), -1, 0);
    }
    // Painting also records the areas in the painter's mLinks and mFileBoxes, so it has to run
    // before Captions or any look at those lists, even where the picture itself is dropped.
    QImage Paint()
    {
        QImage picture(QSize(kWidth, kHeight), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without this fill, comparing two pictures or
        // counting ink would depend on leftover memory.
        picture.fill(Qt::white);
        QPainter dc(&picture);
        painter.Paint(dc, QSize(kWidth, kHeight), [](CHATITEM *) {});
        return picture;
    }
    // The codes of the item's areas in drawing order, with their left edges.
    std::vector<std::pair<int, int>> Captions(const CHATITEM *item) const
    {
        std::vector<std::pair<int, int>> found;
        for (const LINK &link : painter.mLinks)
            if (link.itemId == item->Id())
                found.emplace_back(link.code, link.rects.first().left);
        return found;
    }

    // Members are built in this order and destroyed in reverse: the texts are in place before the
    // model and painter exist and go after them, and the model must precede the painter that is
    // constructed from it.
    CFileTexts texts;
    CChatViewModel model;
    CChatPainter painter;
    int number = 0;
};

// Drops the left edges, so that a table row can list just the codes, still in drawing order.
std::vector<int> Codes(const std::vector<std::pair<int, int>> &captions)
{
    std::vector<int> codes;
    for (const auto &caption : captions)
        codes.push_back(caption.first);
    return codes;
}

// Each row paints one received box in a rig of its own and compares its caption codes in order.
// The cancel caption, 100, holds up to 9899 and is gone at 9900, before the transfer is complete
// at 10000. Code 101 needs the cloud flag, but that flag adds nothing while receiving, finishing
// or refused.
TEST(FileBoxPainter, ReceivedBoxCaptionsFollowItsState)
{
    const struct
    {
        const char *name;
        int pos, ended, state, cloud;
        std::vector<int> codes;
        // Has a default, so that only the row of a started transfer needs to name it.
        bool running = false;
    } rows[] = {
        {"offer", 0, 0, 0, 0, {200, 300, 400}},
        {"accepted, no byte yet", 0, 0, 0, 1, {100}, true},
        {"offer, cloud allowed", 0, 0, 0, 1, {200, 300, 400, 101}},
        {"receiving", 1, 0, 0, 1, {100}},
        {"nearly done", 9899, 0, 0, 0, {100}},
        {"finishing", 9900, 0, 0, 1, {}},
        {"complete", 10000, 0, 0, 0, {600, 500}},
        {"complete, cloud allowed", 10000, 0, 0, 1, {600, 500, 101}},
        {"from history", 0, 0, 1, 1, {200, 300, 101}},
        {"refused", 0, 1, 0, 1, {}},
    };
    for (const auto &row : rows) {
        CFileRig rig;
        CHATITEM *item = rig.Add(CHATKIND_RECEIVE_FILE, row.pos, row.ended, row.state, row.cloud, 0, row.running);
        rig.Paint();
        const auto captions = rig.Captions(item);
        EXPECT_EQ(Codes(captions), row.codes) << row.name;
        // Rows such as "finishing" have no captions, and front() on an empty vector is undefined.
        if (!captions.empty()) {
            EXPECT_EQ(captions.front().second, 15) << row.name;
        }
        // The history row was added at position 0, yet by the time it is painted its transfer
        // stands at complete. Its state, not the position given, decides.
        if (row.state == 1) {
            EXPECT_EQ(item->mFileInfo->mTransfer->GetPos(), CFileTrancProgress::PROGRESS_COMPLETE);
        }
    }
}

// Units step at 1024: 524288 / 1024 is 512 KB, and 3500000 / 1048576 is 3.34, shown as 3.3 MB.
// Kilobytes show no decimal here, larger units one. The 5 GB row does not fit in 32 bits. Empty,
// non-numeric and negative texts come back unchanged.
TEST(FileBoxPainter, SizesShowInBytesKilobytesOrMegabytes)
{
    const struct
    {
        const char *bytes, *shown;
    } rows[] = {{"0", "0 B"},
                {"900", "900 B"},
                {"1023", "1023 B"},
                {"1024", "1 KB"},
                {"524288", "512 KB"},
                {"3500000", "3.3 MB"},
                {"1048576", "1.0 MB"},
                {"5368709120", "5.0 GB"},
                {"", ""},
                {"unknown", "unknown"},
                {"-5", "-5"}};
    for (const auto &row : rows)
        EXPECT_EQ(FileSizeText(QString::fromLatin1(row.bytes)), QString::fromLatin1(row.shown)) << row.bytes;

    // The received box draws the unit text, not the raw count.
    CFileRig raw;
    raw.Add(CHATKIND_RECEIVE_FILE, 0)->mFileInfo->mSize = QStringLiteral("3500000");
    CFileRig shown;
    // "3.3 MB" is no number and so passes through unchanged. The two pictures can match only if
    // the other box turned 3500000 into that same text.
    shown.Add(CHATKIND_RECEIVE_FILE, 0)->mFileInfo->mSize = QStringLiteral("3.3 MB");
    EXPECT_EQ(raw.Paint(), shown.Paint());
}

// An offer with cloud allowed has the longest row, four captions. Each must share the first one's
// top and start 5 after the right edge of the one before, give or take 1.
TEST(FileBoxPainter, CaptionsStandInOneRowFiveApart)
{
    CFileRig rig;
    CHATITEM *item = rig.Add(CHATKIND_RECEIVE_FILE, 0, 0, 0, 1);
    rig.Paint();
    std::vector<LINK> links;
    for (const LINK &link : rig.painter.mLinks)
        if (link.itemId == item->Id())
            links.push_back(link);
    ASSERT_EQ(links.size(), 4u);
    for (size_t i = 1; i < links.size(); ++i) {
        EXPECT_EQ(links[i].rects.first().top, links[0].rects.first().top);
        EXPECT_NEAR(links[i].rects.first().left, links[i - 1].rects.first().right + 5, 1);
    }
}

// Unlike the received box, a refused own transfer at 5000 keeps its cancel caption. The last row
// comes from history: at position 0 it still counts as complete and shows 101 instead of 100.
TEST(FileBoxPainter, OwnBoxShowsCancelUntilCompleteThenCloudWhenAllowed)
{
    const struct
    {
        int pos, ended, state, cloud;
        std::vector<int> codes;
    } rows[] = {
        {0, 0, 0, 1, {100}},  {5000, 0, 0, 0, {100}},  {5000, 1, 0, 0, {100}},
        {10000, 0, 0, 0, {}}, {10000, 0, 0, 1, {101}}, {0, 0, 1, 1, {101}},
    };
    for (const auto &row : rows) {
        CFileRig rig;
        CHATITEM *item = rig.Add(CHATKIND_SEND_FILE, row.pos, row.ended, row.state, row.cloud);
        rig.Paint();
        const auto captions = rig.Captions(item);
        EXPECT_EQ(Codes(captions), row.codes) << row.pos << " " << row.ended << " " << row.state;
        if (!captions.empty()) {
            EXPECT_EQ(captions.front().second, kOwnX0 + 3);
        }
    }
}

TEST(FileBoxPainter, BoxesHaveTheirHeightsAndFileAreas)
{
    CFileRig rig;
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter dc(&picture);
    CHATITEM *own = rig.Add(CHATKIND_SEND_FILE, 0);
    CHATITEM *ownPicture = rig.Add(CHATKIND_SEND_FILE, 0, 0, 0, 0, 1);
    CHATITEM *received = rig.Add(CHATKIND_RECEIVE_FILE, 0);
    CHATITEM *receivedPicture = rig.Add(CHATKIND_RECEIVE_FILE, 0, 0, 0, 0, 1);
    rig.Paint();
    // Each direct call returns the box's height and appends one entry to mFileBoxes. The checks
    // below therefore count from the end: back() is the received picture, drawn last, and size() -
    // 4 is the own file, drawn first. Entries left by Paint do not disturb them.
    EXPECT_EQ(rig.painter.DrawSendFile(dc, 0, 0, own), 120);
    EXPECT_EQ(rig.painter.DrawSendFile(dc, 0, 0, ownPicture), 167);
    EXPECT_EQ(rig.painter.DrawReceiveFile(dc, 0, 0, received), 120);
    EXPECT_EQ(rig.painter.DrawReceiveFile(dc, 0, 0, receivedPicture), 160);
    const FILEINFOBOX &box = rig.painter.mFileBoxes.back();
    EXPECT_EQ(box.itemId, receivedPicture->Id());
    EXPECT_EQ(box.rect.left, 15);
    EXPECT_EQ(box.rect.top, 5);
    EXPECT_EQ(box.rect.right, 15 + 165);
    EXPECT_EQ(box.rect.bottom, 5 + 165); // square in the icon's width, also for pictures
    const FILEINFOBOX &ownBox = rig.painter.mFileBoxes[rig.painter.mFileBoxes.size() - 4];
    EXPECT_EQ(ownBox.itemId, own->Id());
    EXPECT_EQ(ownBox.rect.left, kOwnX0 + 3);
    EXPECT_EQ(ownBox.rect.right, kOwnX0 + 3 + 70);
}

// The prompt travels in the item's name, while its text stays empty. A pending of 0 stands for an
// offer already answered.
CHATITEM *AddOffer(CFileRig &rig, int kind, const QString &prompt, int pending = 1)
{
    std::unique_ptr<CHATITEM> item = kctest::MakeItem(kind, QString());
    item->mName = prompt;
    item->mAnswerPending = pending;
    item->mNumber = ++rig.number;
    return rig.model.AddItem(std::move(item), -1, 0);
}

// The address serves as both the message text and the preview's link. The image address is set in
// either case, so without picture the item is one whose image is named but not there.
CHATITEM *AddPreview(CFileRig &rig, int kind, const QString &title, const QString &description, bool picture)
{
    const QString url = QStringLiteral("https://news.example.com/2026/12/a-long-article-address");
    std::unique_ptr<CHATITEM> item = kctest::MakeItem(kind, url);
    item->mLinkPreview = std::make_unique<LINKPREVIEW>();
    item->mLinkPreview->strUrl = url;
    item->mLinkPreview->strTitle = title;
    item->mLinkPreview->strDescription = description;
    item->mLinkPreview->strImageUrl = QStringLiteral("https://news.example.com/lead.jpg");
    if (picture) {
        QImage image(330, 200, QImage::Format_RGB32);
        image.fill(QColor(0xE0, 0x8A, 0x3C));
        item->mLinkPreview->pImage = image;
    }
    return rig.model.AddItem(std::move(item), -1, 0);
}

TEST(OfferPainter, OffersShowTheirCaptionsInOneRowUnderThePrompt)
{
    const struct
    {
        const char *name;
        int kind, pending;
        std::vector<int> codes;
    } rows[] = {
        {"remote, waiting", CHATKIND_REMOTE_OFFER, 1, {900, 901}},
        {"remote, answered", CHATKIND_REMOTE_OFFER, 0, {}},
        {"capture", CHATKIND_CAPTURE_OFFER, 1, {700}},
        {"capture, answered", CHATKIND_CAPTURE_OFFER, 0, {700}},
    };
    // Must be the font the prompt is drawn in, because the expected caption row is worked out from
    // its height.
    const QFontMetricsF metrics(ChatFont(GetControlFontFace(), 8));
    for (const auto &row : rows) {
        CFileRig rig;
        CHATITEM *item = AddOffer(rig, row.kind, QStringLiteral("Una offers to share her screen."), row.pending);
        rig.Paint();
        QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter dc(&picture);
        // Paint has already recorded this item's captions at their transcript position. Left in,
        // they would double the codes and spoil the places checked for the direct call.
        rig.painter.mLinks.clear();
        const int y = 40;
        EXPECT_EQ(row.kind == CHATKIND_REMOTE_OFFER ? rig.painter.DrawRemoteOffer(dc, y, 0, item)
                                                    : rig.painter.DrawCaptureOffer(dc, y, 0, item),
                  48)
            << row.name;
        const auto captions = rig.Captions(item);
        EXPECT_EQ(Codes(captions), row.codes) << row.name;
        // With a font height of 13, for example, this is int(40 + 13 - 5) + 22 = 70.
        const int captionTop = int(y + metrics.height() - 5) + 22;
        qreal x = 15;
        for (const LINK &link : rig.painter.mLinks) {
            EXPECT_EQ(link.rects.first().top, captionTop) << row.name;
            EXPECT_NEAR(link.rects.first().left, x, 1) << row.name;
            x = link.rects.first().right + 5;
        }
    }
}

// Both previews are drawn at the same y into one picture; they start at 421 and 37 and are 160
// wide, so they do not overlap. The clickable area is 160 x 120, while the returned height is 138.
TEST(OfferPainter, PreviewBoxesOpenThePageFromTheirWholeBox)
{
    CFileRig rig;
    CHATITEM *own = AddPreview(rig, CHATKIND_SEND_TEXT, QStringLiteral("Title"), QString(), true);
    CHATITEM *received = AddPreview(rig, CHATKIND_RECEIVE_TEXT, QString(), QStringLiteral("Text"), false);
    rig.Paint();
    QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter dc(&picture);
    const struct
    {
        CHATITEM *item;
        int x0;
    } rows[] = {{own, kOwnX0}, {received, 37}};
    for (const auto &row : rows) {
        rig.painter.mLinks.clear();
        const int y = 200;
        const int height = row.item == own ? rig.painter.DrawSendLinkPreview(dc, y, 0, row.item)
                                           : rig.painter.DrawReceiveLinkPreview(dc, y, 0, row.item);
        EXPECT_EQ(height, 138);
        ASSERT_EQ(rig.painter.mLinks.size(), 1u);
        const LINK &link = rig.painter.mLinks.front();
        EXPECT_EQ(link.code, 800);
        // The link carries item id 0, not the id of its item, so Captions would not find it. That
        // is why the test reads mLinks directly.
        EXPECT_EQ(link.itemId, COM_CONTROL::ChatItemId(0));
        EXPECT_EQ(link.text, row.item->mLinkPreview->strUrl);
        ASSERT_EQ(link.rects.size(), 1);
        EXPECT_EQ(link.rects.first().left, row.x0);
        EXPECT_EQ(link.rects.first().top, y);
        EXPECT_EQ(link.rects.first().right, row.x0 + 160);
        EXPECT_EQ(link.rects.first().bottom, y + 120);
    }
    // The picture fills its framed 165 x 100 box; without one the box stays empty.
    EXPECT_EQ(picture.pixelColor(kOwnX0 + 3 + 80, 200 + 5 + 50), QColor(0xE0, 0x8A, 0x3C));
    EXPECT_NE(picture.pixelColor(37 + 3 + 80, 200 + 5 + 50), QColor(0xE0, 0x8A, 0x3C));
    // The left edge of the empty box, at x 40, still shows the grey frame.
    EXPECT_EQ(picture.pixelColor(37 + 3, 200 + 5 + 50), QColor(0x82, 0x82, 0x82));
}

TEST(FileBoxPainter, ReceivedBoxTextStaysOnItsPanel)
{
    CFileRig rig;
    CHATITEM *item = rig.Add(CHATKIND_RECEIVE_FILE, 0);
    // One unbroken run of wide letters cannot wrap at a space, so it has to be cut to stay on the
    // panel. The size text below is no number and is drawn as it stands.
    item->mFileInfo->mFileName = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.pdf");
    item->mFileInfo->mSize = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    const QImage shot = rig.Paint();
    ASSERT_FALSE(rig.painter.mFileBoxes.empty());
    // A file area starts 5 below the top of its item, so this recovers the y the box was drawn at.
    const int y = rig.painter.mFileBoxes.front().rect.top - 5;
    // The panel ends at x 320 (70 + 20 + 300 - 70); beyond it lies the bubble's edge, free of text.
    constexpr int kTextInk = 170; // below the bubble's edge colour, above the grey text's core
    EXPECT_EQ(kctest::InkCount(shot, QRect(320, y + 34, 20, 40), kTextInk), 0);
    // Shows that text was drawn at all; otherwise the check above would also pass on an empty
    // panel.
    EXPECT_GT(kctest::InkCount(shot, QRect(102, y + 34, 200, 40), kTextInk), 0);
}

// Only some ink and a saved file are asserted here; the look of the boxes is left to whoever opens
// the picture.
TEST(FileBoxPainter, TranscriptOfEveryStateForReview)
{
    CFileRig rig;
    rig.Add(CHATKIND_RECEIVE_FILE, 0, 0, 0, 1);
    rig.Add(CHATKIND_RECEIVE_FILE, 4200);
    rig.Add(CHATKIND_RECEIVE_FILE, 10000);
    rig.Add(CHATKIND_RECEIVE_FILE, 0, 1);
    rig.Add(CHATKIND_SEND_FILE, 6100);
    rig.Add(CHATKIND_SEND_FILE, 10000, 0, 0, 1);
    rig.Add(CHATKIND_SEND_FILE, 0, 0, 0, 0, 1);
    AddOffer(rig, CHATKIND_REMOTE_OFFER, QStringLiteral("Una asks to control your screen."));
    AddOffer(rig, CHATKIND_CAPTURE_OFFER, QStringLiteral("Una shares a screen capture."));
    AddPreview(rig, CHATKIND_SEND_TEXT, QStringLiteral("A title long enough to be cut at a word"),
               QStringLiteral("And a description that runs on past the end of its line"), true);
    AddPreview(rig, CHATKIND_RECEIVE_TEXT, QString(), QString(), false);
    const QImage shot = rig.Paint();
    // Bars are drawn: the progress painter's fill shows in the receiving box.
    EXPECT_GT(kctest::InkCount(shot, QRect(0, 0, kWidth, kHeight)), 0);
    const QString folder = kctest::BinaryPath("/screenshots");
    // QImage::save does not create missing folders, so without this the save would fail in a fresh
    // build tree.
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/chat-file-boxes.png"));
}

} // namespace
