// The tray menu on a Wayland desktop with a tray: sway headless with swaybar,
// whose tray is a StatusNotifierItem host that asks the program to show its
// menu (it shows no program's menu itself). Natively the menu must open as a
// popup over a window of the program, never as a window of its own that the
// compositor lays out beside the others; with the owner closed to the tray,
// the owner comes back under it. The program's menu is also offered to hosts
// that show it themselves. Natively and through XWayland, the menu shows at
// the caption of the window the user works in (the owner, or a chat window in
// focus), before any input too, without the desktop marking anything as
// asking for attention; and an open question box stays open when the tray
// brings the owner back. The other halves (the DISABLED_ tests below) run
// inside the desktop.
#include "shell/ShellTestUtil.h"

#include "common/XvfbSide.h"
#include "controls/DlgMessageBox.h"
#include "core/ChatWindowHost.h"
#include "e2e/WaylandSession.h"
#include "shell/LockMessDlg.h"
#include "shell/OwnerMenus.h"
#include "shell/ProgramWiring.h"
#include "shell/QuillonApp.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>

namespace kcwaylandtray {

constexpr int kTrayDesktopRunMs = 120000;    // the whole other half, the desktop's start included
constexpr int kTrayStepMs = kctest::kHangMs; // each step inside the desktop
constexpr int kTrayToolMs = 10000;           // wtype or dbus-send to end
constexpr int kTrayLookMs = 50;              // how often the open menu is looked at
constexpr char kTraySideVariable[] = "KC_WAYLAND_TRAY_SIDE";
constexpr char kTraySideFilter[] = "--gtest_filter=WaylandTrayTest.DISABLED_MenuInsideTheDesktop";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kNoMenuPath[] = "/NO_DBUSMENU"; // what an item without a menu of its own names
// The half of every state: its start, the sign-in and a hang bound for each
// of its steps, so that a half that fails still ends and says where.
constexpr int kStatesDesktopRunMs = 360000;
constexpr char kEveryStateFilter[] = "--gtest_filter=WaylandTrayStatesTest.DISABLED_MenuFromEveryStateInsideTheDesktop";
// The menu opens at the caption's menu button: its top edge this near the
// window's top, not somewhere down the screen.
constexpr int kCaptionReachPx = 64;
constexpr double kLookAlike = 0.98;     // share of the menu's pixels the screen must show as the menu drew them
constexpr int kLookSamples = 8;         // points of the menu compared first, along its diagonal
constexpr char kStatesRoomKey[] = "r1"; // alice's one-to-one room with minjun
constexpr char kStatesPassword[] = "demo";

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

// Where the look (a window's own picture) shows in the screen's picture:
// empty where it does not.
std::optional<QRect> FindOnScreen(const QImage &screenPicture, const QImage &lookPicture)
{
    const QImage screen = screenPicture.convertToFormat(QImage::Format_RGB32);
    const QImage look = lookPicture.convertToFormat(QImage::Format_RGB32);
    if (look.isNull() || look.width() > screen.width() || look.height() > screen.height())
        return std::nullopt;
    QList<QPoint> samples;
    for (int i = 0; i < kLookSamples; ++i)
        samples.append(QPoint(look.width() * i / kLookSamples, look.height() * i / kLookSamples));
    const qint64 needed = qint64(kLookAlike * look.width() * look.height());
    for (int y = 0; y + look.height() <= screen.height(); ++y) {
        for (int x = 0; x + look.width() <= screen.width(); ++x) {
            const bool samplesMatch = std::all_of(samples.begin(), samples.end(), [&](const QPoint &p) {
                return screen.pixel(x + p.x(), y + p.y()) == look.pixel(p);
            });
            if (!samplesMatch)
                continue;
            qint64 same = 0;
            for (int ly = 0; ly < look.height(); ++ly) {
                const auto *a = reinterpret_cast<const QRgb *>(screen.constScanLine(y + ly)) + x;
                const auto *b = reinterpret_cast<const QRgb *>(look.constScanLine(ly));
                for (int lx = 0; lx < look.width(); ++lx)
                    same += a[lx] == b[lx];
            }
            if (same >= needed)
                return QRect(QPoint(x, y), look.size());
        }
    }
    return std::nullopt;
}

// Where the menu shows on the screen as the compositor shows it (grim takes
// the picture): empty while it is not there. To look at the pictures by hand,
// set KC_TRAY_SHOT_DIR to a folder the desktop's user may write to.
std::optional<QRect> MenuOnScreen(QMenu *menu)
{
    const QString path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("kc-tray-screen.png"));
    QFile::remove(path);
    RunTool(QStringLiteral("grim"), {path});
    const QImage screen(path);
    if (screen.isNull() || !menu)
        return std::nullopt;
    const std::optional<QRect> where = FindOnScreen(screen, menu->grab().toImage());
    if (const QString shots = qEnvironmentVariable("KC_TRAY_SHOT_DIR"); where && !shots.isEmpty()) {
        static int shot = 0;
        screen.save(
            QDir(shots).filePath(QStringLiteral("%1-menu-%2.png").arg(QGuiApplication::platformName()).arg(++shot)));
    }
    return where;
}

