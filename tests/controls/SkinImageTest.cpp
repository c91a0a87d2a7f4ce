/*
 * Checks the skin art on disk and the code that loads and paints it. The SkinArt tests open the
 * picture files themselves for format, size and visible difference between states. The SkinImage
 * tests cover the choice between a picture and its "@2x" twin, the pixmap cache and the density a
 * painter reports. The BitmapDC tests paint through an off-screen strip and read single pixels
 * back from the target. Paths come from kctest::SkinPath, so the tests need the rendered art in
 * place.
 */
#include "controls/ControlTestUtil.h"

#include "controls/BitmapDC.h"
#include "controls/SkinImage.h"

#include <QImageReader>
#include <gtest/gtest.h>

using namespace COM_CONTROL;

// Every picture the skinned dialog, the message box and the buttons load is
// rendered beside the program under its exact name, at 1x and 2x.
TEST(SkinArt, EveryPictureExistsAtItsDrawnSize)
{
    const QSize caption(18, 19);
    // Each row holds the resource category, the file name, the size at 1x and the format the
    // reader must detect.
    std::vector<std::tuple<int, QString, QSize, QByteArray>> rows;
    for (const char *stem : {"Cancle", "large", "Small", "File", "ge-Cancle", "ge-large", "ge-Small"})
        for (const char *state : {"_Out", "_Crso", "_In"})
            rows.emplace_back(11, QString(stem) + state + ".png", caption, "png");
    rows.emplace_back(11, "background.png", QSize(8, 30), "png");
    rows.emplace_back(11, "background(re).png", QSize(8, 30), "png");
    for (const char *name : {"button-big.bmp", "button-big-cursor.bmp", "button-big-in.bmp"})
        rows.emplace_back(12, name, QSize(70, 26), "bmp");
    for (const char *name : {"checkbox-1.png", "checkbox-2.png", "checkbox_dis-1.png", "checkbox_dis-2.png"})
        rows.emplace_back(12, name, QSize(13, 13), "png");
    for (const auto &[category, name, size, format] : rows) {
        const QString path = kctest::SkinPath(category, name);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), format) << path.toStdString();
        EXPECT_EQ(reader.size(), size) << path.toStdString();
        // The twin's size is counted in device pixels, so an 18 by 19 caption picture must load as
        // 36 by 38 with ratio 2.
        const QImage twin = LoadSkinImage(path, 2.0);
        EXPECT_EQ(twin.devicePixelRatio(), 2.0) << path.toStdString();
        EXPECT_EQ(twin.size(), size * 2) << path.toStdString();
    }
}

TEST(SkinArt, HoverAndPressedDifferFromRest)
{
    for (const char *stem : {"Cancle", "large", "Small", "File", "ge-Cancle"}) {
        // QImage compares by content, and two null images are equal, so a stem whose files are all
        // absent fails here too.
        const QImage rest(kctest::SkinPath(11, QString(stem) + "_Out.png"));
        const QImage hover(kctest::SkinPath(11, QString(stem) + "_Crso.png"));
        const QImage pressed(kctest::SkinPath(11, QString(stem) + "_In.png"));
        EXPECT_NE(rest, hover) << stem;
        EXPECT_NE(hover, pressed) << stem;
    }
}

TEST(SkinImage, TwinChosenByDensity)
{
    const QString path = kctest::SkinPath(11, "Cancle_Out.png");
    const QString twin = kctest::SkinPath(11, "Cancle_Out@2x.png");
    const QString missing = kctest::SkinPath(11, "no-such.png");
    EXPECT_EQ(SkinImageFileFor(path, 1.0), path);
    EXPECT_EQ(SkinImageFileFor(path, 2.0), twin);
    // A fractional density already takes the twin, so the picture is scaled down rather than up.
    EXPECT_EQ(SkinImageFileFor(path, 1.5), twin);
    // With no twin on disk the path that was asked for comes back unchanged, and the load then
    // yields a null image.
    EXPECT_EQ(SkinImageFileFor(missing, 2.0), missing);
    EXPECT_EQ(LoadSkinImage(path, 1.0).devicePixelRatio(), 1.0);
    EXPECT_TRUE(LoadSkinImage(missing, 1.0).isNull());
    EXPECT_TRUE(LoadSkinPixmap(missing, 2.0).isNull());
    EXPECT_TRUE(LoadSkinPixmap(QString(), 1.0).isNull());
    // Equal cache keys mean that both calls returned the same shared pixmap data, not two separate
    // decodes.
    EXPECT_EQ(LoadSkinPixmap(path, 2.0).cacheKey(), LoadSkinPixmap(path, 2.0).cacheKey());
}

