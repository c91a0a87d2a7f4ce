// The owner window on a Wayland desktop, whose idle time and notices come
// from the desktop's own services on the session bus: away at the limit and
// back on input with the lock following, a service that never answers, none
// at all (the settings page says so), and notices through the notification
// service whose click opens what the notice opens.
#include "shell/ShellTestUtil.h"

#include "contacts/StatusButton.h"
#include "controls/OutsideText.h"
#include "platform/DesktopNotices.h"
#include "shell/DlgConfig.h"
#include "shell/DlgConfigPerson.h"
#include "shell/IdleSource.h"
#include "shell/SessionBusUtil.h"
#include "shell/TaskbarNotifier.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/StallDetector.h"

#include <QLabel>

using kcshell::CFakeIdleService;
using kcshell::CFakeNotifications;
using kcshell::CShellFixture;

namespace {

constexpr char kMutter[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMutterPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char kScreenSaver[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr int kIdleNoteId = 33295; // the personal page's note on the idle time
constexpr quint64 kMinute = 60000;

class WaylandDesktopTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        g_ServerInfo.m_bServerSetting = 0;
        m_saved = g_MainData.m_Setting;
        g_MainData.m_bLocked = 0;
        kcshell::UseLanguage("en");
        SetIdleSource(&m_quiet); // none from the session unless a test chooses it
        ASSERT_TRUE(m_bus.Start()) << "dbus-daemon could not be started";
    }
    void TearDown() override
    {
        CShellFixture::TearDown();
        SetIdleSource(nullptr);
        m_source.reset();
        COM_CONTROL::CTaskbarNotifier::SetDesktopNotices(nullptr);
        m_pNotices.reset();
        g_MainData.m_Setting = m_saved;
        g_MainData.m_bLocked = 0;
        g_MainData.m_MyInfo.m_nStatus = 0;
    }

    // The session's own source, chosen as at start, in force for the owner.
    void UseSessionIdleSource()
    {
        m_source = MakeDesktopIdleSource();
        SetIdleSource(m_source.get());
    }

    void SignIn()
    {
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
        if (!m_pOwner->GetStatusButton())
            COM_CONTROL::CBmpMenuButton::CreateForPanel(m_pOwner->GetMainPanel());
        ASSERT_NE(m_pOwner->GetStatusButton(), nullptr);
    }

    // The limits in force: away after one minute, locked after two.
    static void SetIdleLimits()
    {
        CMainSetting &s = g_MainData.m_Setting;
        s.m_bSeatCheck = 1;
        s.m_nSeatCheckMin = 1;
        s.m_bMessengerLockCheck = 1;
        s.m_bMessengerLogoff = 1;
        s.m_nMessengerLockMin = 2;
    }

    // USER STATUS requests with that state the peer has had from the owner.
    int SentStatus(int state)
    {
        int n = 0;
        for (const QString &doc : m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101")))
            n += doc.contains(QStringLiteral("<STATUS")) && doc.contains(QStringLiteral("STATE=\"%1\"").arg(state));
        return n;
    }

    // The desktop answers idle times through one of its services: the
    // presence turns away at the limit (the server hears it), back on input,
    // and the lock follows.
    void AwayBackAndLock(bool screenSaver)
    {
        CFakeIdleService idle(screenSaver);
        ASSERT_TRUE(m_bus.Serve(QLatin1String(screenSaver ? kScreenSaver : kMutter),
                                QLatin1String(screenSaver ? kScreenSaverPath : kMutterPath), &idle));
        UseSessionIdleSource();
        SignIn();
        SetIdleLimits();

        idle.m_nIdleMs = kMinute + 1000;
        ASSERT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 2; }, kcshell::kSignInLimitMs));
        EXPECT_TRUE(kctest::WaitFor([&] { return SentStatus(2) >= 1; }, kcshell::kSignInLimitMs));
        EXPECT_EQ(g_MainData.m_bLocked, 0);

        idle.m_nIdleMs = 500; // a key pressed
        ASSERT_TRUE(kctest::WaitFor([] { return CQuillonDlg::GetStatus() == 1; }, kcshell::kSignInLimitMs));
        EXPECT_TRUE(kctest::WaitFor([&] { return SentStatus(1) >= 1; }, kcshell::kSignInLimitMs));
        EXPECT_EQ(g_MainData.m_bLocked, 0);

