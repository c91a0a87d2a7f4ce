// The slide-in notifier: its shape from the skin, where it comes out for a
// taskbar, the slide steps (ticks driven by the test, no event loop between
// them), hover, clicks and self-deletion, and how it looks.
#include "shell/TaskbarNotifier.h"
#include "common/TestUtil.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "tests/TestDirs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using COM_CONTROL::CTaskbarNotifier;

namespace {

// Records what the notifier posts to its owner.
class CRecordingOwner : public QObject, public platform::MessageTarget
{
public:
    // QObject comes first among the bases, so it is already constructed when this passes its
    // address to MessageTarget.
    CRecordingOwner() : platform::MessageTarget(this) {}
    // Stores each message in order of arrival and does nothing else, so a test can check both what
    // was posted and that nothing was.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.append({msg, wParam, lParam});
        return 1;
    }
    struct Posted
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    QList<Posted> messages;
};

// Builds a small image from text: rows are parted by '|', '#' becomes red ink and any other
// character becomes black, the colour the region tests pass as the transparent one. The first row
// sets the width, so the rows must be equally long: pixels of a shorter one would stay
// uninitialised.
QImage Art(const char *text)
{
    QStringList rows = QString::fromLatin1(text).split(u'|');
    QImage image(int(rows[0].size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x)
            image.setPixel(x, y, rows[y][x] == u'#' ? qRgb(200, 10, 10) : qRgb(0, 0, 0));
    }
    return image;
}

// Delivers the event synchronously, so the handler has finished when this returns. A release
// reports no button as still held, since Qt gives the button state after the event; the other
// types report the left button as down.
void SendMouse(QWidget *w, QEvent::Type type, QPoint at)
{
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

class TaskbarNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main data is created once and left in place for later tests, so the lock flag is
        // cleared both before and after each one.
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.m_bLocked = 0;
    }
    void TearDown() override { g_MainData.m_bLocked = 0; }

    // A notifier with the program's skin on the primary screen.
    std::unique_ptr<CTaskbarNotifier> Make()
    {
        auto notifier = std::make_unique<CTaskbarNotifier>();
        notifier->CreateNotifier(nullptr);
        notifier->SetOwner(&m_owner);
        // A failed load does not stop the test here: it is recorded, and the caller goes on with a
        // notifier that has no skin.
        EXPECT_TRUE(notifier->LoadSkin());
        return notifier;
    }

    // Being a fixture member, it outlives the notifiers that are local to a test body and hold a
    // pointer to it.
    CRecordingOwner m_owner;
};

} // namespace

TEST_F(TaskbarNotifierTest, RegionRunsGoFromTheBottomRowUpAndLeftToRight)
{
    const auto runs = CTaskbarNotifier::RunsFromBitmap(Art("##..#|.....|.####"), qRgb(0, 0, 0));
    ASSERT_TRUE(runs.has_value());
    // Row 2 has one run of four pixels from x = 1, row 1 has none, and row 0 has two: x = 0 to 1,
    // and the single pixel at x = 4.
    const QList<QRect> expected = {QRect(1, 2, 4, 1), QRect(0, 0, 2, 1), QRect(4, 0, 1, 1)};
    EXPECT_EQ(*runs, expected);
    EXPECT_EQ(CTaskbarNotifier::RegionFromBitmap(Art("##..#|.....|.####"), qRgb(0, 0, 0))->boundingRect(),
              QRect(0, 0, 5, 3));
    // Two different outcomes: an image wholly in the transparent colour gives a region that is
    // present but empty, while a null image gives no region at all.
    EXPECT_TRUE(CTaskbarNotifier::RegionFromBitmap(Art("...|..."), qRgb(0, 0, 0))->isEmpty());
    EXPECT_FALSE(CTaskbarNotifier::RegionFromBitmap(QImage(), qRgb(0, 0, 0)).has_value());
}

