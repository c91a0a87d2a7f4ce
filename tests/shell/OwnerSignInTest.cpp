// The owner window and login window against the peer: sign-in, the requests
// that follow it, relogin after a drop, retries while nobody listens, logout.
#include "shell/ShellTestUtil.h"

#include "contacts/StatusButton.h"
#include "controls/VEdit.h"
#include "shell/TrayIcon.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>

#include <algorithm>

using kcshell::CShellFixture;

namespace {

// Shortened waits of the reconnection, so that their doubling shows within
// seconds; each step's waits (less up to a quarter) lie apart from the
// owner's one-second tick, so that its timer is told from theirs.
constexpr UINT kShortFirstRetryMs = 400;
constexpr UINT kShortRetryLimitMs = 3200;
constexpr qint64 kShortHealthySessionMs = 1000;
constexpr int kLastedMs = kShortHealthySessionMs + 200; // a session kept this long has lasted
constexpr int kBrokenSignIns = 4;                       // the one at once, then one after each of three waits

class CShortReconnectTimes
{
public:
    CShortReconnectTimes()
    {
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{kShortFirstRetryMs, kShortRetryLimitMs, kShortHealthySessionMs});
    }
    ~CShortReconnectTimes() { CQuillonDlg::SetReconnectTimes(CReconnectTimes{}); }
};

// The wait the owner has set before its next connection attempt, 0 when
// none: the interval of its retry timer, the one whose interval lies within
// the waits of a step of the reconnection.
UINT RetryWait(const CQuillonDlg &owner)
{
    for (const QAbstractEventDispatcher::TimerInfo &timer :
         QAbstractEventDispatcher::instance()->registeredTimers(owner.MessagePort())) {
        for (int step = 0; step == 0 || CQuillonDlg::RetryDelayMs(step - 1, 0.0) < kShortRetryLimitMs; ++step) {
            if (UINT(timer.interval) >= CQuillonDlg::RetryDelayMs(step, 1.0)
                && UINT(timer.interval) <= CQuillonDlg::RetryDelayMs(step, 0.0))
                return UINT(timer.interval);
        }
    }
    return 0;
}

// The waits the owner set before each of its next count connection
// attempts (0 where it made one at once), read from its timers, not timed.
QList<UINT> WatchAttempts(const CQuillonDlg &owner, int count)
{
    QList<UINT> waits;
    const int first = owner.GetConnectAttempts();
    UINT wait = 0;
    const bool made = kctest::WaitFor(
        [&] {
            for (int seen = first + int(waits.size()); seen < owner.GetConnectAttempts(); ++seen) {
                waits.append(wait);
                wait = 0;
            }
            wait = std::max(wait, RetryWait(owner));
            return waits.size() >= count;
        },
        kcshell::kSignInLimitMs);
    EXPECT_TRUE(made) << waits.size() << " of " << count << " attempts";
    return waits;
}

} // namespace

class OwnerSignInTest : public CShellFixture
{
protected:
    // The peer's "droplogin" mode; the sessions it has dropped so far, -1 when refused.
    int DropLogin(const char *mode)
    {
        const QString answer = m_peer.Control(QStringLiteral("droplogin * ") + QLatin1String(mode)).last();
        return answer.startsWith(QLatin1String("OK")) ? answer.mid(3).toInt() : -1;
    }
};

TEST_F(OwnerSignInTest, SignsInAsksForListsAndHandsOverToThePanel)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_TRUE(m_boxes.isEmpty());
    // The first full list brings the sign-in requests, in order, once.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("ROOMLIST")) == 1; }));
    const QStringList docs = m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101"));
    QStringList order;
    for (const char *name : {"<LOGIN", "USERLIST", "TIMECARD", "<LIVE", "ROOMLIST"}) {
        const auto it =
            std::find_if(docs.begin(), docs.end(), [&](const QString &d) { return d.contains(QLatin1String(name)); });
        EXPECT_NE(it, docs.end()) << name;
        order.append(QString::number(it - docs.begin()));
    }
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1].toInt(), order[i].toInt()) << i;
    EXPECT_EQ(m_pOwner->GetLoginDlg()->GetFrameIndex(), DLG_UI::CDlgLogin::kFrameStopped);
}

