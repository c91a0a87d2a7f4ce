// A SOCKS5 proxy on 127.0.0.1 for any number of clients, each on its own
// thread: no authentication; a CONNECT to any address or name is made to
// 127.0.0.1 at the port asked for (so names only the proxy "knows" work), and
// every target is noted ("name:port" or "a.b.c.d:port").
#pragma once

#include "platform/LoopbackUtil.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace kcshell {

// Takes clients from a loopback listener on one thread and gives each a thread of its own, which
// goes through the handshake, notes the target, connects and then copies bytes both ways until one
// side ends. The target list is shared by the client threads and the test that reads it, so a
// mutex guards it. The stop flag ends the accept and relay loops at their next poll step. A
// handshake does not look at the flag, so the destructor may have to wait until that client's
// receives end.
class CSocks5Relay
{
public:
    static constexpr int kPollMs = 20;                   // one step of the accept and relay loops
    static constexpr int kHandshakeMs = kctest::kHangMs; // a client's greeting and request (a hang bound)

    CSocks5Relay() : m_acceptor([this] { AcceptLoop(); }) {}
    ~CSocks5Relay()
    {
        // The acceptor is joined before the list is walked, since it may still add a client until
        // then.
        m_stop = true;
        m_acceptor.join();
        for (std::thread &client : m_clients)
            client.join();
    }

    std::uint16_t Port() const { return m_listener.Port(); }
    QStringList Targets() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_targets;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            const int client = m_listener.Accept(kPollMs);
            if (client >= 0)
                m_clients.emplace_back([this, client] {
                    Serve(client);
                    ::close(client);
                });
        }
    }

    void Serve(int client)
    {
        const QByteArray greeting = kctest::ReceiveSome(client, 2, kHandshakeMs);
        if (greeting.size() != 2 || greeting[0] != 0x05)
            return;
        // The greeting's second byte counts the method bytes that follow. They are read only to
        // clear the way for the request: whatever the client offers, the answer is method 0.
        kctest::ReceiveSome(client, static_cast<unsigned char>(greeting[1]), kHandshakeMs);
        if (!kctest::SendAll(client, QByteArray("\x05\x00", 2)))
            return;
        // Version, command, a reserved byte and the address type; command 1 is CONNECT.
        const QByteArray head = kctest::ReceiveSome(client, 4, kHandshakeMs);
        if (head.size() != 4 || head[1] != 0x01)
            return;
        QString target;
        if (head[3] == 0x01) {
            const QByteArray ip = kctest::ReceiveSome(client, 4, kHandshakeMs);
            target =
                QStringLiteral("%1.%2.%3.%4").arg(uchar(ip[0])).arg(uchar(ip[1])).arg(uchar(ip[2])).arg(uchar(ip[3]));
        } else if (head[3] == 0x03) {
            const QByteArray length = kctest::ReceiveSome(client, 1, kHandshakeMs);
            target =
                QString::fromLatin1(kctest::ReceiveSome(client, uchar(length.isEmpty() ? 0 : length[0]), kHandshakeMs));
        } else {
            return;
        }
        const QByteArray port = kctest::ReceiveSome(client, 2, kHandshakeMs);
        if (port.size() != 2)
            return;
        // The port comes high byte first: 0x1F 0x90 gives 8080. The casts keep a byte from 0x80 up
        // from being sign-extended.
        const std::uint16_t targetPort = std::uint16_t((uchar(port[0]) << 8) | uchar(port[1]));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Noted before the connection is tried, so a target that refuses is listed too.
            m_targets.append(target + u':' + QString::number(targetPort));
        }
        const int upstream = kctest::ConnectLoopback(targetPort);
        const QByteArray answer("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10);
        if (upstream < 0 || !kctest::SendAll(client, answer)) {
            if (upstream >= 0)
                ::close(upstream);
            return;
        }
        Relay(client, upstream);
        ::close(upstream);
    }

    void Relay(int client, int upstream)
    {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!m_stop) {
            // The timeout lets the loop see the stop flag even when neither side sends.
            if (::poll(fds, 2, kPollMs) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[16384];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
                // The other side's index is 1 - i. An end or error on either side ends both
                // directions; there is no half-closed state.
                if (n <= 0 || !kctest::SendAll(fds[1 - i].fd, QByteArray(buffer, n)))
                    return;
            }
        }
    }

    kctest::CLoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    QStringList m_targets;
    std::list<std::thread> m_clients; // touched by the acceptor only, joined after it
    // Declared last, so that the listener, the flag, the lock and the lists exist before the
    // thread starts using them.
    std::thread m_acceptor;
};

} // namespace kcshell
