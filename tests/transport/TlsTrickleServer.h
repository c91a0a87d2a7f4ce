// A TLS server for one connection on 127.0.0.1 that the test drives on its own
// thread, for a slow link: the handshake goes out as it comes, what the test
// hands over after it is enciphered into records of a size the test picks and
// held, and the test lets the ciphertext out a few bytes at a time.
#pragma once

#include "platform/LoopbackUtil.h"
#include "tests/common/TestUtil.h"
#include "transport/TcpSocketEx.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace kctest {

class CTlsTrickleServer
{
public:
    CTlsTrickleServer() = default;
    CTlsTrickleServer(const CTlsTrickleServer &) = delete;
    CTlsTrickleServer &operator=(const CTlsTrickleServer &) = delete;
    ~CTlsTrickleServer()
    {
        SSL_free(m_ssl); // frees its BIOs with it
        SSL_CTX_free(m_ctx);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // version: TLS1_2_VERSION or TLS1_3_VERSION.
    bool Start(const QString &cert, const QString &key, int version)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        return m_ctx && SSL_CTX_use_certificate_file(m_ctx, cert.toLocal8Bit().constData(), SSL_FILETYPE_PEM) == 1
               && SSL_CTX_use_PrivateKey_file(m_ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) == 1
               && SSL_CTX_set_min_proto_version(m_ctx, version) == 1
               && SSL_CTX_set_max_proto_version(m_ctx, version) == 1;
    }

    std::uint16_t Port() const { return m_listener.Port(); }

    // The server certificate's SHA-1 fingerprint, as a trusted list holds it.
    COM_SOCKET::CERTFINGERPRINT Fingerprint() const
    {
        COM_SOCKET::CERTFINGERPRINT fingerprint{};
        unsigned int nLength = 0;
        X509_digest(SSL_CTX_get0_certificate(m_ctx), EVP_sha1(), fingerprint.data(), &nLength);
        return fingerprint;
    }

    // Accepts the connection the client started and answers its handshake,
    // the event loop running, until the server finished it and clientReady
    // says the client did too.
    bool Handshake(const std::function<bool()> &clientReady)
    {
        m_fd = m_listener.Accept();
        if (m_fd < 0)
            return false;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_ssl = SSL_new(m_ctx);
        m_wbio = BIO_new(BIO_s_mem());
        m_rbio = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl, m_rbio, m_wbio);
        SSL_set_accept_state(m_ssl);
        bool bFailed = false;
        const bool bDone = WaitFor([&] {
            bFailed = !HandshakeStep();
            return bFailed || (m_bHandshakeDone && clientReady());
        });
        // From here on the test lets bytes out itself, each send whole.
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        return bDone && !bFailed;
    }

    // Enciphers plaintext, a record for each nRecordBytes of it, and holds the
    // records to be let out.
    void Hold(const QByteArray &plain, int nRecordBytes)
    {
        for (qsizetype at = 0; at < plain.size(); at += nRecordBytes) {
            const int nChunk = static_cast<int>(std::min<qsizetype>(nRecordBytes, plain.size() - at));
            SSL_write(m_ssl, plain.constData() + at, nChunk);
            TakeCiphertext();
            m_recordEnds.push_back(m_nSent + m_held.size());
        }
    }

    // Lets the next n held bytes out (all that are held with -1).
    bool Release(qsizetype n)
    {
        const QByteArray bytes = n < 0 ? m_held : m_held.left(n);
        if (!SendAll(m_fd, bytes))
            return false;
        m_held.remove(0, bytes.size());
        m_nSent += bytes.size();
        return true;
    }

    // Every byte sent, the handshake's included.
    qint64 Sent() const { return m_nSent; }
    qsizetype Held() const { return m_held.size(); }
    // Where each record held ends, counted as Sent() counts.
    const std::vector<qint64> &RecordEnds() const { return m_recordEnds; }

    // Whether the client's side took every byte sent (acknowledged all).
    bool Acknowledged() const
    {
        int nUnacknowledged = 0;
        return ::ioctl(m_fd, SIOCOUTQ, &nUnacknowledged) == 0 && nUnacknowledged == 0;
    }

private:
    // What came from the client goes into the handshake, and what the server
    // has to say goes out at once; false once the handshake failed.
    bool HandshakeStep()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            BIO_write(m_rbio, buffer, static_cast<int>(n));
        if (!m_bHandshakeDone) {
            const int nResult = SSL_do_handshake(m_ssl);
            const int nError = SSL_get_error(m_ssl, nResult);
            if (nResult != 1 && nError != SSL_ERROR_WANT_READ && nError != SSL_ERROR_WANT_WRITE)
                return false;
            m_bHandshakeDone = nResult == 1;
        }
        TakeCiphertext();
        return Release(-1);
    }

    void TakeCiphertext()
    {
        char buffer[4096];
        int n = 0;
        while ((n = BIO_read(m_wbio, buffer, sizeof(buffer))) > 0)
            m_held.append(buffer, n);
    }

    CLoopbackListener m_listener;
    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_rbio = nullptr;
    BIO *m_wbio = nullptr;
    int m_fd = -1;
    bool m_bHandshakeDone = false;
    QByteArray m_held;
    qint64 m_nSent = 0;
    std::vector<qint64> m_recordEnds;
};

} // namespace kctest
