// A TLS server for one connection on 127.0.0.1, run on its own thread with
// OpenSSL: it records every plaintext byte it receives and sends what the test
// hands it, with the protocol version pinned.
#pragma once

#include "platform/LoopbackUtil.h"
#include "tests/common/TestUtil.h"

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kctest {

// How long the server waits for the client, and its poll step.
constexpr int kTlsPeerWaitMs = kHangMs;
// Also bounds how long queued bytes or a stop request can go unnoticed while the link is idle.
constexpr int kTlsPeerPollMs = 10;

// The test's thread starts the server, queues bytes and reads results, while the SSL object stays
// with the server thread alone. The two share the atomics and the two byte arrays, which m_lock
// guards.
class CTlsPeer
{
public:
    ~CTlsPeer()
    {
        // Set before the join so that Pump leaves its loop. The context is freed only after the
        // join, because Run still uses it.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        SSL_CTX_free(m_ctx);
    }

    // version: TLS1_2_VERSION or TLS1_3_VERSION.
    bool Start(const QString &cert, const QString &key, int version)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_file(m_ctx, cert.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(m_ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_set_min_proto_version(m_ctx, version) != 1 || SSL_CTX_set_max_proto_version(m_ctx, version) != 1)
            return false;
        // Started last, so the thread sees a finished context and a failed Start leaves nothing to
        // join.
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    std::uint16_t Port() const { return m_listener.Port(); }
    bool Accepted() const { return m_accepted; }
    int Version() const { return m_version; }

    QByteArray Received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    // Only queues, so it may be called before the handshake is done; Pump sends the bytes later.
    void Send(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_outgoing += bytes;
    }

private:
    void Run()
    {
        const int fd = m_listener.Accept(kTlsPeerWaitMs);
        if (fd < 0)
            return;
        // The handshake runs on a blocking socket, so this ends SSL_accept when the client falls
        // silent. The division keeps whole seconds, and a zero would mean no timeout.
        const timeval wait{kTlsPeerWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        SSL *ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // Stored before m_accepted, so whoever sees Accepted() true also reads the final
            // version.
            m_version = SSL_version(ssl);
            m_accepted = true;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            Pump(ssl, fd);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    void Pump(SSL *ssl, int fd)
    {
        char buffer[16384];
        while (!m_stop) {
            QByteArray out;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Takes the whole queue and drops the lock before writing, so Send never waits for
                // the network.
                out.swap(m_outgoing);
            }
            for (qsizetype at = 0; at < out.size() && !m_stop;) {
                const int n = SSL_write(ssl, out.constData() + at, static_cast<int>(out.size() - at));
                if (n > 0) {
                    at += n;
                    continue;
                }
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, kTlsPeerPollMs);
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, kTlsPeerPollMs);
            // Reads until OpenSSL has no more, since deciphered bytes left inside it would not
            // wake poll.
            for (;;) {
                const int n = SSL_read(ssl, buffer, sizeof(buffer));
                if (n <= 0) {
                    const int error = SSL_get_error(ssl, n);
                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                        return; // the client went away
                    break;
                }
                std::lock_guard<std::mutex> guard(m_lock);
                m_received.append(buffer, n);
            }
        }
    }

    CLoopbackListener m_listener;
    SSL_CTX *m_ctx = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<int> m_version{0};
    std::mutex m_lock;
    QByteArray m_received;
    QByteArray m_outgoing;
};

} // namespace kctest
