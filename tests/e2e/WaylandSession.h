// Runs the other half of a desktop test (a DISABLED_ test of this binary)
// inside a real Wayland desktop that tests/e2e/wayland-session.sh makes:
// sway headless with Xwayland, the half on the xcb platform through Xwayland.
#pragma once

#include "tests/TestDirs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace kce2e {

constexpr int kDesktopStopMs = 5000; // the desktop to end after it was asked to
constexpr int kDesktopSkipCode = 77; // the harness could not make the desktop

struct CDesktopRun
{
    bool ended = false;
    int exitCode = -1;
    QString output;
    QString errors;

    // Why the half could not run here (printed when the harness gave up), or
    // nothing when it ran.
    std::optional<QString> SkipReason() const
    {
        if (exitCode == kDesktopSkipCode) {
            const QString reason = errors.trimmed().section(u'\n', -1);
            std::printf("skipped: %s\n", qPrintable(reason));
            return reason;
        }
        if (output.contains(QLatin1String("could not connect to display"))
            || output.contains(QLatin1String("Could not load the Qt platform plugin")))
            return QStringLiteral("no xcb platform here");
        return std::nullopt;
    }
};

// Runs the test the filter names inside the desktop with the variable set,
// and kills the run if it does not end within the limit.
inline CDesktopRun RunInsideTheDesktop(const char *sideVariable, const char *filter, int limitMs)
{
    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(sideVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    desktop.setProcessEnvironment(env);
    desktop.start(QStringLiteral("bash"),
                  {kctest::SourcePath("/tests/e2e/wayland-session.sh"), QCoreApplication::applicationFilePath(),
                   QLatin1String(filter), QStringLiteral("--gtest_also_run_disabled_tests")});
    CDesktopRun run;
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
inline void ExpectPassesInsideTheDesktop(const char *sideVariable, const char *filter, int limitMs)
{
    const CDesktopRun run = RunInsideTheDesktop(sideVariable, filter, limitMs);
    ASSERT_TRUE(run.ended) << "the desktop run did not end\n" << qPrintable(run.output);
    if (const std::optional<QString> reason = run.SkipReason())
        GTEST_SKIP() << qPrintable(*reason);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output) << qPrintable(run.errors);
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(run.output);
}

} // namespace kce2e
