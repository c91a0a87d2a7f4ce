// A SOCKS5 proxy on 127.0.0.1 for one client, on its own thread: no
// authentication, CONNECT to 127.0.0.1 only (by address or by the name
// "localhost"), then it relays both ways until either side closes. In refuse
// mode it answers the CONNECT with "connection refused".
#pragma once

#include "platform/LoopbackUtil.h"
#include "tests/common/TestUtil.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

namespace kctest {

// How long the proxy waits for its client, and one poll step of the relay.
constexpr int kSocksWaitMs = kHangMs;
constexpr int kSocksPollMs = 20;

class CSocks5Fixture
{
public:
    explicit CSocks5Fixture(bool refuse = false) : m_bRefuse(refuse) {}
    ~CSocks5Fixture()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    std::uint16_t Port() const { return m_listener.Port(); }
    // The target port the client asked for, 0 until a CONNECT came.
    std::uint16_t TargetPort() const { return m_nTargetPort; }
    // Bytes relayed from the client to the target.
    qint64 Relayed() const { return m_nRelayed; }

private:
    void Run()
    {
        const int client = m_listener.Accept(kSocksWaitMs);
        if (client < 0)
            return;
        Serve(client);
        ::close(client);
    }

    void Serve(int client)
    {
        const QByteArray greeting = ReceiveSome(client, 3);
        if (greeting != QByteArray("\x05\x01\x00", 3) || !SendAll(client, QByteArray("\x05\x00", 2)))
            return;
        const QByteArray head = ReceiveSome(client, 4);
        if (head.size() != 4 || head[0] != 0x05 || head[1] != 0x01)
            return;
        QByteArray address;
        if (head[3] == 0x01) {
            address = ReceiveSome(client, 4);
            if (address != QByteArray("\x7f\x00\x00\x01", 4))
                return;
        } else if (head[3] == 0x03) {
            const QByteArray length = ReceiveSome(client, 1);
            if (length.size() != 1 || ReceiveSome(client, static_cast<unsigned char>(length[0])) != "localhost")
                return;
        } else {
            return;
        }
        const QByteArray port = ReceiveSome(client, 2);
        if (port.size() != 2)
            return;
        m_nTargetPort = static_cast<std::uint16_t>((static_cast<unsigned char>(port[0]) << 8)
                                                   | static_cast<unsigned char>(port[1]));
        const QByteArray refused("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        if (m_bRefuse) {
            SendAll(client, refused);
            return;
        }
        const int target = ConnectLoopback(m_nTargetPort);
        if (target < 0) {
            SendAll(client, refused);
            return;
        }
        if (SendAll(client, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01", 8) + port))
            Relay(client, target);
        ::close(target);
    }

    void Relay(int client, int target)
    {
        while (!m_stop) {
            pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
            if (::poll(fds, 2, kSocksPollMs) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[16384];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (n <= 0 || !SendAll(i == 0 ? target : client, QByteArray(buffer, n)))
                    return;
                if (i == 0)
                    m_nRelayed += n;
            }
        }
    }

    const bool m_bRefuse;
    CLoopbackListener m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint16_t> m_nTargetPort{0};
    std::atomic<qint64> m_nRelayed{0};
};

} // namespace kctest
