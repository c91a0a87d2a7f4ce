// History pages that come late, rows that share one millisecond, a burst that
// opens a room's window, a server whose room log went back to an older copy,
// and an own message that failed: through the program as it is wired, against
// the real peer. Alice's client runs here; minjun writes through the peer.
// Every message the server stored reaches the room's window, once, in the
// server's order.
#include "e2e/HistoryPagesHelpers.h"

namespace kchistory {

namespace {

// Scrolls to the top that may be needed to read a room back to its start.
constexpr int kMostScrolls = 40;
// Rows in one millisecond, and messages of a burst into a closed room.
constexpr int kOneMsRows = 200;
constexpr int kBurstRows = 80;

} // namespace

// The catch-up's page comes after the window's wait for it has run out (a
// slow link, a loaded server): it is written where its rows belong and the
// catch-up goes on to the end, whether or not the answer says its sort.
struct CLateCase
{
    const char *name;
    bool withoutSort;
};

class LatePageTest : public HistoryPagesFixture, public ::testing::WithParamInterface<CLateCase>
{};

TEST_P(LatePageTest, APageAnsweredAfterTheWaitGoesOnWithTheCatchUp)
{
    const CLateCase &c = GetParam();
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    if (c.withoutSort) {
        ASSERT_TRUE(Ok(QStringLiteral("nosort * on")));
    }
    // Alice hears nothing while minjun writes more than one page holds, and
    // then her connection goes; the next one's history answers come late.
    const QStringList missed = Said(QStringLiteral("late"), 400);
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 on").arg(QLatin1String(kPagesAliceKey))));
    ASSERT_TRUE(MinjunSays(int(missed.size()), QStringLiteral("late")));
    ASSERT_TRUE(Ok(QStringLiteral("holdtalk * on")));
    ASSERT_TRUE(Drop(true));
    ASSERT_TRUE(kctest::WaitFor([&] { return AscendingPagesAsked() > 0; }, kcshell::kSignInLimitMs));
    // The server has been silent as long as the window waits: its timer
    // fires as the platform fires it. Paging is open again.
    chat->OnTimer(DLG_UI::TIMER_HISTORY_WAIT);
    EXPECT_EQ(chat->mHistoryLoading, 0);
    ASSERT_TRUE(Ok(QStringLiteral("holdtalk * off")));
    EXPECT_TRUE(kctest::WaitFor([&] { return ShowsAll(chat, missed); }, kPagesLimitMs));
    const QStringList faults = Faults(chat, missed);
    EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 10).join(u'\n').toStdString();
    EXPECT_GE(AscendingPagesAsked(), 2); // the late page was followed by the next
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Answers, LatePageTest,
                         ::testing::Values(CLateCase{"sorted", false}, CLateCase{"without_sort", true}),
                         [](const ::testing::TestParamInfo<CLateCase> &info) { return std::string(info.param.name); });

// Rows the server stored in one millisecond, more than a page holds: the
// older pages the top of the transcript asks for bring every one of them,
// also where a page ends inside that millisecond, and also from a server
// that pages by LASTTIME alone.
struct COneMsCase
{
    const char *name;
    int before;  // rows before the frozen millisecond
    int frozen;  // rows in it
    bool byTime; // the server pages by LASTTIME alone, FROM_MESSAGE_NUMBER unread
};

class OlderPagesTest : public HistoryPagesFixture, public ::testing::WithParamInterface<COneMsCase>
{};

