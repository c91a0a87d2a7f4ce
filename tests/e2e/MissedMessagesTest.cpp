// Many messages while the client is away or behind, against the real peer.
// Alice's chat with minjun is open; minjun writes hundreds of messages
// (short ones, and long ones that fill a history page by its size) while
// alice's connection hears nothing and then drops. Once alice is back, the
// window shows every one of them exactly once, also when minjun writes live
// while the catch-up reads its pages, and each page of the catch-up sounds
// once, not once a row. A keep-alive answer that waits behind thousands of
// messages the window has not written yet does not make alice sign in again,
// while a server that no longer answers the keep-alive but still passes a
// colleague's messages makes her sign in again within two rounds. Hundreds
// of messages stored in one millisecond, more than a history page holds, and
// history pages that do not say their sort, are read to the end.
#include "shell/ShellTestUtil.h"

#include "shell/ProgramWiring.h"

#include "chat/ChatDlg.h"
#include "chat/ChatDlgFactory.h"
#include "chat/ChatSound.h"
#include "core/ChatWindowHost.h"

#include <QHash>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>

#include <functional>

namespace {

constexpr char kAwayRoomKey[] = "r1"; // alice's one-to-one room with minjun in the demo data
constexpr char kAwayAliceKey[] = "u101";
constexpr char kAwayMinjunKey[] = "u102";
constexpr int kAwayReconnectLimitMs = kctest::kHangMs; // the client's retries after a lost connection
// The whole catch-up of hundreds of rows, page after page, on a loaded machine.
constexpr int kCatchUpLimitMs = 60000;
// Messages the keep-alive answer waits behind, and how long they may take.
constexpr int kBacklog = 5000;
constexpr int kBacklogLimitMs = 120000;
// Messages released at once to the open window: the drains that write them
// number far fewer than they, whatever the machine.
constexpr int kBurst = 400;
constexpr int kBurstDrainsAtMost = kBurst / 4;
constexpr char kAwaySoundFile[] = "message.wav";
constexpr BYTE kAwaySoundOn = 1;
// Each message's sound holds the client this long: the backlog takes it
// seconds more than the keep-alive waits for its answer.
constexpr unsigned long kSlowSoundUs = 1500;
// Keep-alive requests that may go unanswered before the client signs in again.
constexpr int kUnansweredRoundsAtMost = 2;
// Bound of the wait for it: several rounds of the shortest keep-alive a server
// description may ask for (30 seconds and a 5-second reply time-out),
// whatever the machine.
constexpr int kSilentLimitMs = 180000;
// A colleague's message a second for longer than any of these tests runs.
constexpr char kTrickle[] = "sayrate 1 600 trickle r1:u102";

class CCountingSound : public IChatSound
{
public:
    void PlayFile(const QString &) override { ++m_nPlayed; }
    int m_nPlayed = 0;
};

// Rows a window holds at least after its bound trimmed it: the bound less a
// trim's step, less room for the demo room's rows and date lines.
constexpr int kHeldAfterTrim = COM_CONTROL::CChatViewModel::MAX_ITEMS - COM_CONTROL::CChatViewModel::TRIM_STEP - 20;

// How often each text shows in the window.

QHash<QString, int> ShownTexts(DLG_UI::CChatDlg *chat)
{
    QHash<QString, int> shown;
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const COM_CONTROL::CHATITEM *item = model.GetItem(i);
        shown[item->mCut == 1 ? item->mFullText : item->mText] += 1;
    }
    return shown;
}

// The rows of the list a window is to hold once its bound trimmed it: the
// newest of them, up to what a trim leaves, once each, without a gap. The
// count of rows that break it (older ones left memory and wait on the server
// until the user scrolls to them).
int HeldFaults(DLG_UI::CChatDlg *chat, const QStringList &all)
{
    const QHash<QString, int> shown = ShownTexts(chat);
    const qsizetype held = std::min<qsizetype>(all.size(), kHeldAfterTrim);
    qsizetype firstHeld = 0;
    while (firstHeld < all.size() && !shown.contains(all[firstHeld]))
        ++firstHeld;
    int wrong = firstHeld > all.size() - held ? 1 : 0;
    for (const QString &text : all.mid(firstHeld))
        wrong += shown.value(text) == 1 ? 0 : 1;
    return wrong;
}

