// A real HTTP or HTTPS server on 127.0.0.1 for the client tests, with a gate that
// lets a handler hold its answer until the test releases it, and a self-signed
// certificate maker for the HTTPS cases. The build gives httplib its TLS switch.
#pragma once

#include "tests/common/TestUtil.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kctest {

// Longest time a held handler waits before answering anyway, and a request
// to come: both only end a hang.
constexpr int kHoldLimitMs = kHangMs;
// Longest time to wait for the server thread to accept connections.
constexpr int kServerStartLimitMs = kHangMs;
constexpr char kLoopback[] = "127.0.0.1";

class CTestHttpServer
{
public:
    CTestHttpServer() : m_pServer(std::make_unique<httplib::Server>()) {}
    CTestHttpServer(const std::string &certFile, const std::string &keyFile)
        : m_pServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str()))
    {}
    ~CTestHttpServer() { Stop(); }

    httplib::Server &Server() { return *m_pServer; }

    // Binds a free port on the loopback address and serves on a thread of its own.
    bool Start()
    {
        if (!m_pServer->is_valid())
            return false;
        m_nPort = m_pServer->bind_to_any_port(kLoopback);
        if (m_nPort <= 0)
            return false;
        m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartLimitMs);
        while (!m_pServer->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_pServer->is_running();
    }

    void Stop()
    {
        Release();
        if (m_thread.joinable()) {
            m_pServer->stop();
            m_thread.join();
        }
    }

    int Port() const { return m_nPort; }
    QString Url(const char *path, const char *scheme = "http") const
    {
        return QStringLiteral("%1://%2:%3%4")
            .arg(QLatin1String(scheme), QLatin1String(kLoopback))
            .arg(m_nPort)
            .arg(QLatin1String(path));
    }

    // Called by a handler: notes that the request arrived, then waits for Release.
    void Hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_nHeld++;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs), [this] { return m_bReleased; });
    }
    // Waits until a handler is holding; false when none came in time.
    bool WaitHeld(int limitMs = kHoldLimitMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_nHeld > 0; });
    }
    int HeldCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nHeld;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::unique_ptr<httplib::Server> m_pServer;
    std::thread m_thread;
    int m_nPort = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nHeld = 0;
    bool m_bReleased = false;
};

// Takes one request on 127.0.0.1 and keeps its bytes exactly as they came (head
// and body), then sends the answer given (by default 200 "stored") and closes.
// For checks on the wire format itself and on broken answers.
class CRawHttpServer
{
public:
    explicit CRawHttpServer(
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nstored")
        : m_answer(std::move(answer))
    {}
    ~CRawHttpServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_nListen >= 0)
            ::close(m_nListen);
    }

    bool Start()
    {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_nListen, 1) != 0
            || ::getsockname(m_nListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    QString Url(const char *path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(kLoopback)).arg(m_nPort).arg(QLatin1String(path));
    }

    // The request head (up to and with the blank line) and the body; false when none came in time.
    bool Received(std::string &head, std::string &body)
    {
        auto seen = m_received.get_future();
        if (seen.wait_for(std::chrono::milliseconds(kHoldLimitMs)) != std::future_status::ready)
            return false;
        const auto request = seen.get();
        head = request.first;
        body = request.second;
        return !head.empty();
    }

private:
    // Waits for bytes on fd until the deadline.
    static bool Readable(int fd, std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1;
    }

    static size_t ContentLength(const std::string &head)
    {
        std::string lower = head;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
    }

    void Serve()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldLimitMs);
        std::string data;
        size_t headEnd = std::string::npos;
        int fd = Readable(m_nListen, deadline) ? ::accept(m_nListen, nullptr, nullptr) : -1;
        while (fd >= 0 && Readable(fd, deadline)) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            data.append(buffer, static_cast<size_t>(got));
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + ContentLength(data.substr(0, headEnd + 4)))
                break;
        }
        if (fd >= 0) {
            ::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
        if (headEnd == std::string::npos)
            m_received.set_value({});
        else
            m_received.set_value({data.substr(0, headEnd + 4), data.substr(headEnd + 4)});
    }

    std::string m_answer;
    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_thread;
    std::promise<std::pair<std::string, std::string>> m_received;
};

// A self-signed certificate (P-256 key) written as PEM files, with its SHA-1
// fingerprint as upper-case hex pairs separated by colons.
struct CTestCertificate
{
    std::string certFile;
    std::string keyFile;
    QString sha1;
};

// Validity of the test certificate, from one hour back (clock skew) to one day on.
constexpr long kCertBackSeconds = 3600;
constexpr long kCertLifeSeconds = 86400;

inline bool MakeSelfSigned(const std::string &folder, const std::string &stem, const char *subjectAltName,
                           CTestCertificate &out)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kCertBackSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertLifeSeconds);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kestrun test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, subjectAltName);
    if (!san)
        return false;
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return false;

    out.certFile = folder + "/" + stem + "-cert.pem";
    out.keyFile = folder + "/" + stem + "-key.pem";
    FILE *certOut = std::fopen(out.certFile.c_str(), "w");
    FILE *keyOut = std::fopen(out.keyFile.c_str(), "w");
    const bool written = certOut && keyOut && PEM_write_X509(certOut, cert.get()) == 1
                         && PEM_write_PrivateKey(keyOut, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (certOut)
        std::fclose(certOut);
    if (keyOut)
        std::fclose(keyOut);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!written || X509_digest(cert.get(), EVP_sha1(), digest, &length) != 1)
        return false;
    out.sha1 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex(':').toUpper());
    return true;
}

} // namespace kctest
