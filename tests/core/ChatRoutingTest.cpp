// Chat windows of the application data with fake windows: show modes and
// creation rules, binding to the talk list, surplus hidden windows, removal,
// and the routing of read marks, frames and guests. Received messages are the
// chat receiver's (tests/shell/ChatArrivalsTest.cpp).
#include "AppDataFixture.h"

namespace {

using kctest::AppDataTest;
using kctest::FakeChatWindow;
using kctest::RunDeferredDeletes;

// Drives GetChatDlg through short helpers. SetUp of the fixture installs the fake factory and
// makes "me" the user's own key; a test that needs talk list records calls WirePanel first, the
// others run without a list.
class ChatRoutingTest : public AppDataTest
{
protected:
    // The cast holds because the windows come from the fake factory. A null result stays null
    // through it, so a test can still compare with nullptr.
    FakeChatWindow *Get(const QString &room, int mode, BOOL create = TRUE, int skin = 0, int placement = 0)
    {
        return static_cast<FakeChatWindow *>(g_MainData.GetChatDlg(room, mode, create, skin, placement));
    }
    // A window of the room that is open and hidden (or visible).
    FakeChatWindow *Open(const QString &room, bool bVisible)
    {
        // Mode 1 shows and raises, mode 2 hides. The show commands of the opening are then dropped
        // so that a test sees only later ones, but the foreground count is kept: a window opened
        // visible already stands at 1.
        FakeChatWindow *window = Get(room, bVisible ? 1 : 2);
        window->m_arrShow.clear();
        return window;
    }
    QStringList RoomKeys() const
    {
        // The keys come in list order, which is the order of opening; the tests on surplus windows
        // rely on it to tell the oldest.
        QStringList keys;
        for (const IChatWindow *window : g_MainData.m_arrChatDlgs)
            keys.append(window->GetRoomKey());
        return keys;
    }
};

struct NewShowCase
{
    // Going by the rows below, 0 lets talkPopup choose between normal and minimised, 1 shows and
    // raises whatever talkPopup says, 2 hides, and 5 gives no show command.
    int mode;
    int talkPopup;
    int locked;
    QList<int> shows; // show commands the new window got, in order
    // Counted apart from the show commands, since a locked program still raises a mode 1 window
    // before hiding it.
    int foreground;   // times brought to the foreground
};

class NewWindowShowTest : public ChatRoutingTest, public ::testing::WithParamInterface<NewShowCase>
{};

TEST_P(NewWindowShowTest, ShowsTheNewWindowByMode)
{
    const NewShowCase &c = GetParam();
    g_MainData.m_Setting.m_bTalkPopup = BYTE(c.talkPopup);
    g_MainData.m_bLocked = c.locked;
    FakeChatWindow *window = Get(QStringLiteral("room"), c.mode);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_arrShow, c.shows);
    EXPECT_EQ(window->m_nForeground, c.foreground);
}

// The lock adds a command and replaces none: mode 1 while locked gives SW_SHOWNORMAL, one raise,
// then SW_HIDE. The hide has to come last or the window would stay visible over the lock.
INSTANTIATE_TEST_SUITE_P(Modes, NewWindowShowTest,
                         ::testing::Values(NewShowCase{0, 1, 0, {SW_SHOWNORMAL}, 0},
                                           NewShowCase{0, 0, 0, {SW_MINIMIZE}, 0},
                                           NewShowCase{1, 0, 0, {SW_SHOWNORMAL}, 1}, NewShowCase{2, 1, 0, {SW_HIDE}, 0},
                                           NewShowCase{5, 1, 0, {}, 0},
                                           NewShowCase{1, 1, 1, {SW_SHOWNORMAL, SW_HIDE}, 1},
                                           NewShowCase{0, 1, 1, {SW_SHOWNORMAL, SW_HIDE}, 0}));

