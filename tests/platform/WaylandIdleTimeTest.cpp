// The compositor's idle notice: a small compositor of the test's own (the
// Wayland server library on a socket in a private runtime folder, run on the
// test's event loop) offers a seat and the idle protocols, and says when the
// seat went idle and when input came back. The client takes the standard
// protocol over the KDE one, turns the notices into idle times, and stops
// telling once the compositor hangs up or offers no idle protocol.
#include "platform/WaylandIdleTime.h"
#include "tests/common/TestUtil.h"

#include <QSocketNotifier>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef KC_TEST_WAYLAND_COMPOSITOR
#include "ext-idle-notify-v1-server-protocol.h"
#include "kde-idle-server-protocol.h"

#include <wayland-server.h>
#endif

#include <memory>

namespace {

constexpr int kIdleStepMs = kctest::kHangMs; // each answer of the test's compositor to arrive
constexpr char kIdleTestSocket[] = "kc-idle-test-0";

} // namespace

TEST(WaylandIdleTime, WithoutACompositorItCannotTell)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The path names a socket nobody created, in a folder made for this test. The state is checked
    // straight after construction, with no turn of the event loop, so a failed connection has to
    // be settled within the constructor.
    platform::CWaylandIdleTime idle(nullptr, runtime.filePath(QStringLiteral("none")));
    EXPECT_EQ(idle.GetState(), platform::CWaylandIdleTime::kUnavailable);
    quint64 ms = 0;
    qint64 at = 0;
    EXPECT_FALSE(idle.LastAnswer(ms, at));
    EXPECT_TRUE(idle.ProtocolName().isEmpty());
}

#ifdef KC_TEST_WAYLAND_COMPOSITOR

namespace {

// Serves on XDG_RUNTIME_DIR/kIdleTestSocket, set for the life of the object.
class CIdleTestCompositor
{
public:
    // Bits of a mask, so a case can offer both (1 | 2 = 3), one, or with 0 just the seat.
    enum Offer { kOffersExt = 1, kOffersKde = 2 };