        idle.m_nIdleMs = 2 * kMinute + 1000;
        EXPECT_TRUE(kctest::WaitFor([] { return g_MainData.m_bLocked == 1; }, kcshell::kSignInLimitMs));
        EXPECT_EQ(CQuillonDlg::GetStatus(), 2);
        EXPECT_EQ(m_source->GetAvailability(), CIdleSource::kIdleAvailable);
        // One call out at a time, about one a tick.
        EXPECT_GE(idle.m_nCalls, 3);
    }

    // Knows no idle time.
    struct CQuietIdleSource : CIdleSource
    {
        BOOL GetLastInputInfo(DWORD &) override { return FALSE; }
        DWORD GetTickCount() override { return 0; }
    };

    // The session's source as the owner uses it, counting the idle check's
    // looks at it (one a tick).
    struct CCountedIdleSource : CIdleSource
    {
        BOOL GetLastInputInfo(DWORD &lastInputTick) override
        {
            ++m_nLooks;
            return m_pSource->GetLastInputInfo(lastInputTick);
        }
        DWORD GetTickCount() override { return m_pSource->GetTickCount(); }
        Availability GetAvailability() override { return m_pSource->GetAvailability(); }

        CIdleSource *m_pSource = nullptr;
        int m_nLooks = 0;
    };

    kcshell::CPrivateSessionBus m_bus;
    CQuietIdleSource m_quiet;
    CCountedIdleSource m_counted;
    std::unique_ptr<CIdleSource> m_source;
    std::unique_ptr<platform::CDesktopNotices> m_pNotices;
    CMainSetting m_saved;
};

TEST_F(WaylandDesktopTest, GnomesIdleMonitorTurnsThePresenceAwayAndBackAndLocks)
{
    AwayBackAndLock(false);
}

TEST_F(WaylandDesktopTest, TheScreenSaversIdleTimeTurnsThePresenceAwayAndBackAndLocks)
{
    AwayBackAndLock(true);
}

// A service that takes the call and never answers: nothing waits for it, it
// is asked once (not again every tick), and the presence stays. Were the call
// waited for, the tick that made it would hold the loop until the call timed
// out, and the next tick would make another: the ticks that come while the
// first call is out show the loop turning, and that call still the only one.
TEST_F(WaylandDesktopTest, AnIdleServiceThatNeverAnswersHoldsNothingUp)
{
    CFakeIdleService idle;
    idle.m_bSilent = true;
    ASSERT_TRUE(m_bus.Serve(QLatin1String(kMutter), QLatin1String(kMutterPath), &idle));
    SignIn();
    SetIdleLimits();
    UseSessionIdleSource();
    m_counted.m_pSource = m_source.get();
    SetIdleSource(&m_counted);
    ASSERT_TRUE(kctest::WaitFor([&] { return idle.m_nCalls >= 1; }, kcshell::kSignInLimitMs));
    const int looks = m_counted.m_nLooks;
    ASSERT_TRUE(kctest::WaitFor([&] { return m_counted.m_nLooks > looks; }, kcshell::kSignInLimitMs));
    EXPECT_EQ(idle.m_nCalls, 1);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 1);
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_EQ(m_source->GetAvailability(), CIdleSource::kIdleProbing);
}

// No idle service on the desktop: the personal settings page says that away
// by idleness and the idle lock are not available here, in each language.
TEST_F(WaylandDesktopTest, WithoutAnIdleServiceTheSettingsPageSaysSo)
{
    UseSessionIdleSource();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_source->GetAvailability() == CIdleSource::kIdleUnavailable; }));
    for (const char *language : {"en", "ko"}) {
        kcshell::UseLanguage(language);
        const QString text = g_MainData.GetLangText(QStringLiteral("CONFIG_IDLE_UNAVAILABLE"));
        EXPECT_FALSE(text.isEmpty()) << language;
        DLG_UI::CDlgConfig dialog(nullptr);
        dialog.show();
        auto *note = qobject_cast<QLabel *>(dialog.GetPerson()->GetDlgItem(kIdleNoteId));
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isHidden()) << language;
        EXPECT_EQ(note->text(), text) << language;
    }
    kcshell::UseLanguage("en");

    // Where the desktop tells the idle time the note is not there.
    CFakeIdleService idle;
    ASSERT_TRUE(m_bus.Serve(QLatin1String(kMutter), QLatin1String(kMutterPath), &idle));
    UseSessionIdleSource();
    DWORD ms = 0;
    ASSERT_TRUE(kctest::WaitFor([&] { return GetIdleMilliseconds(*m_source, ms) == TRUE; }));
    DLG_UI::CDlgConfig dialog(nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.GetPerson()->GetDlgItem(kIdleNoteId)->isHidden());
}