TEST_F(ChatRoutingTest, AnExistingWindowIsOnlyRestoredAndRaisedByModeOne)
{
    FakeChatWindow *window = Open(QStringLiteral("room"), false);
    // Modes 0 and 2 only look the window up once it exists, so a hidden window stays hidden and
    // nothing is raised.
    EXPECT_EQ(Get(QStringLiteral("room"), 0), window);
    EXPECT_EQ(Get(QStringLiteral("room"), 2), window);
    EXPECT_TRUE(window->m_arrShow.isEmpty());
    EXPECT_EQ(window->m_nForeground, 0);
    // With create FALSE an open window is still found, and mode 1 acts on it in full: SW_SHOW,
    // then SW_RESTORE, then one raise.
    EXPECT_EQ(Get(QStringLiteral("room"), 1, FALSE), window);
    EXPECT_EQ(window->m_arrShow, (QList<int>{SW_SHOW, SW_RESTORE}));
    EXPECT_EQ(window->m_nForeground, 1);
    EXPECT_EQ(m_factory.m_arrMade.size(), 1);
}

TEST_F(ChatRoutingTest, WithoutCreateAMissingRoomGivesNull)
{
    EXPECT_EQ(Get(QStringLiteral("room"), 1, FALSE), nullptr);
    EXPECT_TRUE(m_factory.m_arrMade.isEmpty());
}

TEST_F(ChatRoutingTest, NewWindowTakesSkinPlacementAndTheRecordsMessageNumbers)
{
    WirePanel();
    // The newest number comes from the record's last message. Above 20 the lowest is 19 less, a
    // span of twenty: 25 gives 6 to 25, 21 gives 2 to 21. At 20 it drops to 0, not 1, and an empty
    // text gives 0 for both.
    const struct
    {
        const char *last;
        int max;
        int min;
    } cases[] = {{"25", 25, 6}, {"21", 21, 2}, {"20", 20, 0}, {"", 0, 0}};
    int n = 0;
    for (const auto &c : cases) {
        const QString room = QStringLiteral("r%1").arg(++n);
        CListTalkBoxItem *item = m_talk.Add(room, QString::fromLatin1(c.last));
        item->m_bAlert = 0;
        // The fourth pass makes a fourth hidden window, so the surplus rule may close r1. Each
        // pass checks its own window only, which the rule spares as the newest.
        FakeChatWindow *window = Get(room, 2, TRUE, 1, 1);
        EXPECT_EQ(window->m_nSkin, 1);
        EXPECT_EQ(window->m_nPlacement, 1);
        EXPECT_EQ(window->m_nMaxNumber, c.max) << c.last;
        EXPECT_EQ(window->m_nMinNumber, c.min) << c.last;
        EXPECT_EQ(window->GetRoomItem(), item);
        EXPECT_EQ(item->m_pChatDlg, window);
        EXPECT_EQ(window->m_nRefreshTitle, 1);
        EXPECT_EQ(window->m_nAlarmState, 0);
    }
}

TEST_F(ChatRoutingTest, ARoomTheListDoesNotHoldGetsANewRecordOrStaysUnbound)
{
    WirePanel();
    FakeChatWindow *window = Get(QStringLiteral("new"), 2);
    CListTalkBoxItem *item = m_talk.FindItem(QStringLiteral("new"));
    ASSERT_NE(item, nullptr);
    // A record made for a new window starts as read and with its alert on, and the window's alarm
    // state follows that alert.
    EXPECT_EQ(item->m_bRead, 1);
    EXPECT_EQ(item->m_bAlert, 1);
    EXPECT_EQ(window->GetRoomItem(), item);
    EXPECT_EQ(item->m_pChatDlg, window);
    EXPECT_EQ(window->m_nAlarmState, 1);

    // When the list refuses the record, the window is still made; it has no room item and its
    // title is not refreshed.
    m_talk.m_bRefuse = true;
    FakeChatWindow *refused = Get(QStringLiteral("refused"), 2);
    EXPECT_EQ(refused->GetRoomItem(), nullptr);
    EXPECT_EQ(refused->m_nRefreshTitle, 0);

    // Refusal is switched off again so that the missing list window is the only cause of what
    // follows: no binding and no record.
    m_talk.m_bRefuse = false;
    m_talk.m_bWindow = false;
    FakeChatWindow *noList = Get(QStringLiteral("nolist"), 2);
    EXPECT_EQ(noList->GetRoomItem(), nullptr);
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("nolist")), nullptr);
}

