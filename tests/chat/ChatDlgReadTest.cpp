// Read marks, activation and attention in the chat window: ALLREAD from the
// items seen on screen, receipts of other members, the typing line, the flash
// run, ACTIVEDROOM and the timers 5 and 6.
#include "ChatDlgFixture.h"

#include "chat/QChatViewLastMessage.h"
#include "controls/HtmlStyle.h"

#include <QWheelEvent>

namespace kcchat {

using COM_CONTROL::CHATITEM;
using DLG_UI::CChatDlg;

// Here the window is driven directly, with no peer behind it. Messages enter through WriteMessage,
// paint reports and timers are called by hand, and what the window sends is read back from the
// documents recorded in m_connection. m_room is the window's room item, whose read and alert flags
// the tests set to choose a branch.
class CReadTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        // No history page arrives in these tests, so the ready state it would bring is set by
        // hand.
        m_dlg->mReady = 1;
        m_room = m_dlg->GetRoomItem();
        ASSERT_NE(m_room, nullptr);
        // Opening the window may already have sent requests. They are dropped so that the tests
        // count from zero.
        m_connection.m_sent.clear();
    }

    CHATITEM *Receive(const QString &text, int number, qint64 time, const QStringList &unread = {})
    {
        CHATMESSAGE msg = Message(text, number, time);
        msg.mUnreadKeys = unread;
        m_dlg->WriteMessage(m_other, &msg, -1, CHATALERT{});
        // The item is looked up by its number, so messages that are in the view together need
        // different numbers.
        return m_dlg->ChatView()->Model().FindText(QString::number(number));
    }
    // Stands in for the report the view makes when it paints an item. It carries the item's id and
    // not its address, so a late report can be recognised as belonging to an item that has gone.
    void Seen(CHATITEM *item) { m_dlg->OnMessage(COM_CONTROL::UWM_CHATITEM_VISIBLE, WPARAM(item->Id()), -1); }
    int AllReads() const { return int(m_connection.Sent(QStringLiteral("ALLREAD")).size()); }
    // The ACTIVE values are returned in the order they were sent, so a test can compare the whole
    // sequence.
    QStringList Actived() const
    {
        QStringList out;
        for (const QString &doc : m_connection.Sent(QStringLiteral("ACTIVEDROOM")))
            out.append(Attr(doc, QStringLiteral("ACTIVE")));
        return out;
    }

    CChatDlg *m_dlg = nullptr;
    CListTalkBoxItem *m_room = nullptr;
};

TEST_F(CReadTest, AReportQueuedForAnItemThatLeftReadsNoOtherItem)
{
    CHATITEM *gone = Receive(QStringLiteral("gone"), 1, 1000);
    bool handled = false;
    // The cleanup callback tells the test when the posted message has been dealt with. Without it
    // the checks below could run while the report is still queued.
    platform::PostMessageWithCleanup(m_dlg, COM_CONTROL::UWM_CHATITEM_VISIBLE, WPARAM(gone->Id()), -1,
                                     [&handled] { handled = true; });
    m_dlg->ChatView()->RemoveItem(gone); // out and destroyed while its report waits
    // The new item may be given the memory of the one just destroyed. A report that identified its
    // item by address could then mark this one as seen.
    CHATITEM *next = Receive(QStringLiteral("next"), 2, 2000);
    ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled; }, kctest::kHangMs));
    EXPECT_EQ(m_dlg->VisibleItems().GetCount(), 0);
    m_room->m_bRead = 1;
    // With the room already read, ALLREAD would go out only for newly read items. None was seen,
    // so nothing may be sent and the new item stays unread.
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(next->mReadByMe, 0);
    EXPECT_EQ(AllReads(), 0);
}

