// The session's idle time from the Wayland compositor itself, for desktops
// that offer no idle service over D-Bus (wlroots ones such as sway): a
// connection of its own to the compositor (even when the program is shown
// through Xwayland) asks to be told once the seat has had no input for a short
// while and again when input comes back. Nothing here ever waits on the
// compositor: its events are read as they arrive.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class CWaylandIdleTime : public QObject
{
public:
    enum State { kProbing, kAvailable, kUnavailable };

    // Connects to the compositor named by WAYLAND_DISPLAY (or the given
    // display name); unavailable at once where there is none.
    explicit CWaylandIdleTime(QObject *parent = nullptr, const QString &display = QString());
    ~CWaylandIdleTime() override;

    // Whether this program was built with the Wayland idle protocols at all.
    static bool IsBuilt();
    // How long the seat must be without input before the compositor says so:
    // the idle time is known to this grain.
    static int NoticeAfterMs();

    // The idle milliseconds and the monotonic ms (NowMs's clock) at which
    // they held; false while the compositor has not been heard or is gone.
    bool LastAnswer(quint64 &idleMs, qint64 &answeredAtMs) const;
    qint64 NowMs() const { return m_clock.elapsed(); }
    State GetState() const { return m_nState; }
    // Runs once the state leaves probing, and again if the compositor goes.
    void SetStateHandler(std::function<void(State)> handler) { m_onState = std::move(handler); }
    // The idle protocol the compositor offered; empty while none serves.
    QString ProtocolName() const;

private:
    struct CLink;
    friend struct CLink;

    void SetState(State state);
    void OnIdled();
    void OnResumed();

    std::unique_ptr<CLink> m_pLink;
    QElapsedTimer m_clock;
    bool m_bIdle = false;
    qint64 m_nIdleSince = 0;
    State m_nState = kProbing;
    std::function<void(State)> m_onState;
};

} // namespace platform