TEST_F(ChatRoutingTest, AFourthHiddenWindowClosesTheOldestOtherHiddenOne)
{
    WirePanel();
    // Opened first and so the oldest of all, yet it must survive: only hidden windows are
    // candidates for closing.
    Open(QStringLiteral("visible"), true);
    // A QPointer turns null when its object is deleted, which tells a window that was merely
    // unlisted from one that is gone.
    QList<QPointer<FakeChatWindow>> hidden;
    for (const char *room : {"h1", "h2", "h3"})
        hidden.append(Open(QString::fromLatin1(room), false));
    CListTalkBoxItem *oldest = m_talk.FindItem(QStringLiteral("h1"));
    ASSERT_EQ(oldest->m_pChatDlg, hidden.at(0).data());

    kctest::TraceCapture trace;
    FakeChatWindow *fourth = Get(QStringLiteral("h4"), 2);
    EXPECT_EQ(RoomKeys(), (QStringList{"visible", "h2", "h3", "h4"}));
    // The totals are taken before anything is closed: one visible and four hidden make 5 and 4.
    // Three hidden ones remain afterwards.
    EXPECT_EQ(kctest::TraceCapture::Lines(), (QStringList{"[MESS]h4", "[MESS]TotalRoom:5, HideRoom:4"}));
    // The record lets go of its window before the deferred delete runs, so it never points at a
    // deleted one.
    EXPECT_EQ(oldest->m_pChatDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(hidden.at(0).isNull());
    EXPECT_FALSE(hidden.at(1).isNull());
    EXPECT_NE(fourth, nullptr);
}

TEST_F(ChatRoutingTest, FiveHiddenAndANewHiddenOneCloseTheThreeOldest)
{
    WirePanel();
    // Opened while locked nothing is closed.
    g_MainData.m_bLocked = 1;
    for (const char *room : {"h1", "h2", "h3", "h4", "h5"})
        Open(QString::fromLatin1(room), false);
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), 5);
    g_MainData.m_bLocked = 0;
    // Six hidden windows against a limit of three: h1, h2 and h3 go in one call, so a backlog
    // built up under the lock is cleared at once.
    Get(QStringLiteral("h6"), 2);
    EXPECT_EQ(RoomKeys(), (QStringList{"h4", "h5", "h6"}));
}

TEST_F(ChatRoutingTest, AWindowWithATransferOrAnOfferIsNeverClosed)
{
    WirePanel();
    Open(QStringLiteral("transfer"), false)->m_bTransfer = TRUE;
    Open(QStringLiteral("offer"), false)->m_bOffer = TRUE;
    Open(QStringLiteral("both"), false)->m_bTransfer = TRUE;
    // Nothing may go but the new window itself, which stays: four hidden.
    Get(QStringLiteral("h4"), 2);
    // Protected windows count towards the limit but cannot be chosen, so the number of hidden ones
    // may stay above three.
    EXPECT_EQ(RoomKeys(), (QStringList{"transfer", "offer", "both", "h4"}));
    // The next one closes the only window that may go.
    Get(QStringLiteral("h5"), 2);
    // Five are hidden and two are surplus, but only h4 is neither protected nor new. It goes, and
    // four remain.
    EXPECT_EQ(RoomKeys(), (QStringList{"transfer", "offer", "both", "h5"}));
}

TEST_F(ChatRoutingTest, RemovalUnlistsFirstAndDeletesOnce)
{
    WirePanel();
    QPointer<FakeChatWindow> window = Open(QStringLiteral("a"), true);
    EXPECT_FALSE(g_MainData.RemoveChatDlg(QStringLiteral("none")));
    EXPECT_TRUE(g_MainData.RemoveChatDlg(QStringLiteral("a")));
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("a"))->m_pChatDlg, nullptr);
    // The window is out of the list and off its record here but still alive, so code running
    // inside one of its own handlers can finish.
    ASSERT_FALSE(window.isNull()); // deferred
    RunDeferredDeletes();
    EXPECT_TRUE(window.isNull());

    // A window deleted outright calls RemoveChatDlg from its destructor while
    // still listed: it is unlisted, and the deferred delete is dropped with it.
    FakeChatWindow *direct = Open(QStringLiteral("b"), true);
    delete direct;
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("b"))->m_pChatDlg, nullptr);
    RunDeferredDeletes();
}