TEST_F(TaskbarNotifierTest, SkinShapeLeavesOnlyTheCornersOut)
{
    auto notifier = Make();
    EXPECT_EQ(notifier->GetSkinSize(), QSize(243, 86));
    QImage skin(
        COM_CONTROL::CGetResourcePath().GetImagePath(kControlCategory, QLatin1String(CTaskbarNotifier::kSkinFile)));
    const auto region = CTaskbarNotifier::RegionFromBitmap(skin, qRgb(0, 0, 0));
    ASSERT_TRUE(region.has_value());
    // The two opposite corner pixels of the 243 x 86 skin must be cut off; the centre, and a point
    // one row below the top edge, must belong to the shape.
    EXPECT_FALSE(region->contains(QPoint(0, 0)));
    EXPECT_FALSE(region->contains(QPoint(242, 85)));
    EXPECT_TRUE(region->contains(QPoint(121, 43)));
    EXPECT_TRUE(region->contains(QPoint(121, 1)));
}

TEST_F(TaskbarNotifierTest, PlacementFollowsTheTaskbar)
{
    struct Row
    {
        QRect taskbar; // right and bottom exclusive
        int placement;
    };
    // A wide bar counts as top or bottom by its y, a narrow one as left or right by its x. The two
    // rows at x = 300 differ in width alone, 600 against 400, and so fall on either side of the
    // 500 limit.
    const Row rows[] = {
        {QRect(0, 1040, 1920, 40), CTaskbarNotifier::kBottom},
        {QRect(0, 0, 1920, 40), CTaskbarNotifier::kTop},
        {QRect(0, 0, 60, 1080), CTaskbarNotifier::kLeft},
        {QRect(1860, 0, 60, 1080), CTaskbarNotifier::kRight},
        {QRect(300, 1040, 600, 40), CTaskbarNotifier::kBottom}, // wider than 500: along the bottom
        {QRect(300, 1040, 400, 40), CTaskbarNotifier::kRight},  // short, away from the left edge
        {QRect(), CTaskbarNotifier::kTop},                      // an empty rectangle reads as the whole width
    };
    for (const Row &row : rows)
        EXPECT_EQ(CTaskbarNotifier::PlacementFor(row.taskbar, 1920), row.placement) << row.taskbar.x();
}

TEST_F(TaskbarNotifierTest, TaskbarIsTheEdgeTheScreenKeepsFree)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Row
    {
        QRect available;
        QRect taskbar;
        int placement;
    };
    // The bar is what the available area leaves of the screen: 1040 of 1080 rows available gives a
    // bar 40 high at y = 1040. With nothing reserved it becomes a strip of no height just under
    // the screen, which still has a position to slide from.
    const Row rows[] = {
        {QRect(0, 0, 1920, 1040), QRect(0, 1040, 1920, 40), CTaskbarNotifier::kBottom},
        {QRect(0, 32, 1920, 1048), QRect(0, 0, 1920, 32), CTaskbarNotifier::kTop},
        {QRect(64, 0, 1856, 1080), QRect(0, 0, 64, 1080), CTaskbarNotifier::kLeft},
        {QRect(0, 0, 1856, 1080), QRect(1856, 0, 64, 1080), CTaskbarNotifier::kRight},
        {screen, QRect(0, 1080, 1920, 0), CTaskbarNotifier::kBottom}, // none: bottom right
    };
    for (const Row &row : rows) {
        const QRect bar = CTaskbarNotifier::TaskbarRect(screen, row.available);
        EXPECT_EQ(bar, row.taskbar);
        // Feeds the computed rectangle into the placement, so the two helpers are checked to
        // agree, for the strip of no height as well.
        EXPECT_EQ(CTaskbarNotifier::PlacementFor(bar, screen.width()), row.placement);
    }
}

