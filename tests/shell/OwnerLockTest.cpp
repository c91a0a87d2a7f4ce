// The owner's idle check with a controllable idle source and clock, the lock
// and its unlock window (through the server's PASSWORD answer, and offline),
// and the one-second tick.
#include "shell/ShellTestUtil.h"

#include "contacts/StatusButton.h"
#include "controls/DlgMessageBox.h"
#include "core/MemoWindowHost.h"
#include "platform/SessionKind.h"
#include "shell/IdleSource.h"
#include "shell/LockMessDlg.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

using kcshell::CShellFixture;

namespace {

constexpr DWORD kMinute = 60000;
constexpr int kSightLimitMs = kctest::kHangMs; // the owner out of sight after the desktop had its say
constexpr int kCloserMs = 20;                  // how often an unlock window that came is looked for
constexpr int kUnansweredBox = -99;            // what a question box nobody answered ends with

class CFakeIdleSource : public CIdleSource
{
public:
    BOOL GetLastInputInfo(DWORD &lastInputTick) override
    {
        if (m_nThrow > 0) {
            --m_nThrow;
            throw std::runtime_error("idle source");
        }
        lastInputTick = m_nLastInput;
        return m_bAvailable;
    }
    DWORD GetTickCount() override { return m_nTick; }
    void SetIdle(DWORD ms)
    {
        m_nTick = 5000000;
        m_nLastInput = m_nTick - ms;
    }

    DWORD m_nTick = 0;
    DWORD m_nLastInput = 0;
    BOOL m_bAvailable = TRUE;
    int m_nThrow = 0;
};

// Plays a desktop that takes every minimise back once it has had it, as Qt
// does on Wayland: the window then reports itself not minimised again.
class CMinimiseTakenBack : public QObject
{
public:
    explicit CMinimiseTakenBack(QWidget *window) : QObject(window), m_pWindow(window)
    {
        window->installEventFilter(this);
        // The platform's word that the window is minimised comes after the
        // request, from the event loop: the desktop answers it.
        QObject::connect(window->windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state != Qt::WindowMinimized || !m_bAsked)
                return;
            m_bAsked = false;
            QTimer::singleShot(0, this, [this] {
                ++m_nAnswers;
                m_pWindow->setWindowState(m_pWindow->windowState() & ~Qt::WindowMinimized);
            });
        });
    }
    // The program's own requests to minimise.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange && !event->spontaneous() && m_pWindow->isMinimized()
            && !(static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized)) {
            ++m_nRequests;
            m_bAsked = true;
        }
        return false;
    }
    int m_nRequests = 0;
    int m_nAnswers = 0;

private:
    QWidget *m_pWindow;
    bool m_bAsked = false;
};

// A memo compose window as the lock sees it.
class CFakeMemoCompose : public QWidget, public IMemoWriteWindow
{
public:
    QString GetClientKey() const override { return QStringLiteral("1"); }
    void DestroyWindow() override {}
};

class OwnerLockTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_ServerInfo.m_bServerSetting = 0;
        SetIdleSource(&m_idle);
        m_idle.SetIdle(0);
        m_saved = g_MainData.m_Setting;
        g_MainData.m_Setting.m_nLanguage = 2; // the English texts
        g_MainData.LoadLanguage();
        SetSwitches(0, 0, 0, 0);
        g_MainData.m_bLocked = 0;
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        SetIdleSource(nullptr);
        g_MainData.m_Setting = m_saved;
        g_MainData.m_bLocked = 0;
        g_MainData.m_arrMemoWriteWnds.clear();
    }

    static void SetSwitches(BYTE seat, BYTE fullScreen, BYTE lockCheck, BYTE logoff)
    {
        CMainSetting &s = g_MainData.m_Setting;
        s.m_bSeatCheck = seat;
        s.m_bFullScreenCheck = fullScreen;
        s.m_bMessengerLockCheck = lockCheck;
        s.m_bMessengerLogoff = logoff;
    }

    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn());
        // The panel the owner holds may still be a stand-in without the button.
        if (!m_pOwner->GetStatusButton())
            COM_CONTROL::CBmpMenuButton::CreateForPanel(m_pOwner->GetMainPanel());
        ASSERT_NE(m_pOwner->GetStatusButton(), nullptr);
    }

    // Runs the unlock request; inside its modal run, act() does what a user would.
    int RunUnlock(const std::function<void(DLG_UI::CLockMessDlg *)> &act)
    {
        int seen = 0;
        QTimer::singleShot(0, m_pOwner.get(), [&] {
            DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg();
            if (!dlg)
                return;
            ++seen;
            act(dlg);
        });
        m_pOwner->UnlockAndShow();
        return seen;
    }

    // Shown and not minimised: where the user sees it (a lock without a tray
    // host minimises the owner instead of hiding it).
    bool OwnerInSight() const { return m_pOwner->isVisible() && !m_pOwner->isMinimized(); }

    CFakeIdleSource m_idle;
    CMainSetting m_saved;
};