TEST_F(ChatRoutingTest, DeleteAllEmptiesTheListAndDeletesEveryWindow)
{
    QList<QPointer<FakeChatWindow>> windows{Open(QStringLiteral("a"), true), Open(QStringLiteral("b"), false)};
    g_MainData.DeleteAllChatDlgs();
    EXPECT_TRUE(g_MainData.m_arrChatDlgs.isEmpty());
    RunDeferredDeletes();
    for (const QPointer<FakeChatWindow> &window : windows) {
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(ChatRoutingTest, ShowAndHideAllSpareWindowsHiddenByTheirOwnChoice)
{
    FakeChatWindow *normal = Open(QStringLiteral("a"), false);
    FakeChatWindow *kept = Open(QStringLiteral("b"), false);
    // Hiding still reaches this window; only the later showing passes it by, hence a single
    // SW_HIDE in its list.
    kept->m_nKeepHidden = 1;
    kctest::FakeMemoReadWindow memo;
    g_MainData.m_arrMemoReadWnds.append(&memo);
    g_MainData.HideAllWindows();
    g_MainData.ShowAllWindows();
    EXPECT_EQ(normal->m_arrShow, (QList<int>{SW_HIDE, SW_SHOW}));
    EXPECT_EQ(kept->m_arrShow, (QList<int>{SW_HIDE}));
    EXPECT_EQ(memo.m_arrShow, (QList<int>{SW_HIDE, SW_SHOW}));

    kctest::FakeMemoReadWindow other;
    // The result is 1 for a window that is not listed while memo still is, and 0 when memo itself
    // is taken out.
    EXPECT_EQ(g_MainData.RemoveWisperRead(&other), 1);
    EXPECT_EQ(g_MainData.RemoveWisperRead(&memo), 0);
    EXPECT_TRUE(g_MainData.m_arrMemoReadWnds.isEmpty());
}

TEST_F(ChatRoutingTest, ReadMarksReachTheWindowOrTheRecord)
{
    WirePanel();
    FakeChatWindow *window = Open(QStringLiteral("open"), true);
    g_MainData.OnAllRead(QStringLiteral("open"), QStringLiteral("me"), 100);
    g_MainData.OnAllRead(QStringLiteral("open"), QStringLiteral("u"), 200);
    g_MainData.OnMsgRead(QStringLiteral("open"), 7, QStringLiteral("u"));
    // The user's own ALLREAD marks the whole window read, while another user's becomes a read mark
    // with number -1 and its time. A MSGREAD carries its number and no time.
    EXPECT_EQ(window->m_arrMarkAllRead, (QList<int>{0}));
    EXPECT_EQ(window->m_arrReadMarks, (QStringList{"-1|u|200", "7|u|"}));
    EXPECT_EQ(m_panel.m_nTabMark, 2); // the two ALLREADs; MSGREAD went to the window

    CListTalkBoxItem *closed = m_talk.Add(QStringLiteral("closed"));
    closed->m_bRead = 0;
    // Without an open window only the user's own mark sets the record to read. Another user's
    // leaves it alone, yet the tab is refreshed for both.
    g_MainData.OnMsgRead(QStringLiteral("closed"), 7, QStringLiteral("u"));
    EXPECT_EQ(closed->m_bRead, 0);
    EXPECT_EQ(m_panel.m_nTabMark, 3);
    g_MainData.OnMsgRead(QStringLiteral("closed"), 7, QStringLiteral("me"));
    EXPECT_EQ(closed->m_bRead, 1);
    EXPECT_EQ(m_panel.m_nTabMark, 4);
    EXPECT_EQ(m_talk.FindItem(QStringLiteral("closed")), closed);

    // A room the list does not hold: no record, no tab refresh, no window made.
    g_MainData.OnMsgRead(QStringLiteral("unknown"), 1, QStringLiteral("me"));
    g_MainData.OnAllRead(QStringLiteral("unknown"), QStringLiteral("me"), 0);
    EXPECT_EQ(m_panel.m_nTabMark, 4);
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), 1);
}

