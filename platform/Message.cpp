#include "platform/Message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// The one event type that carries a message number.
QEvent::Type MessageEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// What a thread blocked in SendMessage waits for.
struct CSendWait
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;

    void Finish(LRESULT value)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (finished)
            return;
        result = value;
        finished = true;
        done.notify_all();
    }
};

class CMessageEvent : public QEvent
{
public:
    CMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam)
        : QEvent(MessageEventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
    {}
    // Runs whether the event was delivered or dropped with its receiver: a waiting
    // sender is always released and a cleanup always happens once.
    ~CMessageEvent() override
    {
        if (m_wait)
            m_wait->Finish(0);
        if (m_onDone)
            m_onDone();
    }

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    std::shared_ptr<CSendWait> m_wait;
    std::function<void()> m_onDone;
};

} // namespace

// Lives on the target's thread and turns queued events and timer ticks into calls.
class CMessagePort : public QObject
{
public:
    explicit CMessagePort(MessageTarget *target) : m_target(target) {}
    ~CMessagePort() override;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs)
    {
        if (thread() != QThread::currentThread())
            return 0;
        KillTimer(id);
        const int qtId = startTimer(static_cast<int>(elapseMs));
        if (qtId == 0)
            return 0;
        m_timerById.insert(id, qtId);
        m_idByTimer.insert(qtId, id);
        return id;
    }

    BOOL KillTimer(UINT_PTR id)
    {
        const auto it = m_timerById.find(id);
        if (it == m_timerById.end() || thread() != QThread::currentThread())
            return FALSE;
        killTimer(it.value());
        m_idByTimer.remove(it.value());
        m_timerById.erase(it);
        return TRUE;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != MessageEventType())
            return QObject::event(e);
        auto *message = static_cast<CMessageEvent *>(e);
        // The handler may destroy the target and this port: touch neither afterwards.
        const LRESULT result = m_target->OnMessage(message->m_msg, message->m_wParam, message->m_lParam);
        if (message->m_wait)
            message->m_wait->Finish(result);
        return true;
    }

    void timerEvent(QTimerEvent *e) override
    {
        const auto it = m_idByTimer.constFind(e->timerId());
        if (it != m_idByTimer.constEnd())
            m_target->OnTimer(it.value());
    }

private:
    MessageTarget *m_target;
    QHash<UINT_PTR, int> m_timerById;
    QHash<int, UINT_PTR> m_idByTimer;
};

namespace {

// Live targets and their ports. Posting looks a target up under this lock, so a
// target that is being destroyed is either still reachable (its queued events are
// then removed with the port) or already gone (the post fails).
struct CTargetRegistry
{
    std::mutex lock;
    QHash<MessageTarget *, CMessagePort *> ports;
};

// Never destroyed: worker threads may still post while the process exits.
CTargetRegistry &Registry()
{
    static auto *registry = new CTargetRegistry;
    return *registry;
}

void Unregister(MessageTarget *target, CMessagePort *port)
{
    CTargetRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.ports.find(target);
    if (it != registry.ports.end() && it.value() == port)
        registry.ports.erase(it);
}

BOOL Post(MessageTarget *target, CMessageEvent *event)
{
    {
        CTargetRegistry &registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (CMessagePort *port = target ? registry.ports.value(target) : nullptr) {
            QCoreApplication::postEvent(port, event);
            return TRUE;
        }
    }
    // Outside the lock: the event's cleanup may post again.
    delete event;
    return FALSE;
}

// The port's thread when the target is alive, else null.
QThread *TargetThread(MessageTarget *target)
{
    CTargetRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    CMessagePort *port = target ? registry.ports.value(target) : nullptr;
    return port ? port->thread() : nullptr;
}

} // namespace

CMessagePort::~CMessagePort()
{
    Unregister(m_target, this);
}

MessageTarget::MessageTarget(QObject *owner) : m_pPort(new CMessagePort(this))
{
    if (owner) {
        m_pPort->moveToThread(owner->thread());
        m_pPort->setParent(owner);
    }
    CTargetRegistry &registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.ports.insert(this, m_pPort.data());
}

MessageTarget::~MessageTarget()
{
    CMessagePort *port = m_pPort.data();
    Unregister(this, port);
    // Deleting the port removes whatever is still queued for it.
    delete port;
}

LRESULT MessageTarget::OnMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

void MessageTarget::OnTimer(UINT_PTR)
{}

UINT_PTR MessageTarget::SetTimer(UINT_PTR id, UINT elapseMs)
{
    return m_pPort ? m_pPort->SetTimer(id, elapseMs) : 0;
}

BOOL MessageTarget::KillTimer(UINT_PTR id)
{
    return m_pPort ? m_pPort->KillTimer(id) : FALSE;
}

QObject *MessageTarget::MessagePort() const
{
    return m_pPort.data();
}

BOOL PostMessage(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return Post(target, new CMessageEvent(msg, wParam, lParam));
}

BOOL PostMessageWithCleanup(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> onDone)
{
    auto *event = new CMessageEvent(msg, wParam, lParam);
    event->m_onDone = std::move(onDone);
    return Post(target, event);
}

LRESULT SendMessage(MessageTarget *target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QThread *thread = TargetThread(target);
    if (!thread)
        return 0;
    if (thread == QThread::currentThread())
        return target->OnMessage(msg, wParam, lParam);
    auto wait = std::make_shared<CSendWait>();
    auto *event = new CMessageEvent(msg, wParam, lParam);
    event->m_wait = wait;
    if (!Post(target, event))
        return 0;
    std::unique_lock<std::mutex> guard(wait->lock);
    wait->done.wait(guard, [&] { return wait->finished; });
    return wait->result;
}

} // namespace platform