TEST_F(OwnerLockTest, IdleRulesByStatusSettingsAndIdleTime)
{
    SignIn();
    struct Case
    {
        int seatMin, lockMin;
        BYTE lockCheck, logoff;
        int statusBefore;
        DWORD idle;
        BOOL available;
        int statusAfter, locked;
    };
    const Case cases[] = {
        {5, 10, 0, 0, 1, 5 * kMinute + 1, TRUE, 2, 0},  // online turns idle after the minutes
        {5, 10, 0, 0, 1, 5 * kMinute, TRUE, 1, 0},      // not greater: stays online
        {5, 10, 0, 0, 2, 5 * kMinute, TRUE, 1, 0},      // back from idle
        {5, 10, 0, 0, 2, 20 * kMinute, TRUE, 2, 0},     // still idle: nothing sent
        {5, 10, 0, 0, 3, 600 * kMinute, TRUE, 3, 0},    // busy stays busy
        {5, 10, 0, 0, 7, 0, TRUE, 7, 0},                // out stays out
        {5, 10, 1, 1, 1, 10 * kMinute + 1, TRUE, 2, 1}, // both lock switches: locks
        {5, 10, 1, 1, 1, 10 * kMinute, TRUE, 2, 0},     // not greater: no lock
        {5, 10, 1, 0, 1, 90 * kMinute, TRUE, 2, 0},     // lock check alone never locks
        {5, 10, 0, 1, 1, 90 * kMinute, TRUE, 2, 0},     // log-off switch alone never locks
        {5, 10, 1, 1, 1, 90 * kMinute, FALSE, 1, 0},    // no idle time: the tick changes nothing
    };
    for (const Case &c : cases) {
        g_MainData.m_bLocked = 0;
        m_pOwner->showNormal();
        g_MainData.m_Setting.m_nSeatCheckMin = c.seatMin;
        g_MainData.m_Setting.m_nMessengerLockMin = c.lockMin;
        SetSwitches(0, 0, c.lockCheck, c.logoff);
        m_pOwner->GetStatusButton()->ShowStatus(c.statusBefore);
        g_MainData.m_MyInfo.m_nStatus = c.statusBefore;
        m_idle.SetIdle(c.idle);
        m_idle.m_bAvailable = c.available;
        m_pOwner->CheckIdle();
        const int index = int(&c - cases);
        EXPECT_EQ(CQuillonDlg::GetStatus(), c.statusAfter) << index;
        EXPECT_EQ(m_pOwner->GetStatusButton()->GetStatus(), c.statusAfter) << index;
        EXPECT_EQ(g_MainData.m_bLocked, c.locked) << index;
        EXPECT_EQ(OwnerInSight(), c.locked == 0) << index;
    }
    m_idle.m_bAvailable = TRUE;
    // The idle status went to the server.
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("STATE=\"2\"")) >= 1; }));
}

TEST_F(OwnerLockTest, ServersIdleAndLockTimesDriveTheTick)
{
    // The user's own: no idle check, and a lock after 5 minutes. The peer's
    // description says idle after 15 minutes and no lock (locktime 0).
    g_MainData.m_Setting.m_bSeatCheck = 0;
    g_MainData.m_Setting.m_nSeatCheckMin = 0;
    SetSwitches(0, 0, 1, 1);
    g_MainData.m_Setting.m_nMessengerLockMin = 5;
    SignIn();
    ASSERT_EQ(g_ServerInfo.m_nIdleTime, 15);
    ASSERT_EQ(g_ServerInfo.m_nLockTime, 0);
    EXPECT_EQ(g_MainData.m_Setting.m_bSeatCheck, 1);
    EXPECT_EQ(g_MainData.m_Setting.m_bMessengerLockCheck, 0);

    struct Step
    {
        DWORD idle;
        int statusAfter;
    };
    const Step steps[] = {
        {14 * kMinute, 1},     // within the server's 15 minutes
        {15 * kMinute + 1, 2}, // past them: idle
        {90 * kMinute, 2},     // the user's 5-minute lock is off
    };
    m_pOwner->GetStatusButton()->ShowStatus(1);
    g_MainData.m_MyInfo.m_nStatus = 1;
    for (const Step &step : steps) {
        m_idle.SetIdle(step.idle);
        m_pOwner->OnTimer(CQuillonDlg::kTimerTick);
        const int index = int(&step - steps);
        EXPECT_EQ(CQuillonDlg::GetStatus(), step.statusAfter) << index;
        EXPECT_EQ(g_MainData.m_bLocked, 0) << index;
    }
}

