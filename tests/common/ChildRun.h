// Runs the current test again in a child process of the test binary: a test
// of something that could run for ever or eat the machine's memory when it is
// broken then fails within a bound instead of holding the whole run.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace kctest {

// Set in the child's environment.
inline constexpr char kChildRunVariable[] = "KC_TEST_CHILD_RUN";

// True in the child: the caller then runs the test's body.
inline bool IsChildRun()
{
    return qEnvironmentVariableIsSet(kChildRunVariable);
}

// In the parent: runs the current test in a child and expects it to pass
// within timeoutMs; a child still running then is killed.
inline void RunCurrentTestInChild(int timeoutMs)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + u'.' + QString::fromLatin1(test->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildRunVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished) << "the child ran past " << timeoutMs << " ms:\n" << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
}

} // namespace kctest