// Whether the compositor marks any window or workspace as asking for attention.
bool SomethingUrgent()
{
    return RunTool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})
        .contains(QLatin1String("\"urgent\": true"));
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
    {
        SCOPED_TRACE("over the owner in sight");
        OpenMenuAsTheHostDoes(item, views, shown);
    }
    EXPECT_EQ(views.size(), 1u) << "the menu is a window of its own:" << Names(views);

    // Closed to the tray: the owner comes back, the menu over it.
    SCOPED_TRACE("the owner closed to the tray");
    m_pOwner->close();
    ASSERT_TRUE(
        kctest::WaitFor([&] { return kce2e::SwayViewsOf(QCoreApplication::applicationPid()).empty(); }, kTrayStepMs));
    OpenMenuAsTheHostDoes(item, views, shown);
    EXPECT_TRUE(m_pOwner->isVisible());
    EXPECT_EQ(views.size(), 1u) << "the menu is a window of its own:" << Names(views);
}

TEST(WaylandTray, NativelyTheMenuOpensFromEveryState)
{
    kce2e::ExpectPassesInsideTheDesktop(kTraySideVariable, kEveryStateFilter, kStatesDesktopRunMs, "wayland",
                                        kce2e::EDesktopServices::kTrayBar);
}

TEST(WaylandTray, ThroughXWaylandTheMenuOpensFromEveryState)
{
    kce2e::ExpectPassesInsideTheDesktop(kTraySideVariable, kEveryStateFilter, kStatesDesktopRunMs, "xcb",
                                        kce2e::EDesktopServices::kTrayBar);
}

// The program as it starts and signs in, with a keyboard on the seat for the
// whole half as a desktop has (one that came and went with each key would take
// the program's focus with it).
class WaylandTrayStatesTest : public WaylandTrayTest
{
protected:
    void SetUp() override
    {
        WaylandTrayTest::SetUp();
        WireProgram();
    }
    void TearDown() override
    {
        if (m_pOwner)
            m_pOwner->Logout(1);
        g_MainData.DeleteAllChatDlgs();
        g_MainData.m_pChatDlgFactory = nullptr;
        WaylandTrayTest::TearDown();
    }

    bool Native() const { return QGuiApplication::platformName() == QLatin1String("wayland"); }