// Natively on Wayland the notices go to the desktop's notification service
// with the notice's texts, no window of ours comes up, and the desktop's
// click opens the notice's page through the server.
TEST_F(WaylandDesktopTest, NoticesGoThroughTheDesktopsNotificationServiceAndTheirClickOpensThePage)
{
    CFakeNotifications service;
    ASSERT_TRUE(m_bus.Serve(QLatin1String(kNotifications), QLatin1String(kNotificationsPath), &service));
    m_pNotices = std::make_unique<platform::CDesktopNotices>();
    COM_CONTROL::CTaskbarNotifier::SetDesktopNotices(m_pNotices.get());
    SignIn();
    m_shellOpens.opened.clear();
    m_pOwner->ShowNoticePopup(NOTICEINFO{5, QStringLiteral("Approval"), QStringLiteral("Kim"), QStringLiteral("Budget"),
                                         QStringLiteral("doc7")});
    ASSERT_TRUE(kctest::WaitFor([&] { return service.m_arrNotices.size() == 1; }));
    const CFakeNotifications::CNotify &notice = service.m_arrNotices.first();
    EXPECT_EQ(notice.summary, QStringLiteral("Approval"));
    const QString sender = g_MainData.GetLangText(QStringLiteral("NOTI_SENDER")) + QStringLiteral(" : Kim");
    const QString subject = g_MainData.GetLangText(QStringLiteral("NOTI_TITLE")) + QStringLiteral(" : Budget");
    EXPECT_EQ(notice.body, sender + u'\n' + subject);
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(notice.expire, 7000);
    COM_CONTROL::CTaskbarNotifier *window = m_pOwner->GetLatestNoticeWnd();
    ASSERT_NE(window, nullptr); // kept for the click while the desktop lists the notice
    EXPECT_FALSE(window->isVisible());

    CFakeNotifications::Click(m_bus.Link(0), 1);
    ASSERT_TRUE(kctest::WaitFor([this] { return !m_shellOpens.opened.isEmpty(); }, kcshell::kSignInLimitMs));
    EXPECT_TRUE(m_shellOpens.opened.first().contains(QStringLiteral("move=approval&key=")))
        << m_shellOpens.opened.first().toStdString();
    EXPECT_EQ(CountReceived(QStringLiteral("u101"), QStringLiteral("WEBAUTOLOGIN KIND=\"5\" PARAMETER=\"doc7\"")), 1);

    // The owner's own notifier: a colleague's log-on notice, replaced in place.
    COM_CONTROL::CTaskbarNotifier *own = m_pOwner->GetNotifier();
    own->ShowNotice(0, QStringLiteral("u102"), QStringLiteral("Log-on"), QStringLiteral("Minjun"), QString(), 500, 3000,
                    200);
    ASSERT_TRUE(kctest::WaitFor([&] { return service.m_arrNotices.size() == 2; }));
    EXPECT_EQ(service.m_arrNotices[1].body, QStringLiteral("Minjun"));
    EXPECT_EQ(service.m_arrNotices[1].replaces, 0u);
    own->ShowNotice(0, QStringLiteral("u102"), QStringLiteral("Log-off"), QStringLiteral("Minjun"), QString(), 500,
                    3000, 200);
    ASSERT_TRUE(kctest::WaitFor([&] { return service.m_arrNotices.size() == 3; }));
    EXPECT_EQ(service.m_arrNotices[2].summary, QStringLiteral("Log-off"));
    EXPECT_EQ(service.m_arrNotices[2].replaces, 2u);
    EXPECT_FALSE(own->isVisible());
}

// Texts from outside reach the notification service as the lines a notice
// shows: the title, the name, the sender and the subject each cut to a line's
// length and kept on its own line, in no long turn.
TEST_F(WaylandDesktopTest, NoticeTextsReachTheDesktopAsBoundedLines)
{
    CFakeNotifications service;
    ASSERT_TRUE(m_bus.Serve(QLatin1String(kNotifications), QLatin1String(kNotificationsPath), &service));
    m_pNotices = std::make_unique<platform::CDesktopNotices>();
    COM_CONTROL::CTaskbarNotifier::SetDesktopNotices(m_pNotices.get());
    COM_CONTROL::CTaskbarNotifier notifier;
    notifier.CreateNotifier(nullptr);
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        // A colleague's log-on (a name and a photo path), then an item's notice.
        for (const int kind : {0, 3}) {
            const qsizetype before = service.m_arrNotices.size();
            stall.Reset();
            notifier.ShowNotice(kind, QStringLiteral("u102"), hostile.text, hostile.text,
                                kind == 0 ? QString() : hostile.text, 500, 3000, 200);
            ASSERT_TRUE(kctest::WaitFor([&] { return service.m_arrNotices.size() == before + 1; })) << kind;
            EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << kind << stall.LongestTurn().toStdString();
            const CFakeNotifications::CNotify &notice = service.m_arrNotices.last();
            EXPECT_LE(notice.summary.size(), COM_CONTROL::kMaxOutsideLineUnits) << kind;
            // The body goes out as markup, its text escaped: the lines are what the desktop shows.
            QString shown = notice.body;
            shown.replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            const QStringList lines = shown.split(u'\n');
            EXPECT_EQ(lines.size(), kind == 0 ? 1 : 2);
            for (const QString &line : lines)
                EXPECT_LE(line.size(), COM_CONTROL::kMaxOutsideLineUnits) << kind;
        }
    }
}

} // namespace
