#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

namespace {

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
        const QImage image =
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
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
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != 0)
                return false;
        }
    }
    return true;
}

} // namespace platform