TEST_F(ChatRoutingTest, CaptureAndDrawingFramesReachTheRoomsWindow)
{
    WirePanel();
    g_MainData.m_Setting.m_bTalkPopup = 1;
    // Frames of a room the talk list does not hold make no window.
    g_MainData.OnCaptureView(QByteArray("jpg"), 3, 2, QStringLiteral("room"), QStringLiteral("s"));
    g_MainData.OnCaptureDraw(QByteArray("pts"), 99, 1, 5, QStringLiteral("room"), QStringLiteral("s"));
    EXPECT_TRUE(m_factory.m_arrMade.isEmpty());
    // The record alone makes the difference: the same frame that was dropped above now creates the
    // window.
    m_talk.Add(QStringLiteral("room"), QString());
    g_MainData.OnCaptureView(QByteArray("jpg"), 3, 2, QStringLiteral("room"), QStringLiteral("s"));
    ASSERT_EQ(m_factory.m_arrMade.size(), 1);
    FakeChatWindow *window = m_factory.m_arrMade.at(0);
    EXPECT_EQ(window->m_nForeground, 1); // TALKPOPUP 1: show mode 1
    g_MainData.OnCaptureDraw(QByteArray("pts"), 99, 1, 5, QStringLiteral("room"), QStringLiteral("s"));
    EXPECT_EQ(window->m_arrFrames, (QStringList{"view|3|2|s|jpg", "draw|s|1|5|pts"}));

    // A frame for an open window under the lock must leave it hidden, so SW_HIDE has to be the
    // last command.
    g_MainData.m_bLocked = 1;
    g_MainData.OnCaptureView(QByteArray("x"), 1, 3, QStringLiteral("room"), QStringLiteral("s"));
    EXPECT_EQ(window->m_arrShow.last(), SW_HIDE);
}

TEST_F(ChatRoutingTest, GuestsJoinTheirRoomAndTheGuestWindowGetsItsTexts)
{
    // No talk list is wired here, and the guest's room still gets its window, unlike a captured
    // frame, which needs a record.
    g_MainData.OpenGuestRoom(QStringLiteral("room"), QStringLiteral("g1"), QStringLiteral("Visitor"));
    FakeChatWindow *window = m_factory.m_arrMade.at(0);
    EXPECT_EQ(window->m_arrAdded, QStringList{QStringLiteral("g1|Visitor|Y")});
    EXPECT_EQ(window->m_nForeground, 1);

    g_MainData.SetGuestRoomInfo(QStringLiteral("r"), QStringLiteral("u"), QStringLiteral("n")); // no window: nothing
    kctest::FakeGuestWindow guest;
    g_MainData.m_pGuestWnd = &guest;
    g_MainData.SetGuestRoomInfo(QStringLiteral("r"), QStringLiteral("u"), QStringLiteral("n"));
    EXPECT_EQ(guest.m_arrInfo, (QStringList{"r", "u", "n"}));
}

// Asked from just before the newest message: a room whose message was stored
// in that same millisecond while the connection was down comes back too.
TEST_F(ChatRoutingTest, RoomListAsksFromJustBeforeTheNewestMessageTime)
{
    // No window, a window without a time and one with time "0" each give nothing to ask from, so
    // no request is sent.
    g_MainData.RequestRoomList();
    Open(QStringLiteral("empty"), false);
    g_MainData.RequestRoomList();
    FakeChatWindow *zero = Open(QStringLiteral("zero"), false);
    zero->m_strLastTime = QStringLiteral("0");
    g_MainData.RequestRoomList();
    EXPECT_TRUE(m_sink.m_sent.isEmpty());

    Open(QStringLiteral("old"), false)->m_strLastTime = QStringLiteral("1700000000123");
    // This is 2^53 + 1, which a double cannot hold. Passed through one it would round to
    // 9007199254740992 and the request would ask from ...991; the expected ...992 needs 64-bit
    // integer arithmetic. Opened visible, the window also keeps the hidden ones at three, so none
    // is closed.
    Open(QStringLiteral("new"), true)->m_strLastTime = QStringLiteral("9007199254740993");
    kctest::TraceCapture trace;
    g_MainData.RequestRoomList();
    EXPECT_EQ(kctest::TraceCapture::Lines(),
              (QStringList{"[MESS]________TIME : 0", "[MESS]________TIME : 1700000000123",
                           "[MESS]________TIME : 9007199254740993"}));
    EXPECT_EQ(m_sink.m_sent, QStringList{QStringLiteral("ROOMLIST||9007199254740992|UPDATE")});
}

} // namespace