// Texts of the list that the window shows out of the list's order.
int OutOfOrder(DLG_UI::CChatDlg *chat, const QStringList &texts)
{
    QHash<QString, int> rank;
    for (int i = 0; i < texts.size(); ++i)
        rank.insert(texts[i], i);
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    int previous = -1;
    int wrong = 0;
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const int at = rank.value(model.GetItem(i)->mText, -1);
        if (at < 0)
            continue;
        wrong += at > previous ? 0 : 1;
        previous = at;
    }
    return wrong;
}

// The texts the peer's sayn command writes.
QStringList SaidTexts(const QString &prefix, int count, int chars)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i) {
        QString text = prefix + u'-' + QString::number(i);
        if (text.size() < chars)
            text += QString(chars - text.size(), u'x');
        texts.append(text);
    }
    return texts;
}

class MissedMessagesFixture : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram(); // the program's own factories and connection
        CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
        m_nSound = g_MainData.m_Setting.m_bSound;
        m_strSound = g_MainData.m_Setting.m_strAlarmSound2;
        g_MainData.m_Setting.m_bSound = kAwaySoundOn;
        g_MainData.m_Setting.m_strAlarmSound2 = QLatin1String(kAwaySoundFile);
        SetChatSound(&m_sound);
    }
    void TearDown() override
    {
        SetChatSound(nullptr);
        g_MainData.m_Setting.m_bSound = m_nSound;
        g_MainData.m_Setting.m_strAlarmSound2 = m_strSound;
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        CShellFixture::TearDown();
    }

    // Alice signed in with her chat with minjun open and its first page in.
    DLG_UI::CChatDlg *SignInWithRoomOpen()
    {
        if (!StartPeer())
            return nullptr;
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        if (!WaitSignedIn())
            return nullptr;
        auto *chat = dynamic_cast<DLG_UI::CChatDlg *>(g_MainData.GetChatDlg(
            QLatin1String(kAwayRoomKey), kChatShowInFront, kChatCreateIfMissing, kChatDefaultSkin, kChatPlaceDefault));
        return chat && kctest::WaitFor([chat] { return chat->GetReady() == 1; }, kcshell::kSignInLimitMs) ? chat
                                                                                                          : nullptr;
    }

    bool Ok(const QString &command) { return m_peer.Control(command).last().startsWith(QStringLiteral("OK")); }

    // Alice's client hears nothing while what meanwhile does happens, then
    // loses its connection and signs in again.
    bool Outage(const std::function<bool()> &meanwhile)
    {
        if (!Ok(QStringLiteral("stall %1 on").arg(QLatin1String(kAwayAliceKey))) || !meanwhile()
            || !Ok(QStringLiteral("drop %1").arg(QLatin1String(kAwayAliceKey))))
            return false;
        return kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs)
               && kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kAwayReconnectLimitMs);
    }

    // Minjun's messages PREFIX-1.. written into the room.
    bool MinjunSays(int count, const QString &prefix)
    {
        return Ok(QStringLiteral("sayn %1 %2 %3 %4")
                      .arg(QLatin1String(kAwayMinjunKey), QLatin1String(kAwayRoomKey))
                      .arg(count)
                      .arg(prefix));
    }

    // Keep-alive requests of the session that got no answer.
    int UnansweredLives(const QString &session)
    {
        const QString live = QStringLiteral("<LIVE ");
        int answered = 0;
        for (const QString &doc : m_peer.Documents(QStringLiteral("sent"), session))
            answered += doc.contains(live) ? 1 : 0;
        return CountReceived(session, live) - answered;
    }

    // Ascending history requests of alice's current session.
    int CatchUpPagesAsked() { return CountReceived(QLatin1String(kAwayAliceKey), QStringLiteral("SORT=\"ASC\"")); }

    QStringList AliceSessions()
    {
        QStringList sessions;
        for (const QString &line : m_peer.Control(QStringLiteral("sessions"))) {
            if (line.contains(QStringLiteral("user=") + QLatin1String(kAwayAliceKey)))
                sessions.append(line.section(u' ', 1, 1));
        }
        return sessions;
    }

    CCountingSound m_sound;
    int m_nSound = 0;
    QString m_strSound;
};

struct CAwayCase
{
    const char *name;
    int count;       // messages written while alice is away
    int chars;       // their length; 0 for short ones
    bool liveDuring; // minjun writes once more while the catch-up runs
};

class MissedMessagesTest : public MissedMessagesFixture, public ::testing::WithParamInterface<CAwayCase>
{};

