// Window tests on a small screen at a large scale. The scale is fixed when the
// application starts, so the test runs itself again in a child process whose
// offscreen screen is 1600 x 1000 device pixels shown at scale 2.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kctest {

inline constexpr char kScaledChildVariable[] = "KC_SCALED_SCREEN_CHILD";
inline constexpr int kScaledChildTimeoutMs = 120000; // the child's whole run
inline constexpr int kScaledScreenScale = 2;
inline constexpr int kScaledScreenWidth = 1600; // device pixels
inline constexpr int kScaledScreenHeight = 1000;

// Whether this process is the child that runs the test on the scaled screen.
inline bool InScaledScreenChild()
{
    return qEnvironmentVariableIsSet(kScaledChildVariable);
}

// Runs the current test again in the child; the child's failures fail it here.
inline void RunInScaledScreen()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                   .arg(kScaledScreenWidth)
                   .arg(kScaledScreenHeight)
                   .toUtf8());
    file.close();
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kScaledChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(kScaledScreenScale));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
    ASSERT_TRUE(child.waitForFinished(kScaledChildTimeoutMs));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
}

} // namespace kctest
