// The transcript window on the offscreen platform: first paint at the end,
// wheel and scroll bar, clicks on recorded areas, double clicks on file
// boxes, drag selection, Ctrl+A, Ctrl+C, the edit menu, timers, pixels.
#include "ChatTestUtil.h"

#include "chat/QChatView.h"
#include "common/TestUtil.h"
#include "core/TurnBatch.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace COM_CONTROL;
using kctest::CMessageSink;
using kctest::MakeItem;

namespace {

constexpr int kQChatViewWidth = 600;
constexpr int kQChatViewHeight = 300;

// Records what the view puts on the clipboard.
class CRecordingClipboard : public IClipboard
{
public:
    // Reports success and keeps the texts in order, so last() is the newest copy and an empty list
    // means that nothing was copied.
    BOOL SetText(const QString &text) override
    {
        m_texts << text;
        return TRUE;
    }
    QStringList m_texts;
};

// The members' order matters: they are destroyed in reverse, so the sink, which the view is built
// on, goes before the clipboard that the view was given by pointer.
class QChatViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sink.resize(kQChatViewWidth, kQChatViewHeight);
        m_view = new CQChatView(&m_sink);
        m_view->setGeometry(0, 0, kQChatViewWidth, kQChatViewHeight);
        // Must come before any Ctrl+C, so that copies land in m_texts, where a test can read them.
        m_view->SetClipboard(&m_clipboard);
        m_sink.show();
        // A fatal failure here makes gtest skip the test's body, so no test runs against a window
        // that never showed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_sink, kctest::kHangMs));
    }

    // Hands the item over and returns a pointer to it, which tests go on using to change or look
    // up the item. Passing -1 puts items in the order they are added. Tests about the scroll
    // position pass scroll = 0.
    CHATITEM *Add(std::unique_ptr<CHATITEM> item, int scroll = 1)
    {
        return m_view->AddItem(std::move(item), -1, scroll);
    }
    // Paints now, so the recorded areas are those of what is shown.
    void Paint()
    {
        // repaint() paints before it returns, where update() would only ask for it; the event loop
        // then handles what the paint left queued.
        m_view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    void Deliver() { QCoreApplication::processEvents(); }
    // The middle keeps a click off the edges, which do not count as inside: left 10 and right 21
    // give x = 15.
    QPoint Centre(const CLinkRect &r) const { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // Finds the first area with the code, or null when the last paint recorded none. The pointer
    // goes into mLinks, so it must not be used once that list changes; copy the rectangle first.
    const LINK *Link(int code) const
    {
        for (const LINK &link : m_view->Painter().mLinks)
            if (link.code == code)
                return &link;
        return nullptr;
    }
    QWidget *Viewport() const { return m_view->viewport(); }
    CChatViewModel &Model() const { return m_view->Model(); }

    kctest::CChatTexts m_texts;
    CRecordingClipboard m_clipboard;
    CMessageSink m_sink;
    CQChatView *m_view = nullptr;
};

// Items made without a number all share "1"; a test that needs them told apart passes its own.
std::unique_ptr<CHATITEM> Received(const QString &text, const QString &number = "1")
{
    std::unique_ptr<CHATITEM> item = MakeItem(CHATKIND_RECEIVE_TEXT, text, number, "kim");
    item->mTimeText = "AM 09:00";
    return item;
}

// Counts the paints a widget receives.
class CPaintCounter : public QObject
{
public:
    // Counts from here on, so paints still pending must be flushed before the counter is made.
    explicit CPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        // False lets the event go on to the widget, which paints as it would without the counter.
        return false;
    }
};