TEST_P(MissedMessagesTest, EveryMessageWrittenWhileAwayShowsOnceAndEachPageSoundsOnce)
{
    const CAwayCase &c = GetParam();
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    const QString prefix = QStringLiteral("away-%1").arg(QLatin1String(c.name));
    const QStringList missed = SaidTexts(prefix, c.count, c.chars);
    const QString live = QStringLiteral("live-during-catch-up");

    // Alice's client hears nothing while minjun writes, then its connection goes.
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 on").arg(QLatin1String(kAwayAliceKey))));
    ASSERT_TRUE(Ok(QStringLiteral("sayn %1 %2 %3 %4 %5")
                       .arg(QLatin1String(kAwayMinjunKey), QLatin1String(kAwayRoomKey))
                       .arg(c.count)
                       .arg(prefix)
                       .arg(c.chars)));
    m_sound.m_nPlayed = 0;
    ASSERT_TRUE(Ok(QStringLiteral("drop %1").arg(QLatin1String(kAwayAliceKey))));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kAwayReconnectLimitMs));
    if (c.liveDuring) {
        // Once the first catch-up page is answered, before the next is asked
        // for: the live message comes between the pages.
        ASSERT_TRUE(kctest::WaitFor([&] { return CatchUpPagesAsked() > 0; }, kcshell::kSignInLimitMs));
        ASSERT_TRUE(
            Ok(QStringLiteral("say %1 %2 %3").arg(QLatin1String(kAwayMinjunKey), QLatin1String(kAwayRoomKey), live)));
    }
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            const QHash<QString, int> shown = ShownTexts(chat);
            return std::all_of(missed.begin(), missed.end(), [&](const QString &text) { return shown.contains(text); })
                   && (!c.liveDuring || shown.contains(live));
        },
        kCatchUpLimitMs));
    const QHash<QString, int> shown = ShownTexts(chat);
    int missing = 0;
    for (const QString &text : missed) {
        missing += shown.value(text) == 0 ? 1 : 0;
        EXPECT_LE(shown.value(text), 1) << text.left(20).toStdString();
    }
    EXPECT_EQ(missing, 0) << "of " << c.count;
    if (c.liveDuring) {
        EXPECT_EQ(shown.value(live), 1);
    }
    // One sound a page of the catch-up, and one for the live message.
    const int pages = CatchUpPagesAsked();
    EXPECT_GE(pages, 1);
    EXPECT_LE(m_sound.m_nPlayed, pages + (c.liveDuring ? 1 : 0));
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Outages, MissedMessagesTest,
                         ::testing::Values(CAwayCase{"short", 400, 0, false}, CAwayCase{"live", 400, 0, true},
                                           CAwayCase{"long", 100, 503, false}),
                         [](const ::testing::TestParamInfo<CAwayCase> &info) { return std::string(info.param.name); });

// Messages that reach the client together are written as they come, each
// once and in order, but the transcript's scroll bar (whose every range
// change lays the area out again) follows once per drain, not once a message.
TEST_F(MissedMessagesFixture, ABurstMovesTheTranscriptOncePerDrainNotOnceAMessage)
{
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    const QStringList burst = SaidTexts(QStringLiteral("burst"), kBurst, 0);
    QSignalSpy ranges(chat->ChatView()->verticalScrollBar(), &QAbstractSlider::rangeChanged);
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 on").arg(QLatin1String(kAwayAliceKey))));
    ASSERT_TRUE(Ok(QStringLiteral("sayn %1 %2 %3 burst")
                       .arg(QLatin1String(kAwayMinjunKey), QLatin1String(kAwayRoomKey))
                       .arg(kBurst)));
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 off").arg(QLatin1String(kAwayAliceKey))));
    EXPECT_TRUE(kctest::WaitFor([&] { return ShownTexts(chat).contains(burst.last()); }, kCatchUpLimitMs));
    const QHash<QString, int> shown = ShownTexts(chat);
    int wrong = 0;
    for (const QString &text : burst)
        wrong += shown.value(text) == 1 ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    int previous = -1;
    int outOfOrder = 0;
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const QString &text = model.GetItem(i)->mText;
        if (!text.startsWith(QStringLiteral("burst-")))
            continue;
        const int at = text.mid(6).toInt();
        outOfOrder += at > previous ? 0 : 1;
        previous = at;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_GE(ranges.count(), 1);
    EXPECT_LE(ranges.count(), kBurstDrainsAtMost);
    // The bar follows at the end of the turn that wrote the last one.
    const QScrollBar *bar = chat->ChatView()->verticalScrollBar();
    EXPECT_TRUE(kctest::WaitFor([&] { return bar->value() == model.GetScrollInfo().nPos; }));
    m_pOwner->Logout(1);
}