TEST_F(CReadTest, SeenItemsAreKeptOnceAndEmptiedByTheReadMark)
{
    CHATITEM *a = Receive(QStringLiteral("a"), 1, 1000);
    CHATITEM *b = Receive(QStringLiteral("b"), 2, 2000);
    // The room counts as read already, so the ALLREAD below is caused by the two items and not by
    // the room's own unread state.
    m_room->m_bRead = 1;
    // Every paint reports the visible items again.
    for (int paint = 0; paint < 5; ++paint) {
        Seen(a);
        Seen(b);
    }
    // Ten reports for two items leave two entries.
    EXPECT_EQ(m_dlg->VisibleItems().GetCount(), 2);
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(AllReads(), 1);
    const QString doc = m_connection.Sent(QStringLiteral("ALLREAD")).value(0);
    EXPECT_EQ(Attr(doc, QStringLiteral("ROOMKEY")), QLatin1String(kRoom));
    EXPECT_EQ(Attr(doc, QStringLiteral("USERKEY")), QLatin1String("me")); // the builder fills the own key
    EXPECT_EQ(a->mReadByMe, 1);
    EXPECT_EQ(b->mReadByMe, 1);
    EXPECT_EQ(m_dlg->VisibleItems().GetCount(), 0);
    // Nothing new read: nothing sent, the list still emptied.
    Seen(a);
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(AllReads(), 1);
    EXPECT_EQ(m_dlg->VisibleItems().GetCount(), 0);
}