// Sends one wheel event straight to the target, so its effect on the model can be read on return.
// A positive delta scrolls towards the start; 120 moves 30 pixels.
void QChatViewWheel(QWidget *target, int delta)
{
    const QPointF at(50, 50);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(QChatViewTest, FirstPaintShowsTheEndUntilTheUserScrolls)
{
    for (int i = 0; i < 30; ++i)
        Add(Received(QStringLiteral("message %1").arg(i)), 0);
    Paint();
    // The second paint must leave the position that the first one chose.
    Paint();
    const CScrollInfo &info = Model().GetScrollInfo();
    EXPECT_EQ(info.nPos, info.MaxPos());
    EXPECT_EQ(Model().mScrolledOnce, 1);
    EXPECT_TRUE(m_view->verticalScrollBar()->isVisible());
    EXPECT_EQ(m_view->verticalScrollBar()->value(), info.nPos);
    // Once the user has scrolled away from the end, an item added with scroll = 0 must not pull
    // the view back down.
    QChatViewWheel(Viewport(), 240);
    const int pos = info.nPos;
    Add(Received("later"), 0);
    Paint();
    EXPECT_EQ(Model().GetScrollInfo().nPos, pos);
}

TEST_F(QChatViewTest, ScrollBarPaintsAgainOnlyWhenItsPictureChanges)
{
    // Long enough that the handle sits at its least length at the bottom.
    constexpr int kLongTranscript = 300;
    for (int i = 0; i < kLongTranscript; ++i)
        Add(Received(QStringLiteral("message %1").arg(i), QString::number(i + 1)));
    Paint();
    QScrollBar *bar = m_view->verticalScrollBar();
    // Gets the bar's outstanding paints over with, so that the counters below start from a settled
    // picture.
    bar->repaint();
    Deliver();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->value(), bar->maximum());
    const CPaintCounter barPaints(bar);
    const CPaintCounter viewPaints(Viewport());

    // A new message at the end, written as received records are (in a
    // batch), moves range and value, not the picture.
    const int maximum = bar->maximum();
    {
        const CTurnBatch batch;
        Add(Received("one more", QString::number(kLongTranscript + 1)));
    }
    // Waiting for the view's own paint proves that the change has reached the screen; without it,
    // zero bar paints could just mean that nothing had been painted yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewPaints.m_nPaints > 0; }, kctest::kHangMs));
    Deliver();
    EXPECT_GT(bar->maximum(), maximum);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(barPaints.m_nPaints, 0);

    // A move of the handle shows.
    bar->setValue(0);
    // Also shows that the counter does see the bar's paints, so the zero above means something.
    EXPECT_TRUE(QTest::qWaitFor([&] { return barPaints.m_nPaints > 0; }, kctest::kHangMs));
}

TEST_F(QChatViewTest, WheelScrollsAndAsksForHistoryAtTheTop)
{
    for (int i = 0; i < 30; ++i)
        Add(Received(QStringLiteral("message %1").arg(i)), 0);
    Paint(); // the first paint goes to the end
    // Set after the first paint, which would otherwise move the position to the end.
    Model().SetScrollPos(100);
    QChatViewWheel(Viewport(), -120);
    // One notch down: 100 + 30 = 130, and the bar must follow the model.
    EXPECT_EQ(Model().GetScrollInfo().nPos, 130);
    EXPECT_EQ(m_view->verticalScrollBar()->value(), 130);
    Model().SetScrollPos(10);
    // One notch up from 10 would give -20; the position stops at 0, and reaching the top posts one
    // UWM_CHATVIEW_TOP.
    QChatViewWheel(Viewport(), 120);
    Deliver();
    EXPECT_EQ(Model().GetScrollInfo().nPos, 0);
    EXPECT_EQ(m_sink.Count(UWM_CHATVIEW_TOP), 1);
}

TEST_F(QChatViewTest, ScrollBarArrowsMove60AndPagesDoNotMove)
{
    for (int i = 0; i < 30; ++i)
        Add(Received(QStringLiteral("message %1").arg(i)), 0);
    QScrollBar *bar = m_view->verticalScrollBar();
    Model().SetScrollPos(200);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Model().GetScrollInfo().nPos, 260);
    EXPECT_EQ(bar->value(), 260);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Model().GetScrollInfo().nPos, 260);
    EXPECT_EQ(bar->value(), 260);
    // The slider clamps to its range, so the transcript has to be at least 400 pixels longer than
    // the view for this to hold.
    bar->setSliderPosition(400); // dragging the thumb
    EXPECT_EQ(Model().GetScrollInfo().nPos, 400);
    Deliver();
    EXPECT_EQ(m_sink.Count(UWM_CHATVIEW_TOP), 0);
    Model().SetScrollPos(0);
    // Already at 0, so nothing can move, yet the step up still asks for history. The moves before
    // it stayed clear of the top and posted nothing.
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    Deliver();
    EXPECT_EQ(m_sink.Count(UWM_CHATVIEW_TOP), 1);
    EXPECT_EQ(Model().mScrolledOnce, 1);
}