TEST_F(OwnerLockTest, IdleTimeAcrossTheTickCounterWrap)
{
    SignIn();
    SetSwitches(1, 0, 0, 0);
    g_MainData.m_Setting.m_nSeatCheckMin = 5;
    m_idle.m_nTick = 1000;
    m_idle.m_nLastInput = DWORD(0) - 5 * kMinute; // before the wrap
    m_pOwner->CheckIdle();
    EXPECT_EQ(CQuillonDlg::GetStatus(), 2);
}

TEST_F(OwnerLockTest, TickShowsNoticesWithAllSwitchesOffElseChecksIdle)
{
    SignIn();
    SetSwitches(0, 0, 0, 0); // the peer's description turned the idle check on at sign-in
    g_MainData.m_Setting.m_nSeatCheckMin = 1;
    m_idle.SetIdle(30 * kMinute);
    const int before = m_pOwner->GetPendingAlarmRuns();
    m_pOwner->OnTimer(CQuillonDlg::kTimerTick);
    EXPECT_EQ(m_pOwner->GetPendingAlarmRuns(), before + 1);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);

    // One switch is enough for the idle check; the notices then wait.
    SetSwitches(0, 1, 0, 0);
    const int runs = m_pOwner->GetPendingAlarmRuns();
    m_pOwner->OnTimer(CQuillonDlg::kTimerTick);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 2);
    EXPECT_EQ(m_pOwner->GetPendingAlarmRuns(), runs);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
}

TEST_F(OwnerLockTest, TickSurvivesAnExceptionInTheIdleCheck)
{
    SignIn();
    SetSwitches(1, 0, 0, 0);
    g_MainData.m_Setting.m_nSeatCheckMin = 1;
    m_idle.SetIdle(30 * kMinute);
    m_idle.m_nThrow = 1;
    m_pOwner->OnTimer(CQuillonDlg::kTimerTick); // throws inside, caught there
    EXPECT_EQ(m_idle.m_nThrow, 0);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    // The timer runs on: a later tick of its own turns the presence idle.
    EXPECT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 2; }));
}

TEST_F(OwnerLockTest, TicksWithoutConnectionDoNothing)
{
    MakeOwner();
    SetSwitches(1, 0, 1, 1);
    g_MainData.m_Setting.m_nSeatCheckMin = 1;
    g_MainData.m_Setting.m_nMessengerLockMin = 1;
    m_idle.SetIdle(30 * kMinute);
    for (UINT_PTR id : {CQuillonDlg::kTimerTick, CQuillonDlg::kTimerTimeCard, CQuillonDlg::kTimerSilentLogin,
                        CQuillonDlg::kTimerReAlarm, CQuillonDlg::kTimerConnectRetry})
        m_pOwner->OnTimer(id);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_EQ(m_pOwner->GetPendingAlarmRuns(), 0);
    EXPECT_EQ(m_pOwner->GetConnectAttempts(), 0);
}