TEST(BitmapDC, FilledSurfaceCopiedAtItsPlace)
{
    QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        // The inner scope ends the painter and then the strip before the target's pixels are read.
        CBitmapDC strip(20, 10, &target, QColor(243, 249, 253));
        strip.DC().fillRect(0, 0, 5, 5, Qt::black);
        QPainter dc(&target);
        strip.CopyTo(dc, 10, 15);
    }
    EXPECT_EQ(kctest::PixelAt(target, 10, 15), 0xFF000000u);
    // Target (20, 20) is strip pixel (10, 5), outside the black 5 by 5 corner, so it shows the
    // fill 243, 249, 253, which is F3F9FD.
    EXPECT_EQ(kctest::PixelAt(target, 20, 20), 0xFFF3F9FDu);
    // The strip's last pixel is 10 + 20 - 1 = 29 across and 15 + 10 - 1 = 24 down; x 30 and x 9
    // must stay white.
    EXPECT_EQ(kctest::PixelAt(target, 29, 24), 0xFFF3F9FDu);
    EXPECT_EQ(kctest::PixelAt(target, 30, 24), 0xFFFFFFFFu);
    EXPECT_EQ(kctest::PixelAt(target, 9, 15), 0xFFFFFFFFu);
}

TEST(BitmapDC, FollowsTheDensityOfItsDevice)
{
    QImage target(80, 60, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2.0);
    CBitmapDC strip(20, 10, &target, Qt::white);
    EXPECT_EQ(strip.GetBitmap().size(), QSize(40, 20));
    EXPECT_EQ(strip.GetBitmap().devicePixelRatio(), 2.0);
}

TEST(SkinImage, ByCategoryIsTheSameCacheAsByPath)
{
    const QString name = QStringLiteral("button-big.bmp");
    const QString path = kctest::SkinPath(12, name);
    for (qreal ratio : {1.0, 2.0}) {
        EXPECT_EQ(LoadSkinPixmap(12, name, ratio).cacheKey(), LoadSkinPixmap(path, ratio).cacheKey()) << ratio;
        EXPECT_EQ(LoadSkinImage(12, name, ratio).devicePixelRatio(), ratio);
    }
    EXPECT_TRUE(LoadSkinPixmap(12, QStringLiteral("no-such-picture.png"), 1.0).isNull());
}

TEST(SkinImage, PainterDensityIsThatOfTheRealTarget)
{
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2.0);
    QPainter onImage(&target);
    EXPECT_EQ(PaintDeviceRatio(onImage), 2.0);
    // A paint device takes one active painter at a time, so this one must end before the next
    // opens on the same image.
    onImage.end();
    // A widget rendered into the picture paints through its own painter.
    class CProbe : public QWidget
    {
    public:
        // Starts at 0 so that the final check fails if paintEvent never runs.
        qreal seen = 0;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter dc(this);
            seen = PaintDeviceRatio(dc);
        }
    } probe;
    probe.resize(20, 20);
    QPainter dc(&target);
    probe.render(&dc);
    EXPECT_EQ(probe.seen, 2.0);
}

// Skin files are read in the format their suffix names, without probing the
// others: each still gives the very picture a probing read gives.
TEST(SkinImage, ReadInTheFormatOfItsSuffixAsAProbingReadReadsIt)
{
    const std::pair<int, const char *> files[] = {
        {11, "Cancle_Out.png"}, {12, "button-big.bmp"}, {12, "taskbarnotifier.bmp"}, {12, "one.bmp"}};
    for (const auto &[category, name] : files) {
        const QString path = kctest::SkinPath(category, name);
        const QImage probed(path);
        // Stops here on a null image, because two failed reads would compare equal below.
        ASSERT_FALSE(probed.isNull()) << name;
        const QImage read = LoadSkinImage(path, 1.0);
        EXPECT_EQ(read, probed) << name;
        EXPECT_EQ(read.devicePixelRatio(), 1.0) << name;
    }
}