TEST_P(OlderPagesTest, ScrollingUpBringsEveryRowOfTheOldestShownMillisecond)
{
    const COneMsCase &c = GetParam();
    ASSERT_TRUE(StartPeer());
    m_bPeerUp = true;
    const QStringList before = Said(QStringLiteral("early"), c.before);
    const QStringList frozen = Said(QStringLiteral("onems"), c.frozen);
    if (c.before > 0) {
        ASSERT_TRUE(MinjunSays(c.before, QStringLiteral("early")));
    }
    ASSERT_TRUE(Ok(QStringLiteral("freeze on")));
    ASSERT_TRUE(MinjunSays(c.frozen, QStringLiteral("onems")));
    ASSERT_TRUE(Ok(QStringLiteral("freeze off")));
    if (c.byTime) {
        ASSERT_TRUE(Ok(QStringLiteral("pagebytime on")));
    }
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    const QStringList all = before + frozen;
    const QString older = QStringLiteral("SORT=\"DESC\"");
    for (int scroll = 0; scroll < kMostScrolls && !ShowsAll(chat, all) && chat->mHistoryEnd == 0; ++scroll) {
        // Each turn of the wheel at the top asks for one page, once the one
        // before it is in.
        const int asked = CountReceived(QLatin1String(kPagesAliceKey), older);
        WheelToTop(chat);
        ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QLatin1String(kPagesAliceKey), older) > asked; },
                                    kPagesLimitMs));
        ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
    }
    ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
    const QStringList faults = Faults(chat, all);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, first: " << faults.mid(0, 10).join(u'\n').toStdString();
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Rows, OlderPagesTest,
                         ::testing::Values(COneMsCase{"all_in_one_millisecond", 0, kOneMsRows, false},
                                           COneMsCase{"a_page_ends_inside_it", 143, 57, false},
                                           COneMsCase{"all_in_one_millisecond_paged_by_time", 0, kOneMsRows, true},
                                           COneMsCase{"a_page_ends_inside_it_paged_by_time", 143, 57, true}),
                         [](const ::testing::TestParamInfo<COneMsCase> &info) { return std::string(info.param.name); });

// Messages into a room whose window is closed open it: the window shows
// every one of them, from the one that opened it on, without a scroll.
TEST_F(HistoryPagesFixture, ABurstIntoAClosedRoomShowsEveryMessageFromTheOneThatOpenedIt)
{
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    ASSERT_EQ(kce2e::RoomWindow(QLatin1String(kPagesRoomKey)), nullptr);
    const QStringList burst = Said(QStringLiteral("opener"), kBurstRows);
    ASSERT_TRUE(MinjunSays(kBurstRows, QStringLiteral("opener")));
    ASSERT_TRUE(
        kctest::WaitFor([] { return kce2e::RoomWindow(QLatin1String(kPagesRoomKey)) != nullptr; }, kPagesLimitMs));
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(kctest::WaitFor([&] { return ShowsAll(chat, burst); }, kPagesLimitMs));
    const QStringList faults = Faults(chat, burst);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults, first: " << faults.mid(0, 10).join(u'\n').toStdString();
    EXPECT_EQ(chat->mHistoryEnd, 0); // nothing scrolled to the top
    m_pOwner->Logout(1);
}

// The server comes back with an older copy of the room's log (the room's
// last number 7 while the window holds 10) and numbers new messages 8, 9 and
// 10 again: the window shows them, and no longer the rows the server lost.
TEST_F(HistoryPagesFixture, NumbersGivenAgainAfterARestoredRoomLogAreShown)
{
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    // The demo room holds four messages: these are 5 to 10.
    const QStringList first = Said(QStringLiteral("first"), 6);
    ASSERT_TRUE(MinjunSays(int(first.size()), QStringLiteral("first")));
    ASSERT_TRUE(kctest::WaitFor([&] { return ShowsAll(chat, first); }, kPagesLimitMs));
    const COM_CONTROL::CHATITEM *tenth = chat->ChatView()->Model().FindText(QStringLiteral("10"));
    ASSERT_NE(tenth, nullptr);
    ASSERT_EQ(tenth->mText, first.last());
    ASSERT_TRUE(Ok(QStringLiteral("restore %1 7").arg(QLatin1String(kPagesRoomKey))));
    const QString update = QStringLiteral("MODE=\"UPDATE\"");
    const int updates = CountReceived(QLatin1String(kPagesAliceKey), update);
    ASSERT_TRUE(Drop(true));
    // The new connection's room list comes first, then the new messages.
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QLatin1String(kPagesAliceKey), update) > updates; },
                                kcshell::kSignInLimitMs));
    const QStringList again = Said(QStringLiteral("again"), 3);
    ASSERT_TRUE(MinjunSays(int(again.size()), QStringLiteral("again")));
    // Once the server's rows are shown anew, beside the new messages.
    const QStringList kept = first.mid(0, 3) + again;
    EXPECT_TRUE(kctest::WaitFor([&] { return ShowsAll(chat, kept); }, kPagesLimitMs)) << Dump(chat).toStdString();
    const QStringList faults = Faults(chat, kept);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString() << Dump(chat).toStdString();
    const QHash<QString, int> shown = Shown(chat);
    for (const QString &lost : first.mid(3))
        EXPECT_FALSE(shown.contains(lost)) << lost.toStdString();
    tenth = chat->ChatView()->Model().FindText(QStringLiteral("10"));
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(tenth->mText, again.last());
    m_pOwner->Logout(1);
}

