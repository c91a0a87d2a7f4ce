#include "platform/ScreenGrabber.h"

#include "platform/PortalScreenGrabber.h"
#include "platform/SessionKind.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cmath>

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
        // Wayland hands no client the screen; the desktop portal does.
        return GetSessionKind() != SessionKind::kNativeWayland;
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
IScreenGrabber *g_pSessionGrabber = nullptr;

} // namespace

IScreenGrabber *GetScreenGrabber()
{
    static CQtScreenGrabber qtGrabber;
    if (g_pGrabber)
        return g_pGrabber;
    return g_pSessionGrabber ? g_pSessionGrabber : &qtGrabber;
}

void SetScreenGrabber(IScreenGrabber *grabber)
{
    g_pGrabber = grabber;
}

void InstallSessionScreenGrabber()
{
    const SessionKind kind = GetSessionKind();
    if (kind != SessionKind::kXWayland && kind != SessionKind::kNativeWayland)
        return;
    // Lives as long as the program: its bus connection must not be closed
    // after the bus's own end at exit.
    static auto *portal = new CPortalScreenGrabber();
    g_pSessionGrabber = portal;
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

QImage CutArea(const QImage &picture, const QRect &covered, const QRect &area)
{
    if (picture.isNull() || covered.isEmpty() || area.isEmpty())
        return QImage();
    const double scaleX = double(picture.width()) / covered.width();
    const double scaleY = double(picture.height()) / covered.height();
    // Edges are scaled, not sizes, so that neighbouring areas meet exactly.
    const int left = int(std::lround((area.x() - covered.x()) * scaleX));
    const int top = int(std::lround((area.y() - covered.y()) * scaleY));
    const int right = int(std::lround((area.x() + area.width() - covered.x()) * scaleX));
    const int bottom = int(std::lround((area.y() + area.height() - covered.y()) * scaleY));
    const QRect cut = QRect(left, top, right - left, bottom - top) & picture.rect();
    if (cut.isEmpty())
        return QImage();
    QImage part = picture.copy(cut);
    part.setDevicePixelRatio(1);
    return part;
}

} // namespace platform