TEST_F(OwnerLockTest, LockHidesOwnerAndComposeWindowsOnceAndTheServerUnlocks)
{
    SignIn();
    CFakeMemoCompose compose;
    compose.show();
    g_MainData.m_arrMemoWriteWnds.append(&compose);
    m_pOwner->OnCommand(32845);
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(OwnerInSight());
    EXPECT_FALSE(compose.isVisible());
    m_pOwner->LockScreen(); // a second lock changes nothing
    EXPECT_EQ(g_MainData.m_bLocked, 1);

    g_MainData.m_MyInfo.m_nStatus = 2;
    m_pOwner->GetStatusButton()->ShowStatus(2);
    int nested = 0;
    const int runs = RunUnlock([&](DLG_UI::CLockMessDlg *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Unlock"));
        EXPECT_EQ(dlg->PasswordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dlg->PasswordEdit()->GetCueText(), QStringLiteral("Enter your password."));
        m_pOwner->UnlockAndShow(); // a second request while it runs: nothing
        const QWidgetList tops = QApplication::topLevelWidgets();
        nested = int(std::count_if(tops.begin(), tops.end(), [](QWidget *w) {
            return qobject_cast<DLG_UI::CLockMessDlg *>(w) && w->isVisible();
        }));
        // The server's word: a refusal of a wrong password, then the confirmation.
        dlg->PasswordEdit()->setText(QStringLiteral("nope"));
        dlg->OnOK();
        ASSERT_TRUE(kctest::WaitFor([&] {
            return CountReceived(QStringLiteral("u101"), QStringLiteral("<PASSWORD ID=\"alice\" VALUE=\"nope\"/>"))
                   == 1;
        }));
        ASSERT_TRUE(kctest::WaitFor([&] { return !m_boxes.isEmpty(); }));
        EXPECT_EQ(m_boxes.last(), QStringLiteral("Unlock|The password is wrong."));
        EXPECT_TRUE(dlg->isVisible());
        dlg->PasswordEdit()->setText(QStringLiteral("demo"));
        dlg->OnOK();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(m_pOwner->GetLockDlg(), nullptr);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_TRUE(OwnerInSight());
    EXPECT_TRUE(compose.isVisible());
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_TRUE(
        kctest::WaitFor([&] { return CountReceived(QStringLiteral("u101"), QStringLiteral("STATE=\"1\"")) >= 1; }));
}

TEST_F(OwnerLockTest, ClosingOrEscapingTheUnlockWindowKeepsTheLock)
{
    SignIn();
    m_pOwner->LockScreen();
    for (int how = 0; how < 3; ++how) {
        RunUnlock([&](DLG_UI::CLockMessDlg *dlg) {
            if (how == 0)
                dlg->close();
            else if (how == 1)
                QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Escape);
            else
                dlg->hide(); // a run ended from outside answers 0 too: no unlock
        });
        EXPECT_EQ(g_MainData.m_bLocked, 1) << how;
        EXPECT_FALSE(OwnerInSight()) << how;
        EXPECT_EQ(m_pOwner->GetLockDlg(), nullptr);
    }
    // A left click on the tray icon asks again.
    int asked = 0;
    QTimer::singleShot(0, m_pOwner.get(), [&] {
        if (DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg()) {
            ++asked;
            dlg->close();
        }
    });
    m_pOwner->OnTrayNotify(139, 0x0201);
    EXPECT_EQ(asked, 1);
}

// Without a tray the lock first asks the desktop to minimise the owner (its
// taskbar entry leads back); the offscreen desktop leaves a minimised window
// on screen, as tiling compositors do, so the owner is hidden instead. The
// way back, a second start, asks for the password; closing the unlock window
// keeps the lock and the owner away.
TEST_F(OwnerLockTest, WithoutTrayTheLockedOwnerComesBackOnlyThroughTheUnlockWindow)
{
    MakeOwner();
    if (m_pOwner->IsTrayShown())
        GTEST_SKIP() << "a tray host runs here";
    m_pOwner->LockScreen();
    EXPECT_TRUE(m_pOwner->isMinimized());
    ASSERT_TRUE(kctest::WaitFor([&] { return !m_pOwner->isVisible(); }, kSightLimitMs));
    EXPECT_TRUE(m_boxes.isEmpty()) << "the lock says nothing to whoever passes by";
    int asked = 0;
    QTimer::singleShot(0, m_pOwner.get(), [&] {
        if (DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg()) {
            ++asked;
            dlg->close();
        }
    });
    platform::SendMessage(m_pOwner.get(), UWM_SHOW_MAINWINDOW); // a second start
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(m_pOwner->isVisible());

    // Unlocked and locked again: the desktop is known now, the owner goes at once.
    g_MainData.m_bLocked = 0;
    m_pOwner->UnlockAndShow();
    ASSERT_TRUE(OwnerInSight());
    m_pOwner->LockScreen();
    EXPECT_FALSE(m_pOwner->isVisible());
}

// A desktop that takes every minimise back at once (as a Wayland compositor
// does: its protocol has no minimised state): the lock asks once, then hides
// the owner; no request loop, no unlock window by itself, and the next lock
// asks no more.
TEST_F(OwnerLockTest, WhereTheDesktopTakesTheMinimiseBackTheLockHidesTheOwnerWithoutALoop)
{
    MakeOwner();
    if (m_pOwner->IsTrayShown())
        GTEST_SKIP() << "a tray host runs here";
    auto *desktop = new CMinimiseTakenBack(m_pOwner.get());
    QSet<DLG_UI::CLockMessDlg *> unlockWindows;
    QTimer closer;
    closer.setInterval(kCloserMs);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg()) {
            unlockWindows.insert(dlg);
            dlg->close();
        }
    });
    closer.start();
    m_pOwner->LockScreen();
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->isVisible(); }, kSightLimitMs))
        << desktop->m_nRequests << " minimise requests";
    // Every turn the desktop's answer could have asked for has passed.
    EXPECT_TRUE(kctest::WaitFor([&] { return desktop->m_nAnswers == desktop->m_nRequests; }, kSightLimitMs));
    EXPECT_EQ(desktop->m_nRequests, 1);
    EXPECT_TRUE(unlockWindows.isEmpty());
    EXPECT_EQ(g_MainData.m_bLocked, 1);

    g_MainData.m_bLocked = 0;
    m_pOwner->UnlockAndShow();
    ASSERT_TRUE(OwnerInSight());
    m_pOwner->LockScreen();
    EXPECT_FALSE(m_pOwner->isVisible());
    EXPECT_EQ(desktop->m_nRequests, 1);
    EXPECT_TRUE(unlockWindows.isEmpty());
}