TEST_F(OwnerSignInTest, WrongPasswordStaysLoggedOutAndDoesNotReconnect)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("wrong"));
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }, kcshell::kSignInLimitMs));
    EXPECT_TRUE(m_boxes.first().startsWith(QStringLiteral("LOGIN|")));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
}

TEST_F(OwnerSignInTest, DroppedConnectionLogsInAgainWithRelogin)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn());
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop u101")).last().startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("RELOGIN")) >= 1; },
                                kcshell::kSignInLimitMs));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}

TEST_F(OwnerSignInTest, LogoutEndsTheSessionAndAClosedConnectionStaysClosed)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn());
    m_pOwner->Logout(1);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->PasswordEdit()->text().isEmpty());
    // The peer ends the session on LOGOUT or on the close that follows it.
    EXPECT_TRUE(kctest::WaitFor(
        [&] { return !m_peer.Control(QStringLiteral("sessions")).join(u' ').contains(QStringLiteral("user=u101")); }));
    QTest::qWait(300);
    EXPECT_EQ(g_pMessengerSocket, nullptr);
    // The tick and the time-card timer run on; signed out, their ticks send nothing.
    const int timeCards = CountReceived(QStringLiteral("*"), QStringLiteral("TIMECARD"));
    m_pOwner->OnTimer(CQuillonDlg::kTimerTick);
    m_pOwner->OnTimer(CQuillonDlg::kTimerTimeCard);
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("TIMECARD")), timeCards);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
}

TEST_F(OwnerSignInTest, RefusedConnectRetriesEverySecondUntilThePeerAnswers)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    g_MainData.m_strDomain = QStringLiteral("127.0.0.1");
    g_MainData.m_nServerPort = 1; // nobody listens there
    g_ServerInfo.m_bSsl = 0;
    m_pOwner->LoginProc(0);
    // Two refusals mean the retry timer made a second attempt by itself.
    const int first = m_pOwner->GetConnectAttempts();
    EXPECT_TRUE(kctest::WaitFor([&] { return m_pOwner->GetConnectAttempts() >= first + 2; }));
    m_pOwner->Logout(0);
}

TEST_F(OwnerSignInTest, UntickedAutoLoginKeepsNoPassword)
{
    ASSERT_TRUE(StartPeer());
    g_MainData.m_Setting.m_bAutoLogin = 1;
    g_MainData.m_Setting.m_strPass = QStringLiteral("old");
    g_MainData.m_Setting.m_strDomain.clear();
    MakeOwner(); // auto login with an empty server: nothing reachable, no box
    m_pOwner->GetLoginDlg()->AutoLoginCheck()->setChecked(false);
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    EXPECT_EQ(g_MainData.m_Setting.m_bAutoLogin, 0);
    EXPECT_TRUE(g_MainData.m_Setting.m_strPass.isEmpty());
    EXPECT_EQ(g_MainData.m_Setting.m_strId, QStringLiteral("alice"));
    EXPECT_EQ(m_pOwner->GetLoginDlg()->GetFrameIndex() < DLG_UI::CDlgLogin::kFrameCount
                  || m_pOwner->GetLoginDlg()->GetFrameIndex() == DLG_UI::CDlgLogin::kFrameStopped,
              true);
    ASSERT_TRUE(WaitSignedIn());
}

// Retries wait 1, 2, 4 ... up to 30 s, each less up to a quarter at random.
TEST(OwnerRetryDelay, DoublesUpToThirtySecondsLessAQuarterAtMost)
{
    struct Case
    {
        int step;
        double random;
        UINT ms;
    };
    const Case cases[] = {{0, 0.0, 1000},  {0, 0.999, 751}, {1, 0.0, 2000},   {2, 0.5, 3500},
                          {4, 0.0, 16000}, {5, 0.0, 30000}, {40, 0.0, 30000}, {40, 1.0, 22500}};
    for (const Case &c : cases)
        EXPECT_EQ(CQuillonDlg::RetryDelayMs(c.step, c.random), c.ms) << c.step << " " << c.random;
    // Shortened waits double the same way up to their own limit.
    const CShortReconnectTimes shortTimes;
    const Case shortCases[] = {{0, 0.0, 400}, {2, 0.0, 1600}, {3, 0.0, 3200}, {9, 0.999, 2401}};
    for (const Case &c : shortCases)
        EXPECT_EQ(CQuillonDlg::RetryDelayMs(c.step, c.random), c.ms) << c.step << " " << c.random;
}