TEST_F(QChatViewTest, ClickOnAWebAddressPostsItsArea)
{
    Add(Received("look at http://a.example/page please"));
    Paint();
    const LINK *link = Link(LINKCODE_URL);
    ASSERT_NE(link, nullptr);
    const QPoint at = Centre(link->rects[0]);
    // Moving over it shows the hand.
    QTest::mouseMove(Viewport(), at);
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Deliver();
    ASSERT_EQ(m_sink.Count(UWM_CHATITEM_CLICK), 1);
    const CMessageSink::CPosted &posted = m_sink.m_posted.back();
    EXPECT_EQ(posted.code, LINKCODE_URL);
    // The text is the address alone, without the words around it in the message.
    EXPECT_EQ(posted.text, "http://a.example/page");
    EXPECT_EQ(posted.lParam, 0);
}

TEST_F(QChatViewTest, ClickOnAButtonPostsOncePerAreaHoldingThePoint)
{
    CHATITEM *item = Add(MakeItem(CHATKIND_SEND_TEXT, "failed", ""));
    // The cancel area appears with this state and is recorded by painting, so the state is set
    // before Paint().
    item->mSendState = 2;
    Paint();
    ASSERT_NE(Link(LINKCODE_SEND_CANCEL), nullptr);
    const CLinkRect cancel = Link(LINKCODE_SEND_CANCEL)->rects[0]; // the list changes below
    const QPoint at = Centre(cancel);
    // A second area over the same point (as a preview box over a text would be).
    LINK overlap;
    overlap.code = 555;
    overlap.rects.append({at.x() - 3, at.y() - 3, at.x() + 3, at.y() + 3});
    m_view->Painter().mLinks.push_back(overlap);
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Deliver();
    ASSERT_EQ(m_sink.Count(UWM_CHATITEM_CLICK), 2);
    // Messages come in the order of the list: the painted area first, then the one appended to it.
    EXPECT_EQ(m_sink.m_posted[m_sink.m_posted.size() - 2].code, LINKCODE_SEND_CANCEL);
    EXPECT_EQ(m_sink.m_posted[m_sink.m_posted.size() - 2].itemId, item->Id());
    EXPECT_EQ(m_sink.m_posted.back().code, 555);

    // On the edge of an area is not inside it.
    m_sink.m_posted.clear();
    // The height is still the middle of the area, so only the left edge decides.
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cancel.left, at.y()));
    Deliver();
    EXPECT_EQ(m_sink.Count(UWM_CHATITEM_CLICK), 0);
}

TEST_F(QChatViewTest, ReleaseWithoutAPressInTheViewDoesNothing)
{
    CHATITEM *item = Add(MakeItem(CHATKIND_SEND_TEXT, "failed", ""));
    item->mSendState = 2;
    Paint();
    const QPoint at = Centre(Link(LINKCODE_SEND_CANCEL)->rects[0]);
    // Built by hand and sent alone, so the view gets a release with no press before it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, Viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(Viewport(), &release);
    Deliver();
    EXPECT_EQ(m_sink.Count(UWM_CHATITEM_CLICK), 0);
    EXPECT_EQ(Model().mSelection.mSelectMode, SELECTMODE_NONE);
}

