// The tray menu natively on a Wayland desktop with a tray: sway headless with
// swaybar, whose tray is a StatusNotifierItem host that asks the program to
// show its menu (it shows no program's menu itself). The menu must open as a
// popup over the owner window, never as a window of its own that the
// compositor lays out beside the others; with the owner closed to the tray,
// the owner comes back under it. The program's menu is also offered to hosts
// that show it themselves. The other half (the DISABLED_ test below) runs
// inside the desktop on the wayland platform.
#include "shell/ShellTestUtil.h"

#include "e2e/WaylandSession.h"
#include "shell/QuillonApp.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace kcwaylandtray {

constexpr int kTrayDesktopRunMs = 120000;    // the whole other half, the desktop's start included
constexpr int kTrayStepMs = kctest::kHangMs; // each step inside the desktop
constexpr int kTrayToolMs = 10000;           // wtype or dbus-send to end
constexpr int kTrayLookMs = 50;              // how often the open menu is looked at
constexpr char kTraySideVariable[] = "KC_WAYLAND_TRAY_SIDE";
constexpr char kTraySideFilter[] = "--gtest_filter=WaylandTrayTest.DISABLED_MenuInsideTheDesktop";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kNoMenuPath[] = "/NO_DBUSMENU"; // what an item without a menu of its own names

// Runs a desktop tool and gives what it printed; the event loop turns while
// it runs (the tool may be talking to this program).
QString RunTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!kctest::WaitFor([&] { return tool.state() == QProcess::NotRunning; }, kTrayToolMs))
        tool.kill();
    tool.waitForFinished(kTrayToolMs);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The bus name and path of the program's tray item, as the watcher lists it
// ("name/path").
QString ItemOnTheBus()
{
    const QString listed =
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + kWatcher,
                 QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("string:") + kWatcher, QStringLiteral("string:RegisteredStatusNotifierItems")});
    const qsizetype start = listed.indexOf(QLatin1String("string \""));
    if (start < 0)
        return {};
    const qsizetype from = start + qsizetype(qstrlen("string \""));
    return listed.mid(from, listed.indexOf(u'"', from) - from);
}

// Counts the key presses the program gets.
class CKeyPressCounter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            ++m_nPresses;
        return false;
    }
    int m_nPresses = 0;
};

class WaylandTrayTest : public kcshell::CShellFixture
{
protected:
    void TearDown() override
    {
        CShellFixture::TearDown();
        g_MainData.m_MyInfo.m_nStatus = 0;
    }

    // Asks the item to show its menu as swaybar does on a right click, and
    // looks at the menu while it is open: the program's windows the
    // compositor holds then, and whether the menu showed on screen. The
    // menu is closed once looked at, or the owner under it is closed (to the
    // tray), which must close the menu too.
    void OpenMenuAsTheHostDoes(const QString &item, std::vector<kce2e::CSwayView> &views, bool &shown,
                               bool closeTheOwner = false)
    {
        shown = false;
        QTimer look;
        look.setInterval(kTrayLookMs);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QMenu *menu = m_pOwner->GetTrayIcon()->GetOpenMenu();
            if (shown || !menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            shown = true;
            views = kce2e::SwayViewsOf(QCoreApplication::applicationPid());
            if (closeTheOwner)
                QMetaObject::invokeMethod(m_pOwner.get(), &QWidget::close, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
        });
        look.start();
        const QString name = item.section(u'/', 0, 0);
        const QString path = u'/' + item.section(u'/', 1);
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + name, path,
                 QStringLiteral("org.kde.StatusNotifierItem.ContextMenu"), QStringLiteral("int32:1000"),
                 QStringLiteral("int32:10")});
        EXPECT_TRUE(kctest::WaitFor([&] { return shown; }, kTrayStepMs)) << "the menu never showed";
        EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->GetTrayIcon()->GetOpenMenu(); }, kTrayStepMs));
    }

    static std::string Names(const std::vector<kce2e::CSwayView> &views)
    {
        std::string text;
        for (const kce2e::CSwayView &view : views)
            text += " [" + view.name.toStdString() + "]";
        return text;
    }

    CQuillonApp m_app;
};

TEST(WaylandTray, NativelyTheTrayMenuOpensOverTheOwnerNotAsAWindow)
{
    kce2e::ExpectPassesInsideTheDesktop(kTraySideVariable, kTraySideFilter, kTrayDesktopRunMs, "wayland",
                                        kce2e::EDesktopServices::kTrayBar);
}

TEST_F(WaylandTrayTest, DISABLED_MenuInsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kTraySideVariable))
        GTEST_SKIP() << "started by the WaylandTray test";
    ASSERT_TRUE(kctest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTrayStepMs))
        << "swaybar's tray never came";
    ASSERT_EQ(m_app.Prepare(QStringList{}), -1) << "no instance lock";
    kcshell::UseLanguage("en");
    m_pOwner = std::make_unique<CQuillonDlg>();
    m_app.StartOwner(*m_pOwner);
    ASSERT_TRUE(m_pOwner->IsTrayShown());
    const QString item = [] {
        QString found;
        kctest::WaitFor([&] { return !(found = ItemOnTheBus()).isEmpty(); }, kTrayStepMs);
        return found;
    }();
    ASSERT_FALSE(item.isEmpty()) << "the tray item is not with the watcher";
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsInSight() && m_pOwner->isActiveWindow(); }, kTrayStepMs));
    // A key pressed in the window, as a user has done before reaching for the
    // tray (a popup's grab names the user's last input). A press that comes
    // with the keyboard's arrival is no press to the program: pressed again
    // until one arrives as a press of its own.
    CKeyPressCounter presses;
    qApp->installEventFilter(&presses);
    EXPECT_TRUE(kctest::WaitFor(
        [&] {
            RunTool(QStringLiteral("wtype"),
                    {QStringLiteral("-k"), QStringLiteral("Shift_L"), QStringLiteral("-k"), QStringLiteral("Shift_L")});
            return presses.m_nPresses > 0;
        },
        kTrayStepMs))
        << "no key press reached the window";
    qApp->removeEventFilter(&presses);

    // A host that shows the program's menu itself finds one.
    const QString menuPath =
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=") + item.section(u'/', 0, 0), u'/' + item.section(u'/', 1),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("string:org.kde.StatusNotifierItem"), QStringLiteral("string:Menu")});
    EXPECT_TRUE(menuPath.contains(QLatin1String("object path"))) << menuPath.toStdString();
    EXPECT_FALSE(menuPath.contains(QLatin1String(kNoMenuPath))) << menuPath.toStdString();
    if (const QMenu *host = m_pOwner->GetTrayIcon()->GetHostMenu())
        EXPECT_FALSE(host->actions().isEmpty());
    else
        ADD_FAILURE() << "no menu for the host";

    // Over the owner in sight: the compositor holds the owner alone.
    std::vector<kce2e::CSwayView> views;
    bool shown = false;
    OpenMenuAsTheHostDoes(item, views, shown);
    EXPECT_EQ(views.size(), 1u) << "the menu is a window of its own:" << Names(views);

    // Closed to the tray: the owner comes back, the menu over it.
    m_pOwner->close();
    ASSERT_TRUE(
        kctest::WaitFor([&] { return kce2e::SwayViewsOf(QCoreApplication::applicationPid()).empty(); }, kTrayStepMs));
    OpenMenuAsTheHostDoes(item, views, shown);
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_EQ(views.size(), 1u) << "the menu is a window of its own:" << Names(views);
}

} // namespace kcwaylandtray
