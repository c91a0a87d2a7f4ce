// Lock, unlock and close on a Wayland desktop that neither minimises nor has
// a tray: tests/e2e/wayland-session.sh starts sway headless, and each test
// here runs its other half (the DISABLED_ test below) there, natively on the
// wayland platform and through Xwayland. The owner window, started as the
// program starts it and signed in to the peer, with a chat window and its
// capture window open, is locked by idleness and by the menu's Lock: the
// compositor's tree then holds none of the program's windows on screen. A
// second start of the program brings the unlock window, and the password
// brings every window back at its place, on the same session. Closing hides
// the owner; a second start shows it again where it was.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlgFactory.h"
#include "core/CaptureWindowHost.h"
#include "core/ChatWindowHost.h"
#include "e2e/WaylandSession.h"
#include "media/DlgCaptureView.h"
#include "platform/WaylandIdleTime.h"
#include "shell/IdleSource.h"
#include "shell/LockMessDlg.h"
#include "shell/OwnerMenus.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonApp.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace {

constexpr int kLockDesktopRunMs = 180000;     // one whole other half, the desktop's start included
constexpr int kLockProbeMs = kctest::kHangMs; // the session's idle source to find out whether it can tell
// The compositor's idle notice (a few seconds without input) and the tick after it.
constexpr int kIdleLockLimitMs = kctest::kHangMs;
constexpr int kLockSightMs = kctest::kHangMs;   // the compositor's tree to show the change
constexpr int kSecondStartMs = kctest::kHangMs; // the second instance to hand over and end
constexpr int kUnlockPollMs = 50;               // how often the unlock window is looked for
constexpr char kLockSideVariable[] = "KC_WAYLAND_LOCK_SIDE";
constexpr char kLockSideFilter[] = "--gtest_filter=WaylandLockTest.DISABLED_LockInsideTheDesktop";
constexpr char kCloseSideFilter[] = "--gtest_filter=WaylandLockTest.DISABLED_CloseInsideTheDesktop";
constexpr char kLockRoomKey[] = "r1"; // alice's one-to-one room with minjun
constexpr char kLockPassword[] = "demo";
constexpr int kLockEnglish = 2; // the language setting of the English texts

class WaylandLockTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram();
    }
    void TearDown() override
    {
        if (m_pOwner)
            m_pOwner->Logout(1);
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        SetCaptureWindowFactory(nullptr);
        g_MainData.m_bLocked = 0;
        CShellFixture::TearDown();
        SetIdleSource(nullptr);
        m_source.reset();
    }

    // The owner as the program makes it: instance lock and hand-over channel
    // first, then the window.
    void StartAsTheProgram()
    {
        ASSERT_EQ(m_app.Prepare(QStringList{}), -1) << "no instance lock";
        g_MainData.m_Setting.m_nLanguage = kLockEnglish;
        g_MainData.LoadLanguage();
        m_pOwner = std::make_unique<CQuillonDlg>();
        m_app.StartOwner(*m_pOwner);
        ASSERT_FALSE(m_pOwner->IsTrayShown()) << "a tray host runs on this desktop";
    }

    void SignInWithChatAndCapture()
    {
        ASSERT_TRUE(StartPeer());
        StartAsTheProgram();
        TypeAndLogin(QStringLiteral("alice"), QLatin1String(kLockPassword));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        IChatWindow *chat = g_MainData.GetChatDlg(QLatin1String(kLockRoomKey), kChatShowInFront, kChatCreateIfMissing,
                                                  kChatDefaultSkin, kChatPlaceDefault);
        ASSERT_NE(chat, nullptr);
        m_pChat = dynamic_cast<QWidget *>(chat);
        ASSERT_NE(m_pChat, nullptr);
        chat->OnCaptureView({}, -1, 0, g_MainData.m_MyInfo.m_strKey); // the own capture command opens it
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (dynamic_cast<DLG_UI::CDlgCaptureView *>(window))
                m_pCapture = window;
        }
        ASSERT_NE(m_pCapture, nullptr);
        ASSERT_TRUE(kctest::WaitFor([&] { return m_pChat->isVisible() && m_pCapture->isVisible(); }));
        ASSERT_TRUE(WaitInSight(3)) << Tree();
        // The compositor has each window's title as the program has it now.
        ASSERT_TRUE(kctest::WaitFor([&] { return Places().size() == 3; }, kLockSightMs)) << Tree();
        m_session = Sessions();
        ASSERT_FALSE(m_session.isEmpty());
    }

    // The program's windows on screen as the compositor has them.
    static std::vector<kce2e::CSwayView> InSight()
    {
        return kce2e::VisibleSwayViewsOf(QCoreApplication::applicationPid());
    }

    bool WaitInSight(size_t n)
    {
        return kctest::WaitFor([&] { return InSight().size() == n; }, kLockSightMs);
    }

    static std::string Tree()
    {
        std::string text = "the compositor's windows of the program:";
        for (const kce2e::CSwayView &view : kce2e::SwayViewsOf(QCoreApplication::applicationPid()))
            text += "\n  " + view.name.toStdString() + (view.visible ? " shown at " : " not shown, at ")
                    + std::to_string(view.rect.x()) + "," + std::to_string(view.rect.y()) + " "
                    + std::to_string(view.rect.width()) + "x" + std::to_string(view.rect.height());
        return text;
    }

    // Where each window is in the compositor's tree (found by its title at
    // the time: a chat window's title grows once its room is known).
    std::map<const QWidget *, QRect> Places() const
    {
        std::map<const QWidget *, QRect> places;
        for (const kce2e::CSwayView &view : InSight()) {
            const std::array<const QWidget *, 3> windows = {m_pOwner.get(), m_pChat, m_pCapture};
            for (const QWidget *window : windows) {
                if (window->windowTitle() == view.name)
                    places[window] = view.rect;
            }
        }
        return places;
    }

    static std::string PlacesText(const std::map<const QWidget *, QRect> &places)
    {
        std::string text = "\nwhere they were:";
        for (const auto &[window, rect] : places)
            text += "\n  " + window->windowTitle().toStdString() + " at " + std::to_string(rect.x()) + ","
                    + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x"
                    + std::to_string(rect.height());
        return text;
    }

    // The peer's sessions of alice: the same line while she stays signed in
    // on one connection.
    QStringList Sessions()
    {
        QStringList lines = m_peer.Control(QStringLiteral("sessions"));
        lines.removeIf([](const QString &line) { return !line.contains(QLatin1String("user=u101")); });
        return lines;
    }

    // Starts the program again, as the user would to bring it back; it hands
    // over to this one and ends. The unlock window that may come is answered
    // with the password.
    void SecondStart(bool answerUnlock)
    {
        QTimer answer;
        bool typed = false;
        answer.setInterval(kUnlockPollMs);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            DLG_UI::CLockMessDlg *dlg = m_pOwner->GetLockDlg();
            if (!answerUnlock || typed || !dlg || !dlg->isVisible())
                return;
            typed = true;
            QTest::keyClicks(dlg->PasswordEdit(), QLatin1String(kLockPassword));
            QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
        });
        answer.start();
        QProcess second;
        second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kestrunchat"), QStringList{});
        EXPECT_TRUE(kctest::WaitFor([&] { return second.state() == QProcess::NotRunning; }, kSecondStartMs))
            << "the second start did not end";
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(kSecondStartMs);
        }
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        if (answerUnlock) {
            EXPECT_TRUE(kctest::WaitFor([&] { return g_MainData.m_bLocked == 0; }, kSecondStartMs))
                << "not unlocked; typed: " << typed;
        }
    }

    // Locked: nothing of the program on screen, and no unlock window came by
    // itself.
    void ExpectLockedOutOfSight(const char *how)
    {
        SCOPED_TRACE(how);
        EXPECT_EQ(g_MainData.m_bLocked, 1);
        EXPECT_TRUE(kctest::WaitFor([&] { return InSight().empty(); }, kLockSightMs)) << Tree();
        EXPECT_EQ(m_pOwner->GetLockDlg(), nullptr) << "the unlock window came by itself";
    }

    // Unlocked by a second start and the password: every window is back
    // where it was, on the same session.
    void ExpectBackInPlace(const char *how, const std::map<const QWidget *, QRect> &places)
    {
        SCOPED_TRACE(how);
        SecondStart(true);
        EXPECT_TRUE(WaitInSight(places.size())) << Tree();
        EXPECT_TRUE(kctest::WaitFor([&] { return Places() == places; }, kLockSightMs)) << Tree() << PlacesText(places);
        EXPECT_EQ(Sessions(), m_session);
        EXPECT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 1; }));
    }

    CQuillonApp m_app;
    QWidget *m_pChat = nullptr;
    QWidget *m_pCapture = nullptr;
    QStringList m_session;
    std::unique_ptr<CIdleSource> m_source;
};

