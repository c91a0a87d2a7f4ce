// The last-message strip: its place in the transcript, what it shows while
// the user is scrolled up, a click that scrolls to the end, and its pixels.
#include "ChatTestUtil.h"

#include "chat/QChatView.h"
#include "chat/QChatViewLastMessage.h"
#include "common/TestUtil.h"
#include "core/PhotoFiles.h"

#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::MakeItem;

namespace {

// The window is small enough that thirty messages overflow it, which the scrolling tests depend
// on.
constexpr int kLastMessageStripWidth = 600;
constexpr int kLastMessageStripHeight = 300;
constexpr QRgb kStripBackground = 0xFFDAEBF8;
constexpr QRgb kPhotoColour = 0xFF20A040;

// Delivers the event straight to the target and returns once it has been handled. A positive delta
// scrolls up; a usual wheel notch is 120, so 480 is four notches up.
void Wheel(QWidget *target, int delta)
{
    const QPointF at(50, 50);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// A one-colour photo file under the test's private home.
QString LastMessageStripWritePhoto(const QString &name, QRgb colour)
{
    const QString dir = qEnvironmentVariable("KESTRUN_HOME");
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir(dir).filePath(name);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(image.save(path));
    return path;
}

class LastMessageStripTest : public ::testing::Test
{
protected:
    // The window has to be on screen before any test runs: isVisible() of a child is true only if
    // its ancestors are shown too, so in a hidden window the strip would look hidden whatever it
    // did.
    void SetUp() override
    {
        m_sink.resize(kLastMessageStripWidth, kLastMessageStripHeight);
        m_view = new CQChatView(&m_sink);
        m_view->setGeometry(0, 0, kLastMessageStripWidth, kLastMessageStripHeight);
        m_sink.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_sink, kctest::kHangMs));
    }

    // An empty photo argument is replaced by a path without a file, so an item with no photo path
    // at all cannot be made here; the test for that case builds its item by hand.
    std::unique_ptr<CHATITEM> Received(const QString &text, const QString &number, const QString &photo = QString())
    {
        std::unique_ptr<CHATITEM> item = MakeItem(CHATKIND_RECEIVE_TEXT, text, number, "kim");
        item->mTimeText = "AM 09:00";
        item->mPhotoPath = photo.isEmpty() ? QStringLiteral("/nonexistent/photo.png") : photo;
        return item;
    }
    void Add(std::unique_ptr<CHATITEM> item) { m_view->AddItem(std::move(item), -1, 1); }
    // A transcript longer than the window, shown at its end, then scrolled up.
    void FillAndScrollUp()
    {
        for (int i = 1; i <= 30; ++i)
            Add(Received(QStringLiteral("message %1").arg(i), QString::number(i)));
        // repaint() paints at once instead of through the event loop, so the painting is over
        // before the wheel event arrives.
        m_view->viewport()->repaint();
        m_view->viewport()->repaint();
        Wheel(m_view->viewport(), 480);
        // A fatal assertion in a helper ends just the helper. The calling test carries on, already
        // marked as failed.
        ASSERT_EQ(m_view->Model().mScrolledUp, 1);
    }
    CQChatViewLastMessage &Strip() const { return *m_view->mLastMessage; }

    // Declared before m_sink, so it is built first and destroyed last, and exists for as long as
    // the window and its view do.
    kctest::CChatTexts m_texts;
    kctest::CMessageSink m_sink;
    // A child of m_sink, which deletes it; the fixture must not.
    CQChatView *m_view = nullptr;
};

} // namespace

TEST_F(LastMessageStripTest, CreatedHiddenAndEmptyAlongTheBottomEdge)
{
    ASSERT_NE(m_view->mLastMessage, nullptr);
    EXPECT_EQ(Strip().parentWidget(), m_view->viewport());
    EXPECT_EQ(Strip().objectName(), "LastMessage");
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_TRUE(Strip().Name().isEmpty());
    EXPECT_TRUE(Strip().Text().isEmpty());
    EXPECT_TRUE(Strip().PhotoPath().isEmpty());
    const QSize client = m_view->viewport()->size();
    // The strip leaves 50 free on either side and sits on the bottom edge, 50 high: a viewport of
    // 600 by 300 would give (50, 250, 500, 50).
    EXPECT_EQ(Strip().geometry(), QRect(50, client.height() - 50, client.width() - 100, 50));
}

