// The session's idle time from the desktop's own D-Bus service, for sessions
// whose display server tells clients nothing of other programs' input
// (Wayland): GNOME's idle monitor first, then the freedesktop screen saver
// (KDE and others). Asking never waits: it returns the last answer and sends
// a new call unless one is still out.
#pragma once

#include "platform/SessionBus.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QDBusPendingCallWatcher;

namespace platform {

class CSessionIdleTime : public QObject
{
public:
    enum State { kProbing, kAvailable, kUnavailable };

    explicit CSessionIdleTime(QObject *parent = nullptr);
    ~CSessionIdleTime() override;

    // The idle milliseconds of the freshest answer and the monotonic ms
    // (QElapsedTimer's clock) at which it came; false while no answer is at
    // hand or the last one is too old to trust. Sends the next call.
    bool LastAnswer(quint64 &idleMs, qint64 &answeredAtMs);
    // Now on the clock of the answers' times.
    qint64 NowMs() const { return m_clock.elapsed(); }
    State GetState() const { return m_nState; }
    // Runs once the state leaves probing (a service answered, or none did).
    void SetStateHandler(std::function<void(State)> handler) { m_onState = std::move(handler); }
    // The service that answered; empty while none has.
    QString ServiceName() const;

private:
    void Ask();
    void OnReply(QDBusPendingCallWatcher *watcher);
    void SetState(State state);

    CSessionBusLink *m_pLink = nullptr;
    int m_nCandidate = 0;
    bool m_bPending = false;
    bool m_bAnswered = false;
    quint64 m_nIdleMs = 0;
    qint64 m_nAnsweredAt = 0;
    QElapsedTimer m_clock;
    State m_nState = kProbing;
    std::function<void(State)> m_onState;
};

} // namespace platform