TEST_F(CReadTest, MarkAllReadBranches)
{
    struct Case
    {
        const char *name;
        int roomRead;
        bool minimised;
        int send;
        // Counts documents, not items: however many items are newly read, one ALLREAD covers them.
        int allReads; // ALLREAD documents sent
        int roomReadAfter;
        int listAfter; // visible items left
    };
    // With send 0 the room and its items become read without a document, since the server already
    // knows. Minimised, the room's flag still turns to 1, but nothing is sent and the seen item
    // stays in the list. In the last row the room is read already and the unseen item alone causes
    // the ALLREAD.
    const Case cases[] = {
        {"unread", 0, false, 1, 1, 1, 0},
        {"unread, told by the server", 0, false, 0, 0, 1, 0},
        {"unread and minimised", 0, true, 1, 0, 1, 1},
        {"read with new items", 1, false, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        // Number 10 is used again in each round. That works because the item is removed at the end
        // of the loop.
        CHATITEM *item = Receive(QStringLiteral("x"), 10, 5000);
        ASSERT_NE(item, nullptr) << c.name;
        item->mReadByMe = 0;
        m_dlg->show();
        if (c.minimised)
            m_dlg->setWindowState(Qt::WindowMinimized);
        // The flag is set and the record cleared after the window was shown or minimised, so
        // whatever those steps changed or sent does not count towards the case.
        m_room->m_bRead = c.roomRead;
        m_connection.m_sent.clear();
        Seen(item);
        m_dlg->MarkAllRead(c.send);
        EXPECT_EQ(AllReads(), c.allReads) << c.name;
        EXPECT_EQ(m_room->m_bRead, c.roomReadAfter) << c.name;
        EXPECT_EQ(m_dlg->VisibleItems().GetCount(), c.listAfter) << c.name;
        // Marking as read must leave the room's link to its window alone. The cast gives the
        // pointer to the window interface, which is the type the room item is compared with.
        EXPECT_EQ(m_room->m_pChatDlg, static_cast<IChatWindow *>(m_dlg)) << c.name;
        m_dlg->setWindowState(Qt::WindowNoState);
        m_dlg->MarkAllRead(0); // empties what the minimised case kept
        m_dlg->ChatView()->RemoveItem(item);
    }
}

TEST_F(CReadTest, AGuestWindowSendsAllReadOnlyForNewlyReadItems)
{
    g_MainData.m_bGuestMode = 1;
    // Nothing has been seen yet, so a guest's window has no newly read item and sends nothing.
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(AllReads(), 0);
    CHATITEM *item = Receive(QStringLiteral("hi"), 3, 3000);
    Seen(item);
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(AllReads(), 1);
    // The item was marked by the call before, so seeing it again makes nothing newly read, but the
    // list is still emptied.
    Seen(item);
    m_dlg->MarkAllRead(1);
    EXPECT_EQ(AllReads(), 1);
    EXPECT_EQ(m_dlg->VisibleItems().GetCount(), 0);
}

// SetReadMark works in two ways: with the number -1 it covers the messages before the given time,
// otherwise it covers the one message with that number. Another member's key leaves the unread map
// of the items concerned; the own key sets mReadByMe instead.
TEST_F(CReadTest, ReceiptsOfOtherMembers)
{
    AddUser(QStringLiteral("u2"), QStringLiteral("Ubo"));
    const QStringList both = {QStringLiteral("u1"), QStringLiteral("u2")};
    CHATITEM *older = Receive(QStringLiteral("older"), 1, 1000, both);
    CHATITEM *same = Receive(QStringLiteral("same"), 2, 2000, both);
    // Everything before 2000 read by u1: the item at 2000 still waits for u1.
    m_dlg->SetReadMark(-1, QStringLiteral("u1"), 2000);
    // The older item, at 1000, lies before the mark and loses u1, which leaves u2. The one at
    // exactly 2000 is not before it and keeps both.
    EXPECT_EQ(older->mUnreadMap.GetCount(), 1);
    EXPECT_EQ(same->mUnreadMap.GetCount(), 2);
    // One message read by u2, then by the own user on another device.
    m_dlg->SetReadMark(2, QStringLiteral("u2"), 0);
    TreeCtrlItem *node = nullptr;
    EXPECT_FALSE(same->mUnreadMap.Lookup(QStringLiteral("u2"), node));
    EXPECT_TRUE(same->mUnreadMap.Lookup(QStringLiteral("u1"), node));
    // A receipt from someone else says nothing about the own user, so the own flag stays 0.
    EXPECT_EQ(same->mReadByMe, 0);
    m_dlg->SetReadMark(2, QStringLiteral("me"), 0);
    EXPECT_EQ(same->mReadByMe, 1);
    // A number no item has changes nothing.
    m_dlg->SetReadMark(77, QStringLiteral("u1"), 0);
    // Only u1 is left since u2's receipt. The own receipt and the unknown number took nothing
    // away.
    EXPECT_EQ(same->mUnreadMap.GetCount(), 1);
}

// While the window is minimised, a receipt by another member sets the room's flag to 0 and the own
// receipt sets it back to 1.
TEST_F(CReadTest, AReceiptWhileMinimisedMovesTheRoomsReadState)
{
    Receive(QStringLiteral("m"), 4, 4000, {QStringLiteral("u1")});
    m_dlg->show();
    m_dlg->setWindowState(Qt::WindowMinimized);
    m_room->m_bRead = 1;
    m_dlg->SetReadMark(4, QStringLiteral("u1"), 0);
    EXPECT_EQ(m_room->m_bRead, 0);
    m_dlg->SetReadMark(4, QStringLiteral("me"), 0);
    EXPECT_EQ(m_room->m_bRead, 1);
}

TEST_F(CReadTest, TheTypingLineOfOthers)
{
    g_MainData.LoadLanguage(QLocale(QLocale::English));
    const QString typing = g_MainData.GetLangText(QStringLiteral("INPUTMESSAGE"));
    // An empty text would make the comparisons below pass without the phrase ever being shown.
    ASSERT_FALSE(typing.isEmpty());
    m_dlg->SetTypingStatus(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("1"), QStringLiteral("Una"));
    EXPECT_EQ(m_dlg->BuMenu()->GetStatusText(), QStringLiteral("Una") + typing);
    // Status 2 keeps the line exactly as 1 does; it is cleared by 0.
    m_dlg->SetTypingStatus(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("2"), QStringLiteral("Una"));
    EXPECT_EQ(m_dlg->BuMenu()->GetStatusText(), QStringLiteral("Una") + typing);
    m_dlg->SetTypingStatus(QLatin1String(kRoom), QStringLiteral("u1"), QStringLiteral("0"), QStringLiteral("Una"));
    EXPECT_TRUE(m_dlg->BuMenu()->GetStatusText().isEmpty());
}

TEST_F(CReadTest, AFlashRunInvertsElevenTimesUnlessKeptOnOrAlertsAreOff)
{
    struct Case
    {
        const char *name;
        int alert;
        BYTE keepFlashing;
        int ticks;
        int count;   // mFlashCount after the ticks
        int stopped; // mFlashStopped after the ticks
    };
    // A plain run counts up through eleven ticks; the twelfth ends it, setting the count back to 0
    // and the stopped flag to 1. Kept on, the run passes that limit and after 30 ticks the count
    // is 30. With alerts off the ticks do nothing, so neither value moves.
    const Case cases[] = {
        {"a run", 1, 0, 12, 0, 1},
        {"kept on", 1, 1, 30, 30, 0},
        {"alerts off", 0, 0, 5, 0, 0},
    };
    for (const Case &c : cases) {
        m_room->m_bAlert = c.alert;
        g_MainData.m_Setting.m_bContinueChatAlarm = c.keepFlashing;
        // Each row starts from a fresh run; otherwise the stopped flag of the row before would
        // carry over.
        m_dlg->ResetFlash();
        for (int i = 0; i < c.ticks; ++i)
            m_dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
        EXPECT_EQ(m_dlg->mFlashCount, c.count) << c.name;
        EXPECT_EQ(m_dlg->mFlashStopped, c.stopped) << c.name;
    }
    // A key in the editor stops a run once.
    m_room->m_bAlert = 1;
    m_dlg->ResetFlash();
    m_dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    m_dlg->PreTranslateKey(&key, true);
    // A run cut short by a key is left at 12, unlike one that ran out, which goes back to 0.
    EXPECT_EQ(m_dlg->mFlashCount, 12);
    EXPECT_EQ(m_dlg->mFlashStopped, 1);
}

TEST_F(CReadTest, ActivationReportsTheRoomOnlyWhenAllowed)
{
    m_dlg->show();
    m_dlg->resize(400, 600);
    struct Case
    {
        const char *name;
        BYTE pushAlways;
        BOOL connected;
        QStringList reported;
    };
    // Two conditions have to hold before "1" is sent: the push always setting is off and the
    // connection is up. Each of the first two rows breaks one of them.
    const Case cases[] = {
        {"push always", 1, TRUE, {}},
        {"no connection", 0, FALSE, {}},
        {"allowed", 0, TRUE, {QStringLiteral("1")}},
    };
    for (const Case &c : cases) {
        g_MainData.m_Setting.m_bPushAlways = c.pushAlways;
        m_connection.m_bConnected = c.connected;
        m_connection.m_sent.clear();
        m_dlg->OnActivate(DLG_UI::WA_CLICKACTIVE, nullptr, FALSE);
        EXPECT_EQ(Actived(), c.reported) << c.name;
    }
    // Inactive "0" goes out only once timer 5 has seen the window active.
    m_connection.m_sent.clear();
    // The last row left push always off and the connection up, so the silence here is due to
    // mSeenActive alone.
    m_dlg->OnActivate(DLG_UI::WA_INACTIVE, nullptr, FALSE);
    EXPECT_TRUE(Actived().isEmpty());
    m_dlg->mSeenActive = 1;
    m_dlg->OnActivate(DLG_UI::WA_INACTIVE, nullptr, FALSE);
    EXPECT_EQ(Actived(), QStringList({QStringLiteral("0")}));
}

TEST_F(CReadTest, ActivationAsksForMembersAndTheFirstPage)
{
    CChatDlg *empty = Open(QStringLiteral("room2"));
    empty->show();
    empty->resize(400, 600);
    // The first show's requests went with a lost connection.
    empty->mHistoryLoading = 0;
    ForgetRequestsOut(AskedAnswer::RoomOne);
    m_connection.m_sent.clear();
    empty->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
    // The strip is empty: ROOMONE, with the flag already set by the first
    // show; and the first page, since nothing has come yet.
    EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMONE")).size(), 1);
    // Activated again before the members come: their answer is on its way.
    empty->OnActivate(DLG_UI::WA_INACTIVE, nullptr, FALSE);
    empty->OnActivate(DLG_UI::WA_ACTIVE, nullptr, FALSE);
    EXPECT_EQ(m_connection.Sent(QStringLiteral("ROOMONE")).size(), 1);
    // The first activation set the loading flag again and no page has come, so the second one must
    // not ask for the same page twice.
    EXPECT_EQ(m_connection.Sent(QStringLiteral("GETTALK")).size(), 1);
    EXPECT_EQ(empty->mHistoryLoading, 1);
}

TEST_F(CReadTest, TimerFiveMarksReadOnlyWhenActive)
{
    CHATITEM *item = Receive(QStringLiteral("t"), 6, 6000);
    m_room->m_bRead = 0;
    Seen(item);
    // The tick on the hidden window must also leave the seen item in the list, since the later
    // tick still has to mark it as read.
    m_dlg->OnTimer(DLG_UI::TIMER_CHAT_ACTIVE); // hidden: not the active window
    EXPECT_EQ(AllReads(), 0);
    EXPECT_EQ(m_dlg->mSeenActive, 0);
    m_dlg->show();
    m_dlg->activateWindow();
    // The window system grants activation some time after the call, so the test waits for it
    // before running the timer by hand.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_dlg->isActiveWindow(); }));
    m_dlg->OnTimer(DLG_UI::TIMER_CHAT_ACTIVE);
    EXPECT_EQ(m_dlg->mSeenActive, 1);
    // The total is exactly one, so neither showing nor activating the window may have sent an
    // ALLREAD before the tick.
    EXPECT_EQ(AllReads(), 1);
    EXPECT_EQ(item->mReadByMe, 1);
}

TEST_F(CReadTest, TheEditorTakesTheChatFontWhenReadyAndIsEnabledBySix)
{
    g_MainData.m_Setting.m_strChatFont = QStringLiteral("DejaVu Sans");
    g_MainData.m_Setting.m_strChatFontSize = QStringLiteral("10");
    m_dlg->Editor()->setEnabled(false);
    m_dlg->OnMessage(COM_CONTROL::UWM_HTMLEDIT_READY, 0, 0);
    // The ready message sets the font but leaves the editor disabled. Enabling it is the work of
    // the timer run at the end.
    EXPECT_FALSE(m_dlg->Editor()->isEnabled());
    const auto style = m_dlg->Editor()->doc.GetBody().GetStyle();
    // The setting "10" comes out as a style size that begins with 14. Comparing only the start
    // leaves the unit open.
    EXPECT_TRUE(style.GetProperty(COM_CONTROL::cHtmlStyle::eFontSize).startsWith(u"14"))
        << style.GetProperty(COM_CONTROL::cHtmlStyle::eFontSize).toStdString();
    m_dlg->OnTimer(DLG_UI::TIMER_EDITOR_ENABLE);
    EXPECT_TRUE(m_dlg->Editor()->isEnabled());
}

TEST_F(CReadTest, TheMouseOverTheWindowEndsAKeptOnFlashRun)
{
    g_MainData.m_Setting.m_bContinueChatAlarm = 1;
    m_dlg->ResetFlash();
    // Twenty ticks go past the twelfth, where a plain run would have ended, so the run is going on
    // only because it is kept on.
    for (int i = 0; i < 20; ++i)
        m_dlg->OnTimer(DLG_UI::TIMER_CHAT_FLASH);
    EXPECT_EQ(m_dlg->mFlashStopped, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The move is sent to the view's viewport, a child widget, and not to the dialog. The window
    // has to notice the mouse over its children too.
    QCoreApplication::sendEvent(m_dlg->ChatView()->viewport(), &move);
    EXPECT_EQ(m_dlg->mFlashStopped, 1);
    EXPECT_EQ(m_dlg->mFlashCount, 12);
}

TEST_F(CReadTest, AMessageArrivingWhileScrolledUpShowsInTheStrip)
{
    m_dlg->show();
    m_dlg->resize(420, 600);
    for (int i = 1; i <= 40; ++i)
        Receive(QStringLiteral("line %1").arg(i), i, 1773000000000 + i);
    m_dlg->ChatView()->viewport()->repaint();
    m_dlg->ChatView()->viewport()->repaint();
    const QPointF at(50, 50);
    // Qt counts 120 for one wheel notch, so 480 is four notches, and the positive sign scrolls up,
    // away from the newest message.
    QWheelEvent wheel(at, m_dlg->ChatView()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 480), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_dlg->ChatView()->viewport(), &wheel);
    // Everything below depends on the view having left the end, so the test stops here if the
    // wheel did not scroll it.
    ASSERT_EQ(m_dlg->ChatView()->Model().mScrolledUp, 1);
    const COM_CONTROL::CQChatViewLastMessage &strip = *m_dlg->ChatView()->mLastMessage;
    // Scrolling up alone does not bring up the strip; it takes a message that arrives meanwhile.
    EXPECT_FALSE(strip.isVisibleTo(m_dlg));
    Receive(QStringLiteral("while away"), 41, 1773000000041);
    EXPECT_TRUE(strip.isVisibleTo(m_dlg));
    EXPECT_EQ(strip.Text(), QLatin1String("while away"));
    EXPECT_EQ(strip.Name(), QLatin1String("Una"));
    // An own message takes the user to the end: the strip goes.
    m_dlg->SendChatText(QStringLiteral("back"));
    EXPECT_FALSE(strip.isVisibleTo(m_dlg));
    // The flag has to be cleared along with the strip, or the next message would be treated as
    // arriving while scrolled up.
    EXPECT_EQ(m_dlg->ChatView()->Model().mScrolledUp, 0);
}

} // namespace kcchat