TEST_F(LastMessageStripTest, ResizingKeepsItsPlace)
{
    // Grows, shrinks, then returns to the starting size, so a position that merely piles up
    // changes would be caught.
    const QSize sizes[] = {{800, 500}, {300, 200}, {kLastMessageStripWidth, kLastMessageStripHeight}};
    for (const QSize &size : sizes) {
        m_view->resize(size);
        QCoreApplication::processEvents();
        // Measured from the viewport and not from the size asked for, because a frame or scroll
        // bar may take some of it.
        const QSize client = m_view->viewport()->size();
        EXPECT_EQ(Strip().geometry(), QRect(50, client.height() - 50, client.width() - 100, 50)) << size.width();
    }
}

TEST_F(LastMessageStripTest, ReceivedTextsWhileScrolledUpShowTheLatest)
{
    FillAndScrollUp();
    // Taken after scrolling up, to prove that two further messages do not move the transcript.
    const int pos = m_view->Model().GetScrollInfo().nPos;
    Add(Received("first news", "31", "/tmp/a.png"));
    EXPECT_TRUE(Strip().isVisible());
    // The newer message replaces name, text and photo together; the strip keeps no queue of
    // earlier ones.
    Add(Received("second news", "32", "/tmp/b.png"));
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_EQ(Strip().Text(), "second news");
    EXPECT_EQ(Strip().Name(), "Name kim");
    EXPECT_EQ(Strip().PhotoPath(), "/tmp/b.png");
    EXPECT_EQ(m_view->Model().GetScrollInfo().nPos, pos); // the transcript stays where the user put it
}

TEST_F(LastMessageStripTest, OtherKindsLeaveItAndAnOwnTextHidesIt)
{
    FillAndScrollUp();
    Add(Received("news", "31"));
    // None of these kinds may change or hide a message already on the strip, and neither may the
    // received file further down.
    const int others[] = {CHATKIND_SYSTEM, CHATKIND_DATE_LINE, CHATKIND_REMOTE_OFFER, CHATKIND_CAPTURE_OFFER};
    for (int kind : others) {
        Add(MakeItem(kind, "other"));
        EXPECT_TRUE(Strip().isVisible()) << kind;
        EXPECT_EQ(Strip().Text(), "news") << kind;
    }
    Add(kctest::MakeFileItem(CHATKIND_RECEIVE_FILE, 0));
    EXPECT_EQ(Strip().Text(), "news");

    // Sending a text takes the user back to the end, which resets mScrolledUp and empties the
    // strip along with hiding it.
    Add(MakeItem(CHATKIND_SEND_TEXT, "mine", "40"));
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_TRUE(Strip().Text().isEmpty());
    EXPECT_EQ(m_view->Model().mScrolledUp, 0);
}

TEST_F(LastMessageStripTest, AReceivedTextAtTheEndDoesNotShowIt)
{
    // The same transcript as in FillAndScrollUp but without the wheel, so the view is still at its
    // end and the new message is in sight.
    for (int i = 1; i <= 30; ++i)
        Add(Received(QStringLiteral("message %1").arg(i), QString::number(i)));
    m_view->viewport()->repaint();
    Add(Received("news", "31"));
    EXPECT_FALSE(Strip().isVisible());
}