// Closing there: the owner hides and the user is told once how it comes back.
TEST_F(OwnerLockTest, WhereTheDesktopTakesTheMinimiseBackCloseHidesTheOwner)
{
    kcshell::UseLanguage("en");
    MakeOwner();
    if (m_pOwner->IsTrayShown())
        GTEST_SKIP() << "a tray host runs here";
    auto *desktop = new CMinimiseTakenBack(m_pOwner.get());
    EXPECT_FALSE(m_pOwner->close());
    EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->isVisible() && !m_boxes.isEmpty(); }, kSightLimitMs));
    EXPECT_EQ(desktop->m_nRequests, 1);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().endsWith(g_MainData.GetLangText(QStringLiteral("HIDDEN_NO_TRAY"))));
    m_pOwner->UnlockAndShow(); // a second start
    EXPECT_TRUE(OwnerInSight());
}

TEST_F(OwnerLockTest, UnlockWindowLook)
{
    DLG_UI::CLockMessDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.m_nBorderWidth, 12);
    EXPECT_EQ(dlg.m_nCaptionHeight, 30);
    EXPECT_EQ(dlg.m_clrBorder, 0xFFE7F3FCu);
    ASSERT_EQ(dlg.CaptionButtons().size(), 1u);
    EXPECT_EQ(dlg.CaptionButtons().front()->kind, int(DLG_UI::CAPTION_CLOSE));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Unlock"));
    EXPECT_EQ(dlg.PasswordEdit()->GetCueText(), QStringLiteral("Enter your password."));
    // The field keeps a visible name while typed into.
    ASSERT_NE(dlg.PasswordLabel(), nullptr);
    EXPECT_EQ(dlg.PasswordLabel()->text(), QStringLiteral("Password"));
    EXPECT_TRUE(dlg.PasswordLabel()->isVisible());
    EXPECT_EQ(dlg.PasswordLabel()->buddy(), dlg.PasswordEdit());
    EXPECT_EQ(dlg.PasswordEdit()->accessibleName(), QStringLiteral("Password"));
    EXPECT_EQ(dlg.OkButton().GetCaption(), QStringLiteral("OK"));
    EXPECT_TRUE(dlg.OkButton().isVisible());
    const QRect client = dlg.ClientRect();
    EXPECT_TRUE(client.contains(dlg.PasswordEdit()->geometry())) << client.width() << "x" << client.height();
    EXPECT_TRUE(client.contains(dlg.OkButton().geometry()));
    EXPECT_TRUE(client.contains(dlg.PasswordLabel()->geometry()));
    EXPECT_FALSE(dlg.PasswordLabel()->geometry().intersects(dlg.PasswordEdit()->geometry()));
    EXPECT_GT(dlg.OkButton().geometry().top(), dlg.PasswordEdit()->geometry().bottom());
    // White inside a 1-pixel grey frame.
    const QImage shot = dlg.ClientArea()->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), 0xFF646464u);
    EXPECT_EQ(shot.pixel(client.width() - 1, client.height() - 1), 0xFF646464u);
    EXPECT_EQ(shot.pixel(2, client.height() - 3), 0xFFFFFFFFu);
    dlg.reject();
}

