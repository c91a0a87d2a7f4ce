// The tray icon and its menu on a real X server with a tray host, and the
// session idle time from the X server. Not part of the default run (offscreen
// has neither); run by hand, for example:
//   Xvfb :97 -screen 0 640x480x24 &
//   DISPLAY=:97 trayer --edge bottom --align right --widthtype request &
//   export DISPLAY=:97 QT_QPA_PLATFORM=xcb KC_TRAY_SHOT=/tmp/tray-menu.png
//   build/bin/shell_tests --gtest_also_run_disabled_tests --gtest_filter='TrayHost.*:X11Idle.*'
#include "shell/ShellTestUtil.h"

#include "shell/IdleSource.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int kEmbedWaitMs = 1500; // the tray host takes the icon in
constexpr int kMenuShownMs = 700;  // the menu is open and painted

TEST(TrayHost, DISABLED_MenuOverTheTrayIcon)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "needs X11 and a tray host";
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
    QTest::qWait(kEmbedWaitMs);
    const QRect icon = owner.GetTrayIcon()->GetTrayIcon()->geometry();
    EXPECT_FALSE(icon.isEmpty());
    QCursor::setPos(icon.center());

    QStringList entries;
    QTimer::singleShot(kMenuShownMs, [&] {
        QMenu *menu = owner.GetTrayIcon()->GetOpenMenu();
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        const QByteArray path = qgetenv("KC_TRAY_SHOT");
        if (!path.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(path));
        menu->close();
    });
    owner.OnTrayNotify(COM_CONTROL::CTrayIcon::kIconId, COM_CONTROL::WM_RBUTTONUP);
    EXPECT_TRUE(entries.contains(QStringLiteral("Lock"))) << entries.join(u',').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Exit")));
    g_MainData.m_MyInfo.m_nStatus = 0;
}

TEST(X11Idle, DISABLED_SessionIdleTimeGrowsWithoutInput)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X11";
    DWORD first = 0;
    DWORD later = 0;
    ASSERT_TRUE(GetIdleMilliseconds(GetIdleSource(), first));
    QTest::qWait(kEmbedWaitMs);
    ASSERT_TRUE(GetIdleMilliseconds(GetIdleSource(), later));
    EXPECT_GE(later, first + kEmbedWaitMs / 2);
}

} // namespace