// A sound device that takes its time with every sound: the client falls
// behind what arrives, well past the keep-alive's wait, whatever the machine.
class CSlowSound : public IChatSound
{
public:
    void PlayFile(const QString &) override { QThread::usleep(kSlowSoundUs); }
};

class KeepAliveBacklogTest : public MissedMessagesFixture
{
protected:
    // With secondRound, the next heartbeat goes too while the messages are
    // still being written: two requests wait unanswered behind them.
    void ExpectTheSessionKept(bool secondRound);

    CSlowSound m_slowSound;
};

TEST_F(KeepAliveBacklogTest, AnAnswerBehindThousandsOfMessagesDoesNotSignInAgain)
{
    ExpectTheSessionKept(false);
}

TEST_F(KeepAliveBacklogTest, TwoAnswersBehindThousandsOfMessagesDoNotSignInAgain)
{
    ExpectTheSessionKept(true);
}

void KeepAliveBacklogTest::ExpectTheSessionKept(bool secondRound)
{
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    ASSERT_NE(panel, nullptr);
    const QStringList before = AliceSessions();
    ASSERT_EQ(before.size(), 1);
    const QStringList backlog = SaidTexts(QStringLiteral("backlog"), kBacklog, 0);
    SetChatSound(&m_slowSound);

    // Minjun's messages wait at the server; then the heartbeat goes, and its
    // answer waits behind them.
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 on").arg(QLatin1String(kAwayAliceKey))));
    ASSERT_TRUE(Ok(QStringLiteral("sayn %1 %2 %3 backlog")
                       .arg(QLatin1String(kAwayMinjunKey), QLatin1String(kAwayRoomKey))
                       .arg(kBacklog)));
    const int heartbeats = CountReceived(QLatin1String(kAwayAliceKey), QStringLiteral("<LIVE "));
    panel->OnTimer(DLG_UI::CDlgMain::TIMER_LIVE); // the heartbeat's timer, as the platform fires it
    ASSERT_TRUE(panel->IsLiveTimeoutArmed());
    ASSERT_TRUE(kctest::WaitFor(
        [&] { return CountReceived(QLatin1String(kAwayAliceKey), QStringLiteral("<LIVE ")) > heartbeats; },
        kcshell::kSignInLimitMs));
    ASSERT_TRUE(Ok(QStringLiteral("stall %1 off").arg(QLatin1String(kAwayAliceKey))));
    if (secondRound) {
        // Once the first messages are written, thousands still wait.
        ASSERT_TRUE(kctest::WaitFor([&] { return ShownTexts(chat).contains(backlog.first()); }, kBacklogLimitMs));
        panel->OnTimer(DLG_UI::CDlgMain::TIMER_LIVE);
    }

    // Everything is written and the answer taken, on the same connection.
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            return !panel->IsLiveTimeoutArmed() && ShownTexts(chat).contains(backlog.last())
                   && m_pOwner->IsSessionUp() == 1;
        },
        kBacklogLimitMs));
    EXPECT_EQ(AliceSessions(), before);
    EXPECT_EQ(CountReceived(QLatin1String(kAwayAliceKey), QStringLiteral("RELOGIN")), 0);
    EXPECT_EQ(HeldFaults(chat, backlog), 0);
    m_pOwner->Logout(1);
}

// Rows stored in one millisecond, more than one history page of the server
// holds: every one shows once, in order, in this outage and in the next one,
// whether the server starts its pages after FROM_MESSAGE_NUMBER or reads
// LASTTIME alone. Then no page can start inside the millisecond: only its
// first rows (a page after the time before it) and its last (a page before
// the time after it) can be asked for, so a thousand rows take pages of 600.
struct COneMillisecondCase
{
    const char *name;
    int count;
    bool byTime;  // the server pages by LASTTIME alone, FROM_MESSAGE_NUMBER unread
    int pageRows; // rows of such a page whatever their size (0: the size bound)
};

class OneMillisecondTest : public MissedMessagesFixture, public ::testing::WithParamInterface<COneMillisecondCase>
{};

