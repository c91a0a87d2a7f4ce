/*
 * Turns the readiness of sockets into messages for a target, limited to the events asked for.
 * WSAAsyncSelect() makes a watch as a child of the target's message port; its notifiers post a
 * private event to the watch itself, and handling that event sends the message. A notifier
 * switches itself off when it fires, and the recv(), accept() and send() wrappers look the watch
 * up in a shared, locked table and switch it on again, so a read that goes around them stalls the
 * reports. Work on a watch found from another thread is queued to the watch's own thread.
 */
#include "platform/AsyncSelect.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

QEvent::Type SelectEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class CSelectEvent : public QEvent
{
public:
    CSelectEvent(long event, int error) : QEvent(SelectEventType()), m_event(event), m_error(error) {}
    long m_event;
    int m_error;
};

int Fail(int winsockError)
{
    WSASetLastError(winsockError);
    return SOCKET_ERROR;
}

// Must directly follow the failed call, as another library call in between may overwrite errno.
// Callers with more to do first save errno and use Fail().
int FailFromErrno()
{
    return Fail(WinSockErrorFromErrno(errno));
}

bool IsListening(SOCKET s)
{
    int listening = 0;
    socklen_t size = sizeof(listening);
    return ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

bool IsConnected(SOCKET s)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    return ::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &size) == 0;
}

} // namespace

// Watches one selected socket on its target's thread. The notifiers stay off whenever
// the socket's rules say no event may come, so a level-triggered notifier never spins.
class CSocketWatch : public QObject
{
public:
    enum class State { Idle, Connecting, Connected, Listening, Closed };

    // The starting state is read from the socket itself, except for a connect under way, which the
    // table remembers. A socket that is none of the three stays Idle with both notifiers off until
    // connect() or listen() moves it on. WSAAsyncSelect() holds the table lock meanwhile, so
    // nothing called from here may take it.
    CSocketWatch(SOCKET s, MessageTarget *target, UINT msg, long mask, bool connecting)
        : QObject(target->MessagePort()), m_socket(s), m_target(target), m_msg(msg), m_mask(mask),
          m_read(s, QSocketNotifier::Read, this), m_write(s, QSocketNotifier::Write, this)
    {
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        connect(&m_read, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        connect(&m_write, &QSocketNotifier::activated, this, [this] { OnWritable(); });
        if (connecting)
            StartConnect();
        else if (IsListening(s))
            StartListen();
        else if (IsConnected(s))
            Established(FD_WRITE);
    }
    ~CSocketWatch() override;

    // Closed or replaced: nothing more is reported, queued events included.
    void Retire()
    {
        m_retired = true;
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        QCoreApplication::removePostedEvents(this, SelectEventType());
        // When the handler closes the socket, event() is still on the stack, so the delete has to
        // wait for the event loop.
        if (m_dispatching)
            deleteLater();
        else
            delete this;
    }
    // Called under the table lock from whichever thread closes or reselects the socket; event()
    // then drops whatever is delivered before the queued Retire() runs.
    void MarkRetired() { m_retired = true; }

    void StartConnect()
    {
        m_state = State::Connecting;
        m_read.setEnabled(false);
        m_write.setEnabled(true);
    }
    void StartListen()
    {
        m_state = State::Listening;
        m_read.setEnabled(WatchesReads());
    }
    // After recv or accept: the next read readiness is reported again.
    void RearmRead()
    {
        if (WatchesReads())
            m_read.setEnabled(true);
    }
    // After a send that would block or was short.
    void RearmWrite()
    {
        if (m_state == State::Connected)
            m_write.setEnabled(true);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != SelectEventType())
            return QObject::event(e);
        if (m_retired)
            return true;
        const auto *select = static_cast<CSelectEvent *>(e);
        // The handler may close the socket: Retire then defers the delete.
        // Destroying the target destroys this watch too: check before touching it.
        QPointer<CSocketWatch> self(this);
        m_dispatching = true;
        SendMessage(m_target, m_msg, static_cast<WPARAM>(m_socket),
                    WSAMAKESELECTREPLY(select->m_event, select->m_error));
        if (self)
            m_dispatching = false;
        return true;
    }

private:
    // Read readiness is watched only for an event asked for: a socket whose
    // reads another thread makes (and which asks for neither FD_READ nor
    // FD_CLOSE) would otherwise wake this thread for every packet that thread
    // reads, to find nothing left to peek at.
    bool WatchesReads() const
    {
        if (m_state == State::Listening)
            return (m_mask & FD_ACCEPT) != 0;
        return m_state == State::Connected && (m_mask & (FD_READ | FD_CLOSE)) != 0;
    }

    void Queue(long event, int error)
    {
        if (m_mask & event)
            QCoreApplication::postEvent(this, new CSelectEvent(event, error));
    }

    // Connected: FD_WRITE once, then reads and the close are watched.
    void Established(long firstEvent)
    {
        m_state = State::Connected;
        Queue(firstEvent, 0);
        m_read.setEnabled(WatchesReads());
    }

