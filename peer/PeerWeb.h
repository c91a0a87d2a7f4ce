// The groupware web server of the peer, over HTTP and HTTPS on 127.0.0.1:
// the server description rendered from the template in the data folder,
// the settings upload and download, the crash-dump upload, the users' photos
// from the data folder, and 404 answers for the pages that later
// work fills. Requests run on the HTTP library's threads; the shared state
// here is guarded by one lock.
#pragma once

#include "peer/PeerGroupware.h"
#include "peer/PeerMemoWeb.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct CPeerWebSetup
{
    QString dataDir;
    QString pageKey;
    QString certFile;
    QString keyFile;
    int httpPort = 0;
    int httpsPort = 0;
    int messengerPort = 0;
    bool tls = false;
    bool zip = false;
    int framing = 1;
    int sipPort = 0; // the SIP registrar's port on loopback; 0: none
};

class CPeerWeb
{
public:
    CPeerWeb();
    ~CPeerWeb();

    bool Start(const CPeerWebSetup &setup, QString &error);
    void Stop();
    int HttpPort() const { return m_nHttpPort; }
    int HttpsPort() const { return m_nHttpsPort; }

    // How server.xml is answered: normal, nomarker, marker0, big, html404,
    // slow (value = milliseconds), redirect (to the other scheme) or update
    // (offers version "value,0,0,0"; the other modes offer 0,0,0,0).
    bool SetServerXmlMode(const QString &mode, int value, QString &error);
    // How the settings pages answer: normal; longerror (a stored file is
    // answered with a long HTML error page); or uploadfail (a settings host
    // that cannot store: every upload is answered 500, downloads as usual).
    bool SetSettingsMode(const QString &mode, QString &error);

    // Black-holed endpoints (settings, serverxml, photo, history) accept a request
    // and send nothing (state "on"). "off" closes the hole and the held requests
    // are answered as usual; "drop" closes it and breaks their connections (a
    // head, then no body), so a test need not sit out the client's time-out.
    // `held` is the number of requests the hole held when the call came.
    bool SetBlackHole(const QString &endpoint, const QString &state, int &held, QString &error);

    // How a history search is answered: normal, or big (padded with filler rows
    // past the client's 8 MiB cap on an answer).
    bool SetHistoryMode(const QString &mode, QString &error);
    // A history page ("search" or "detail") answered with the bytes of a file
    // as they are, whatever was asked (a test's own answer, hostile ones
    // included); an empty path answers it from the rooms again.
    bool SetHistoryFile(const QString &page, const QString &path, QString &error);

    // How a crash-dump upload is answered: normal (stored under dumps/), or fail
    // (the next accepts uploads are stored, later ones answered 500).
    bool SetDumpMode(const QString &mode, int accepts, QString &error);
    // Dump uploads stored since start, the same name counted each time.
    int DumpsStored() const;

    // The server description as served in the normal mode, offering that update version.
    QString RenderServerXml(const QString &updateVersion = QString()) const;

    // The groupware pages and the time card.
    CPeerGroupware &Groupware() { return m_groupware; }
    CPeerMemoWeb &MemoWeb() { return m_memo; }

    // Photo requests answered so far (found or not).
    int PhotoRequests() const { return m_nPhotoRequests.load(); }
    // Settings downloads asked for so far, held ones included.
    int SettingsDownloads() const { return m_nSettingsDownloads.load(); }
    // Settings uploads stored so far.
    int SettingsUploads() const { return m_nSettingsUploads.load(); }

    // Answers the history pages ("search", "detail") for a web key on the
    // rooms' thread: the status and the XML. Set before Start.
    using HistorySource = std::function<std::pair<int, QString>(const QString &page, const QString &loginKey,
                                                                const QHash<QString, QString> &params)>;
    void SetHistorySource(HistorySource source) { m_historySource = std::move(source); }

private:
    void Install(httplib::Server &server, bool secure);
    void ServeServerXml(const httplib::Request &request, httplib::Response &response, bool secure);
    void ServeSettingsUpload(const httplib::Request &request, httplib::Response &response);
    void ServeSettingsDownload(const httplib::Request &request, httplib::Response &response);
    void ServeDumpUpload(const httplib::Request &request, httplib::Response &response);
    void ServePhoto(const httplib::Request &request, httplib::Response &response);
    void ServeHistory(const QString &page, const httplib::Request &request, httplib::Response &response);
    void ServePreview(const QString &name, const httplib::Request &request, httplib::Response &response);
    bool IsOwnHost(const QString &host) const;
    // Holds the request's thread while the endpoint is black-holed; true when the
    // request was dropped (the response is set up to break), false when it goes on.
    bool SwallowIfBlackHoled(const QString &endpoint, httplib::Response &response);
    QString SettingsPath(const QString &id) const;

    CPeerWebSetup m_setup;
    CPeerGroupware m_groupware;
    CPeerMemoWeb m_memo;
    QString m_strTemplate;
    std::unique_ptr<httplib::Server> m_pHttp;
    std::unique_ptr<httplib::Server> m_pHttps;
    std::thread m_httpThread;
    std::thread m_httpsThread;
    int m_nHttpPort = 0;
    int m_nHttpsPort = 0;

    mutable std::mutex m_lock;
    QString m_strServerXmlMode = QStringLiteral("normal");
    int m_nServerXmlValue = 0;
    QString m_strSettingsMode = QStringLiteral("normal");
    QString m_strDumpMode = QStringLiteral("normal");
    int m_nDumpAccepts = 0;
    int m_nDumpsStored = 0;
    std::atomic<int> m_nPhotoRequests{0};
    std::atomic<int> m_nSettingsDownloads{0};
    std::atomic<int> m_nSettingsUploads{0};
    QStringList m_arrBlackHoles;
    bool m_bStopping = false;
    int m_nHeld = 0;
    // The requests a black hole holds, each with its ticket in arrival order.
    struct CHeldRequest
    {
        QString endpoint;
        int ticket = 0;
    };
    QList<CHeldRequest> m_arrHeld;
    int m_nLastTicket = 0;
    QSet<int> m_setPassed; // tickets let through while their hole stays
    // Tickets whose hole closed while they were held: let go at the command,
    // however late their thread wakes (a hole opened again meanwhile does
    // not hold them again, and the count of held requests drops at once).
    QSet<int> m_setReleased;
    QHash<QString, int> m_mapHoleDrops; // drops so far, by endpoint
    bool m_bBigHistory = false;
    QHash<QString, QString> m_mapHistoryFiles; // page -> file answering it
    std::condition_variable m_holeChanged;
    HistorySource m_historySource;
};
