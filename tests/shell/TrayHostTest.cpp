// The tray icon and its menu on a real X server with a tray host, and the
// session idle time from the X server: each runs in a copy of this binary on a
// private Xvfb (with trayer as the tray host for the icon). To look at the menu
// by hand, run the halves on a display of your own, for example:
//   Xvfb :97 -screen 0 640x480x24 &
//   DISPLAY=:97 trayer --edge bottom --align right --widthtype request &
//   export DISPLAY=:97 QT_QPA_PLATFORM=xcb KC_TRAY_SHOT=/tmp/tray-menu.png
//   build/bin/shell_tests --gtest_also_run_disabled_tests --gtest_filter='TrayHost.DISABLED_*:X11Idle.DISABLED_*'
#include "shell/ShellTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XvfbSide.h"

#include "shell/IdleSource.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

namespace {

// Each step on the display waited for as an event: a bound only for one that never comes.
constexpr int kTrayStepMs = kctest::kHangMs;
constexpr int kIdleWatchMs = 1500;  // a stretch without input
constexpr int kSideLimitMs = 90000; // a half, start to end, on a loaded machine
constexpr char kTraySideFilter[] = "--gtest_filter=TrayHost.DISABLED_MenuOverTheTrayIcon";
constexpr char kLockSideFilter[] = "--gtest_filter=TrayHost.DISABLED_IconStaysThroughTheLock";
constexpr char kIdleSideFilter[] = "--gtest_filter=X11Idle.DISABLED_SessionIdleTimeGrowsWithoutInput";
// Set for the half the test runs beside a tray host of its own: the host may
// take a moment to claim the tray, and then must.
constexpr char kTrayHostStartedVariable[] = "KC_TRAY_HOST_STARTED";

// Calls back with every menu as it shows.
class CMenuShowWatch : public QObject
{
public:
    explicit CMenuShowWatch(std::function<void(QMenu *)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~CMenuShowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *menu = qobject_cast<QMenu *>(object))
                m_shown(menu);
        return false;
    }

private:
    std::function<void(QMenu *)> m_shown;
};

TEST(TrayHost, MenuOverTheTrayIconUnderXvfb)
{
    kctest::ExpectSidePassesUnderXvfb(
        QStringLiteral("640x480x24"), QLatin1String(kTraySideFilter),
        {{QLatin1String(kTrayHostStartedVariable), QStringLiteral("1")}}, kSideLimitMs,
        kctest::CXvfbHelper{QStringLiteral("trayer"),
                            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")},
                            QStringLiteral("trayer"),
                            {}}); // no line to wait for: the half waits for the tray to be claimed
}

TEST(TrayHost, IconStaysThroughTheLockUnderXvfb)
{
    kctest::ExpectSidePassesUnderXvfb(
        QStringLiteral("640x480x24"), QLatin1String(kLockSideFilter),
        {{QLatin1String(kTrayHostStartedVariable), QStringLiteral("1")}}, kSideLimitMs,
        kctest::CXvfbHelper{QStringLiteral("trayer"),
                            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")},
                            QStringLiteral("trayer"),
                            {}});
}

TEST(X11Idle, SessionIdleTimeGrowsWithoutInputUnderXvfb)
{
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("640x480x24"), QLatin1String(kIdleSideFilter), {}, kSideLimitMs);
}

TEST(TrayHost, DISABLED_MenuOverTheTrayIcon)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    if (qEnvironmentVariableIsSet(kTrayHostStartedVariable))
        ASSERT_TRUE(kctest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTrayStepMs))
            << "the tray host never claimed the tray";
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "needs a tray host";
    if (!CMainData::Exists())
        CMainData::Create();
    g_MainData.m_Setting.m_nLanguage = 2;
    g_MainData.LoadLanguage();
    g_ServerInfo.m_arrTrayMenu.clear();
    CQuillonDlg owner;
    owner.resize(400, 700);
    owner.OnInitDialog();
    ASSERT_TRUE(owner.IsTrayShown());
    g_MainData.m_MyInfo.m_nStatus = 1; // the signed-in entries
    // The tray host takes the icon in.
    ASSERT_TRUE(
        kctest::WaitFor([&] { return !owner.GetTrayIcon()->GetTrayIcon()->geometry().isEmpty(); }, kTrayStepMs));
    const QRect icon = owner.GetTrayIcon()->GetTrayIcon()->geometry();
    QCursor::setPos(icon.center());

    // The menu is read as it shows and closed then: on a busy display the
    // popup may lose its grab and close by itself before any look at it.
    QStringList entries;
    CMenuShowWatch watch([&](QMenu *menu) {
        if (menu != owner.GetTrayIcon()->GetOpenMenu() || !entries.isEmpty())
            return;
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        const QByteArray path = qgetenv("KC_TRAY_SHOT");
        if (!path.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(path));
        QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
    });
    owner.OnTrayNotify(COM_CONTROL::CTrayIcon::kIconId, COM_CONTROL::WM_RBUTTONUP);
    EXPECT_TRUE(kctest::WaitFor([&] { return !entries.isEmpty(); }, kTrayStepMs)) << "the menu never showed";
    EXPECT_TRUE(entries.contains(QStringLiteral("Lock"))) << entries.join(u',').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Exit")));
    g_MainData.m_MyInfo.m_nStatus = 0;
}

// The lock sends the user to the tray: the icon there is the way back, so
// it stays, and so does the window the tray host shows it in.
TEST(TrayHost, DISABLED_IconStaysThroughTheLock)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    if (qEnvironmentVariableIsSet(kTrayHostStartedVariable))
        ASSERT_TRUE(kctest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTrayStepMs))
            << "the tray host never claimed the tray";
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "needs a tray host";
    if (!CMainData::Exists())
        CMainData::Create();
    CQuillonDlg owner;
    owner.resize(400, 700);
    owner.OnInitDialog();
    ASSERT_TRUE(owner.IsTrayShown());
    ASSERT_TRUE(
        kctest::WaitFor([&] { return !owner.GetTrayIcon()->GetTrayIcon()->geometry().isEmpty(); }, kTrayStepMs));
    owner.show();
    // Nothing else of the program is open: every other window on screen is
    // the one the tray host holds the icon in.
    QList<QWidget *> trayWindows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != &owner && window->isVisible())
            trayWindows.append(window);
    }
    ASSERT_FALSE(trayWindows.isEmpty()) << "the icon's window was not found";

    owner.LockScreen();
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(owner.isVisible());
    for (QWidget *window : std::as_const(trayWindows))
        EXPECT_TRUE(window->isVisible()) << "the lock took the tray icon away";
    EXPECT_TRUE(owner.GetTrayIcon()->GetTrayIcon()->isVisible());
    g_MainData.m_bLocked = 0;
}

TEST(X11Idle, DISABLED_SessionIdleTimeGrowsWithoutInput)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    DWORD first = 0;
    DWORD later = 0;
    ASSERT_TRUE(GetIdleMilliseconds(GetIdleSource(), first));
    // The stretch is the point here: at least this long passes, however loaded the machine.
    QTest::qWait(kIdleWatchMs);
    ASSERT_TRUE(GetIdleMilliseconds(GetIdleSource(), later));
    EXPECT_GE(later, first + kIdleWatchMs / 2);
}

} // namespace