TEST_F(TaskbarNotifierTest, SlideStepsSplitTheTimeIntoTicksOfThePrecision)
{
    struct Row
    {
        DWORD ms, length, interval;
        int increment;
    };
    // With a precision of 10 ms, 200 ms makes 20 steps, and 86 / 20 is cut to 4 pixels. 3000 ms
    // would make 300 steps for 86 pixels, so the count is held at 86 and the interval grows
    // instead: 3000 / 86 is 34 ms.
    const Row rows[] = {
        {1, 86, 10, 86},   // one step
        {200, 86, 10, 4},  // 20 steps of 4 pixels
        {500, 86, 10, 1},  // 50 steps
        {3000, 86, 34, 1}, // no more steps than pixels
        {10, 86, 10, 86},  // not above the precision: one step
        {200, 0, 10, 0},   // no skin: no division, nothing to slide
    };
    for (const Row &row : rows) {
        // Both start values differ from every expected result, so an output that SlideSteps left
        // unset would show up as a failure.
        DWORD interval = 0;
        int increment = -1;
        CTaskbarNotifier::SlideSteps(row.ms, CTaskbarNotifier::kTimerPrecisionMs, row.length, interval, increment);
        EXPECT_EQ(interval, row.interval) << row.ms;
        EXPECT_EQ(increment, row.increment) << row.ms;
    }
}

TEST_F(TaskbarNotifierTest, SlidesUpStaysAndSlidesBackFourPixelsATick)
{
    auto n = Make();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect bar = CTaskbarNotifier::TaskbarRect(screen, QGuiApplication::primaryScreen()->availableGeometry());
    // The last three arguments are the times for sliding out, staying and sliding back. 1 ms makes
    // the way out a single step of 86 pixels; 200 ms makes the way back steps of 4.
    n->ShowNotice(2, QString(), QStringLiteral("Mail"), QStringLiteral("From : Kim"), QStringLiteral("Subject : Q3"), 1,
                  7000, 200);
    // The coordinates below hold for a bottom bar alone, so the test stops here on a desktop that
    // has its bar elsewhere.
    ASSERT_EQ(n->GetPlacement(), CTaskbarNotifier::kBottom);
    // The notice ends 10 pixels short of the bar's right end: on a bar 1920 wide starting at 0, x
    // is 1667.
    const int x = bar.x() + bar.width() - 243 - 10;
    // It starts with no height on the bar's top edge and grows upwards from there.
    EXPECT_EQ(n->GetNoticeRect(), QRect(x, bar.y(), 243, 0));
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerAppear));
    EXPECT_EQ(n->GetAppearInterval(), 10u);

    // Calling OnTimer directly stands in for a timer event. No event loop runs in this test, so
    // the real timers add no ticks and the count stays exact.
    n->OnTimer(CTaskbarNotifier::kTimerAppear); // one step: fully out
    EXPECT_EQ(n->GetNoticeRect(), QRect(x, bar.y() - 86, 243, 86));
    EXPECT_EQ(n->GetState(), CTaskbarNotifier::kStaying);
    EXPECT_FALSE(n->IsTimerRunning(CTaskbarNotifier::kTimerAppear));
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerStay));

    n->OnTimer(CTaskbarNotifier::kTimerStay);
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerHide));
    EXPECT_EQ(n->GetHideInterval(), 10u);
    int ticks = 0;
    // The limit of 100 ends the loop if the notice fails to become idle.
    while (n->GetState() != CTaskbarNotifier::kIdle && ticks < 100) {
        const QRect before = n->GetNoticeRect();
        n->OnTimer(CTaskbarNotifier::kTimerHide);
        // The last tick hides the notice instead of moving it, so the step is checked just for the
        // ticks before it.
        if (n->GetState() != CTaskbarNotifier::kIdle) {
            EXPECT_EQ(n->GetNoticeRect().y(), before.y() + 4);
            EXPECT_EQ(n->GetNoticeRect().height(), before.height() - 4);
        }
        ++ticks;
    }
    // After 21 ticks 2 of the 86 rows are left, the 22nd takes the height to -2, and the 23rd
    // finds nothing left and hides the notice.
    EXPECT_EQ(ticks, 23); // 22 steps of 4 pixels pass 86, then the hide
    EXPECT_FALSE(n->isVisible());
    // Going idle also clears the texts.
    EXPECT_TRUE(n->GetText1().isEmpty());
}

