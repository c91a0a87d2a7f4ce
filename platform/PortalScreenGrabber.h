// Screen pictures from the desktop portal, the one way a Wayland desktop hands
// a client the screen: one non-interactive Screenshot request per picture, its
// answer awaited without blocking, the file it names read on a worker thread,
// cut to the area asked for and removed.
#pragma once

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>

#include <optional>

namespace platform {

class CPortalScreenGrabber : public IScreenGrabber
{
public:
    // How long the portal gets to answer before the grab counts as refused;
    // long enough for a desktop that asks the user's leave first.
    static constexpr int kPortalAnswerMs = 20000;

    // On the session bus, connected at the first grab.
    CPortalScreenGrabber();
    // On the given bus, with its own answer limit (tests).
    CPortalScreenGrabber(const QDBusConnection &bus, int answerLimitMs);

    bool IsAvailable() const override { return true; }       // the portal's answer tells
    QImage Grab(const QRect &) override { return QImage(); } // never at once
    bool GrabsBeforeFraming() const override { return true; }
    void GrabAsync(const QRect &area, QObject *context, std::function<void(const QImage &)> done) override;

private:
    std::optional<QDBusConnection> m_bus;
    int m_nAnswerLimitMs;
};

} // namespace platform