TEST_P(OneMillisecondTest, EveryRowOfOneMillisecondShowsOnceInThisOutageAndTheNext)
{
    const COneMillisecondCase &c = GetParam();
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    if (c.byTime) {
        ASSERT_TRUE(Ok(QStringLiteral("pagebytime on %1").arg(c.pageRows)));
    }
    QStringList all;
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const QString prefix = QStringLiteral("ms%1-%2").arg(c.count).arg(outage);
        const QStringList missed = SaidTexts(prefix, c.count, 0);
        all += missed;
        ASSERT_TRUE(Outage([&] {
            return Ok(QStringLiteral("freeze on")) && MinjunSays(c.count, prefix) && Ok(QStringLiteral("freeze off"));
        }));
        EXPECT_TRUE(kctest::WaitFor([&] { return ShownTexts(chat).contains(missed.last()) && chat->HistoryQuiet(); },
                                    kCatchUpLimitMs));
        EXPECT_EQ(HeldFaults(chat, all), 0) << "of " << all.size();
        EXPECT_EQ(OutOfOrder(chat, all), 0);
    }
    m_pOwner->Logout(1);
}

INSTANTIATE_TEST_SUITE_P(Rows, OneMillisecondTest,
                         ::testing::Values(COneMillisecondCase{"four_hundred", 400, false, 0},
                                           COneMillisecondCase{"thousand", 1000, false, 0},
                                           COneMillisecondCase{"four_hundred_paged_by_time", 400, true, 0},
                                           COneMillisecondCase{"thousand_paged_by_time", 1000, true, 600}),
                         [](const ::testing::TestParamInfo<COneMillisecondCase> &info) {
                             return std::string(info.param.name);
                         });

// A server that answers history pages without saying their sort: the
// catch-up's pages are still told by the requests they answer, written after
// what the window held, and the catch-up ends, so that the next outage's
// catch-up runs too.
TEST_F(MissedMessagesFixture, CatchUpAnswersWithoutTheirSortEndTheCatchUpAndTheNextOneRuns)
{
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(Ok(QStringLiteral("nosort * on")));
    QStringList all;
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const QString prefix = QStringLiteral("unsorted-%1").arg(outage);
        const QStringList missed = SaidTexts(prefix, 3, 0);
        all += missed;
        const int before = chat->ChatView()->Model().GetItemCount();
        ASSERT_TRUE(Outage([&] { return MinjunSays(int(missed.size()), prefix); }));
        EXPECT_TRUE(kctest::WaitFor([&] { return ShownTexts(chat).contains(missed.last()); }, kCatchUpLimitMs));
        const QHash<QString, int> shown = ShownTexts(chat);
        for (const QString &text : missed)
            EXPECT_EQ(shown.value(text), 1) << text.toStdString();
        // After what the window held, not above it as an older page.
        const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
        for (int i = 0; i < before && i < model.GetItemCount(); ++i)
            EXPECT_FALSE(model.GetItem(i)->mText.startsWith(prefix)) << i;
        EXPECT_EQ(OutOfOrder(chat, all), 0);
    }
    m_pOwner->Logout(1);
}

// The server stops answering the keep-alive but still passes a colleague's
// message every second: the client signs in again, on a new connection,
// after at most two unanswered rounds. The first round goes at once (the
// heartbeat's timer fired as the platform fires it), the next by itself.
TEST_F(MissedMessagesFixture, ASilentKeepAliveSignsInAgainWithinTwoRoundsWhateverTrickles)
{
    DLG_UI::CChatDlg *chat = SignInWithRoomOpen();
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    DLG_UI::CDlgMain *panel = m_pOwner->GetMainPanel();
    ASSERT_NE(panel, nullptr);
    const QStringList before = AliceSessions();
    ASSERT_EQ(before.size(), 1);
    const QString silent = before.first();
    ASSERT_TRUE(Ok(QLatin1String(kTrickle)));
    ASSERT_TRUE(Ok(QStringLiteral("nolive %1 on").arg(silent)));
    panel->OnTimer(DLG_UI::CDlgMain::TIMER_LIVE);
    int unanswered = 0;
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            const QStringList now = AliceSessions();
            if (now.contains(silent)) {
                unanswered = std::max(unanswered, UnansweredLives(silent));
                return false;
            }
            return now.size() == 1 && m_pOwner->IsSessionUp() == 1;
        },
        kSilentLimitMs));
    EXPECT_GE(unanswered, 1);
    EXPECT_LE(unanswered, kUnansweredRoundsAtMost);
    // Signed in again, and the trickle goes on in the window.
    const QStringList after = AliceSessions();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(CountReceived(after.first(), QStringLiteral("<RELOGIN")), 1);
    const int shown = chat->ChatView()->Model().GetItemCount();
    EXPECT_TRUE(kctest::WaitFor([&] { return chat->ChatView()->Model().GetItemCount() > shown; }, kSilentLimitMs));
    m_pOwner->Logout(1);
}

} // namespace