    explicit CIdleTestCompositor(int offers) : m_savedRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        // Must precede wl_display_add_socket, which places the socket in the folder this variable
        // names. A client in this process that connects by bare socket name looks it up there too.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_pDisplay = wl_display_create();
        // A constructor cannot use ASSERT, so the result is kept and each test checks IsListening
        // before it goes on.
        m_bListening = wl_display_add_socket(m_pDisplay, kIdleTestSocket) == 0;
        // The seat is offered whatever the mask says. The object travels as the bind data, which
        // is how the static callbacks find their way back to it.
        wl_global_create(m_pDisplay, &wl_seat_interface, 1, this, BindSeat);
        if (offers & kOffersExt)
            wl_global_create(m_pDisplay, &ext_idle_notifier_v1_interface, 1, this, BindExt);
        if (offers & kOffersKde)
            wl_global_create(m_pDisplay, &org_kde_kwin_idle_interface, 1, this, BindKde);
        wl_event_loop *loop = wl_display_get_event_loop(m_pDisplay);
        // The loop's descriptor turns readable when a client connects or sends a request, so
        // compositor and client can share one thread while the test waits.
        m_pNotifier = std::make_unique<QSocketNotifier>(wl_event_loop_get_fd(loop), QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this, loop] {
            // A timeout of 0 handles what is ready and returns; blocking here would also stop the
            // client on the same thread. The flush then pushes out the replies, which libwayland
            // otherwise leaves in its buffers.
            wl_event_loop_dispatch(loop, 0);
            wl_display_flush_clients(m_pDisplay);
        });
    }
    ~CIdleTestCompositor()
    {
        // The notifier goes first because it watches a descriptor that wl_display_destroy closes.
        // Clients go before the display, which does not free them itself; their resources still
        // call NoticeGone on this object.
        m_pNotifier.reset();
        wl_display_destroy_clients(m_pDisplay);
        wl_display_destroy(m_pDisplay);
        // A null value means the variable was unset, which differs from set but empty, so it is
        // removed again rather than set to an empty string.
        if (m_savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    bool IsListening() const { return m_bListening; }
    bool HasNotice() const { return m_pNotice != nullptr; }
    uint32_t AskedTimeout() const { return m_nTimeout; }

    // Needs a live notice: m_pNotice is passed on unchecked, so wait for HasNotice first. The
    // flush is needed because the test calls this outside the notifier's callback.
    void SendIdle()
    {
        if (m_bKdeNotice)
            org_kde_kwin_idle_timeout_send_idle(m_pNotice);
        else
            ext_idle_notification_v1_send_idled(m_pNotice);
        wl_display_flush_clients(m_pDisplay);
    }
    void SendResumed()
    {
        if (m_bKdeNotice)
            org_kde_kwin_idle_timeout_send_resumed(m_pNotice);
        else
            ext_idle_notification_v1_send_resumed(m_pNotice);
        wl_display_flush_clients(m_pDisplay);
    }
    // Destroying the client closes its connection and frees its resources, so NoticeGone also
    // clears m_pNotice. With the pointer reset, a second call does nothing.
    void HangUp()
    {
        if (m_pClient)
            wl_client_destroy(m_pClient);
        m_pClient = nullptr;
    }

private:
    // Holds for the seat, notifier and notice resources alike, since each is given this object as
    // its user data.
    static CIdleTestCompositor *Of(wl_resource *resource)
    {
        return static_cast<CIdleTestCompositor *>(wl_resource_get_user_data(resource));
    }
    // A destroy request does not free the resource by itself; the server's handler has to do it.
    static void Destroy(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }
    static void Ignore(wl_client *, wl_resource *) {}
    // Runs however the notice ends, by the client's request or with its connection, so HasNotice
    // does not report a freed resource.
    static void NoticeGone(wl_resource *resource) { Of(resource)->m_pNotice = nullptr; }

    wl_resource *MakeNotice(wl_client *client, const wl_interface *interface, const void *implementation, uint32_t id,
                            uint32_t timeout, bool kde)
    {
        m_pNotice = wl_resource_create(client, interface, 1, id);
        wl_resource_set_implementation(m_pNotice, implementation, this, NoticeGone);
        m_nTimeout = timeout;
        m_bKdeNotice = kde;
        return m_pNotice;
    }
    static void GetExtNotice(wl_client *client, wl_resource *notifier, uint32_t id, uint32_t timeout, wl_resource *)
    {
        Of(notifier)->MakeNotice(client, &ext_idle_notification_v1_interface, &kExtNotice, id, timeout, false);
    }
    // The KDE request passes the seat before the timeout, the standard one after it. The seat is
    // ignored in both, as there is just one.
    static void GetKdeNotice(wl_client *client, wl_resource *idle, uint32_t id, wl_resource *, uint32_t timeout)
    {
        Of(idle)->MakeNotice(client, &org_kde_kwin_idle_timeout_interface, &kKdeNotice, id, timeout, true);
    }
    static void BindSeat(wl_client *client, void *data, uint32_t, uint32_t id)
    {
        static const struct wl_seat_interface seat = {};
        wl_resource *resource = wl_resource_create(client, &wl_seat_interface, 1, id);
        wl_resource_set_implementation(resource, &seat, data, nullptr);
        // The one place the client is recorded, so HangUp has an effect only once a client has
        // bound the seat.
        static_cast<CIdleTestCompositor *>(data)->m_pClient = client;
    }
    static void BindExt(wl_client *client, void *data, uint32_t, uint32_t id)
    {
        wl_resource *resource = wl_resource_create(client, &ext_idle_notifier_v1_interface, 1, id);
        wl_resource_set_implementation(resource, &kExtNotifier, data, nullptr);
    }
    static void BindKde(wl_client *client, void *data, uint32_t, uint32_t id)
    {
        wl_resource *resource = wl_resource_create(client, &org_kde_kwin_idle_interface, 1, id);
        wl_resource_set_implementation(resource, &kKdeIdle, data, nullptr);
    }

    // Entries follow the order of requests in each protocol, and libwayland keeps the pointer, so
    // the tables must be static. The word struct is required because the protocol headers give a
    // wl_interface variable the same name.
    static constexpr struct ext_idle_notifier_v1_interface kExtNotifier = {Destroy, GetExtNotice};
    static constexpr struct ext_idle_notification_v1_interface kExtNotice = {Destroy};
    static constexpr struct org_kde_kwin_idle_interface kKdeIdle = {GetKdeNotice};
    static constexpr struct org_kde_kwin_idle_timeout_interface kKdeNotice = {Destroy, Ignore};

    // Declared first and so destroyed last: the folder is removed after the display has closed its
    // socket.
    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    wl_display *m_pDisplay = nullptr;
    wl_client *m_pClient = nullptr;
    wl_resource *m_pNotice = nullptr;
    uint32_t m_nTimeout = 0;
    bool m_bKdeNotice = false;
    bool m_bListening = false;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};

struct CIdleOfferCase
{
    int offers;
    const char *protocol;
};

class WaylandIdleTimeOffers : public ::testing::TestWithParam<CIdleOfferCase>
{};

// No answer becomes the largest quint64, so it cannot be mistaken for 0, which means the seat is
// in use.
quint64 IdleMs(const platform::CWaylandIdleTime &idle)
{
    quint64 ms = 0;
    qint64 at = 0;
    return idle.LastAnswer(ms, at) ? ms : quint64(-1);
}

} // namespace

