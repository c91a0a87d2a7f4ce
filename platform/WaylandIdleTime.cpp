/*
 * Derives the seat's idle time from notices the Wayland compositor sends. CLink opens the
 * connection, binds the globals and asks for the notice, while two socket notifiers and a timer
 * drive it from the Qt event loop. The compositor's events end in OnIdled and OnResumed, which
 * only set the fields LastAnswer computes from. The state goes from probing to available or
 * unavailable, and a later failure turns available into unavailable for good. Built without the
 * protocols, the class is unavailable from the start.
 */
#include "platform/WaylandIdleTime.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef KC_HAVE_WAYLAND_IDLE
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#endif

namespace platform {

namespace {

// The compositor says the seat is idle after this much time without input, so
// the idle time is known to this grain; short against the minutes of the
// away and lock times.
constexpr int kNoticeAfterMs = 5000;
// A compositor that has not listed its globals within this is taken as absent.
constexpr int kProbeTimeoutMs = 3000;

} // namespace

#ifdef KC_HAVE_WAYLAND_IDLE

namespace {

// The interface versions this code speaks; a compositor offers at least these.
constexpr uint32_t kSeatVersion = 1;
constexpr uint32_t kNotifierVersion = 1;
constexpr uint32_t kKdeIdleVersion = 1;

} // namespace

// Holds the connection and the proxies made on it; a null pointer means not made or already
// destroyed, which Close relies on. The listeners are given its address, so it must not move: the
// owner keeps it on the heap.
struct CWaylandIdleTime::CLink
{
    CWaylandIdleTime *owner = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_callback *listed = nullptr;
    wl_seat *seat = nullptr;
    ext_idle_notifier_v1 *notifier = nullptr;
    ext_idle_notification_v1 *notification = nullptr;
    org_kde_kwin_idle *kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *kdeTimeout = nullptr;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QTimer probeTimer;

    explicit CLink(CWaylandIdleTime *o) : owner(o) {}
    ~CLink() { Close(); }

    // Returns without waiting for the compositor's answer; false only when the connection itself
    // cannot be made. The rest of the probe runs from the event loop and ends in OnListed or Fail.
    bool Open(const QString &name)
    {
        const QByteArray local = name.toLocal8Bit();
        display = wl_display_connect(name.isEmpty() ? nullptr : local.constData());
        if (!display)
            return false;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &kRegistryListener, this);
        // Requests are handled in order, so this callback's done event arrives after the existing
        // globals have been announced.
        listed = wl_display_sync(display);
        wl_callback_add_listener(listed, &kListedListener, this);
        const int fd = wl_display_get_fd(display);
        readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, owner, [this] { Read(); });
        writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // A socket is writable most of the time, so this notifier would fire without pause if left
        // on; Flush enables it only while data is held back.
        writable->setEnabled(false);
        QObject::connect(writable.get(), &QSocketNotifier::activated, owner, [this] { Flush(); });
        probeTimer.setSingleShot(true);
        QObject::connect(&probeTimer, &QTimer::timeout, owner, [this] { Fail(); });
        probeTimer.start(kProbeTimeoutMs);
        Flush();
        // A failed Flush only queues the close, so the display is still set here and the state
        // stays at probing until the event loop runs.
        return display != nullptr;
    }

    // Runs from the destructor and from Fail's queued call; a repeated call finds display null and
    // returns.
    void Close()
    {
        probeTimer.stop();
        // The notifiers watch the display's descriptor, so they go before the disconnect closes
        // it.
        readable.reset();
        writable.reset();
        if (!display)
            return;
        // Proxies must be destroyed while the display still exists, those made from another one
        // first.
        if (notification)
            ext_idle_notification_v1_destroy(notification);
        if (notifier)
            ext_idle_notifier_v1_destroy(notifier);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        if (seat)
            wl_seat_destroy(seat);
        if (listed)
            wl_callback_destroy(listed);
        if (registry)
            wl_registry_destroy(registry);
        wl_display_flush(display);
        wl_display_disconnect(display);
        display = nullptr;
        notification = nullptr;
        notifier = nullptr;
        kdeTimeout = nullptr;
        kdeIdle = nullptr;
        seat = nullptr;
        listed = nullptr;
        registry = nullptr;
    }

    // The compositor closed the connection or spoke out of turn: no more idle
    // times from it. Closing waits for the notifier's own slot to return.
    void Fail()
    {
        if (!display)
            return;
        readable->setEnabled(false);
        writable->setEnabled(false);
        // With the owner as context, the call is dropped if the owner is deleted first. A second
        // Fail before it runs changes nothing, as Close returns early and SetState ignores an
        // equal state.
        QTimer::singleShot(0, owner, [o = owner] {
            o->m_pLink->Close();
            o->SetState(kUnavailable);
        });
    }

    // Sends what is queued; what the socket cannot take now goes once it can.
    void Flush()
    {
        if (!display)
            return;
        if (wl_display_flush(display) >= 0) {
            writable->setEnabled(false);
            return;
        }
        // The socket is full and the unsent rest stays queued in libwayland; the write notifier
        // calls Flush again when there is room.
        if (errno == EAGAIN) {
            writable->setEnabled(true);
            return;
        }
        Fail();
    }

    // The socket has data: read it without waiting and run its events.
    void Read()
    {
        if (!display)
            return;
        // Preparing fails while events are still queued, so they are dispatched until the queue is
        // empty. Once it succeeds, wl_display_read_events must follow to end the announced read.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                Fail();
                return;
            }
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            Fail();
            return;
        }
        // The listeners just run may have queued requests, such as a bind or the request for the
        // idle notice, which would otherwise stay unsent.
        Flush();
    }

    // The compositor has listed its globals: ask for the idle notice.
    void OnListed()
    {
        wl_callback_destroy(listed);
        listed = nullptr;
        probeTimer.stop();
        // Both protocols need a seat; ext-idle-notify is preferred, and the KDE one is asked only
        // where the first is missing.
        if (seat && notifier) {
            notification = ext_idle_notifier_v1_get_idle_notification(notifier, kNoticeAfterMs, seat);
            ext_idle_notification_v1_add_listener(notification, &kNotificationListener, this);
        } else if (seat && kdeIdle) {
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, kNoticeAfterMs);
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &kKdeTimeoutListener, this);
        } else {
            Fail();
            return;
        }
        owner->SetState(kAvailable);
    }

    static void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
    {
        auto *link = static_cast<CLink *>(data);
        // Only the first global of each kind is bound, so with several seats the first one
        // announced is the one watched.
        if (!link->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            link->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, kSeatVersion));
        else if (!link->notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
            link->notifier = static_cast<ext_idle_notifier_v1 *>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, kNotifierVersion));
        else if (!link->kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
            link->kdeIdle = static_cast<org_kde_kwin_idle *>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, kKdeIdleVersion));
    }
    static void OnGlobalRemove(void *, wl_registry *, uint32_t) {}
    static void OnListedDone(void *data, wl_callback *, uint32_t) { static_cast<CLink *>(data)->OnListed(); }
    static void OnIdled(void *data, ext_idle_notification_v1 *) { static_cast<CLink *>(data)->owner->OnIdled(); }
    static void OnResumed(void *data, ext_idle_notification_v1 *) { static_cast<CLink *>(data)->owner->OnResumed(); }
    static void OnKdeIdle(void *data, org_kde_kwin_idle_timeout *) { static_cast<CLink *>(data)->owner->OnIdled(); }
    static void OnKdeResumed(void *data, org_kde_kwin_idle_timeout *)
    {
        static_cast<CLink *>(data)->owner->OnResumed();
    }

    // libwayland keeps the pointer to a listener rather than a copy, so these tables are static;
    // their entries follow the order of the protocol's events.
    static constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};
    static constexpr wl_callback_listener kListedListener = {OnListedDone};
    static constexpr ext_idle_notification_v1_listener kNotificationListener = {OnIdled, OnResumed};
    static constexpr org_kde_kwin_idle_timeout_listener kKdeTimeoutListener = {OnKdeIdle, OnKdeResumed};
};

