#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

namespace {

// Pixels along each edge that the all-black check passes over: a frame's
// border caught in a refused grab must not make it look like a picture.
constexpr int kIgnoredBorder = 2;

class CQtScreenGrabber : public IScreenGrabber
{
public:
    bool IsAvailable() const override
    {
        // Wayland hands no client the screen; only a desktop portal's own
        // interactive dialog could.
        return QGuiApplication::platformName() != QLatin1String("wayland");
    }
    QImage Grab(const QRect &area) override
    {
        if (!IsAvailable() || area.isEmpty())
            return QImage();
        QScreen *screen = QGuiApplication::screenAt(area.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QImage();
        const QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return IsAllBlack(image) ? QImage() : image;
    }
};

IScreenGrabber *g_pGrabber = nullptr;

} // namespace

IScreenGrabber *GetScreenGrabber()
{
    static CQtScreenGrabber qtGrabber;
    return g_pGrabber ? g_pGrabber : &qtGrabber;
}

void SetScreenGrabber(IScreenGrabber *grabber)
{
    g_pGrabber = grabber;
}

bool IsAllBlack(const QImage &image)
{
    if (image.isNull())
        return true;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int border = rgb.width() > 2 * kIgnoredBorder && rgb.height() > 2 * kIgnoredBorder ? kIgnoredBorder : 0;
    for (int y = border; y < rgb.height() - border; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = border; x < rgb.width() - border; ++x) {
            if ((line[x] & 0xFFFFFF) != 0)
                return false;
        }
    }
    return true;
}

} // namespace platform