TEST_F(TaskbarNotifierTest, ANewNoticeInEachStateGoesOnFromWhereTheOldOneIs)
{
    auto n = Make();
    // 500 ms gives steps of one pixel, so after a single tick the notice is still on its way out.
    // With 1 ms it would be staying already, and the first case below would not be reached.
    n->ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 500, 5000, 200);
    n->OnTimer(CTaskbarNotifier::kTimerAppear);
    const QRect sliding = n->GetNoticeRect();
    // Appearing: the slide goes on with the new texts.
    n->ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("b"), QString(), 500, 5000, 200);
    EXPECT_EQ(n->GetNoticeRect(), sliding);
    EXPECT_EQ(n->GetText1(), QStringLiteral("b"));
    while (n->GetState() == CTaskbarNotifier::kAppearing)
        n->OnTimer(CTaskbarNotifier::kTimerAppear);
    // Staying: new texts and a new stay time.
    n->ShowNotice(3, QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("c"), QString(), 500, 9000, 200);
    EXPECT_EQ(n->GetState(), CTaskbarNotifier::kStaying);
    EXPECT_EQ(n->GetStayMs(), 9000u);
    EXPECT_EQ(n->GetNoticeKey(), QStringLiteral("k"));
    // Disappearing: back to full size, staying again.
    const QRect full = n->GetNoticeRect();
    // The stay tick starts the slide back, and two hide ticks of 4 pixels then move the notice by
    // 8, leaving it partly out for the next notice to find.
    n->OnTimer(CTaskbarNotifier::kTimerStay);
    n->OnTimer(CTaskbarNotifier::kTimerHide);
    n->OnTimer(CTaskbarNotifier::kTimerHide);
    EXPECT_NE(n->GetNoticeRect(), full);
    n->ShowNotice(3, QString(), QStringLiteral("t"), QStringLiteral("d"), QString(), 500, 5000, 200);
    EXPECT_EQ(n->GetNoticeRect(), full);
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerStay));
    // The hide timer has to stop as well, or its next tick would carry the restored notice away
    // again.
    EXPECT_FALSE(n->IsTimerRunning(CTaskbarNotifier::kTimerHide));
}

TEST_F(TaskbarNotifierTest, NothingIsStoredOrShownWhileLocked)
{
    auto n = Make();
    // Locked after the setup, so the flag acts on ShowNotice alone. Unlike the case without a
    // skin, not even the texts are kept.
    g_MainData.m_bLocked = 1;
    n->ShowNotice(2, QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, 5000, 200);
    EXPECT_TRUE(n->GetText1().isEmpty());
    EXPECT_EQ(n->GetState(), CTaskbarNotifier::kIdle);
    EXPECT_FALSE(n->isVisible());
}

TEST_F(TaskbarNotifierTest, WithoutSkinTheTextsAreKeptAndNothingSlides)
{
    CTaskbarNotifier n;
    // LoadSkin is left out on purpose: with no skin height there is no distance to slide, so the
    // notice stays idle although its texts are stored.
    n.CreateNotifier(nullptr);
    n.ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 200, 5000, 200);
    EXPECT_EQ(n.GetText1(), QStringLiteral("a"));
    EXPECT_EQ(n.GetState(), CTaskbarNotifier::kIdle);
    EXPECT_FALSE(n.isVisible());
    EXPECT_FALSE(n.IsTimerRunning(CTaskbarNotifier::kTimerAppear));
}

TEST_F(TaskbarNotifierTest, HoverBelowTheTitleStripHoldsTheNotice)
{
    auto n = Make();
    n->ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, 5000, 200);
    n->OnTimer(CTaskbarNotifier::kTimerAppear);
    // A point inside the title strip does not count as hovering; the one at y = 26 lies below the
    // strip and does.
    SendMouse(n.get(), QEvent::MouseMove, QPoint(100, 10));
    EXPECT_EQ(n->IsHovered(), 0);
    SendMouse(n.get(), QEvent::MouseMove, QPoint(100, 26));
    EXPECT_EQ(n->IsHovered(), 1);
    // While hovered, a stay tick leaves the notice where it is instead of starting the slide back.
    n->OnTimer(CTaskbarNotifier::kTimerStay);
    EXPECT_EQ(n->GetState(), CTaskbarNotifier::kStaying);
    EXPECT_FALSE(n->IsTimerRunning(CTaskbarNotifier::kTimerHide));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(n.get(), &leave);
    EXPECT_EQ(n->IsHovered(), 0);
    // Leaving does not start the slide back by itself here; the next stay tick does, now that the
    // hover is gone.
    n->OnTimer(CTaskbarNotifier::kTimerStay);
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerHide));
}