TEST_F(LastMessageStripTest, ClickScrollsToTheEndAndClearsIt)
{
    FillAndScrollUp();
    Add(Received("news", "31"));
    ASSERT_TRUE(Strip().isVisible());
    // The click goes directly to the strip, at a point given in the strip's own coordinates.
    QTest::mouseClick(&Strip(), Qt::LeftButton, {}, QPoint(100, 25));

    // Position, scroll bar and mScrolledUp are separate pieces of state and have to agree after
    // the jump; a scroll bar left behind would show the old place.
    const CScrollInfo &info = m_view->Model().GetScrollInfo();
    EXPECT_EQ(info.nPos, info.MaxPos());
    EXPECT_EQ(m_view->verticalScrollBar()->value(), info.nPos);
    EXPECT_EQ(m_view->Model().mScrolledUp, 0);
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_TRUE(Strip().Text().isEmpty());
    EXPECT_TRUE(Strip().Name().isEmpty());
    EXPECT_TRUE(Strip().PhotoPath().isEmpty());
    // The press belonged to the strip, not to a text selection underneath.
    EXPECT_EQ(m_view->Model().mSelection.mSelectMode, SELECTMODE_NONE);

    // Back at the end, the next received text is in view: the strip stays hidden.
    Add(Received("later", "32"));
    EXPECT_FALSE(Strip().isVisible());
}

TEST_F(LastMessageStripTest, ARightClickDoesNothing)
{
    FillAndScrollUp();
    Add(Received("news", "31"));
    const int pos = m_view->Model().GetScrollInfo().nPos;
    // Only the left button scrolls and clears; here both the strip and the position must stay as
    // they were.
    QTest::mouseClick(&Strip(), Qt::RightButton, {}, QPoint(100, 25));
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_EQ(m_view->Model().GetScrollInfo().nPos, pos);
}

TEST_F(LastMessageStripTest, ScrollingToTheEndHidesIt)
{
    FillAndScrollUp();
    Add(Received("news", "31"));
    ASSERT_TRUE(Strip().isVisible());
    // Ten times the distance scrolled up, so the end is reached with plenty to spare and the
    // position stops there.
    Wheel(m_view->viewport(), -4800);
    EXPECT_EQ(m_view->Model().mScrolledUp, 0);
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_TRUE(Strip().Text().isEmpty());
}

TEST_F(LastMessageStripTest, ASenderWithoutAPhotoStillShowsNameAndText)
{
    FillAndScrollUp();
    // Empty: the sender has no photo at all; a missing file: nothing to decode.
    const QString photos[] = {QString(), QStringLiteral("/nonexistent/photo.png")};
    int number = 31;
    for (const QString &photo : photos) {
        // Built by hand because Received would replace the empty path.
        std::unique_ptr<CHATITEM> item =
            MakeItem(CHATKIND_RECEIVE_TEXT, "Lunch at noon? Meet at the door.", QString::number(number++), "kim");
        item->mTimeText = "AM 09:00";
        item->mPhotoPath = photo;
        Add(std::move(item));
        ASSERT_TRUE(Strip().isVisible()) << photo.toStdString();
        EXPECT_EQ(Strip().PhotoPath(), photo);

        const QImage image = Strip().grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed image is in device pixels while the layout is in logical ones, so the boxes
        // are scaled: at a ratio of 2 the name box starts at (10, 10) and is 400 by 24.
        const qreal ratio = image.devicePixelRatio();
        // Ends at y 17, above the photo at 20 and the text at 22, so dark pixels in it can only
        // belong to the name.
        const QRect nameBox(5 * ratio, 5 * ratio, 200 * ratio, 12 * ratio);
        const QRect textBox(50 * ratio, 22 * ratio, 235 * ratio, 20 * ratio);
        // Counts near-black pixels instead of comparing glyphs, which keeps the check independent
        // of the installed font.
        EXPECT_GT(kctest::ColourCount(image, nameBox, 0xFF000000, 60), 10) << photo.toStdString();
        EXPECT_GT(kctest::ColourCount(image, textBox, 0xFF000000, 60), 10) << photo.toStdString();
    }
}

// --- the strip on its own

TEST(LastMessageStrip, PartsArePlacedByTheStripSize)
{
    // The photo's place takes no size, while the text and name boxes follow the width. At 500 wide
    // the text ends at 50 + 435 = 485 and the name at 5 + 470 = 475.
    EXPECT_EQ(CQChatViewLastMessage::PhotoRect(), QRect(10, 20, 27, 27));
    EXPECT_EQ(CQChatViewLastMessage::TextRect(QSize(500, 50)), QRect(50, 22, 435, 40));
    EXPECT_EQ(CQChatViewLastMessage::NameRect(QSize(500, 50)), QRect(5, 5, 470, 40));
}

