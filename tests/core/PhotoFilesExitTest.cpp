// A program that ends while photos are still being decoded ends cleanly: the
// decodes still queued are dropped and the one under way is waited for
// before the application object goes, whether the program left its event
// loop first or not. Each case runs in a child process, whose exit is what
// the test looks at.
#include "common/ChildRun.h"
#include "core/PhotoFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Photos asked for at once: more than the decoder takes at a time, so that
// most of them are still queued when the program ends.
constexpr int kExitPhotoCount = 8;
// Large enough that each decode takes a while.
constexpr int kExitPhotoSide = 3000;
// The child writes its photos and ends; past this it is taken for hung.
constexpr int kExitChildLimitMs = 120000;

// Asks for the pictures of several large photo files and leaves their
// decodes queued.
void QueuePhotoDecodes()
{
    EXPECT_EQ(CPhotoFiles::Instance().DecodingCount(), 0);
    QImage image(kExitPhotoSide, kExitPhotoSide, QImage::Format_RGB32);
    QStringList paths;
    for (int i = 0; i < kExitPhotoCount; ++i) {
        image.fill(qRgb(40 * i, 255 - 20 * i, 128));
        const QString path = QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QStringLiteral("exit-%1.png").arg(i));
        ASSERT_TRUE(image.save(path));
        paths.append(path);
    }
    for (const QString &path : std::as_const(paths))
        EXPECT_TRUE(CPhotoFiles::Instance().Picture(path).isNull());
    EXPECT_EQ(CPhotoFiles::Instance().DecodingCount(), kExitPhotoCount);
}

} // namespace

// The test binary's own end: the application object goes when main returns.
TEST(PhotoFilesExit, DecodesQueuedWhenTheApplicationGoesEndCleanly)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kExitChildLimitMs);
        return;
    }
    QueuePhotoDecodes();
}

// The program's end: its event loop quits, then the application object goes.
TEST(PhotoFilesExit, DecodesQueuedWhenTheProgramQuitsEndCleanly)
{
    if (!kctest::IsChildRun()) {
        kctest::RunCurrentTestInChild(kExitChildLimitMs);
        return;
    }
    QueuePhotoDecodes();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    // Quitting dropped the decodes that were queued.
    EXPECT_EQ(CPhotoFiles::Instance().DecodingCount(), 0);
}