    // Presses the key until the program has had a press: one that comes with
    // a keyboard's arrival is no press to the program.
    bool PressAKey(const char *key)
    {
        CKeyPressCounter presses;
        qApp->installEventFilter(&presses);
        const bool pressed = kctest::WaitFor(
            [&] {
                RunTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QLatin1String(key)});
                return presses.m_nPresses > 0;
            },
            kTrayStepMs);
        qApp->removeEventFilter(&presses);
        return pressed;
    }

    // Asks for the menu as swaybar does on a right click; once it is on the
    // screen (as the compositor shows it), look(menu, where) runs and then
    // closes it.
    void WithTheMenuOnScreen(const std::function<void(QMenu *, const QRect &)> &look)
    {
        bool seen = false;
        QTimer timer;
        timer.setInterval(kTrayLookMs);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QMenu *menu = m_pOwner->GetTrayIcon()->GetOpenMenu();
            if (seen || !menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            timer.stop();
            std::optional<QRect> where;
            kctest::WaitFor([&] { return (where = MenuOnScreen(menu)).has_value(); }, kTrayStepMs);
            seen = true;
            if (!where) {
                ADD_FAILURE() << "the menu is not on the screen";
                menu->close();
                return;
            }
            look(menu, *where);
        });
        timer.start();
        const QString item = ItemOnTheBus();
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=") + item.section(u'/', 0, 0), u'/' + item.section(u'/', 1),
                 QStringLiteral("org.kde.StatusNotifierItem.ContextMenu"), QStringLiteral("int32:1000"),
                 QStringLiteral("int32:10")});
        EXPECT_TRUE(kctest::WaitFor([&] { return seen; }, kTrayStepMs)) << "the menu never opened";
        EXPECT_TRUE(kctest::WaitFor([&] { return !m_pOwner->GetTrayIcon()->GetOpenMenu(); }, kTrayStepMs));
    }

    // Acts on the unlock window once the compositor shows it, from the
    // moment it is made: with the password, or closing it without.
    class CUnlockAnswer
    {
    public:
        CUnlockAnswer(CQuillonDlg *owner, bool withThePassword)
        {
            m_timer.setInterval(kTrayLookMs);
            QObject::connect(&m_timer, &QTimer::timeout, [this, owner, withThePassword] {
                DLG_UI::CLockMessDlg *dlg = owner->GetLockDlg();
                if (m_bAnswered || !dlg || !dlg->isVisible() || !PlaceOf(dlg))
                    return;
                m_bAnswered = true;
                if (withThePassword) {
                    dlg->PasswordEdit()->setText(QLatin1String(kStatesPassword));
                    dlg->OnOK();
                } else {
                    dlg->reject();
                }
            });
            m_timer.start();
        }
        bool Answered() const { return m_bAnswered; }

    private:
        QTimer m_timer;
        bool m_bAnswered = false;
    };

    // Asks the tray item as swaybar does: "Activate" on a left click.
    static void ClickTheIcon()
    {
        const QString item = ItemOnTheBus();
        RunTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=") + item.section(u'/', 0, 0), u'/' + item.section(u'/', 1),
                 QStringLiteral("org.kde.StatusNotifierItem.Activate"), QStringLiteral("int32:1000"),
                 QStringLiteral("int32:10")});
    }

    // The window's place as the compositor has it, found by its title (a
    // window without one goes by the program's name).
    static std::optional<QRect> PlaceOf(const QWidget *window)
    {
        const QString title =
            window->windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : window->windowTitle();
        for (const kce2e::CSwayView &view : kce2e::VisibleSwayViewsOf(QCoreApplication::applicationPid())) {
            if (view.name == title)
                return view.rect;
        }
        return std::nullopt;
    }

    // The menu shows at the top of the window, within it.
    static void ExpectAtTheCaptionOf(const QWidget *window, const QRect &menu)
    {
        const std::optional<QRect> place = PlaceOf(window);
        ASSERT_TRUE(place.has_value()) << "the window is not on the screen";
        EXPECT_TRUE(place->contains(menu.topLeft()) && menu.top() - place->top() < kCaptionReachPx)
            << "the menu at " << menu.x() << "," << menu.y() << ", the window at " << place->x() << "," << place->y()
            << " " << place->width() << "x" << place->height();
    }
};

