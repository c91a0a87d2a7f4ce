// Copies an area of the screen. X11 grabs through Qt's screen grab; where
// the display gives no global grab (Wayland) or the grab comes back black,
// the caller is told capture is not available instead of getting a black
// picture.
#pragma once

#include <QImage>
#include <QRect>

namespace platform {

class IScreenGrabber
{
public:
    virtual ~IScreenGrabber() = default;
    // False where the display allows no global grab.
    virtual bool IsAvailable() const = 0;
    // The area in global screen pixels; null when it cannot be grabbed, is
    // empty, or came back all black.
    virtual QImage Grab(const QRect &area) = 0;
};

// The grabber in force: Qt's screen grab unless one was set.
IScreenGrabber *GetScreenGrabber();
// Sets the grabber (not owned); null goes back to Qt's screen grab.
void SetScreenGrabber(IScreenGrabber *grabber);

// Whether every pixel is black (what a display that refuses grabs gives); a
// thin border of other pixels along the edges does not count.
bool IsAllBlack(const QImage &image);

} // namespace platform
