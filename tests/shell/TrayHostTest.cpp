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
#include "shell/LockMessDlg.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Each step on the display waited for as an event: a bound only for one that never comes.
constexpr int kTrayStepMs = kctest::kHangMs;
constexpr int kIdleWatchMs = 1500;  // a stretch without input
constexpr int kSideLimitMs = 90000; // a half, start to end, on a loaded machine
constexpr int kToolMs = 10000;      // xdotool to answer
constexpr int kLookMs = 20;         // how often a window that came is looked for
// A busy Xvfb now and then loses an xdotool click (the pointer enters the
// icon, the press reaches no window of the program): a click whose answer has
// not come by then is made again, up to the step's hang bound. The clicks'
// answers here take no harm from a second click.
constexpr int kClickAgainMs = 2000;
constexpr char kTraySideFilter[] = "--gtest_filter=TrayHost.DISABLED_MenuOverTheTrayIcon";
constexpr char kLockedSideFilter[] = "--gtest_filter=TrayHost.DISABLED_LockedIconAnswersClicks";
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

// trayer at the bottom right, as the tray host of the halves.
kctest::CXvfbHelper Trayer()
{
    return kctest::CXvfbHelper{QStringLiteral("trayer"),
                               {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")},
                               QStringLiteral("trayer"),
                               {}}; // no line to wait for: the half waits for the tray to be claimed
}

// Waits for the tray host to claim the tray where the test started one.
bool TrayHostReady()
{
    if (qEnvironmentVariableIsSet(kTrayHostStartedVariable))
        return kctest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTrayStepMs);
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Clicks a mouse button on the screen's point as the user does: the X server
// sends the press to the window there.
bool ClickAt(const QPoint &at, int button)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("click"), QString::number(button)});
    return xdotool.waitForFinished(kToolMs) && xdotool.exitCode() == 0;
}

// Where the tray host shows the icon, as the X server has it: Qt knows only
// the size of a window another program has taken in. Empty while the icon
// has no window on screen.
// Clicks at the point until answered: false when no click was answered
// within the step's bound.
bool ClickUntil(const QPoint &at, int button, const std::function<bool()> &answered)
{
    QElapsedTimer step;
    step.start();
    while (step.elapsed() < kTrayStepMs) {
        if (!ClickAt(at, button))
            return false;
        if (kctest::WaitFor(answered, kClickAgainMs))
            return true;
    }
    return false;
}

QRect IconOnScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto icon = std::find_if(windows.begin(), windows.end(), [](const QWidget *window) {
        return COM_CONTROL::CTrayIcon::IsIconWindow(window) && window->isVisible();
    });
    if (icon == windows.end())
        return {};
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number((*icon)->winId())});
    if (!xdotool.waitForFinished(kToolMs))
        return {};
    QHash<QString, int> values;
    for (const QString &line : QString::fromLatin1(xdotool.readAllStandardOutput()).split(u'\n'))
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

TEST(TrayHost, MenuOverTheTrayIconUnderXvfb)
{
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("640x480x24"), QLatin1String(kTraySideFilter),
                                      {{QLatin1String(kTrayHostStartedVariable), QStringLiteral("1")}}, kSideLimitMs,
                                      Trayer());
}

TEST(TrayHost, LockedIconAnswersClicksUnderXvfb)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    kctest::ExpectSidePassesUnderXvfb(QStringLiteral("640x480x24"), QLatin1String(kLockedSideFilter),
                                      {{QLatin1String(kTrayHostStartedVariable), QStringLiteral("1")}}, kSideLimitMs,
                                      Trayer());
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

// Locked, the owner and every other window of the program leave the screen,
// but the icon stays as it was: a left click on it asks for the password, a
// right click opens the locked menu.
TEST(TrayHost, DISABLED_LockedIconAnswersClicks)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    ASSERT_TRUE(TrayHostReady()) << "no tray host";
    if (!CMainData::Exists())
        CMainData::Create();
    g_MainData.m_Setting.m_nLanguage = 2;
    g_MainData.LoadLanguage();
    g_ServerInfo.m_arrTrayMenu.clear();
    CQuillonDlg owner;
    owner.resize(400, 700);
    owner.OnInitDialog();
    owner.show();
    ASSERT_TRUE(owner.IsTrayShown());
    // The tray host takes the icon in, away from the screen's corner where
    // the window was made.
    QRect icon;
    ASSERT_TRUE(
        kctest::WaitFor([&] { return !(icon = IconOnScreen()).isEmpty() && icon.topLeft() != QPoint(); }, kTrayStepMs));

    owner.LockScreen();
    ASSERT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(owner.isVisible());
    EXPECT_EQ(IconOnScreen(), icon) << "the icon left its place";

    // A left click asks for the password; its window closed, the lock stays.
    bool asked = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // Every window that asks is closed: a click made again may ask twice.
        if (DLG_UI::CLockMessDlg *dlg = owner.GetLockDlg(); dlg && dlg->isVisible()) {
            asked = true;
            QMetaObject::invokeMethod(dlg, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    look.start(kLookMs);
    ASSERT_TRUE(ClickUntil(icon.center(), 1, [&] { return asked; })) << "the click did not ask for the password";
    EXPECT_TRUE(kctest::WaitFor([&] { return !owner.GetLockDlg(); }, kTrayStepMs));
    look.stop();
    EXPECT_EQ(g_MainData.m_bLocked, 1);

    // A right click opens the locked menu: unlock and exit only.
    QStringList entries;
    CMenuShowWatch watch([&](QMenu *menu) {
        if (menu != owner.GetTrayIcon()->GetOpenMenu())
            return;
        if (entries.isEmpty()) {
            for (QAction *action : menu->actions())
                entries << action->text();
        }
        QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
    });
    EXPECT_TRUE(ClickUntil(icon.center(), 3, [&] { return !entries.isEmpty(); })) << "no menu";
    EXPECT_EQ(entries, QStringList({QStringLiteral("Unlock"), QStringLiteral("Exit")}));
    EXPECT_TRUE(kctest::WaitFor([&] { return !owner.GetTrayIcon()->GetOpenMenu(); }, kTrayStepMs));

    // Logging out closes the session's windows, not the icon, and a click on
    // it brings the owner back.
    owner.Logout(1);
    owner.close();
    ASSERT_FALSE(owner.isVisible());
    EXPECT_EQ(IconOnScreen(), icon) << "the icon left its place";
    EXPECT_TRUE(ClickUntil(icon.center(), 1, [&] { return owner.isVisible(); }));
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