TEST_F(WaylandTrayStatesTest, DISABLED_MenuFromEveryStateInsideTheDesktop)
{
    if (!qEnvironmentVariableIsSet(kTraySideVariable))
        GTEST_SKIP() << "started by the WaylandTray tests";
    QProcess keyboard;
    keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-")}); // types what it reads, which never comes
    ASSERT_TRUE(keyboard.waitForStarted(kTrayToolMs));
    kctest::CProcessGuard keyboardGuard{keyboard};
    ASSERT_TRUE(kctest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTrayStepMs))
        << "swaybar's tray never came";
    ASSERT_TRUE(StartPeer());
    ASSERT_EQ(m_app.Prepare(QStringList{}), -1) << "no instance lock";
    kcshell::UseLanguage("en");
    m_pOwner = std::make_unique<CQuillonDlg>();
    m_app.StartOwner(*m_pOwner);
    ASSERT_TRUE(m_pOwner->IsTrayShown());
    ASSERT_TRUE(kctest::WaitFor([] { return !ItemOnTheBus().isEmpty(); }, kTrayStepMs));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsInSight() && PlaceOf(m_pOwner.get()); }, kTrayStepMs));
    TypeAndLogin(QStringLiteral("alice"), QLatin1String(kStatesPassword));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();

    // Before the user has clicked or typed anything in the program: over the
    // owner, not a window of its own; a key closes it.
    WithTheMenuOnScreen([&](QMenu *menu, const QRect &where) {
        ExpectAtTheCaptionOf(m_pOwner.get(), where);
        EXPECT_EQ(kce2e::SwayViewsOf(QCoreApplication::applicationPid()).size(), 1u) << "a window of its own";
        if (Native())
            EXPECT_TRUE(PressAKey("Shift_L")) << "no key reached the program";
        else
            menu->close();
    });
    ASSERT_TRUE(PressAKey("Shift_L"));

    // A chat window in focus, typed in: over the chat window, and nothing asks
    // for attention.
    IChatWindow *chat = g_MainData.GetChatDlg(QLatin1String(kStatesRoomKey), kChatShowInFront, kChatCreateIfMissing,
                                              kChatDefaultSkin, kChatPlaceDefault);
    ASSERT_NE(chat, nullptr);
    QWidget *chatWindow = dynamic_cast<QWidget *>(chat);
    ASSERT_NE(chatWindow, nullptr);
    ASSERT_TRUE(kctest::WaitFor([&] { return chatWindow->isActiveWindow() && PlaceOf(chatWindow); }, kTrayStepMs));
    ASSERT_TRUE(PressAKey("Shift_L"));
    WithTheMenuOnScreen([&](QMenu *menu, const QRect &where) {
        ExpectAtTheCaptionOf(chatWindow, where);
        EXPECT_FALSE(SomethingUrgent());
        EXPECT_EQ(kce2e::SwayViewsOf(QCoreApplication::applicationPid()).size(), 2u) << "a window of its own";
        menu->close();
    });
    EXPECT_FALSE(SomethingUrgent());

    // The owner closed to the tray while a question is open: the tray's click
    // (swaybar's left click) brings the owner back and the question stays.
    m_pOwner->close();
    ASSERT_TRUE(kctest::WaitFor([&] { return !PlaceOf(m_pOwner.get()); }, kTrayStepMs));
    bool openWhenBack = false;
    QTimer::singleShot(0, [&] {
        QPointer<CDlgMessageBox> box = qobject_cast<CDlgMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTimer::singleShot(kctest::kHangMs, box, [box] { box->done(CDlgMessageBox::ID_SECOND_RESULT); });
        ASSERT_TRUE(kctest::WaitFor([&] { return box && PlaceOf(box); }, kTrayStepMs));
        ClickTheIcon();
        ASSERT_TRUE(kctest::WaitFor([&] { return PlaceOf(m_pOwner.get()).has_value(); }, kTrayStepMs))
            << "the owner did not come back";
        // The user answers later, once the box's own run has gone on.
        QTimer::singleShot(0, box, [&, box] {
            openWhenBack = box->isVisible() && PlaceOf(box);
            box->done(1);
        });
    });
    const int answer =
        ShowMessageBox(QStringLiteral("Accept?"), QStringLiteral("Question"), CDlgMessageBox::MB_YESNO, nullptr);
    EXPECT_TRUE(openWhenBack) << "the question went when the owner came back";
    EXPECT_EQ(answer, 1);

    // Locked: the tray's left click asks for the password, and the lock stays
    // when its window is closed without it.
    m_pOwner->OnCommand(ID_MENU_LOCK);
    ASSERT_EQ(g_MainData.m_bLocked, 1);
    ASSERT_TRUE(kctest::WaitFor([&] { return !PlaceOf(m_pOwner.get()) && !PlaceOf(chatWindow); }, kTrayStepMs));
    {
        CUnlockAnswer closing(m_pOwner.get(), false);
        ClickTheIcon();
        ASSERT_TRUE(kctest::WaitFor([&] { return closing.Answered() && !m_pOwner->GetLockDlg(); }, kTrayStepMs))
            << "no unlock window";
    }
    EXPECT_EQ(g_MainData.m_bLocked, 1);
    EXPECT_FALSE(PlaceOf(m_pOwner.get()).has_value());

    // The right click: natively the password first, then the menu over the
    // owner; through XWayland the locked menu, whose first entry unlocks.
    CUnlockAnswer password(m_pOwner.get(), true);
    if (Native()) {
        // Over a window the desktop gave the focus to as they came back (the
        // focus may move on while the menu opens).
        WithTheMenuOnScreen([&](QMenu *menu, const QRect &where) {
            EXPECT_EQ(g_MainData.m_bLocked, 0);
            QWidget *under = menu->parentWidget();
            ASSERT_TRUE(under == m_pOwner.get() || under == chatWindow);
            ExpectAtTheCaptionOf(under, where);
            menu->close();
        });
    } else {
        WithTheMenuOnScreen([&](QMenu *menu, const QRect &) {
            QStringList entries;
            for (QAction *action : menu->actions())
                entries << action->text();
            EXPECT_EQ(entries, QStringList({QStringLiteral("Unlock"), QStringLiteral("Exit")}));
            menu->actions().front()->trigger();
        });
    }
    EXPECT_TRUE(kctest::WaitFor([&] { return password.Answered() && !m_pOwner->GetLockDlg(); }, kTrayStepMs))
        << "no unlock window";
    EXPECT_EQ(g_MainData.m_bLocked, 0);
    EXPECT_TRUE(kctest::WaitFor([&] { return PlaceOf(m_pOwner.get()) && PlaceOf(chatWindow); }, kTrayStepMs))
        << "not every window came back";
}

} // namespace kcwaylandtray
