// Plain blocking loopback sockets for the far end of socket tests (127.0.0.1 only).
#pragma once

#include "tests/common/TestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdint>

namespace kctest {

// How long the far end waits for the near end before giving up: a hang bound.
constexpr int kLoopbackWaitMs = kHangMs;

inline sockaddr_in LoopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline std::uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 with a port chosen by the system; closes itself.
class CLoopbackListener
{
public:
    CLoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = LoopbackAddress(0);
        ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
        ::listen(m_fd, 16);
    }
    ~CLoopbackListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CLoopbackListener(const CLoopbackListener &) = delete;
    CLoopbackListener &operator=(const CLoopbackListener &) = delete;

    std::uint16_t Port() const { return PortOf(m_fd); }
    int Fd() const { return m_fd; }

    // Waits for one connection; -1 when none came in time.
    int Accept(int timeoutMs = kLoopbackWaitMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline std::uint16_t ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const std::uint16_t port = PortOf(fd);
    ::close(fd);
    return port;
}

// A blocking client connected to 127.0.0.1:port; -1 on failure.
inline int ConnectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads until count bytes came, the peer closed or the wait ran out.
inline QByteArray ReceiveSome(int fd, qsizetype count, int timeoutMs = kLoopbackWaitMs)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            break;
        char buffer[4096];
        const ssize_t n =
            ::recv(fd, buffer,
                   sizeof(buffer) < size_t(count - bytes.size()) ? sizeof(buffer) : size_t(count - bytes.size()), 0);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

} // namespace kctest
