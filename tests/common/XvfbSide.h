// A test that needs a real X server starts a private Xvfb and runs its other
// half (a DISABLED_ test of the same binary) in a copy of this binary on the
// xcb platform there, beside a desktop program where it needs one. Every
// process ends when the test leaves, however it leaves.
#pragma once

#include "common/TestUtil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace kctest {

constexpr int kXvfbStartMs = kHangMs; // Xvfb to name its display, a helper to start
// A process to end after it was asked to; past it the process is killed,
// which fails nothing.
constexpr int kProcessStopMs = 5000;
constexpr int kHelperReadyMs = kHangMs; // a desktop program to finish starting

// Ends the process when the scope is left.
struct CProcessGuard
{
    QProcess &process;
    ~CProcessGuard()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kProcessStopMs)) {
            process.kill();
            process.waitForFinished(kProcessStopMs);
        }
    }
};

class CXvfbSide
{
public:
    CXvfbSide() : m_strXvfb(QStandardPaths::findExecutable(QStringLiteral("Xvfb"))) {}
    CXvfbSide(const CXvfbSide &) = delete;
    CXvfbSide &operator=(const CXvfbSide &) = delete;

    bool HasXvfb() const { return !m_strXvfb.isEmpty(); }

    // Starts the server with one screen of the given size ("800x600x24") and
    // waits for it to name its display; false if it did not.
    bool StartServer(const QString &screen)
    {
        // -terminate: the server also ends by itself once its last client has gone.
        m_server.start(m_strXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"), QStringLiteral("-terminate"), QStringLiteral("-screen"),
                                   QStringLiteral("0"), screen});
        const bool named = QTest::qWaitFor(
            [&] {
                m_display += m_server.readAllStandardOutput();
                return m_display.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            kXvfbStartMs);
        return named && m_display.contains('\n');
    }

    QByteArray ServerError() { return m_server.readAllStandardError(); }

    // Starts a program of the desktop's (a tray host, say) on the display,
    // for as long as this side lives; false if it did not start.
    bool StartHelper(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display());
        m_helper.setProcessEnvironment(env);
        m_helper.setProcessChannelMode(QProcess::MergedChannels);
        m_helper.start(program, arguments);
        return m_helper.waitForStarted(kXvfbStartMs);
    }

    // Waits for the helper to write the line that says it is ready; false if
    // it ended or stayed silent.
    bool WaitForHelperLine(const QByteArray &line)
    {
        return QTest::qWaitFor(
                   [&] {
                       m_helperOutput += m_helper.readAll();
                       return m_helperOutput.contains(line) || m_helper.state() == QProcess::NotRunning;
                   },
                   kHelperReadyMs)
               && m_helperOutput.contains(line);
    }

    const QByteArray &HelperOutput() const { return m_helperOutput; }

    // Runs the one test the filter names in a copy of this binary on the
    // display, with these variables set; false if it did not end in time.
    bool RunSide(const QString &filter, const QList<QPair<QString, QString>> &variables, int limitMs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const auto &variable : variables)
            env.insert(variable.first, variable.second);
        env.remove(QStringLiteral("KC_TEST_KEEP_HOME"));
        m_side.setProcessEnvironment(env);
        m_side.setProcessChannelMode(QProcess::MergedChannels);
        m_side.start(QCoreApplication::applicationFilePath(),
                     {filter, QStringLiteral("--gtest_also_run_disabled_tests")});
        if (!m_side.waitForFinished(limitMs))
            return false;
        m_strOutput = QString::fromUtf8(m_side.readAll());
        return true;
    }

    // The other half could not use the xcb platform on this machine.
    bool NoXcb() const
    {
        return m_strOutput.contains(QLatin1String("could not connect to display"))
               || m_strOutput.contains(QLatin1String("Could not load the Qt platform plugin"));
    }

    const QString &Output() const { return m_strOutput; }
    const QProcess &Side() const { return m_side; }

private:
    QString Display() const { return QLatin1Char(':') + QString::fromLatin1(m_display.trimmed()); }

    QString m_strXvfb;
    QProcess m_server;
    CProcessGuard m_serverGuard{m_server};
    QByteArray m_display;
    QProcess m_helper;
    CProcessGuard m_helperGuard{m_helper};
    QByteArray m_helperOutput;
    QProcess m_side;
    CProcessGuard m_sideGuard{m_side};
    QString m_strOutput;
};

// Starts the server, runs the half there and expects it to pass: skips the
// calling test, with the reason, where there is no X server or xcb platform.
// Meant as the whole of the calling test.
// A helper program (with its arguments), where given, runs on the display
// beside the half; where it is not installed the test is skipped with the
// package to install.
struct CXvfbHelper
{
    QString program;
    QStringList arguments;
    QString package;
    // Where not empty, the half starts only once the program has written this
    // line: a program may claim the display long before it serves its clients.
    QByteArray readyLine;
};

inline void ExpectSidePassesUnderXvfb(const QString &screen, const QString &filter,
                                      const QList<QPair<QString, QString>> &variables, int limitMs,
                                      const std::optional<CXvfbHelper> &helper = std::nullopt)
{
    CXvfbSide x;
    if (!x.HasXvfb())
        GTEST_SKIP() << "no Xvfb here";
    const QString helperPath = helper ? QStandardPaths::findExecutable(helper->program) : QString();
    if (helper && helperPath.isEmpty())
        GTEST_SKIP() << qPrintable(helper->program) << " is not installed (Debian package "
                     << qPrintable(helper->package) << ")";
    if (!x.StartServer(screen))
        GTEST_SKIP() << "Xvfb did not start: " << x.ServerError().constData();
    if (helper) {
        ASSERT_TRUE(x.StartHelper(helperPath, helper->arguments)) << qPrintable(helper->program) << " did not start";
        if (!helper->readyLine.isEmpty()) {
            ASSERT_TRUE(x.WaitForHelperLine(helper->readyLine))
                << qPrintable(helper->program) << " never said it was ready:\n"
                << x.HelperOutput().constData();
        }
    }

    ASSERT_TRUE(x.RunSide(filter, variables, limitMs)) << "the other half did not end";
    if (x.NoXcb())
        GTEST_SKIP() << "no xcb platform here";
    EXPECT_EQ(x.Side().exitCode(), 0) << qPrintable(x.Output());
    EXPECT_TRUE(x.Output().contains(QLatin1String("[  PASSED  ] 1 test"))) << qPrintable(x.Output());
}

} // namespace kctest
