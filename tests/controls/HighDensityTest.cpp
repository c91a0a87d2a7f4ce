// At device pixel ratio 2 the caption is drawn from the @2x pictures pixel
// for pixel. The ratio is fixed when the application starts, so the test runs
// itself again in a child process with QT_SCALE_FACTOR=2.
#include "controls/ControlTestUtil.h"
#include "tests/common/TestUtil.h"

#include "controls/QevDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr char kChildVariable[] = "KC_HIGH_DENSITY_CHILD";
constexpr int kChildTimeoutMs = 60000;
constexpr int kDensity = 2;

QImage DevicePixels(QImage image)
{
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CheckCaptionAtDoubleDensity()
{
    ASSERT_EQ(qGuiApp->devicePixelRatio(), kDensity);
    DLG_UI::CQevDialog withButtons(100);
    DLG_UI::CQevDialog bare(100);
    for (DLG_UI::CQevDialog *dlg : {&withButtons, &bare}) {
        dlg->resize(360, 220);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, kctest::kHangMs));
    }
    while (!bare.CaptionButtons().empty())
        bare.RemoveCaptionButton(bare.CaptionButtons().front()->kind);

    const QImage shot = withButtons.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(360, 220) * kDensity);
    const QRect close = withButtons.CaptionButtons().front()->button.rect;
    const QRect device(close.topLeft() * kDensity, close.size() * kDensity);

    // The strip of a dialog without buttons with the @2x picture laid on it 1:1.
    QImage expected = DevicePixels(bare.grab().toImage().copy(device));
    QPainter(&expected).drawImage(0, 0, DevicePixels(QImage(kctest::SkinPath(11, "Cancle_Out@2x.png"))));
    EXPECT_EQ(DevicePixels(shot.copy(device)), expected);
}

} // namespace

TEST(HighDensity, CaptionButtonsUseTheTwinPixelForPixel)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        CheckCaptionAtDoubleDensity();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    env.insert("QT_SCALE_FACTOR", QString::number(kDensity));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=HighDensity.CaptionButtonsUseTheTwinPixelForPixel"});
    ASSERT_TRUE(child.waitForFinished(kChildTimeoutMs));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
