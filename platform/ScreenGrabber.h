// Copies an area of the screen. X11 grabs through Qt's screen grab; a Wayland
// session takes the picture from the desktop portal (PortalScreenGrabber.h).
// Where the display gives no picture (a refused or all-black grab, no portal)
// the caller is told capture is not available instead of getting a black
// picture.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>

class QObject;

namespace platform {

class IScreenGrabber
{
public:
    virtual ~IScreenGrabber() = default;
    // False where the display allows no global grab.
    virtual bool IsAvailable() const = 0;
    // The area in global screen pixels; null when it cannot be grabbed at
    // once, is empty, or came back all black.
    virtual QImage Grab(const QRect &area) = 0;
    // True where a see-through frame would show no live screen (Wayland): the
    // picture is taken before the frame shows, and the frame is drawn over it.
    virtual bool GrabsBeforeFraming() const { return false; }
    // The area as Grab gives it, handed to done on the user-interface thread,
    // or nothing once context is gone; null when refused, black or unanswered.
    // Grabbers that answer at once call done before returning.
    virtual void GrabAsync(const QRect &area, QObject *context, std::function<void(const QImage &)> done)
    {
        (void)context;
        done(Grab(area));
    }
};

// The grabber in force: the one installed for the session, or Qt's screen
// grab; a grabber set by SetScreenGrabber comes first.
IScreenGrabber *GetScreenGrabber();
// Sets the grabber (not owned); null goes back to the session's grabber.
void SetScreenGrabber(IScreenGrabber *grabber);
// Chooses the session's grabber once at start, after the application object
// exists: the desktop portal in a Wayland session, Qt's screen grab elsewhere.
void InstallSessionScreenGrabber();

// Whether every pixel is black (what a display that refuses grabs gives); a
// thin border of other pixels along the edges does not count.
bool IsAllBlack(const QImage &image);

// The part of picture that shows area, where picture shows covered (both in
// global screen pixels): the cut is taken at the picture's own scale, so a
// picture of twice covered's size gives twice area's size. Null when area
// lies outside the picture.
QImage CutArea(const QImage &picture, const QRect &covered, const QRect &area);

} // namespace platform