// An older page asked for while no connection is up is never sent, and
// nothing waits for it: the catch-up's answer on the next connection, which
// does not say its sort, is written after what the window held, not above it
// as an older page.
TEST_F(HistoryPagesFixture, AnAnswerWithoutSortIsNotTakenForAnOlderPageNeverSent)
{
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Ok(QStringLiteral("nosort * on")));
    const int held = chat->ChatView()->Model().GetItemCount();
    // Every sign-in is closed right after its answer: the client stays offline.
    ASSERT_TRUE(Ok(QStringLiteral("droplogin * always")));
    ASSERT_TRUE(Drop(false));
    WheelToTop(chat); // offline: nothing can go out
    const QStringList missed = Said(QStringLiteral("offline"), 3);
    ASSERT_TRUE(MinjunSays(int(missed.size()), QStringLiteral("offline")));
    ASSERT_TRUE(Ok(QStringLiteral("droplogin * off")));
    EXPECT_TRUE(kctest::WaitFor([&] { return ShowsAll(chat, missed); }, kPagesLimitMs));
    for (const QString &text : missed)
        EXPECT_GE(IndexOfText(chat, text), held) << text.toStdString() << "\n" << Dump(chat).toStdString();
    EXPECT_TRUE(Faults(chat, missed).isEmpty());
    m_pOwner->Logout(1);
}

// An own message the server never stored fails once the catch-up shows it
// was not stored; a message that arrives later stands below it, not above.
TEST_F(HistoryPagesFixture, AFailedOwnMessageStaysAboveWhatArrivesLater)
{
    kcshell::UseLanguage("en");
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Ok(QStringLiteral("nomsg %1 on").arg(QLatin1String(kPagesAliceKey))));
    QWidget *editor = chat->Editor();
    ASSERT_TRUE(kctest::WaitFor([editor] { return editor->isEnabled(); }, kcshell::kSignInLimitMs));
    const QString sent = QStringLiteral("<MSG ");
    const int sentBefore = CountReceived(QLatin1String(kPagesAliceKey), sent);
    const QString mine = QStringLiteral("never-stored");
    editor->setFocus();
    QTest::keyClicks(editor, mine);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(kctest::WaitFor([&] { return IndexOfText(chat, mine) >= 0; }, kPagesLimitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QLatin1String(kPagesAliceKey), sent) > sentBefore; },
                                kPagesLimitMs));
    ASSERT_TRUE(Drop(true));
    const COM_CONTROL::CHATITEM *own = chat->ChatView()->Model().GetItem(IndexOfText(chat, mine));
    ASSERT_TRUE(kctest::WaitFor([&] { return own->mSendState == 2; }, kPagesLimitMs));
    const QString later = QStringLiteral("after-the-failure");
    ASSERT_TRUE(
        Ok(QStringLiteral("say %1 %2 %3").arg(QLatin1String(kPagesMinjunKey), QLatin1String(kPagesRoomKey), later)));
    ASSERT_TRUE(kctest::WaitFor([&] { return IndexOfText(chat, later) >= 0; }, kPagesLimitMs));
    EXPECT_LT(IndexOfText(chat, mine), IndexOfText(chat, later)) << Dump(chat).toStdString();
    EXPECT_EQ(own->mSendState, 2);
    m_pOwner->Logout(1);
}