TEST(LastMessageStrip, WithoutATranscriptAClickOnlyClearsIt)
{
    QWidget parent;
    parent.resize(400, 200);
    // The parent is a plain widget and not a chat view, so there is nothing to scroll; the click
    // must cope with that and still clear the strip.
    CQChatViewLastMessage strip(&parent);
    strip.MoveWindow(QRect(50, 150, 300, 50));
    parent.show();
    strip.SetMessage("/tmp/p.png", "Kim", "hello");
    EXPECT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.geometry(), QRect(50, 150, 300, 50));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(strip.isVisible());
    EXPECT_TRUE(strip.Text().isEmpty());
}

TEST(LastMessageStrip, PaintsBackgroundFramePhotoAndTexts)
{
    kctest::CChatTexts texts;
    QWidget parent;
    parent.resize(400, 200);
    CQChatViewLastMessage strip(&parent);
    strip.MoveWindow(QRect(50, 150, 300, 50));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, kctest::kHangMs));
    const QString photo = LastMessageStripWritePhoto("strip-photo.png", kPhotoColour);
    strip.SetMessage(photo, "Kim Minsu", "Lunch at noon? Meet at the door.");
    // The photo worker decodes the file; the strip shows it once it is ready.
    ASSERT_TRUE(kctest::WaitFor([&] { return !CPhotoFiles::Instance().Picture(photo).isNull(); }));

    // grab() renders the strip anew, so it has to follow the wait for the photo; taken earlier,
    // the image could lack it.
    const QImage image = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // Reads a pixel by logical coordinates. The photo box (10, 20, 27, 27) has its centre at 10 +
    // 13 = 23 and 20 + 13 = 33. The point (11, 21) is 12 away from that in both directions, about
    // 17 in a straight line and so outside a radius of 13.5.
    auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
    const QColor background = QColor::fromRgba(kStripBackground);
    EXPECT_EQ(at(200, 45), background);                   // inside, below the texts
    EXPECT_EQ(at(150, 0), QColor(Qt::black));             // top edge
    EXPECT_EQ(at(0, 25), QColor(Qt::black));              // left edge
    EXPECT_EQ(at(299, 25), QColor(Qt::black));            // right edge
    EXPECT_EQ(at(150, 49), background);                   // no bottom edge
    EXPECT_EQ(at(23, 33), QColor::fromRgb(kPhotoColour)); // the photo's centre
    EXPECT_NE(at(11, 21), QColor::fromRgb(kPhotoColour)); // its corner is cut by the circle
    const QRect nameBox(5 * ratio, 5 * ratio, 200 * ratio, 12 * ratio);
    // The strip is 300 wide here, which makes the text box 235 wide. Only its top 20 rows are
    // looked at, down to y 42.
    const QRect textBox(50 * ratio, 22 * ratio, 235 * ratio, 20 * ratio);
    EXPECT_GT(kctest::ColourCount(image, nameBox, 0xFF000000, 60), 10);
    EXPECT_GT(kctest::ColourCount(image, textBox, 0xFF000000, 60), 10);
}

TEST(LastMessageStrip, AClearedStripPaintsOnlyBackgroundAndFrame)
{
    QWidget parent;
    parent.resize(400, 200);
    CQChatViewLastMessage strip(&parent);
    strip.MoveWindow(QRect(50, 150, 300, 50));
    parent.show();
    strip.SetMessage(LastMessageStripWritePhoto("cleared-photo.png", kPhotoColour), "Kim", "text");
    // Clearing also hides the strip, but grab() renders a hidden widget just as well.
    strip.ClearMessage();
    const QImage image = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // Leaves out the frame by starting 2 in from the top and left and ending at x 297 and y 48.
    const QRect inner(int(2 * ratio), int(2 * ratio), int(295 * ratio), int(46 * ratio));
    // With a tolerance of 0 each pixel must match exactly: at a ratio of 1 that is 295 * 46 =
    // 13570, and a single leftover pixel of photo or text lowers the count.
    EXPECT_EQ(kctest::ColourCount(image, inner, kStripBackground, 0), inner.width() * inner.height());
}