TEST_F(QChatViewTest, DoubleClickOpensOnlyIdleOrFinishedBoxesAndSelectsTheItem)
{
    const struct
    {
        // The transfer's position: 4000 is under way and must not open, 0 has not begun and 10000
        // is finished.
        int pos;
        bool posted;
    } cases[] = {{4000, false}, {0, true}, {10000, true}};
    for (const auto &c : cases) {
        Add(Received("first", "1"));
        CHATITEM *text = Add(Received("double clicked", "2"));
        auto *transfer = new kctest::CFakeTransfer(c.pos);
        CHATITEM *file = Add(kctest::MakeFileItem(CHATKIND_RECEIVE_FILE, 0, transfer));
        Paint();
        // Items of earlier rounds stay in the view, so the index is looked up anew in each round.
        const int index = Model().IndexOf(text);
        // The item's top in the view, then 18 down to its bubble and 12 more into the text. An
        // item at 500 with the view at 400 gives y = 130.
        const int y = Model().GetmItemHight(text) - Model().GetPaintPos() + 18 + 12;
        const QPoint at(60, y);
        // A box over the text item's line stands in for a painted file box.
        m_view->Painter().mFileBoxes.push_back({{50, y - 5, 70, y + 5}, 1, 0}); // no transfer: skipped
        m_view->Painter().mFileBoxes.push_back({{50, y - 5, 70, y + 5}, 1, file->Id()});
        // Drops what painting and earlier rounds posted, so that the count is of this double click
        // alone.
        m_sink.m_posted.clear();
        QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
        Deliver();
        EXPECT_EQ(m_sink.Count(UWM_CHATITEM_DBLCLK), c.posted ? 1 : 0) << c.pos;
        for (const CMessageSink::CPosted &posted : m_sink.m_posted) {
            if (posted.msg == UWM_CHATITEM_DBLCLK) {
                EXPECT_EQ(posted.itemId, file->Id());
            }
        }
        // The selection is checked in all three cases: a box that does not open still lets the
        // double click select the item.
        EXPECT_EQ(Model().mSelection.mAnchorItem, index);
        EXPECT_EQ(Model().mSelection.mEndItem, index);
        EXPECT_EQ(Model().mSelection.mSelectedText, "double clicked\n") << c.pos;
    }
}

TEST_F(QChatViewTest, DraggingSelectsAcrossItemsAndCopyTakesIt)
{
    kctest::CAppData appData;
    // With the setting at 0 the copy holds the bare texts; at 1 each line begins with the sender's
    // name.
    for (const int names : {0, 1}) {
        g_MainData.m_Setting.m_bTalkUserCopy = BYTE(names);
        CHATITEM *first = Add(Received("first message", "1"));
        CHATITEM *second = Add(Received("second message", "2"));
        Paint();
        const int pos = Model().GetPaintPos();
        const int firstLine = Model().GetmItemHight(first) - pos + 18 + 10 + 6;
        const int secondLine = Model().GetmItemHight(second) - pos + 18 + 10 + 6;
        // Received text starts near x = 37, so this lies past its right end: a width of 80 gives
        // 37 + 80 + 10 = 127, and the whole line is taken.
        const int rightOfSecond = 37 + int(second->mTextRect.width()) + 4 + 6;
        // From left of the first text (its whole line) to right of the second one's line.
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, firstLine));
        QTest::mouseMove(Viewport(), QPoint(rightOfSecond, secondLine));
        EXPECT_EQ(Model().mSelection.mSelectMode, SELECTMODE_DRAG);
        // A paint in the middle of the drag must not disturb the selection.
        Paint();
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rightOfSecond, secondLine));
        const QString expected =
            names ? "Name kim: first message\nName kim: second message\n" : "first message\nsecond message\n";
        EXPECT_EQ(Model().mSelection.mSelectedText, expected) << names;
        EXPECT_EQ(Model().mSelection.mSelectMode, SELECTMODE_RELEASED);
        QTest::keyClick(m_view, Qt::Key_C, Qt::ControlModifier);
        ASSERT_FALSE(m_clipboard.m_texts.isEmpty());
        // The list grows by one copy a round, so the newest is compared.
        EXPECT_EQ(m_clipboard.m_texts.last(), expected);
    }
}

TEST_F(QChatViewTest, DraggingPastTheBottomScrollsByTheOvershoot)
{
    for (int i = 0; i < 30; ++i)
        Add(Received(QStringLiteral("message %1").arg(i)), 0);
    Paint();
    // Away from both ends, so that neither move below is cut off by the limits of the range.
    Model().SetScrollPos(200);
    QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(Viewport(), QPoint(100, Viewport()->height() + 25));
    // 25 pixels below the view adds 25: 200 + 25 = 225. The move to -40 further down then takes
    // off 40, giving 185.
    EXPECT_EQ(Model().GetScrollInfo().nPos, 225);
    EXPECT_EQ(Model().mSelection.mDragPos, 225);
    QTest::mouseMove(Viewport(), QPoint(100, -40));
    EXPECT_EQ(Model().GetScrollInfo().nPos, 185);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, -40));
}

