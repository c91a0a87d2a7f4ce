// The cut of an area from a picture of the whole desktop at the picture's own
// scale, and the portal's request without a bus.
#include "platform/ScreenGrabber.h"
#include "platform/PortalScreenGrabber.h"

#include "common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Each pixel names its own place: red is x, green is y.
QImage PlacePicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x, y, 0));
    }
    return picture;
}

} // namespace

TEST(ScreenGrabberTest, CutAreaTakesThePictureAtItsOwnScale)
{
    const struct
    {
        const char *name;
        QSize picture;
        QRect covered;
        QRect area;
        QRect cut; // in picture pixels; empty for none
    } cases[] = {
        {"same scale", {100, 50}, {0, 0, 100, 50}, {10, 5, 20, 10}, {10, 5, 20, 10}},
        {"twice the pixels", {200, 100}, {0, 0, 100, 50}, {10, 5, 20, 10}, {20, 10, 40, 20}},
        {"one and a half", {150, 75}, {0, 0, 100, 50}, {10, 10, 20, 20}, {15, 15, 30, 30}},
        {"desktop left of zero", {200, 100}, {-100, 0, 100, 50}, {-90, 5, 20, 10}, {20, 10, 40, 20}},
        {"partly outside", {100, 50}, {0, 0, 100, 50}, {90, 40, 20, 20}, {90, 40, 10, 10}},
        {"wholly outside", {100, 50}, {0, 0, 100, 50}, {120, 10, 20, 20}, {}},
        {"empty area", {100, 50}, {0, 0, 100, 50}, {10, 10, 0, 5}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage cut = platform::CutArea(PlacePicture(c.picture), c.covered, c.area);
        if (c.cut.isEmpty()) {
            EXPECT_TRUE(cut.isNull());
            continue;
        }
        ASSERT_EQ(cut.size(), c.cut.size());
        EXPECT_EQ(cut.devicePixelRatio(), 1.0);
        EXPECT_EQ(cut.pixel(0, 0), qRgb(c.cut.left(), c.cut.top(), 0));
        EXPECT_EQ(cut.pixel(cut.width() - 1, cut.height() - 1), qRgb(c.cut.right(), c.cut.bottom(), 0));
    }
    EXPECT_TRUE(platform::CutArea(QImage(), {0, 0, 10, 10}, {0, 0, 5, 5}).isNull());
}

// Without a session bus a capture request says at once that there is no
// picture, and lets go of itself (with the callback it holds) afterwards:
// each try without a bus used to leave its request behind.
TEST(ScreenGrabberTest, APortalRequestWithoutABusSaysNoPictureAndLetsGo)
{
    constexpr int kAnswerLimitMs = 1000;
    platform::CPortalScreenGrabber grabber(QDBusConnection(QStringLiteral("kc-no-such-bus")), kAnswerLimitMs);
    QObject context;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> callback = held;
    int told = 0;
    QImage picture(1, 1, QImage::Format_RGB32);
    grabber.GrabAsync(QRect(0, 0, 10, 10), &context, [held, &told, &picture](const QImage &image) {
        ++told;
        picture = image;
    });
    held.reset();
    ASSERT_TRUE(kctest::WaitFor([&] { return told == 1; }));
    EXPECT_TRUE(picture.isNull());
    EXPECT_TRUE(kctest::WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return callback.expired();
    }));
    EXPECT_EQ(told, 1);
}