TEST_P(WaylandIdleTimeOffers, NoticesBecomeIdleTimesUntilTheCompositorHangsUp)
{
    CIdleTestCompositor compositor(GetParam().offers);
    ASSERT_TRUE(compositor.IsListening());
    platform::CWaylandIdleTime idle(nullptr, QLatin1String(kIdleTestSocket));
    ASSERT_TRUE(kctest::WaitFor([&] { return idle.GetState() != platform::CWaylandIdleTime::kProbing; }, kIdleStepMs));
    ASSERT_EQ(idle.GetState(), platform::CWaylandIdleTime::kAvailable);
    EXPECT_EQ(idle.ProtocolName(), QLatin1String(GetParam().protocol));
    // The client may report itself available before its request for a notice has been dispatched
    // here, hence a second wait.
    ASSERT_TRUE(kctest::WaitFor([&] { return compositor.HasNotice(); }, kIdleStepMs));
    EXPECT_EQ(compositor.AskedTimeout(), uint32_t(platform::CWaylandIdleTime::NoticeAfterMs()));
    EXPECT_EQ(IdleMs(idle), 0u);

    // Idle since the notice's time before the notice.
    compositor.SendIdle();
    // The "no answer" value is also above 0, so it has to be ruled out by name.
    ASSERT_TRUE(kctest::WaitFor(
        [&] {
            const quint64 ms = IdleMs(idle);
            return ms != quint64(-1) && ms > 0;
        },
        kIdleStepMs));
    EXPECT_GE(IdleMs(idle), quint64(platform::CWaylandIdleTime::NoticeAfterMs()));
    compositor.SendResumed();
    ASSERT_TRUE(kctest::WaitFor([&] { return IdleMs(idle) == 0; }, kIdleStepMs));

    compositor.HangUp();
    ASSERT_TRUE(
        kctest::WaitFor([&] { return idle.GetState() == platform::CWaylandIdleTime::kUnavailable; }, kIdleStepMs));
    quint64 ms = 0;
    qint64 at = 0;
    EXPECT_FALSE(idle.LastAnswer(ms, at));
}

// The first case offers both protocols (mask 3) and expects the standard one, which shows the
// preference; the second offers mask 2 alone and expects the fallback.
INSTANTIATE_TEST_SUITE_P(Protocols, WaylandIdleTimeOffers,
                         ::testing::Values(CIdleOfferCase{CIdleTestCompositor::kOffersExt
                                                              | CIdleTestCompositor::kOffersKde,
                                                          "ext_idle_notifier_v1"},
                                           CIdleOfferCase{CIdleTestCompositor::kOffersKde, "org_kde_kwin_idle"}));

TEST(WaylandIdleTime, ACompositorWithoutAnIdleProtocolCannotTell)
{
    // The connection succeeds and the seat is there, so the client can only give up after reading
    // what is offered; that is why this test waits for probing to end.
    CIdleTestCompositor compositor(0);
    ASSERT_TRUE(compositor.IsListening());
    platform::CWaylandIdleTime idle(nullptr, QLatin1String(kIdleTestSocket));
    ASSERT_TRUE(kctest::WaitFor([&] { return idle.GetState() != platform::CWaylandIdleTime::kProbing; }, kIdleStepMs));
    EXPECT_EQ(idle.GetState(), platform::CWaylandIdleTime::kUnavailable);
    EXPECT_TRUE(idle.ProtocolName().isEmpty());
}

#endif