TEST_F(QChatViewTest, SideEdgesResizeInsteadOfSelecting)
{
    Add(Received("short"));
    Paint();
    // A visible bar would take up the right edge, and the probe at x = 597 needs the viewport to
    // be the full 600 wide.
    ASSERT_FALSE(Model().GetScrollInfo().bVisible);
    for (const int x : {2, kQChatViewWidth - 3}) {
        QTest::mouseMove(Viewport(), QPoint(x, 40));
        EXPECT_EQ(Viewport()->cursor().shape(), Qt::SizeHorCursor) << x;
        QTest::mousePress(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
        EXPECT_EQ(Model().mSelection.mSelectMode, SELECTMODE_NONE) << x; // no selection started
        QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
    }
    QTest::mouseMove(Viewport(), QPoint(300, 40));
    EXPECT_NE(Viewport()->cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(QChatViewTest, CopyWithNothingSelectedLeavesTheClipboardAlone)
{
    Add(Received("text"));
    Paint();
    // Press and release at one point make an empty selection, which must count as nothing to copy.
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::keyClick(m_view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(m_clipboard.m_texts.isEmpty());
    EXPECT_FALSE(m_view->CopySelection());
    EXPECT_EQ(m_view->CreateContextMenu(m_view), nullptr); // and no edit menu
}

TEST_F(QChatViewTest, SelectAllAndTheEditMenu)
{
    Add(Received("alpha", "1"));
    Add(MakeItem(CHATKIND_SYSTEM, "kim joined"));
    Add(Received("omega", "2"));
    QTest::keyClick(m_view, Qt::Key_A, Qt::ControlModifier);
    // System lines are taken along with messages, and each item ends in a newline.
    EXPECT_EQ(Model().mSelection.mSelectedText, "alpha\nkim joined\nomega\n");

    // The unique_ptr deletes the menu at the end of the test, before the view that was passed in
    // as its parent.
    std::unique_ptr<QMenu> menu(m_view->CreateContextMenu(m_view));
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    const struct
    {
        const char *text;
        UINT id;
        bool enabled;
    } entries[] = {{"Cut", 32910, false}, {"Copy", 32912, true}, {"Paste", 32915, false}, {"Delete", 32916, false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), entries[i].text);
        EXPECT_EQ(actions[i]->data().toUInt(), entries[i].id);
        EXPECT_EQ(actions[i]->isEnabled(), entries[i].enabled);
    }
    m_view->OnCommand(ID_CHATVIEW_COPY);
    // Exactly one text: making the menu copied nothing, only the command did.
    ASSERT_EQ(m_clipboard.m_texts.size(), 1);
    EXPECT_EQ(m_clipboard.m_texts[0], "alpha\nkim joined\nomega\n");
}

TEST_F(QChatViewTest, SecondSubmenuCommandsAreForwarded)
{
    for (UINT id = 32921; id <= 32924; ++id)
        m_view->OnCommand(id);
    Deliver();
    std::vector<WPARAM> wParams;
    for (const CMessageSink::CPosted &posted : m_sink.m_posted)
        if (posted.msg == UWM_CHATVIEW_MENU)
            wParams.push_back(posted.wParam);
    // The parameter is the command less 32920, so 32921 to 32924 arrive as 1 to 4, in order.
    EXPECT_EQ(wParams, std::vector<WPARAM>({1, 2, 3, 4}));
}

TEST_F(QChatViewTest, VisibleItemsAreReportedToTheChatWindow)
{
    CHATITEM *text = Add(Received("seen"));
    Add(MakeItem(CHATKIND_SYSTEM, "joined"));
    Paint();
    Deliver();
    // Throws away the reports of the first paints, so those counted below come from painting again
    // what was already shown.
    m_sink.m_posted.clear();
    Paint();
    Deliver();
    ASSERT_GE(m_sink.Count(UWM_CHATITEM_VISIBLE), 1); // every paint reports what it shows
    for (const CMessageSink::CPosted &posted : m_sink.m_posted)
        if (posted.msg == UWM_CHATITEM_VISIBLE) {
            // Only the message is reported; the system line is on screen too but must not appear
            // here.
            EXPECT_EQ(posted.wParam, WPARAM(text->Id()));
            EXPECT_EQ(posted.lParam, -1);
        }
}

TEST_F(QChatViewTest, LoadingTimersAndLazyRelayout)
{
    // 9 is the last frame, so one tick wraps to 0 and the next gives 1.
    m_view->Painter().mLoadFrame = 9;
    m_view->OnTimer(TIMER_LOADING_FRAME);
    EXPECT_EQ(m_view->Painter().mLoadFrame, 0);
    m_view->OnTimer(TIMER_LOADING_FRAME);
    EXPECT_EQ(m_view->Painter().mLoadFrame, 1);
    m_view->OnTimer(TIMER_LOADING_END);
    EXPECT_EQ(m_view->Painter().mLoadFrame, LOADFRAME_NONE);

    // Sets the pending flag by hand; the timer's handler does the put-off layout and clears it.
    Model().mRelayout = 1;
    m_view->OnTimer(TIMER_RELAYOUT);
    EXPECT_EQ(Model().mRelayout, 0);
    EXPECT_EQ(m_view->OnMessage(UWM_TRANSFER_PROGRESS, 0, 0), 1);
    EXPECT_EQ(m_view->OnMessage(UWM_FILEBOX_PROGRESS, 0, 0), 1);
}

TEST_F(QChatViewTest, GrabShowsTheBubblesWhereTheyBelong)
{
    CHATITEM *received = Add(Received("from kim"));
    CHATITEM *own = Add(MakeItem(CHATKIND_SEND_TEXT, "from me", ""));
    own->mSendState = 0;
    const QImage shot = m_view->grab().toImage();
    // Read after the grab, so that the positions and text sizes are those it was painted with.
    const int pos = Model().GetPaintPos();
    const int yr = Model().GetmItemHight(received) - pos + 18;
    const int yo = Model().GetmItemHight(own) - pos + 18;
    // Own bubbles hang from the right edge: a viewport of 600 and a text 49 wide give x0 = 600 -
    // 60 = 540.
    const int x0 = int(Viewport()->width() - (own->mTextRect.width() + 6 + 5));
    const int th = int(own->mTextRect.height());
    // Setting the alpha bits on the pixel leaves only its colour to compare.
    EXPECT_EQ(shot.pixel(37 + 10, yr + 4) | 0xFF000000u, 0xFFF1F3F6u);                             // received bubble
    EXPECT_EQ(shot.pixel(x0 + 10, yo + 4) | 0xFF000000u, 0xFFDCEBFAu);                             // own bubble
    EXPECT_GT(kctest::ColourCount(shot, QRect(x0 - 29, yo + 8 + th - 11, 18, 18), 0xFF2F7CC0), 0); // sending
    EXPECT_EQ(shot.pixel(300, yr + 4) | 0xFF000000u, 0xFFFFFFFFu);                                 // between them
}

TEST_F(QChatViewTest, ResizingKeepsTheEndInViewAndMeasuresWhatIsShown)
{
    for (int i = 0; i < 200; ++i)
        Add(Received(QString(90 + i % 40, QChar(u'a' + i % 26))));
    Paint();
    m_view->resize(320, kQChatViewHeight);
    Paint();
    const CScrollInfo &info = Model().GetScrollInfo();
    EXPECT_EQ(info.nPos, info.MaxPos());
    // After a resize some heights may be estimates, replaced by measured ones while the event loop
    // runs. That changes the total length, so the end position is checked again afterwards.
    EXPECT_TRUE(kctest::WaitFor([this] { return Model().GetEstimatedCount() == 0; }));
    EXPECT_EQ(Model().GetScrollInfo().nPos, Model().GetScrollInfo().MaxPos());
    // Exact: every item as a fresh measurement at this width gives it.
    CTextMeasurer measurer;
    for (int i = 0; i < Model().GetItemCount(); ++i) {
        const CHATITEM *item = Model().GetItem(i);
        const QRectF box =
            measurer.Measure(item->mText, item->mFontFace, item->mFontSize, Model().TextLayoutWidth(), nullptr);
        // Fatal, so that a wrong layout stops at the first item instead of reporting up to 200.
        ASSERT_EQ(item->mTextRect.height(), box.height()) << i;
    }
}
