// The chat window's frame: bar buttons by server switches, layout, minimum
// size, splitter, placement beside the main window, the close request and
// ROOMONE at creation.
#include "ChatDlgFixture.h"
#include "common/ScaledScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "core/PanelHost.h"

namespace kcchat {

using DLG_UI::CChatDlg;

// Everything checked here happens while the window is made, before any show: one ROOMONE is sent,
// its flag is set, and the room's record and the window point at each other.
TEST_F(CChatDlgFixture, InitSendsRoomOneAndBindsTheRoom)
{
    CChatDlg *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const QStringList roomOne = m_connection.Sent(QStringLiteral("ROOMONE"));
    ASSERT_EQ(roomOne.size(), 1);
    EXPECT_EQ(Attr(roomOne.first(), QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(dlg->mRoomOneSent, 1);
    ASSERT_NE(dlg->GetRoomItem(), nullptr);
    EXPECT_EQ(dlg->GetRoomItem()->m_pChatDlg, dlg);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(CChatDlgFixture, WindowsFitTheAvailableAreaAtScaleTwo)
{
    // In the ordinary process the test only starts the scaled run and returns. The checks below
    // run just where InScaledScreenChild answers true.
    if (!kctest::InScaledScreenChild()) {
        kctest::RunInScaledScreen();
        return;
    }
    CChatDlg *first = Open();
    CChatDlg *second = Open(QStringLiteral("room2"));
    ASSERT_TRUE(first && second);
    second->move(600, 300); // where a cascade or a saved place may put it
    for (CChatDlg *dlg : {first, second}) {
        dlg->show();
        const QRect area = dlg->screen()->availableGeometry();
        // Geometry is in logical pixels, so the area must be the screen's size divided by the
        // scale. If the scaling had not taken effect, the fit checks below would prove nothing,
        // hence the assert.
        ASSERT_EQ(area.size(),
                  QSize(kctest::kScaledScreenWidth, kctest::kScaledScreenHeight) / kctest::kScaledScreenScale);
        EXPECT_TRUE(area.contains(dlg->frameGeometry()))
            << dlg->frameGeometry().x() << ',' << dlg->frameGeometry().y() << ' ' << dlg->frameGeometry().height();
        EXPECT_LE(dlg->minimumHeight(), area.height());
        EXPECT_EQ(dlg->width(), CChatDlg::kMinWidth);
    }
}

TEST_F(CChatDlgFixture, BarButtonsFollowTheServerSwitches)
{
    struct Case
    {
        int capture, remote, alert;
        QList<int> ids;
    };
    // Ids 1125, 1126 and 3224 stand in every row. 1127 comes with capture, 1128 with remote and
    // 3424 with alert. The lists are compared in order, so a button moved along the bar fails as
    // well as a missing one.
    const Case cases[] = {
        {1, 1, 0, {1125, 1126, 1127, 1128, 3224}},
        {0, 1, 0, {1125, 1126, 1128, 3224}},
        {1, 0, 1, {1125, 1126, 1127, 3224, 3424}},
        {0, 0, 1, {1125, 1126, 3224, 3424}},
        {0, 0, 0, {1125, 1126, 3224}},
    };
    int n = 0;
    for (const Case &c : cases) {
        g_ServerInfo.m_bCapture = c.capture;
        g_ServerInfo.m_bRemoteControl = c.remote;
        g_ServerInfo.m_bSupportAlertRoom = c.alert;
        // Each case opens a room of its own, bar0 to bar4, after the switches are set, so that a
        // new window is built under them.
        CChatDlg *dlg = Open(QStringLiteral("bar%1").arg(n++));
        ASSERT_NE(dlg, nullptr);
        QList<int> ids;
        for (const auto &item : dlg->BuMenu()->Buttons())
            ids.append(item->id);
        EXPECT_EQ(ids, c.ids) << c.capture << c.remote << c.alert;
        EXPECT_EQ(dlg->BuMenu()->AlarmButton() != nullptr, c.alert == 1);
        g_MainData.DeleteAllChatDlgs();
        // Deferred deletion needs its event delivered, and no event loop runs between the cases.
        // Without this call the old windows could live on into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CChatDlgFixture, LayoutFollowsTheClientSize)
{
    CChatDlg *dlg = Open();
    dlg->show();
    for (const QSize size : {QSize(500, 700), QSize(370, 550), QSize(800, 900)}) {
        dlg->resize(size);
        const QRect client = dlg->ClientRect();
        const int w = client.width();
        const int h = client.height();
        const int l = CChatDlg::kInitialStripHeight;
        const int e = CChatDlg::kInitialEditorHeight;
        // The parts are stacked without gaps: strip l, splitter 8, transcript v, bar 30, editor e,
        // and 5 pixels stay free below the editor. The transcript takes whatever the fixed heights
        // leave, so it alone absorbs a change of height. Across, the editor is inset by 5 on both
        // sides: a client 500 wide gives it 490.
        const int v = h - l - 8 - 30 - (e + 5);
        EXPECT_EQ(dlg->MemberList()->geometry(), QRect(0, 0, w, l));
        EXPECT_EQ(dlg->Splitter()->geometry(), QRect(0, l, w, 8));
        EXPECT_EQ(dlg->ChatView()->geometry(), QRect(0, l + 8, w, v));
        EXPECT_EQ(dlg->BuMenu()->geometry(), QRect(0, l + 8 + v, w, 30));
        EXPECT_EQ(dlg->Editor()->geometry(), QRect(5, l + 8 + v + 30, w - 10, e));
    }
    EXPECT_EQ(dlg->minimumSize(), QSize(370, 550));
    // Qt bounds a resize by the minimum size, so asking for 100 by 100 ends at 370 by 550.
    dlg->resize(100, 100);
    EXPECT_EQ(dlg->size(), QSize(370, 550));
}

TEST_F(CChatDlgFixture, SplitterMovesStripAndTranscript)
{
    CChatDlg *dlg = Open();
    dlg->show();
    dlg->resize(500, 700);
    EXPECT_EQ(dlg->Splitter()->GetMin(), 30);
    EXPECT_EQ(dlg->Splitter()->GetMax(), 300);
    const QRect strip = dlg->MemberList()->geometry();
    const QRect view = dlg->ChatView()->geometry();
    // The argument is a distance, not a position. Moving by 40 makes the strip 40 higher with its
    // top unchanged, and the transcript starts 40 lower with its bottom unchanged, so the two
    // heights still add up to the same sum.
    dlg->OnSplitterMoved(40);
    EXPECT_EQ(dlg->MemberList()->geometry(), strip.adjusted(0, 0, 0, 40));
    EXPECT_EQ(dlg->ChatView()->geometry(), view.adjusted(0, 40, 0, 0));
    // A later resize keeps the new strip height.
    dlg->resize(520, 720);
    EXPECT_EQ(dlg->MemberList()->height(), strip.height() + 40);
    EXPECT_EQ(dlg->ChatView()->y(), strip.height() + 40 + 8);
}

// The main panel as a plain widget at a known place.
class CPanelWidget : public QWidget, public IMainPanel
{
public:
    // Only the panel's frame matters to the placement test. The getters for the tree and the owner
    // window answer null, and the updates do nothing.
    BOOL IsWindow() const override { return TRUE; }
    ITreeView *GetTree() const override { return nullptr; }
    IOwnerWindow *GetOwnerWindow() const override { return nullptr; }
    void SetStatusButton(int) override {}
    void SetNicknameText(const QString &) override {}
    void InvalidateTop(int) override {}
    void UpdateTalkTabMark() override {}
    QString LoadTreeCache(const QString &) override { return {}; }
};

TEST_F(CChatDlgFixture, PlacedBesideTheMainWindow)
{
    struct Case
    {
        QList<QRect> monitors;
        QRect main; // frame of the main window
        bool right; // beside on the right, else on the left
    };
    // The side depends on the monitor the main window is on. In the second case it ends at 1800 of
    // 1920, and the 120 pixels left cannot hold a window at least 370 wide, so the chat goes left.
    // In the last case it ends at 1200 of 1280 and the chat also goes left, although a second
    // monitor continues on the right.
    const Case cases[] = {
        {{QRect(0, 0, 1920, 1080)}, QRect(100, 50, 300, 700), true},
        {{QRect(0, 0, 1920, 1080)}, QRect(1500, 80, 300, 700), false},
        {{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)}, QRect(1400, 60, 300, 700), true},
        {{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)}, QRect(900, 60, 300, 700), false},
    };
    CPanelWidget panel;
    g_MainData.m_pMainDlg = &panel;
    int n = 0;
    for (const Case &c : cases) {
        g_MainData.m_arrMonitors.clear();
        for (int i = 0; i < c.monitors.size(); ++i)
            g_MainData.m_arrMonitors.append(MONITORINFOEx::FromRect(i, c.monitors[i]));
        panel.setGeometry(c.main);
        // The factory is called directly instead of through Open, and the test deletes the window
        // itself at the end of each round.
        auto *dlg = dynamic_cast<CChatDlg *>(
            g_MainData.m_pChatDlgFactory->CreateChatDlg(QStringLiteral("place%1").arg(n++), 0, 1));
        ASSERT_NE(dlg, nullptr);
        const QRect main = panel.frameGeometry();
        const int clientWidth = dlg->ClientRect().width();
        // QRect::right() is the last pixel inside, hence the 1 before the gap of 15. A main window
        // at 100 with width 300 has right() 399, which puts the chat at 415. On the left, the
        // chat's own client width is taken off as well.
        const int expected = c.right ? main.right() + 1 + 15 : main.left() - 15 - clientWidth;
        // The name above has already advanced n, so a failure prints the case counted from 1.
        EXPECT_EQ(dlg->pos(), QPoint(expected, main.top())) << n;
        delete dlg;
    }
    // The panel lives on this function's stack, while TearDown still works with the application
    // data afterwards, so the pointer must not outlast it.
    g_MainData.m_pMainDlg = nullptr;
}

TEST_F(CChatDlgFixture, NewWindowsCascadeFromTheLastOpenOneWithinTheScreen)
{
    // Two chats arriving together do not open at one spot; past the screen's
    // available area the next one starts again at its edge.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    CChatDlg *first = Open(QStringLiteral("cascade1"));
    ASSERT_NE(first, nullptr);
    // An offset of 40 and 50 from the corner makes a cascaded window, expected at 70 and 80,
    // distinct from one that starts again at the edge.
    first->move(area.topLeft() + QPoint(40, 50));
    first->show();
    CChatDlg *second = Open(QStringLiteral("cascade2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->frameGeometry().topLeft(), first->frameGeometry().topLeft() + QPoint(30, 30));
    second->show();
    // The last open one is the base; a hidden one is not.
    first->hide();
    // The second window now ends 10 pixels short of the right and bottom edges. A step of 30 would
    // put the next one 20 pixels outside on both sides, so both coordinates start again.
    second->move(area.right() + 1 - second->width() - 10, area.bottom() + 1 - second->height() - 10);
    // The third window is never shown, so the second is still the base when the fourth is made.
    CChatDlg *third = Open(QStringLiteral("cascade3"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->frameGeometry().topLeft(), area.topLeft());
    EXPECT_TRUE(area.contains(third->frameGeometry())) << area.width() << "x" << area.height();
    // Wrapped on one side only, the other keeps its step.
    second->move(area.left() + 20, area.bottom() + 1 - second->height() - 10);
    CChatDlg *fourth = Open(QStringLiteral("cascade4"));
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->frameGeometry().topLeft(), QPoint(area.left() + 50, area.top()));
}

// A close request has several outcomes. Without a connection the window only hides. With items it
// sends typing off and hides. Empty and ready, it sends typing off and ROOMOUT and stays, or only
// typing off when very narrow. Empty and not ready, it hides, and the talk list row goes if the
// room has no last time.
class CCloseTest : public CChatDlgFixture
{
protected:
    CChatDlg *OpenShown()
    {
        CChatDlg *dlg = Open();
        dlg->show();
        // Creation and the first show send requests of their own. They are dropped here, so that
        // the tests can count exactly what the close sends.
        m_connection.m_sent.clear();
        return dlg;
    }
    void AddOneItem(CChatDlg *dlg)
    {
        // Readiness normally comes with the first history answer. It is set by hand because a live
        // message that arrives earlier is not written, and the transcript would stay empty.
        dlg->mReady = 1;
        dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        CHATMESSAGE msg = Message(QStringLiteral("hello"), 5, 1700000000000);
        dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
        m_connection.m_sent.clear();
    }
};

TEST_F(CCloseTest, WithoutConnectionOnlyHides)
{
    CChatDlg *dlg = OpenShown();
    // The connection drops only after the window is shown, so that opening runs as usual and just
    // the close meets the lost connection.
    m_connection.m_bConnected = FALSE;
    dlg->OnClose();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(m_connection.m_sent.isEmpty());
    // With FALSE the lookup does not make a window, so getting the same pointer proves that the
    // hidden one is still listed.
    EXPECT_EQ(g_MainData.GetChatDlg(QLatin1String(kRoom), 2, FALSE, 0, 0), dlg);
}

TEST_F(CCloseTest, WithItemsHidesAfterTypingOff)
{
    CChatDlg *dlg = OpenShown();
    AddOneItem(dlg);
    // Unlike the direct OnClose calls in other tests, this goes through Qt's close event, as a
    // click on the title bar would.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->mHiddenByClose, 1);
    ASSERT_EQ(m_connection.m_sent.size(), 1);
    const QString typing = m_connection.m_sent.first();
    EXPECT_TRUE(typing.contains(QLatin1String("<TYPING")));
    EXPECT_EQ(Attr(typing, QStringLiteral("STATUS")), QLatin1String("0"));
    EXPECT_EQ(Attr(typing, QStringLiteral("USERKEY")), QLatin1String("me"));
    EXPECT_EQ(Attr(typing, QStringLiteral("USERNAME")), QLatin1String("Me"));
    EXPECT_EQ(dlg->GetKeepHidden(), 1);
}

// Shown again after a close and then clicked into, the window is the user's
// again: locking and unlocking hides and shows it with the others.
TEST_F(CCloseTest, ClickIntoAReopenedWindowKeepsItThroughLockAndUnlock)
{
    g_MainData.m_Setting.m_bPushAlways = 0; // the room is reported active
    CChatDlg *dlg = OpenShown();
    AddOneItem(dlg);
    dlg->close();
    ASSERT_EQ(dlg->GetKeepHidden(), 1);
    dlg->ShowWindow(SW_SHOW); // a message arrived or the talk list opened it
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, kctest::kHangMs));
    // Another window has to be active first. Otherwise the click below would bring no change of
    // activation to the chat window.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kctest::kHangMs));
    EXPECT_EQ(dlg->GetKeepHidden(), 1); // shown is not yet taken back
    m_connection.m_sent.clear();
    QTest::mouseClick(dlg->ChatView()->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg, kctest::kHangMs));
    ASSERT_TRUE(kctest::WaitFor([dlg] { return dlg->GetKeepHidden() == 0; }));
    EXPECT_FALSE(m_connection.Sent(QStringLiteral("ACTIVEDROOM")).isEmpty());
    // With the flag back at 0, hiding all windows and showing them again brings this one back too.
    g_MainData.HideAllWindows();
    EXPECT_FALSE(dlg->isVisible());
    g_MainData.ShowAllWindows();
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(CCloseTest, EmptyAndReadyLeavesTheRoomAndStays)
{
    CChatDlg *dlg = OpenShown();
    dlg->mReady = 1;
    dlg->OnClose();
    EXPECT_TRUE(dlg->isVisible());
    // The order counts: typing is switched off while the user is still in the room, and the
    // request to leave follows.
    ASSERT_EQ(m_connection.m_sent.size(), 2);
    EXPECT_TRUE(m_connection.m_sent[0].contains(QLatin1String("<TYPING")));
    EXPECT_TRUE(m_connection.m_sent[1].contains(QLatin1String("<ROOMOUT")));
    EXPECT_EQ(Attr(m_connection.m_sent[1], QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(Attr(m_connection.m_sent[1], QStringLiteral("USERKEY")), QLatin1String("me"));
}

TEST_F(CCloseTest, EmptyNarrowWindowIgnoresTheRequestAfterTypingOff)
{
    CChatDlg *dlg = OpenShown();
    dlg->mReady = 1;
    // The minimum of 370 by 550 would stop the resize, so it is lifted first. The margins are then
    // added to make the client area exactly 100 wide; only this width sets the case apart from the
    // one before.
    dlg->setMinimumSize(1, 1);
    const QMargins margins = dlg->ClientMargins();
    dlg->resize(100 + margins.left() + margins.right(), 600);
    ASSERT_EQ(dlg->ClientRect().width(), 100);
    dlg->OnClose();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(m_connection.m_sent.size(), 1);
    EXPECT_TRUE(m_connection.m_sent[0].contains(QLatin1String("<TYPING")));
}

TEST_F(CCloseTest, EmptyNotReadyRemovesANewRoomLineAndHides)
{
    for (const bool known : {false, true}) {
        CChatDlg *dlg = OpenShown();
        CListTalkBoxItem *room = dlg->GetRoomItem();
        ASSERT_NE(room, nullptr);
        // An empty last time marks a new room, whose row is removed from the talk list. With a
        // time set, the row must stay.
        room->m_RoomInfo.m_strLastTime = known ? QStringLiteral("1700000000000") : QString();
        // The talk list outlives the round and its counter would carry over. It counts calls to
        // RemoveItem, whether or not a row was found.
        m_talk.m_nRemoved = 0;
        dlg->OnClose();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(m_talk.m_nRemoved, known ? 0 : 1);
        EXPECT_EQ(dlg->mHiddenByClose, 0);
        ASSERT_EQ(m_connection.m_sent.size(), 1);
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CChatDlgFixture, PostDestroyUnlistsAndDeletesTheWindow)
{
    // QPointer turns null when the object is destroyed, so the last check can see the deletion
    // without touching freed memory.
    QPointer<CChatDlg> dlg = Open();
    dlg->PostDestroy();
    // Unlisting takes effect at once, while the object itself lives until the deferred deletion is
    // delivered below.
    EXPECT_EQ(g_MainData.GetChatDlg(QLatin1String(kRoom), 2, FALSE, 0, 0), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

} // namespace kcchat

namespace kcchat {

TEST_F(CChatDlgFixture, FlashAlertsAnInactiveWindowAndActivationStopsIt)
{
    CChatDlg *dlg = Open();
    dlg->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(kctest::WaitFor([&] { return other.isActiveWindow(); }));
    dlg->mReady = 1;
    CHATMESSAGE msg = Message(QStringLiteral("knock"), 3, 1773000000000);
    dlg->WriteMessage(m_other, &msg, -1, CHATALERT{.flash = true});
    EXPECT_EQ(dlg->mFlashStopped, 0);
    // The ticks are called directly, so the count does not depend on waiting for the timer.
    dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
    EXPECT_EQ(dlg->mFlashCount, 1);
    dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
    EXPECT_EQ(dlg->mFlashCount, 2);
    // Active again: the run stops, and a late tick changes nothing.
    dlg->activateWindow();
    ASSERT_TRUE(kctest::WaitFor([&] { return dlg->isActiveWindow(); }));
    EXPECT_EQ(dlg->mFlashStopped, 1);
    // Activation puts the count at 12 instead of back to 0, and a tick at 12 no longer counts.
    // That is how a timer event already under way is kept from starting the flashing again.
    EXPECT_EQ(dlg->mFlashCount, 12);
    dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
    EXPECT_EQ(dlg->mFlashCount, 12);
}

// The lock hides every chat window; one the window manager placed keeps its
// place, so that it comes back where the user left it.
TEST_F(CChatDlgFixture, AWindowHiddenByTheLockKeepsItsPlace)
{
    CChatDlg *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->setAttribute(Qt::WA_Moved, false); // as placed by the window manager, not by the program
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, kctest::kHangMs));
    // The place is read only once the window is exposed, because a window manager may still move
    // it while it is being shown.
    const QPoint place = dlg->pos();
    g_MainData.HideAllWindows();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->testAttribute(Qt::WA_Moved)); // shown again at this place, not placed anew
    EXPECT_EQ(dlg->pos(), place);
}

} // namespace kcchat
