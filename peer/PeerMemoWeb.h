// The memo attachment API and the cloud-disk service of the peer's web
// server: attachments uploaded with a one-time key are kept in memory under
// an id and served back to a download with another key; the cloud disk signs
// any user in with a fixed session and lists a small fixed tree.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <atomic>
#include <mutex>

class CPeerGroupware;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class CPeerMemoWeb
{
public:
    // The session the cloud disk hands out.
    static constexpr char kCloudSession[] = "S42";

    void Install(httplib::Server &server, const CPeerGroupware &groupware);
    // Fault for tests: a download sends half its body, then holds the rest
    // until the fault is off, the client has gone or a time-out passes; an
    // upload is taken whole and its answer held until the fault is off or
    // the time-out passes.
    void SetStall(bool on) { m_bStall = on; }
    // The uploads whose answers are being held now.
    int HeldUploads() const { return m_nHeldUploads; }

private:
    void ServeUpload(const httplib::Request &request, httplib::Response &response, const CPeerGroupware &keys);
    void ServeDownload(const httplib::Request &request, httplib::Response &response, const CPeerGroupware &keys);
    static void ServeCloud(const httplib::Request &request, httplib::Response &response);

    std::mutex m_lock;
    QHash<QString, QPair<QString, QByteArray>> m_files; // id -> name and bytes
    int m_nNextId = 0;
    std::atomic<bool> m_bStall{false};
    std::atomic<int> m_nHeldUploads{0};
};