    void Closed(int error)
    {
        // Leaving Connected makes WatchesReads() false, so a later recv() cannot switch the
        // notifier on again and FD_CLOSE is queued once.
        m_state = State::Closed;
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        Queue(FD_CLOSE, error);
    }

    void OnReadable()
    {
        m_read.setEnabled(false);
        if (m_retired)
            return;
        if (m_state == State::Listening) {
            Queue(FD_ACCEPT, 0);
            return;
        }
        if (m_state != State::Connected)
            return;
        // Peeking at one byte tells data, end of stream and error apart without taking anything
        // from the reader. With 10 bytes waiting and the peer closed, the peek gives 1 and FD_READ
        // is queued; a recv() of 4 re-arms and the next peek gives 1 again; once the other 6 are
        // read it gives 0 and FD_CLOSE is queued.
        char probe = 0;
        const ssize_t n = ::recv(m_socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0)
            Queue(FD_READ, 0);
        else if (n == 0)
            Closed(0);
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            m_read.setEnabled(WatchesReads());
        else
            Closed(WinSockErrorFromErrno(errno));
    }

    void OnWritable()
    {
        m_write.setEnabled(false);
        if (m_retired)
            return;
        if (m_state == State::Connecting) {
            ConnectEnded();
            return;
        }
        if (m_state == State::Connected)
            Queue(FD_WRITE, 0);
    }

    void ConnectEnded();

    SOCKET m_socket;
    MessageTarget *m_target;
    UINT m_msg;
    long m_mask;
    QSocketNotifier m_read;
    QSocketNotifier m_write;
    State m_state = State::Idle;
    std::atomic<bool> m_retired{false};
    bool m_dispatching = false;
};

namespace {

// An entry may have no watch: connect() on a socket not yet selected leaves its mark here for
// WSAAsyncSelect() to pick up.
struct CSelectEntry
{
    CSocketWatch *watch = nullptr;
    bool connecting = false;
};

// Sockets known to this layer. A watch leaves the table when it is destroyed, so a
// watch found here under the lock is alive.
struct CSelectTable
{
    std::mutex lock;
    std::unordered_map<SOCKET, CSelectEntry> entries;
};

CSelectTable &Table()
{
    // Never deleted, so a watch destroyed late in program exit can still lock the table in its
    // destructor.
    static auto *table = new CSelectTable;
    return *table;
}

// Runs fn on the watch of socket s, directly on its thread or queued from another.
template <typename Fn>
void WithWatch(SOCKET s, Fn fn)
{
    CSelectTable &table = Table();
    std::unique_lock<std::mutex> guard(table.lock);
    const auto it = table.entries.find(s);
    if (it == table.entries.end() || !it->second.watch)
        return;
    CSocketWatch *watch = it->second.watch;
    // From another thread the call is posted with the lock still held: the watch's destructor
    // needs that lock, so the watch cannot go away before the call is queued. Qt drops calls still
    // queued to an object when it is destroyed.
    if (watch->thread() == QThread::currentThread()) {
        guard.unlock();
        fn(watch);
    } else {
        QMetaObject::invokeMethod(
            watch, [watch, fn] { fn(watch); }, Qt::QueuedConnection);
    }
}

void SetConnecting(SOCKET s, bool connecting)
{
    CSelectTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.entries.find(s);
    if (it != table.entries.end())
        it->second.connecting = connecting;
    else if (connecting)
        table.entries[s].connecting = true;
}

// Takes the socket's watch out of the table and retires it (on its own thread).
void RetireWatch(SOCKET s, bool forget)
{
    CSelectTable &table = Table();
    std::unique_lock<std::mutex> guard(table.lock);
    const auto it = table.entries.find(s);
    if (it == table.entries.end())
        return;
    CSocketWatch *watch = it->second.watch;
    // Clearing the pointer first keeps WithWatch() from finding a watch on its way out. When the
    // socket is only selected again the entry stays, and with it the connecting mark.
    it->second.watch = nullptr;
    if (forget)
        table.entries.erase(it);
    if (!watch)
        return;
    watch->MarkRetired();
    if (watch->thread() == QThread::currentThread()) {
        // The destructor locks the table too, and the mutex is not recursive: deleting with the
        // lock held would deadlock.
        guard.unlock();
        watch->Retire();
    } else {
        QMetaObject::invokeMethod(
            watch, [watch] { watch->Retire(); }, Qt::QueuedConnection);
    }
}

} // namespace

CSocketWatch::~CSocketWatch()
{
    CSelectTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // The table may hold another watch for this number by now. If socket 7 is closed from another
    // thread and a new socket 7 is selected before the old watch is deleted, the new one's pointer
    // must be left alone.
    const auto it = table.entries.find(m_socket);
    if (it != table.entries.end() && it->second.watch == this)
        it->second.watch = nullptr;
}

