// Window messages and timers by id in place of the window procedure: any QObject,
// widget or not, becomes a message target by also deriving MessageTarget.
#pragma once

#include "platform/WinTypes.h"

#include <QPointer>
#include <functional>

class QObject;

namespace platform {

class CMessagePort;

// A mixin, not a QObject: the messages and timer ticks arrive at a small port object
// that lives on the target's thread and calls the virtual hooks below there.
// A class that is also a QObject passes itself as owner and lists its QObject base
// first, so the port follows the object if it moves to another thread.
class MessageTarget
{
public:
    explicit MessageTarget(QObject *owner = nullptr);
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget &) = delete;
    MessageTarget &operator=(const MessageTarget &) = delete;

    // Called on the target's thread for every posted or sent message; 0 by default.
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called on the target's thread when the timer with this id elapses.
    virtual void OnTimer(UINT_PTR id);

    // Starts or replaces the timer with this id; returns the id, or 0 when it cannot
    // start (called off the target's thread). Must be called on the target's thread.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);

    // The object messages are delivered to (its thread is the target's thread).
    QObject *MessagePort() const;

private:
    QPointer<CMessagePort> m_pPort;
};

// Queues the message for the target from any thread; messages from one thread arrive
// in the order they were posted. FALSE when the target no longer exists. A message
// still queued when the target is destroyed is dropped.
BOOL PostMessage(MessageTarget *target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// As PostMessage; onDone runs once, after the target handled the message or when the
// message was dropped (also when the post itself fails), on whichever thread that is.
BOOL PostMessageWithCleanup(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam,
                            std::function<void()> onDone);

// On the target's thread: a direct call of OnMessage. From another thread: the message
// is queued and the caller blocks until the target has handled it (the target's
// thread must be running its event loop). 0 when the target no longer exists or the
// message was dropped unhandled.
LRESULT SendMessage(MessageTarget *target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace platform