// A room that gets many more messages than a window holds: the window keeps
// at most its bound, the newest rows while the user reads the end; scrolling
// up brings every older row back from the server by number, the newest rows
// leave meanwhile, and messages that come while the user reads far up show
// once the user is back at the end. Nothing shows twice or out of order on
// the way, and nothing is missed.
TEST_F(HistoryPagesFixture, AWindowHoldsItsBoundAndScrollingBringsEveryRowBack)
{
    constexpr int kBound = COM_CONTROL::CChatViewModel::MAX_ITEMS;
    constexpr int kRows = 3 * kBound;
    constexpr int kLater = 5;
    // Scrolls enough to read every row back a page at a time, with room to spare.
    constexpr int kScrolls = kRows;
    ASSERT_TRUE(SignIn()) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CChatDlg *chat = ShowRoom();
    ASSERT_NE(chat, nullptr);
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    const QStringList burst = Said(QStringLiteral("bound"), kRows);
    const QStringList later = Said(QStringLiteral("later"), kLater);
    const QStringList all = burst + later;
    int most = 0;
    const auto held = [&] {
        most = std::max(most, model.GetItemCount());
        return HeldTexts(chat);
    };
    ASSERT_TRUE(MinjunSays(kRows, QStringLiteral("bound")));
    ASSERT_TRUE(kctest::WaitFor([&] { return held().contains(burst.last()); }, kPagesLimitMs));
    EXPECT_LE(most, kBound);
    EXPECT_EQ(StretchFault(chat, all), QString());
    EXPECT_FALSE(held().contains(burst.first()));

    // Up to the room's first row, a page at a time.
    const QStringList shownFirst = held();
    QSet<QString> seen(shownFirst.begin(), shownFirst.end());
    const QString older = QStringLiteral("SORT=\"DESC\"");
    for (int scroll = 0; scroll < kScrolls && chat->mHistoryEnd == 0; ++scroll) {
        const int asked = CountReceived(QLatin1String(kPagesAliceKey), older);
        WheelToTop(chat);
        ASSERT_TRUE(kctest::WaitFor([&] { return CountReceived(QLatin1String(kPagesAliceKey), older) > asked; },
                                    kPagesLimitMs));
        ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
        for (const QString &text : held())
            seen.insert(text);
        ASSERT_EQ(StretchFault(chat, all), QString()) << "after scroll " << scroll;
    }
    EXPECT_EQ(chat->mHistoryEnd, 1);
    EXPECT_LE(most, kBound);
    for (const QString &text : burst)
        EXPECT_TRUE(seen.contains(text)) << text.toStdString();
    EXPECT_TRUE(model.NewerLeft());
    EXPECT_FALSE(held().contains(burst.last()));

    // Messages that come while the user reads the room's start wait on the
    // server; at the end the window reads them, after the rows between.
    const int maxBefore = chat->mMaxNumber;
    ASSERT_TRUE(MinjunSays(kLater, QStringLiteral("later")));
    ASSERT_TRUE(kctest::WaitFor([&] { return chat->mMaxNumber >= maxBefore + kLater; }, kPagesLimitMs));
    EXPECT_FALSE(held().contains(later.first()));
    // Read down: the rows read back below the view leave it where it is,
    // and each scroll to the end reads on, one stretch without a gap.
    for (int scroll = 0; scroll < kScrolls && !held().contains(later.last()); ++scroll) {
        WheelToEnd(chat);
        QCoreApplication::sendPostedEvents(); // the window hears the end was reached
        ASSERT_TRUE(kctest::WaitFor([&] { return chat->HistoryQuiet(); }, kPagesLimitMs));
        ASSERT_EQ(StretchFault(chat, all), QString()) << "reading down, scroll " << scroll;
    }
    ASSERT_TRUE(held().contains(later.last()));
    ASSERT_TRUE(kctest::WaitFor([&] { return !model.NewerLeft() && chat->HistoryQuiet(); }, kPagesLimitMs));
    EXPECT_LE(most, kBound);
    EXPECT_EQ(StretchFault(chat, all), QString());
    const QStringList end = held();
    for (const QString &text : all.mid(all.size() - COM_CONTROL::CChatViewModel::TRIM_STEP))
        EXPECT_EQ(end.count(text), 1) << text.toStdString();
    m_pOwner->Logout(1);
}

} // namespace kchistory