// A connection lost mid-session shows: the offline picture on the status
// button and a tray tip that says so, until the sign-in is back.
TEST_F(OwnerSignInTest, ALostConnectionShowsOfflineUntilTheSignInIsBack)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn());
    COM_CONTROL::CBmpMenuButton *button = m_pOwner->GetStatusButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }));
    EXPECT_FALSE(button->IsOffline());
    // The connection is given up (as the heartbeat's time-out does): offline at once.
    m_pOwner->LoginProc(1);
    EXPECT_EQ(m_pOwner->IsSessionUp(), 0);
    EXPECT_TRUE(button->IsOffline());
    EXPECT_EQ(button->CurrentIconName(), QLatin1String("PCOFF_L.png"));
    EXPECT_EQ(button->GetStatus(), 1);
    if (COM_CONTROL::CTrayIcon *tray = m_pOwner->GetTrayIcon()) {
        EXPECT_TRUE(tray->GetTip().contains(g_MainData.GetLangText(QStringLiteral("TRAY_OFFLINE"))));
    }
    // The RELOGIN answer brings it back.
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }, kcshell::kSignInLimitMs));
    EXPECT_FALSE(button->IsOffline());
    EXPECT_EQ(button->CurrentIconName(), QLatin1String("ONLINE_L.png"));
}

// A description that tried to turn TLS off for a server reached with TLS
// before is told to the user once; the owner connects with TLS.
TEST_F(OwnerSignInTest, TlsKeptAgainstThePlainDescriptionIsToldOnce)
{
    g_ServerInfo.m_bSsl = 1;
    g_ServerInfo.m_bTlsKept = 1;
    MakeOwner();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().endsWith(g_MainData.GetLangText(QStringLiteral("SSL_KEPT"))));
    m_pOwner->SetSsl(true);
    EXPECT_EQ(m_boxes.size(), 1);
    g_ServerInfo.m_bSsl = 0;
}

// A server that takes every sign-in and breaks the connection right after it:
// each such short session counts as a failed attempt, so the sign-ins come
// ever further apart (not many times a second). A session that lasted is taken
// up again at once, and the waits after it start again from the first.
TEST_F(OwnerSignInTest, SessionsBrokenRightAfterTheSignInComeBackEverLaterApart)
{
    const CShortReconnectTimes shortTimes;
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn());
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; }));
    QTest::qWait(kLastedMs);
    const int droppedBefore = DropLogin("always");
    ASSERT_GE(droppedBefore, 0);
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop u101")).last().startsWith(QStringLiteral("OK")));
    const QList<UINT> waits = WatchAttempts(*m_pOwner, kBrokenSignIns);
    ASSERT_EQ(waits.size(), kBrokenSignIns);
    const int dropped = DropLogin("always") - droppedBefore;
    EXPECT_EQ(waits[0], 0u) << "the session that lasted is taken up at once";
    for (int i = 1; i < kBrokenSignIns; ++i) {
        EXPECT_GE(waits[i], CQuillonDlg::RetryDelayMs(i - 1, 1.0)) << "wait " << i;
        EXPECT_LE(waits[i], CQuillonDlg::RetryDelayMs(i - 1, 0.0)) << "wait " << i;
    }
    // Every attempt was a sign-in that the peer answered and then broke (the last may be under way).
    EXPECT_GE(dropped, kBrokenSignIns - 1);
    EXPECT_LE(dropped, kBrokenSignIns);

    // The server is well again: the next attempt signs in to stay, and once
    // that session has lasted, a break is taken up at once and the waits after
    // it start from the first again.
    ASSERT_GE(DropLogin("off"), 0);
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 1; },
                                int(kShortRetryLimitMs) + kcshell::kSignInLimitMs));
    QTest::qWait(kLastedMs);
    ASSERT_GE(DropLogin("always"), 0);
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop u101")).last().startsWith(QStringLiteral("OK")));
    const QList<UINT> again = WatchAttempts(*m_pOwner, 2);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0], 0u);
    EXPECT_GE(again[1], CQuillonDlg::RetryDelayMs(0, 1.0));
    EXPECT_LE(again[1], CQuillonDlg::RetryDelayMs(0, 0.0));
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
}