TEST_F(OwnerLockTest, OfflineCheckWhenThePasswordCannotBeSent)
{
    MakeOwner();
    g_MainData.m_strPassword = QStringLiteral("secret");
    g_MainData.m_strDomain = QStringLiteral("127.0.0.1");
    g_MainData.m_nServerPort = 1; // nobody listens: the connection exists and cannot send
    g_ServerInfo.m_bSsl = 0;
    m_pOwner->LoginProc(0);
    ASSERT_NE(g_pMessengerSocket, nullptr);
    m_pOwner->LockScreen();
    RunUnlock([&](DLG_UI::CLockMessDlg *dlg) {
        dlg->PasswordEdit()->setText(QStringLiteral("Secret"));
        QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
        EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Unlock|The password is wrong.")});
        EXPECT_TRUE(dlg->isVisible());
        dlg->PasswordEdit()->setText(QStringLiteral("secret"));
        dlg->OnOK();
    });
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_TRUE(OwnerInSight());
    m_pOwner->Logout(0);
}

TEST_F(OwnerLockTest, WithoutConnectionOkDoesNothing)
{
    MakeOwner();
    m_pOwner->LockScreen();
    RunUnlock([&](DLG_UI::CLockMessDlg *dlg) {
        dlg->PasswordEdit()->setText(QStringLiteral("anything"));
        dlg->OnOK();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(m_boxes.isEmpty());
        dlg->close();
    });
    EXPECT_EQ(g_MainData.m_bLocked, 1);
}

TEST_F(OwnerLockTest, ShowRequestWhileUnlockedOnlyShowsTheOwner)
{
    MakeOwner();
    m_pOwner->hide();
    platform::SendMessage(m_pOwner.get(), UWM_SHOW_MAINWINDOW);
    EXPECT_TRUE(OwnerInSight());
    EXPECT_EQ(m_pOwner->GetLockDlg(), nullptr);
}

TEST_F(OwnerLockTest, LogoutWhileLockedShowsTheLoginWindow)
{
    SignIn();
    m_pOwner->LockScreen();
    m_pOwner->OnCommand(32840);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_TRUE(OwnerInSight());
    EXPECT_TRUE(m_pOwner->GetLoginDlg()->isVisible());
}

// Natively on Wayland the owner comes back among the windows beside it, which
// go and come back after it: a question box in its run is not one of them,
// since hiding it would end it unanswered.
TEST_F(OwnerLockTest, TheOwnerBroughtBackOnWaylandLeavesAnOpenQuestionAsked)
{
    platform::SetSessionKind(platform::SessionKind::kNativeWayland);
    MakeOwner();
    QWidget beside; // another window of the session, as a chat window
    beside.show();
    m_pOwner->close(); // no tray: hidden
    ASSERT_FALSE(m_pOwner->isVisible());

    bool openWhenBack = false;
    bool besideBack = false;
    QTimer::singleShot(0, [&] {
        QPointer<CDlgMessageBox> box = qobject_cast<CDlgMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTimer::singleShot(kctest::kHangMs, box, [box] { box->done(kUnansweredBox); });
        m_pOwner->UnlockAndShow(); // as the tray's click or a second start
        besideBack = beside.isVisible();
        // The user answers later, once the box's own run has gone on.
        QTimer::singleShot(0, box, [&, box] {
            openWhenBack = box->isVisible();
            QTest::mouseClick(&box->m_btnFirst, Qt::LeftButton, {}, box->m_btnFirst.rect().center());
        });
    });
    const int answer =
        ShowMessageBox(QStringLiteral("Accept?"), QStringLiteral("Question"), CDlgMessageBox::MB_YESNO, nullptr);
    platform::SetSessionKind(std::nullopt);
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_TRUE(besideBack);
    EXPECT_TRUE(openWhenBack) << "the box went when the owner came back";
    EXPECT_EQ(answer, 1) << "the box's answer was not the user's";
}

} // namespace