TEST_F(TaskbarNotifierTest, ClickBelowTheStripReportsItAndEveryClickSlidesBack)
{
    auto n = Make();
    n->ShowNotice(4, QStringLiteral("link"), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, 5000, 200);
    n->OnTimer(CTaskbarNotifier::kTimerAppear);
    // The strip's limit: a release at y = 24 just sends the notice back, one at y = 25 is also
    // reported to the owner.
    SendMouse(n.get(), QEvent::MouseButtonRelease, QPoint(100, 24));
    EXPECT_TRUE(n->IsTimerRunning(CTaskbarNotifier::kTimerHide));
    // Lets anything posted be delivered first, so that an empty list means nothing was sent and
    // not that it is still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_owner.messages.isEmpty());
    // This click arrives after the first one has started the slide back, and is reported all the
    // same.
    SendMouse(n.get(), QEvent::MouseButtonRelease, QPoint(100, 25));
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_owner.messages.isEmpty(); }));
    EXPECT_EQ(m_owner.messages[0].msg, UWM_NOTIFIER_CLICK);
    EXPECT_EQ(m_owner.messages[0].wParam, WPARAM(0));
    // The message carries the notifier's own address, which tells the owner which notice was
    // clicked.
    EXPECT_EQ(m_owner.messages[0].lParam, reinterpret_cast<LPARAM>(n.get()));
}

TEST_F(TaskbarNotifierTest, SelfDeletingNoticeGoesAfterItsSlideBack)
{
    // The notifier deletes itself, so the unique_ptr must give it up or it would be deleted twice.
    // QPointer turns null once the object is gone, which is what the wait looks for.
    QPointer<CTaskbarNotifier> n = Make().release();
    n->SetSelfDelete(1);
    n->ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, 10, 200);
    // One tick out, a stay of 10 ms and 23 ticks back at 10 ms each come to roughly a quarter of a
    // second.
    EXPECT_TRUE(kctest::WaitFor([&n] { return n.isNull(); })); // real timers this time
}