void RunHalf(const char *filter, const char *platform)
{
    kce2e::ExpectPassesInsideTheDesktop(kLockSideVariable, filter, kLockDesktopRunMs, platform,
                                        kce2e::EDesktopServices::kCompositorOnly);
}

} // namespace

TEST(WaylandLock, NativelyLockedByIdleAndMenuNothingShowsAndTheUnlockBringsAllBack)
{
    RunHalf(kLockSideFilter, "wayland");
}

TEST(WaylandLock, ThroughXwaylandLockedByIdleAndMenuNothingShowsAndTheUnlockBringsAllBack)
{
    RunHalf(kLockSideFilter, "xcb");
}

TEST(WaylandLock, NativelyCloseHidesTheOwnerAndASecondStartShowsIt)
{
    RunHalf(kCloseSideFilter, "wayland");
}

TEST(WaylandLock, ThroughXwaylandCloseHidesTheOwnerAndASecondStartShowsIt)
{
    RunHalf(kCloseSideFilter, "xcb");
}

// The other halves: run only inside the desktop the tests above make.
TEST_F(WaylandLockTest, DISABLED_LockInsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kLockSideVariable))
        GTEST_SKIP() << "started by the WaylandLock tests";
    SignInWithChatAndCapture();
    if (HasFatalFailure())
        return;
    std::map<const QWidget *, QRect> places = Places();
    ASSERT_EQ(places.size(), 3u) << Tree();

    // Away by idleness: the lock with no idle minutes comes with the
    // compositor's idle notice.
    if (platform::CWaylandIdleTime::IsBuilt()) {
        m_source = MakeDesktopIdleSource();
        SetIdleSource(m_source.get());
        ASSERT_TRUE(
            kctest::WaitFor([&] { return m_source->GetAvailability() != CIdleSource::kIdleProbing; }, kLockProbeMs));
        ASSERT_EQ(m_source->GetAvailability(), CIdleSource::kIdleAvailable) << "no idle source on sway";
        CMainSetting &setting = g_MainData.m_Setting;
        setting.m_bMessengerLockCheck = 1;
        setting.m_bMessengerLogoff = 1;
        setting.m_nMessengerLockMin = 0;
        ASSERT_TRUE(kctest::WaitFor([] { return g_MainData.m_bLocked == 1; }, kIdleLockLimitMs)) << "no idle lock";
        setting.m_bMessengerLogoff = 0; // nobody types here: the unlock would be followed by a new lock
        ExpectLockedOutOfSight("idle lock");
        ExpectBackInPlace("idle lock", places);
    } else {
        std::printf("built without the Wayland idle protocols: the idle lock is not tried\n");
    }

    // The menu's Lock.
    places = Places();
    ASSERT_EQ(places.size(), 3u) << Tree();
    m_pOwner->OnCommand(ID_MENU_LOCK);
    ExpectLockedOutOfSight("menu lock");
    ExpectBackInPlace("menu lock", places);
}

TEST_F(WaylandLockTest, DISABLED_CloseInsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kLockSideVariable))
        GTEST_SKIP() << "started by the WaylandLock tests";
    SignInWithChatAndCapture();
    if (HasFatalFailure())
        return;
    const std::map<const QWidget *, QRect> places = Places();
    ASSERT_EQ(places.size(), 3u) << Tree();

    // The caption's close button: the owner goes, the chat and capture
    // windows stay, and the user is told once how the owner comes back.
    m_pOwner->close();
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            const std::map<const QWidget *, QRect> shown = Places();
            return shown.size() == 2 && !shown.contains(m_pOwner.get());
        },
        kLockSightMs))
        << Tree();
    EXPECT_FALSE(m_pOwner->isVisible());
    EXPECT_TRUE(kctest::WaitFor([&] { return m_boxes.size() == 1; })) << m_boxes.join(u'\n').toStdString();
    EXPECT_TRUE(m_boxes.value(0).endsWith(g_MainData.GetLangText(QStringLiteral("HIDDEN_NO_TRAY"))))
        << m_boxes.join(u'\n').toStdString();

    SecondStart(false);
    EXPECT_TRUE(WaitInSight(3)) << Tree();
    EXPECT_TRUE(m_pOwner->isVisible());
    // Back where it was closed from: the compositor lays every window out as before.
    EXPECT_TRUE(kctest::WaitFor([&] { return Places() == places; }, kLockSightMs)) << Tree() << PlacesText(places);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_EQ(Sessions(), m_session);
}