void CSocketWatch::ConnectEnded()
{
    int soError = 0;
    socklen_t size = sizeof(soError);
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &size) != 0)
        soError = errno;
    // Without this, selecting the socket again would start in Connecting and report FD_CONNECT a
    // second time.
    SetConnecting(m_socket, false);
    const int error = WinSockErrorFromErrno(soError);
    if (error != 0) {
        m_state = State::Closed;
        Queue(FD_CONNECT, error);
        return;
    }
    // Posted events of equal priority keep their order, so the target sees FD_CONNECT before
    // FD_WRITE.
    Queue(FD_CONNECT, 0);
    Established(FD_WRITE);
}

void InitSocketLayer()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

SOCKET socket(int af, int type, int protocol)
{
    InitSocketLayer();
    const SOCKET s = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        FailFromErrno();
        return INVALID_SOCKET;
    }
    return s;
}

int closesocket(SOCKET s)
{
    // The entry goes before close() frees the number, since the system may give the same number to
    // a new socket at once.
    RetireWatch(s, true);
    if (::close(s) != 0)
        return FailFromErrno();
    return 0;
}

int WSAAsyncSelect(SOCKET s, MessageTarget *target, UINT msg, long mask)
{
    if (s < 0)
        return Fail(WSAENOTSOCK);
    // The old watch goes first, so a call that fails further down leaves the socket without
    // reports.
    RetireWatch(s, false);
    if (mask == 0)
        return 0;
    // The notifiers work through the event loop of the thread they are created on, and a QObject
    // child must share its parent's thread.
    QObject *port = target ? target->MessagePort() : nullptr;
    if (!port || port->thread() != QThread::currentThread())
        return Fail(WSAEINVAL);
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return FailFromErrno();
    CSelectTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    CSelectEntry &entry = table.entries[s];
    entry.watch = new CSocketWatch(s, target, msg, mask, entry.connecting);
    return 0;
}

int connect(SOCKET s, const sockaddr *address, int length)
{
    const int result = ::connect(s, address, static_cast<socklen_t>(length));
    // Saved before the table work below can change errno. A connect under way still returns
    // SOCKET_ERROR with the mapped error, and the caller learns the outcome from FD_CONNECT.
    const int err = result == 0 ? 0 : errno;
    if (result == 0 || err == EINPROGRESS) {
        // Even an at-once success is reported by FD_CONNECT, as select-on-window does.
        SetConnecting(s, true);
        WithWatch(s, [](CSocketWatch *watch) { watch->StartConnect(); });
    }
    return result == 0 ? 0 : Fail(WinSockErrorFromErrno(err));
}

int bind(SOCKET s, const sockaddr *address, int length)
{
    return ::bind(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : FailFromErrno();
}

int listen(SOCKET s, int backlog)
{
    if (::listen(s, backlog) != 0)
        return FailFromErrno();
    WithWatch(s, [](CSocketWatch *watch) { watch->StartListen(); });
    return 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *length)
{
    socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
    const SOCKET client = ::accept4(s, address, length ? &size : nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The lookup below may change errno. Re-arming happens on failure as well: if the waiting
    // connection went away before it was accepted, FD_ACCEPT would otherwise not come again.
    const int err = errno;
    WithWatch(s, [](CSocketWatch *watch) { watch->RearmRead(); });
    if (client < 0) {
        Fail(WinSockErrorFromErrno(err));
        return INVALID_SOCKET;
    }
    if (length)
        *length = static_cast<int>(size);
    return client;
}

int recv(SOCKET s, char *buffer, int length, int flags)
{
    const ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), flags);
    const int err = errno;
    WithWatch(s, [](CSocketWatch *watch) { watch->RearmRead(); });
    return n >= 0 ? static_cast<int>(n) : Fail(WinSockErrorFromErrno(err));
}

int send(SOCKET s, const char *buffer, int length, int flags)
{
    // If only 600 of 1000 bytes are taken, 600 is returned and the write notifier goes on, so
    // FD_WRITE tells when to send the rest.
    const ssize_t n = ::send(s, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    const int err = errno;
    // A short send means the buffer is full, as a would-block does: FD_WRITE follows.
    if ((n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) || (n >= 0 && n < length))
        WithWatch(s, [](CSocketWatch *watch) { watch->RearmWrite(); });
    return n >= 0 ? static_cast<int>(n) : Fail(WinSockErrorFromErrno(err));
}

int shutdown(SOCKET s, int how)
{
    return ::shutdown(s, how) == 0 ? 0 : FailFromErrno();
}

int getpeername(SOCKET s, sockaddr *address, int *length)
{
    // Unlike in accept(), length must not be null: it is read as the buffer's size, and written
    // only on success.
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getpeername(s, address, &size) != 0)
        return FailFromErrno();
    *length = static_cast<int>(size);
    return 0;
}

int getsockname(SOCKET s, sockaddr *address, int *length)
{
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getsockname(s, address, &size) != 0)
        return FailFromErrno();
    *length = static_cast<int>(size);
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long *arg)
{
    if (cmd != static_cast<long>(FIONREAD) || !arg)
        return Fail(WSAEINVAL);
    int count = 0;
    if (::ioctl(s, FIONREAD, &count) != 0)
        return FailFromErrno();
    *arg = static_cast<u_long>(count);
    return 0;
}

} // namespace platform