bool CWaylandIdleTime::IsBuilt()
{
    return true;
}

CWaylandIdleTime::CWaylandIdleTime(QObject *parent, const QString &display)
    : QObject(parent), m_pLink(std::make_unique<CLink>(this))
{
    // Started before the connection is opened, since the idle times are measured on it.
    m_clock.start();
    // Without this check, a null name would make libwayland try its default display. The state is
    // set directly because no handler can be installed yet: callers read GetState after
    // construction.
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        m_nState = kUnavailable;
    else if (!m_pLink->Open(display))
        m_nState = kUnavailable;
}

QString CWaylandIdleTime::ProtocolName() const
{
    if (m_nState != kAvailable)
        return QString();
    // While available, exactly one of the two requests was made, so a null notification means the
    // KDE protocol.
    return QLatin1String(m_pLink->notification ? ext_idle_notifier_v1_interface.name
                                               : org_kde_kwin_idle_interface.name);
}

#else // built without the Wayland idle protocols

// Gives the owner's pointer a complete type to create and destroy in this build.
struct CWaylandIdleTime::CLink
{
    explicit CLink(CWaylandIdleTime *) {}
};

bool CWaylandIdleTime::IsBuilt()
{
    return false;
}

CWaylandIdleTime::CWaylandIdleTime(QObject *parent, const QString &)
    : QObject(parent), m_pLink(std::make_unique<CLink>(this))
{
    m_clock.start();
    m_nState = kUnavailable;
}

QString CWaylandIdleTime::ProtocolName() const
{
    return QString();
}

#endif

// Defined here because destroying m_pLink needs the complete CLink.
CWaylandIdleTime::~CWaylandIdleTime() = default;

int CWaylandIdleTime::NoticeAfterMs()
{
    return kNoticeAfterMs;
}

bool CWaylandIdleTime::LastAnswer(quint64 &idleMs, qint64 &answeredAtMs) const
{
    if (m_nState != kAvailable)
        return false;
    answeredAtMs = m_clock.elapsed();
    // Before the notice, input came less than the notice's time ago: counted as none.
    idleMs = m_bIdle ? quint64(answeredAtMs - m_nIdleSince) : 0;
    return true;
}

void CWaylandIdleTime::OnIdled()
{
    m_bIdle = true;
    // The notice comes kNoticeAfterMs after the last input, so the start of the idle time is dated
    // back by that much.
    m_nIdleSince = m_clock.elapsed() - kNoticeAfterMs;
}

void CWaylandIdleTime::OnResumed()
{
    m_bIdle = false;
}

// Calls the handler only on a real change: inside the event dispatch when the probe succeeds, from
// Fail's queued call when the connection is given up.
void CWaylandIdleTime::SetState(State state)
{
    if (m_nState == state)
        return;
    m_nState = state;
    if (m_onState)
        m_onState(state);
}

} // namespace platform
