// Runs the other half of a desktop test (a DISABLED_ test of this binary)
// inside a real Wayland desktop that tests/e2e/wayland-session.sh makes:
// sway headless with Xwayland, the half on the xcb platform through Xwayland
// or natively on the wayland platform. What the compositor shows is read
// from its own tree of windows.
#pragma once

#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace kce2e {

constexpr int kDesktopStopMs = kctest::kHangMs;      // the desktop to end after it was asked to
constexpr int kDesktopSkipCode = 77;                 // the harness could not make the desktop
constexpr int kTreeReadMs = kctest::kHangMs;         // swaymsg to answer with the compositor's tree
constexpr char kHarnessWord[] = "wayland-session: "; // how the harness starts what it says

struct CDesktopRun
{
    QString platform;
    bool ended = false;
    int exitCode = -1;
    QString output;
    QString errors;

    // Why the half could not run here (printed when the harness gave up), or
    // nothing when it ran.
    std::optional<QString> SkipReason() const
    {
        // Only the harness's own word: a half that ends with the same code
        // (as Qt does when the display's connection breaks) has failed.
        const qsizetype said = errors.lastIndexOf(QLatin1String(kHarnessWord));
        if (exitCode == kDesktopSkipCode && said >= 0) {
            const QString reason = errors.mid(said).section(u'\n', 0, 0);
            std::printf("skipped: %s\n", qPrintable(reason));
            return reason;
        }
        if (output.contains(QLatin1String("could not connect to display"))
            || output.contains(QLatin1String("Could not load the Qt platform plugin")))
            return QStringLiteral("no %1 platform here").arg(platform);
        return std::nullopt;
    }
};

// What a desktop half needs besides the compositor: the portals, nothing, or
// swaybar with its tray (a StatusNotifierItem host that asks the program to
// show its menu).
enum class EDesktopServices { kPortals, kCompositorOnly, kTrayBar };

// Runs the test the filter names inside the desktop with the variable set,
// on the Qt platform given, and kills the run if it does not end within the
// limit.
inline CDesktopRun RunInsideTheDesktop(const char *sideVariable, const char *filter, int limitMs,
                                       const char *platform = "xcb",
                                       EDesktopServices services = EDesktopServices::kPortals)
{
    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(sideVariable), QStringLiteral("1"));
    if (services != EDesktopServices::kPortals)
        env.insert(QStringLiteral("KC_WAYLAND_NO_PORTALS"), QStringLiteral("1"));
    if (services == EDesktopServices::kTrayBar)
        env.insert(QStringLiteral("KC_WAYLAND_TRAY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
    desktop.setProcessEnvironment(env);
    desktop.start(QStringLiteral("bash"),
                  {kctest::SourcePath("/tests/e2e/wayland-session.sh"), QCoreApplication::applicationFilePath(),
                   QLatin1String(filter), QStringLiteral("--gtest_also_run_disabled_tests")});
    CDesktopRun run;
    run.platform = QLatin1String(platform);
    run.ended = desktop.waitForFinished(limitMs);
    if (!run.ended) {
        desktop.kill();
        desktop.waitForFinished(kDesktopStopMs);
    }
    run.output = QString::fromUtf8(desktop.readAllStandardOutput());
    run.errors = QString::fromUtf8(desktop.readAllStandardError());
    run.exitCode = desktop.exitCode();
    return run;
}

// Runs the half inside the desktop and expects it to pass: skips the calling
// test, with the reason, where the half could not run here. Meant as the
// last statement of the calling test.
inline void ExpectPassesInsideTheDesktop(const char *sideVariable, const char *filter, int limitMs,
                                         const char *platform = "xcb",
                                         EDesktopServices services = EDesktopServices::kPortals)
{
    const CDesktopRun run = RunInsideTheDesktop(sideVariable, filter, limitMs, platform, services);
    ASSERT_TRUE(run.ended) << "the desktop run did not end\n" << qPrintable(run.output);
    if (const std::optional<QString> reason = run.SkipReason())
        GTEST_SKIP() << qPrintable(*reason);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output) << qPrintable(run.errors);
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(run.output);
}

// One window as the compositor holds it: mapped windows only (a hidden one
// is not in the tree at all).
struct CSwayView
{
    QString name;
    bool visible = false; // on screen (not on a hidden workspace or the scratchpad)
    QRect rect;
};

inline void CollectSwayViews(const QJsonObject &node, qint64 pid, std::vector<CSwayView> &views)
{
    if (node.contains(QLatin1String("pid")) && node.value(QLatin1String("pid")).toInteger() == pid) {
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        views.push_back(
            {node.value(QLatin1String("name")).toString(), node.value(QLatin1String("visible")).toBool(),
             QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                   rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt())});
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            CollectSwayViews(child.toObject(), pid, views);
    }
}

// The windows of the process that sway holds, read with swaymsg; nothing when
// the tree cannot be read (the caller's checks then fail).
inline std::vector<CSwayView> SwayViewsOf(qint64 pid)
{
    QProcess query;
    query.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    std::vector<CSwayView> views;
    if (!query.waitForFinished(kTreeReadMs) || query.exitCode() != 0)
        return views;
    CollectSwayViews(QJsonDocument::fromJson(query.readAllStandardOutput()).object(), pid, views);
    return views;
}

inline std::vector<CSwayView> VisibleSwayViewsOf(qint64 pid)
{
    std::vector<CSwayView> views = SwayViewsOf(pid);
    std::erase_if(views, [](const CSwayView &view) { return !view.visible; });
    return views;
}

} // namespace kce2e