TEST_F(TaskbarNotifierTest, LooksRightForTextAndPhotoNotices)
{
    auto n = Make();
    n->SetTextColor(Qt::black, QColor(0, 0, 200));
    n->ShowNotice(2, QString(), QStringLiteral("New mail"), QStringLiteral("From : Kim Minji"),
                  QStringLiteral("Subject : Quarterly figures for the board meeting next week"), 1, 5000, 200);
    // Brings the notice fully out, so that the picture grabbed next has the whole card.
    n->OnTimer(CTaskbarNotifier::kTimerAppear);
    const QImage text = n->grab().toImage();
    const QString photo = COM_CONTROL::CGetResourcePath().GetImagePath(kControlCategory, QStringLiteral("one.bmp"));
    // For this kind of notice the last text is the path of the photo. The notice is already
    // staying, so the new content replaces the old in place.
    n->ShowNotice(0, QStringLiteral("u1"), QStringLiteral("Log in"), QStringLiteral("Kim Minji(minji)"), photo, 1, 5000,
                  200);
    // The photo worker decodes the picture; the notice shows it once ready.
    ASSERT_TRUE(kctest::WaitFor([&] { return n->HasPhoto(); }));
    QCoreApplication::processEvents();
    const QImage user = n->grab().toImage();
    const QString dir = kctest::BinaryPath("/screenshots");
    // The pictures are for a person to look at; if the directory cannot be made, the checks below
    // still run.
    if (QDir().mkpath(dir)) {
        text.save(dir + QStringLiteral("/notifier-text.png"));
        user.save(dir + QStringLiteral("/notifier-user.png"));
    }
    // The rectangles below are in image pixels, so they match widget coordinates at a device pixel
    // ratio of 1.
    ASSERT_EQ(text.size(), QSize(243, 86) * n->devicePixelRatio());
    // Ink of the body texts in their rectangles, none below the card's last line.
    const auto inked = [](const QImage &img, const QRect &r) {
        // Counts dark pixels. Both colours set above qualify: black has a grey value of 0, and the
        // blue (0, 0, 200) one of 31, well under 90.
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(img.pixel(x, y)) < 90 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(inked(text, QRect(5, 44, 235, 22)), 20);
    EXPECT_GT(inked(text, QRect(5, 64, 235, 20)), 20);
    EXPECT_GT(inked(text, QRect(100, 12, 130, 16)), 10);
    // The text of a photo notice starts at x = 72, to the right of the photo, whose last column is
    // 63.
    EXPECT_GT(inked(user, QRect(72, 50, 168, 20)), 20);
    // The photo covers the skin at (7,30), 57 x 50.
    const QImage skin(
        COM_CONTROL::CGetResourcePath().GetImagePath(kControlCategory, QLatin1String(CTaskbarNotifier::kSkinFile)));
    int changed = 0;
    for (int y = 30; y < 80; ++y)
        for (int x = 7; x < 64; ++x)
            changed += user.pixel(x, y) != skin.pixel(x, y) ? 1 : 0;
    // More than half, 1425 of the 2850 pixels, must differ from the bare skin; not all of them, as
    // a photo pixel may happen to match it.
    EXPECT_GT(changed, 57 * 50 / 2);
}

namespace {

// Counts the stay timer's ticks as the event loop delivers them.
class CCountingNotifier : public CTaskbarNotifier
{
public:
    // Counts first and then passes the tick on, so the notifier behaves as it does without the
    // counter.
    void OnTimer(UINT_PTR id) override
    {
        if (id == kTimerStay)
            ++stayTicks;
        CTaskbarNotifier::OnTimer(id);
    }
    int stayTicks = 0;
};

} // namespace

TEST_F(TaskbarNotifierTest, StayTimeIsBoundedSoAHoveredNoticeNeitherSpinsNorSticks)
{
    // Values under 10 are raised to 10, and values above 2147483647, the largest signed 32-bit
    // number, are cut to it; those in between, both limits included, are kept as asked.
    const struct
    {
        DWORD asked;
        DWORD kept;
    } rows[] = {{0, 10}, {9, 10}, {10, 10}, {7000, 7000}, {2147483647u, 2147483647u}, {4294967295u, 2147483647u}};
    for (const auto &row : rows) {
        auto n = Make();
        n->ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, row.asked, 200);
        EXPECT_EQ(n->GetStayMs(), row.kept) << row.asked;
    }

    // A stay of 0 with the cursor on the notice: the timer re-arms at the floor, not in a busy loop.
    CCountingNotifier n;
    // Set up by hand, because Make builds the base class, which has no tick counter.
    n.CreateNotifier(nullptr);
    n.SetOwner(&m_owner);
    ASSERT_TRUE(n.LoadSkin());
    n.ShowNotice(2, QString(), QStringLiteral("t"), QStringLiteral("a"), QString(), 1, 0, 200);
    n.OnTimer(CTaskbarNotifier::kTimerAppear);
    SendMouse(&n, QEvent::MouseMove, QPoint(100, 40));
    // The rest relies on the hover: without it the first stay tick would start the slide back and
    // no further ones would be counted.
    ASSERT_EQ(n.IsHovered(), 1);
    QElapsedTimer clock;
    clock.start();
    // A stretch in which a busy loop would tick hundreds of times; the ticks
    // at the floor are then awaited, however late a busy machine runs them.
    QTest::qWait(200);
    ASSERT_TRUE(kctest::WaitFor([&] { return n.stayTicks > 0; }));
    const qint64 elapsed = clock.elapsed();
    // An upper bound only, so a slow machine that delivers fewer ticks still passes. At the floor
    // of 10 ms, 200 ms allow 20 + 2 ticks; the extra ones cover the timer having been armed before
    // the clock started.
    EXPECT_LE(n.stayTicks, elapsed / CTaskbarNotifier::kMinStayMs + 2);
    EXPECT_EQ(n.GetState(), CTaskbarNotifier::kStaying);
}
