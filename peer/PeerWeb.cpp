/*
 * Plays the web side of the messenger on the loopback address, over HTTP and HTTPS: server.xml,
 * settings, crash dumps, photos, history and link previews, each able to misbehave on command.
 * Start loads the template, installs the routes on both servers, binds them and runs each on its
 * own thread; Stop wakes held requests, then stops and joins. Handlers run on the servers' threads
 * while the Set methods may change modes, so m_lock guards modes and held requests. A handler
 * usually copies its mode under the lock and works without it. Several handlers first go through
 * SwallowIfBlackHoled, which can hold a request for a long time.
 */
#include "peer/PeerWeb.h"

#include "peer/PeerHistory.h"
#include "peer/PeerLog.h"

#include "core/ServerInfo.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <chrono>

#include <sys/socket.h>

namespace {

// Used both for binding and for the addresses written into pages and redirects, so the two cannot
// drift apart.
constexpr char kLoopback[] = "127.0.0.1";
constexpr char kTemplateFile[] = "server.xml";
constexpr char kSettingsFolder[] = "settingfiles";
// Users' photos in the data folder: photos/<user key>.jpg.
constexpr char kPhotoFolder[] = "photos";
constexpr char kPhotoExtension[] = ".jpg";
// The page marker both sides share when no other value is given: the client's own.
constexpr const char *kDefaultPageKey = kServerPageKey;
// The client reads only this much of server.xml at sign-in, and this much for its
// update block: the "big" page goes past both.
constexpr int kClientPageBytes = 20480;
constexpr int kClientUpdatePageBytes = 200000;
// Longest wait of the "slow" page.
constexpr int kMaxSlowMs = 10000;
// Longest settings document accepted from an upload.
constexpr qsizetype kMaxSettingsBytes = 1024 * 1024;
// A long error page is at least the length the client starts to read as settings.
constexpr int kLongErrorBytes = 1200;
constexpr int kServerStartLimitMs = 5000;
constexpr int kIoTimeoutSeconds = 10;
// Compared with the value of the Content-Type header, although it contains the header's name
// itself. An upload is therefore expected to send the name twice: "Content-Type: Content-Type:
// application/octet-stream".
constexpr char kUploadContentType[] = "Content-Type: application/octet-stream";
constexpr char kDumpsFolder[] = "dumps";
constexpr char kDumpUploadMark[] = "uhy01"; // the QEV_EXE value of a crash-dump upload
// Where the dump upload's "redirect" mode sends the client: a page that stores nothing.
constexpr char kDumpMovedPath[] = "/winapp/dumpmoved.php";
// How long the slow preview page stays silent: past a test's short time-outs.
constexpr int kSlowPreviewMs = 4000;
// The oversized preview image: past the client's cap on preview images.
constexpr qsizetype kBigPreviewBytes = 3 * 1024 * 1024;
// The longest a black-holed request is held: past every client time-out, short of a hung peer.
constexpr int kBlackHoleMaxMs = 120000;
// The body a held request's answer promises before its connection is dropped.
constexpr size_t kBrokenBodyBytes = 64;
// The endpoints that can be black-holed.
constexpr const char *kHoleEndpoints[] = {"settings", "settingsdownload", "serverxml", "photo", "history"};
// The big history answer's size, past the client's cap, and its filler rows.
constexpr qsizetype kBigHistoryBytes = 9 * 1024 * 1024;
// With its markup a filler row comes to a little under 1,100 characters, so the big answer needs
// roughly 8,600 rows.
constexpr int kFillerTextChars = 1000;
// Largest crash dump taken.
constexpr qsizetype kMaxDumpBytes = 64 * 1024 * 1024;
// The version the page offers unless an update is asked for: older than any build.
constexpr char kNoUpdateVersion[] = "0,0,0,0";

// Converts to UTF-8, so text outside ASCII has more bytes in the result than characters in the
// QString.
std::string Std(const QString &text)
{
    return text.toStdString();
}

QString FromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

void SetText(httplib::Response &response, int status, const QString &body, const char *type)
{
    response.status = status;
    response.set_content(Std(body), type);
}

// Appends whole sentences until the limit is reached, so the page ends up somewhat longer than
// kLongErrorBytes, never shorter.
QString LongErrorPage()
{
    QString page = QStringLiteral(
        "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1><p>");
    while (page.size() < kLongErrorBytes)
        page += QStringLiteral("The server could not complete the request. ");
    return page + QStringLiteral("</p></body></html>");
}

// Lower-case digits fail. An empty text passes, so a caller that needs content has to test for
// that itself.
bool IsUpperHex(const std::string &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

CPeerWeb::CPeerWeb() = default;

// A std::thread destroyed while still joinable ends the program, so Stop has to join both first.
// It also copes with a Start that failed half-way.
CPeerWeb::~CPeerWeb()
{
    Stop();
}

// Brings both servers up, or returns false with the reason in error. Template, certificate and
// ports are checked before any thread starts, so a failed Start leaves no server running.
bool CPeerWeb::Start(const CPeerWebSetup &setup, QString &error)
{
    m_setup = setup;
    if (m_setup.pageKey.isEmpty())
        m_setup.pageKey = QLatin1String(kDefaultPageKey);
    QFile templateFile(QDir(setup.dataDir).filePath(QLatin1String(kTemplateFile)));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(templateFile.fileName());
        return false;
    }
    m_strTemplate = QString::fromUtf8(templateFile.readAll());
    // The upload handler opens its file directly, and QFile does not create missing folders.
    QDir(setup.dataDir).mkpath(QLatin1String(kSettingsFolder));

    m_pHttp = std::make_unique<httplib::Server>();
    m_pHttps = std::make_unique<httplib::SSLServer>(setup.certFile.toLocal8Bit().constData(),
                                                    setup.keyFile.toLocal8Bit().constData());
    // The library does not throw on an unusable certificate or key; this is where it shows.
    if (!m_pHttps->is_valid()) {
        error = QStringLiteral("the HTTPS server cannot use %1 and %2").arg(setup.certFile, setup.keyFile);
        return false;
    }
    Install(*m_pHttp, false);
    Install(*m_pHttps, true);
    // Gives the bound port or a value that is not positive. Port 0 lets the system choose, and the
    // chosen number comes back; a fixed port such as 8080 comes back as 8080, or as -1 when it
    // cannot be had.
    const auto bind = [](httplib::Server &server, int port) {
        return port == 0 ? server.bind_to_any_port(kLoopback) : (server.bind_to_port(kLoopback, port) ? port : -1);
    };
    // The real ports are kept, not the asked ones: IsOwnHost, RenderServerXml and the redirect
    // mode need them. They are set before the threads start, so handlers can read them without the
    // lock.
    m_nHttpPort = bind(*m_pHttp, setup.httpPort);
    m_nHttpsPort = bind(*m_pHttps, setup.httpsPort);
    if (m_nHttpPort <= 0 || m_nHttpsPort <= 0) {
        error = QStringLiteral("cannot bind the web ports on 127.0.0.1");
        return false;
    }
    // listen_after_bind blocks for as long as the server runs, hence one thread each. Binding came
    // first so that a taken port is reported by Start and not lost in a thread.
    m_httpThread = std::thread([this] { m_pHttp->listen_after_bind(); });
    m_httpsThread = std::thread([this] { m_pHttps->listen_after_bind(); });
    // Looks every 5 ms whether both servers are accepting, for five seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartLimitMs);
    while ((!m_pHttp->is_running() || !m_pHttps->is_running()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// Ends both servers and waits for their threads. It can be called twice or without a Start, as
// each pointer and thread is tested first.
void CPeerWeb::Stop()
{
    {
        // Set under the lock so that a request just about to wait in SwallowIfBlackHoled either
        // sees the flag or gets the wake-up; without it the request could miss both.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStopping = true;
    }
    // Has to come before the joins: a server's thread ends only after its running handlers, and a
    // held one would keep it for up to two minutes.
    m_holeChanged.notify_all();
    if (m_pHttp)
        m_pHttp->stop();
    if (m_pHttps)
        m_pHttps->stop();
    if (m_httpThread.joinable())
        m_httpThread.join();
    if (m_httpsThread.joinable())
        m_httpsThread.join();
}

// Puts the same routes on either server. secure tells the handlers which of the two was asked, for
// those that answer differently.
void CPeerWeb::Install(httplib::Server &server, bool secure)
{
    server.set_read_timeout(kIoTimeoutSeconds, 0);
    server.set_write_timeout(kIoTimeoutSeconds, 0);
    // The library's default shares the port (SO_REUSEPORT): a second peer of
    // this user then binds a port another one listens on, and the kernel deals
    // the clients' connections out between the two, each showing its own
    // certificate and sessions. A taken port must fail the start instead; the
    // address alone stays reusable so that a restart finds its old port free
    // while connections of the last run linger.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The first path group is the server name the client was given, which ServeServerXml checks
    // with IsOwnHost.
    server.Get(R"(/winapp/([^/]+)/messenger/server\.xml)",
               [this, secure](const httplib::Request &request, httplib::Response &response) {
                   ServeServerXml(request, response, secure);
               });
    server.Post("/cgi-bin/messsetsave.php", [this](const httplib::Request &request, httplib::Response &response) {
        ServeSettingsUpload(request, response);
    });
    server.Post("/winapp/dumpupload.php", [this](const httplib::Request &request, httplib::Response &response) {
        ServeDumpUpload(request, response);
    });
    server.Get(kDumpMovedPath, [](const httplib::Request &, httplib::Response &response) {
        SetText(response, 200, QStringLiteral("OK"), "text/plain");
    });
    // Group 1 is the server name, group 2 the settings ID without its ".xml".
    server.Get(R"(/winapp/([^/]+)/messenger/settingfiles/([^/]+)\.xml)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   ServeSettingsDownload(request, response);
               });
    m_groupware.Install(server);
    m_memo.Install(server, m_groupware);
    server.Get("/eapproval/photo_mobiletalk.php",
               [this](const httplib::Request &request, httplib::Response &response) { ServePhoto(request, response); });
    // The history pages are HTTPS only, as the client asks for them.
    server.Get(R"(/ngw/messenger/messenger/(search|detail))",
               [this, secure](const httplib::Request &request, httplib::Response &response) {
                   if (!secure)
                       return SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
                   ServeHistory(FromStd(request.matches[1]), request, response);
               });
    // Only these names reach ServePreview, which relies on it: whatever it does not test for by
    // name is treated as one of the two images.
    server.Get(R"(/preview/(page\.html|image\.png|big\.png|slow\.html|redirect|headers\.html))",
               [this](const httplib::Request &request, httplib::Response &response) {
                   ServePreview(FromStd(request.matches[1]), request, response);
               });
}

bool CPeerWeb::IsOwnHost(const QString &host) const
{
    // The server name as typed: the loopback address or localhost, with one of our web ports or none.
    static const QRegularExpression form(QStringLiteral("^(127\\.0\\.0\\.1|localhost)(:(\\d+))?$"));
    const auto match = form.match(host);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(3);
    // A number too large for an int converts to 0, which matches neither port, as Start insists on
    // positive ones.
    return port.isEmpty() || port.toInt() == m_nHttpPort || port.toInt() == m_nHttpsPort;
}

// Fills the @...@ marks in a copy of the template, so the template serves each request afresh. It
// reads only what Start has set and takes no lock.
QString CPeerWeb::RenderServerXml(const QString &updateVersion) const
{
    const QString webHost = QStringLiteral("%1:%2").arg(QLatin1String(kLoopback)).arg(m_nHttpPort);
    QString page = m_strTemplate;
    // Both port marks get the one messenger port; @SSL@ tells whether it speaks TLS. @WEB_HOST@
    // names the HTTP port even on a page fetched over HTTPS. Without a SIP port both SIP marks
    // become empty.
    page.replace(QStringLiteral("@PAGEKEY@"), m_setup.pageKey)
        .replace(QStringLiteral("@MESSENGER_IP@"), QLatin1String(kLoopback))
        .replace(QStringLiteral("@MESSENGER_PORT@"), QString::number(m_setup.messengerPort))
        .replace(QStringLiteral("@SSL@"), m_setup.tls ? QStringLiteral("1") : QStringLiteral("0"))
        .replace(QStringLiteral("@SSL_PORT@"), QString::number(m_setup.messengerPort))
        .replace(QStringLiteral("@ZIP@"), m_setup.zip ? QStringLiteral("1") : QStringLiteral("0"))
        .replace(QStringLiteral("@NEWVER@"), QString::number(m_setup.framing))
        .replace(QStringLiteral("@WEB_HOST@"), webHost)
        .replace(QStringLiteral("@SIP_IP@"), m_setup.sipPort ? QLatin1String(kLoopback) : QLatin1String())
        .replace(QStringLiteral("@SIP_PORT@"), m_setup.sipPort ? QString::number(m_setup.sipPort) : QString())
        .replace(QStringLiteral("@UPDATE_VERSION@"),
                 updateVersion.isEmpty() ? QLatin1String(kNoUpdateVersion) : updateVersion);
    return page;
}

// Answers with the rendered page, changed by the mode in force. The host check comes before the
// modes, so a wrong server name gets 404 in each of them.
void CPeerWeb::ServeServerXml(const httplib::Request &request, httplib::Response &response, bool secure)
{
    if (SwallowIfBlackHoled(QStringLiteral("serverxml"), response))
        return;
    const QString host = FromStd(request.matches[1]);
    if (!IsOwnHost(host)) {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("server.xml asked for server \"%1\"").arg(host));
        SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
        return;
    }
    QString mode;
    int value = 0;
    {
        // Mode and value are copied together so that they belong to the same command. The lock is
        // given back before "slow" sleeps, or the other handlers and commands would wait as well.
        std::lock_guard<std::mutex> lock(m_lock);
        mode = m_strServerXmlMode;
        value = m_nServerXmlValue;
    }
    const QString marker = QStringLiteral("<pagekey>%1</pagekey>").arg(m_setup.pageKey);
    // In "update" mode the value becomes the first part of the version: 7 gives "7,0,0,0". An
    // empty text makes RenderServerXml fall back to kNoUpdateVersion.
    QString page = RenderServerXml(mode == u"update" ? QStringLiteral("%1,0,0,0").arg(value) : QString());
    if (mode == u"nomarker") {
        page.remove(marker);
    } else if (mode == u"marker0") {
        // Moves the marker to the very start of the page, ahead of whatever the template begins
        // with.
        page = marker + page.remove(marker);
    } else if (mode == u"big") {
        // The filler goes in as a comment before the last end tag, so the page stays well-formed
        // while growing by 200,000 characters, the larger of the two limits.
        const int close = int(page.lastIndexOf(QStringLiteral("</")));
        page.insert(close, QStringLiteral("<!--") + QString(std::max(kClientPageBytes, kClientUpdatePageBytes), u'x')
                               + QStringLiteral("-->\n"));
    } else if (mode == u"html404") {
        SetText(response, 404,
                QStringLiteral("<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>"),
                "text/html");
        return;
    } else if (mode == u"slow") {
        // The value is in milliseconds and is capped: 60000 waits ten seconds. The sleep occupies
        // one of the server's worker threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(value, kMaxSlowMs)));
    } else if (mode == u"redirect") {
        // Points to the same path on the other server, HTTPS to HTTP and back. That server is in
        // the same mode, so a client that follows is sent to and fro until it gives up or the mode
        // changes.
        const int port = secure ? m_nHttpPort : m_nHttpsPort;
        const QString target =
            QStringLiteral("%1://%2:%3%4")
                .arg(secure ? QStringLiteral("http") : QStringLiteral("https"), QLatin1String(kLoopback))
                .arg(port)
                .arg(FromStd(request.path));
        response.set_redirect(Std(target));
        return;
    }
    SetText(response, 200, page, "text/xml; charset=utf-8");
}

// Takes the ID as it is, so callers must have passed it through IsSafeId first; a "/" in it could
// lead out of the folder.
QString CPeerWeb::SettingsPath(const QString &id) const
{
    return QDir(QDir(m_setup.dataDir).filePath(QLatin1String(kSettingsFolder))).filePath(id + QStringLiteral(".xml"));
}

namespace {

// A settings ID names a file: letters, digits and . _ @ - only, not starting with ".".
bool IsSafeId(const QString &id)
{
    // One first character and up to 63 more, 64 in all: "user.1" passes, "", ".user" and "a/b" do
    // not.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@-][A-Za-z0-9._@-]{0,63}$"));
    return safe.match(id).hasMatch();
}

} // namespace

// Stores a settings document under the name in the QEV_EXE header. A request is checked for form
// in full before the failure mode or the disk comes into play.
void CPeerWeb::ServeSettingsUpload(const httplib::Request &request, httplib::Response &response)
{
    const auto refuse = [&response](const QString &why) {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("settings upload: ") + why);
        SetText(response, 400, QStringLiteral("Bad Request"), "text/plain");
    };
    if (SwallowIfBlackHoled(QStringLiteral("settings"), response))
        return;
    const QString name = FromStd(request.get_header_value("QEV_EXE"));
    // "user1.xml" gives "user1". A name without the ending gives an empty ID, which IsSafeId
    // refuses below.
    const QString id = name.endsWith(QStringLiteral(".xml")) ? name.chopped(4) : QString();
    if (request.version != "HTTP/1.0")
        return refuse(QStringLiteral("sent as %1, not HTTP/1.0").arg(FromStd(request.version)));
    if (request.get_header_value("Content-Type") != kUploadContentType)
        return refuse(QStringLiteral("Content-Type \"%1\"").arg(FromStd(request.get_header_value("Content-Type"))));
    if (!request.has_header("Content-Length"))
        return refuse(QStringLiteral("no Content-Length"));
    if (!IsSafeId(id))
        return refuse(QStringLiteral("QEV_EXE \"%1\" does not name a settings file").arg(name));
    // 32 hex digits stand for 16 bytes, so the body must be a whole number of 16-byte blocks: 64
    // characters pass, 65 do not. The digit test comes last because it walks through the whole
    // body.
    if (request.body.empty() || request.body.size() % 32 || qsizetype(request.body.size()) > kMaxSettingsBytes
        || !IsUpperHex(request.body))
        return refuse(QStringLiteral("body of %1 bytes is not enciphered hex text").arg(request.body.size()));
    {
        // Tested after the checks, so a malformed upload gets its 400 even in "uploadfail" mode.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_strSettingsMode == u"uploadfail") {
            SetText(response, 500, QStringLiteral("Cannot store"), "text/plain");
            return;
        }
    }
    // An earlier document of the same ID is replaced.
    QFile file(SettingsPath(id));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(request.body.data(), qint64(request.body.size())) != qint64(request.body.size())) {
        SetText(response, 500, QStringLiteral("Cannot store"), "text/plain");
        return;
    }
    // Counts stored documents only; refused and failed uploads returned before this point.
    m_nSettingsUploads.fetch_add(1);
    PeerLog::Info(QStringLiteral("settings of \"%1\" stored (%2 bytes)").arg(id).arg(request.body.size()));
    SetText(response, 200, QStringLiteral("OK"), "text/plain");
}

// Takes a crash dump whose name comes from the filename parameter; the QEV_EXE header holds a
// fixed mark here, unlike in a settings upload. Form is checked first, then the dump mode.
void CPeerWeb::ServeDumpUpload(const httplib::Request &request, httplib::Response &response)
{
    const auto refuse = [&response](const QString &why) {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("dump upload: ") + why);
        SetText(response, 400, QStringLiteral("Bad Request"), "text/plain");
    };
    const QString name = FromStd(request.get_param_value("filename"));
    if (request.version != "HTTP/1.0")
        return refuse(QStringLiteral("sent as %1, not HTTP/1.0").arg(FromStd(request.version)));
    if (request.get_header_value("Content-Type") != kUploadContentType)
        return refuse(QStringLiteral("Content-Type \"%1\"").arg(FromStd(request.get_header_value("Content-Type"))));
    if (request.get_header_value("QEV_EXE") != kDumpUploadMark)
        return refuse(QStringLiteral("QEV_EXE \"%1\"").arg(FromStd(request.get_header_value("QEV_EXE"))));
    // Compared as text, so the header must be the plain decimal length; a missing header fails as
    // well.
    if (request.get_header_value("Content-Length") != std::to_string(request.body.size()))
        return refuse(QStringLiteral("Content-Length does not give the body's %1 bytes").arg(request.body.size()));
    // The ending alone is not enough: ".dmp" starts with a dot and is refused by IsSafeId.
    if (!IsSafeId(name) || !name.endsWith(QStringLiteral(".dmp")))
        return refuse(QStringLiteral("filename \"%1\" does not name a dump").arg(name));
    if (request.body.empty() || qsizetype(request.body.size()) > kMaxDumpBytes)
        return refuse(QStringLiteral("body of %1 bytes").arg(request.body.size()));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // "fail N" stores N dumps and refuses the rest.
        if (m_strDumpMode == u"fail" && m_nDumpAccepts-- <= 0) {
            SetText(response, 500, QStringLiteral("Cannot store"), "text/plain");
            return;
        }
        // "redirect" sends the upload elsewhere, where a GET finds a page but nothing is stored.
        if (m_strDumpMode == u"redirect") {
            response.set_redirect(kDumpMovedPath, 302);
            return;
        }
        ++m_nDumpsStored;
    }
    const QDir folder(m_setup.dataDir);
    // Start creates only the settings folder, so this one is made when a dump arrives.
    folder.mkpath(QLatin1String(kDumpsFolder));
    QFile file(folder.filePath(QLatin1String(kDumpsFolder) + u'/' + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(request.body.data(), qint64(request.body.size())) != qint64(request.body.size())) {
        SetText(response, 500, QStringLiteral("Cannot store"), "text/plain");
        return;
    }
    PeerLog::Info(QStringLiteral("crash dump \"%1\" stored (%2 bytes)").arg(name).arg(request.body.size()));
    SetText(response, 200, QStringLiteral("OK"), "text/plain");
}

// Sends a stored settings document back byte for byte, as the upload left it.
void CPeerWeb::ServeSettingsDownload(const httplib::Request &request, httplib::Response &response)
{
    // Counted before anything else, so held, refused and failed requests are included.
    m_nSettingsDownloads.fetch_add(1);
    // "settings" holds uploads and downloads, "settingsdownload" downloads alone. With both holes
    // open, a request passed by the first is held again by the second.
    if (SwallowIfBlackHoled(QStringLiteral("settings"), response)
        || SwallowIfBlackHoled(QStringLiteral("settingsdownload"), response))
        return;
    const QString host = FromStd(request.matches[1]);
    const QString id = FromStd(request.matches[2]);
    if (!IsOwnHost(host) || !IsSafeId(id)) {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("settings download for \"%1\" on \"%2\"").arg(id, host));
        SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Comes before the file is looked for, so the long error page is sent whether or not the
        // settings exist.
        if (m_strSettingsMode == u"longerror") {
            SetText(response, 500, LongErrorPage(), "text/html");
            return;
        }
    }
    QFile file(SettingsPath(id));
    if (!file.open(QIODevice::ReadOnly)) {
        SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
        return;
    }
    const QByteArray body = file.readAll();
    response.status = 200;
    response.set_content(body.constData(), size_t(body.size()), "application/octet-stream");
}

void CPeerWeb::ServePhoto(const httplib::Request &request, httplib::Response &response)
{
    if (SwallowIfBlackHoled(QStringLiteral("photo"), response))
        return;
    const QString key = FromStd(request.get_param_value("userkey"));
    // Narrower than IsSafeId: neither "." nor "@" is allowed, because the key becomes the file
    // name as it stands.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!safe.match(key).hasMatch()) {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("photo asked for \"%1\"").arg(key));
        SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
        return;
    }
    // Counts each well-formed request that gets past the hole, also when there is no photo and the
    // answer is 404.
    m_nPhotoRequests.fetch_add(1);
    QFile file(QDir(QDir(m_setup.dataDir).filePath(QLatin1String(kPhotoFolder)))
                   .filePath(key + QLatin1String(kPhotoExtension)));
    if (!file.open(QIODevice::ReadOnly)) {
        SetText(response, 404, QStringLiteral("Not Found"), "text/plain");
        return;
    }
    const QByteArray body = file.readAll();
    response.status = 200;
    response.set_content(body.constData(), size_t(body.size()), "image/jpeg");
}

// value is the delay in milliseconds for "slow" and the first version number for "update"; the
// other modes ignore it. An unknown mode changes nothing and lists the valid ones in error.
bool CPeerWeb::SetServerXmlMode(const QString &mode, int value, QString &error)
{
    static const QStringList kModes = {
        QStringLiteral("normal"),  QStringLiteral("nomarker"), QStringLiteral("marker0"),  QStringLiteral("big"),
        QStringLiteral("html404"), QStringLiteral("slow"),     QStringLiteral("redirect"), QStringLiteral("update")};
    if (!kModes.contains(mode)) {
        error = QStringLiteral("server.xml modes: ") + kModes.join(u' ');
        return false;
    }
    // Both fields change under one lock, so a request cannot pair the new mode with the old value.
    std::lock_guard<std::mutex> lock(m_lock);
    m_strServerXmlMode = mode;
    m_nServerXmlValue = value;
    return true;
}

// Opens or closes the hole of one endpoint. "on" holds requests from now on; "off" closes it and
// lets the held ones be answered late; "drop" closes it and breaks their connections; "pass" frees
// the newest held request only.
bool CPeerWeb::SetBlackHole(const QString &endpoint, const QString &state, int &held, QString &error)
{
    QStringList known;
    for (const char *name : kHoleEndpoints)
        known.append(QLatin1String(name));
    if (!known.contains(endpoint) || (state != u"on" && state != u"off" && state != u"drop" && state != u"pass")) {
        error = QStringLiteral("blackhole takes one of %1 and on, off, drop or pass").arg(known.join(u' '));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Taken before anything is let go: "off" with two requests waiting reports 2. It counts
        // the held requests of all endpoints, not just this one.
        held = m_nHeld;
        // Requests let go leave the held ones now, not when their thread
        // next runs: the next command counts them no more.
        const auto letGo = [this](int ticket, QSet<int> &into) {
            // The waiting thread looks for its ticket in this set. Which set it is tells the
            // thread whether it was passed alone or released with the others.
            into.insert(ticket);
            m_arrHeld.removeIf([ticket](const CHeldRequest &request) { return request.ticket == ticket; });
            --m_nHeld;
        };
        if (state == u"pass") {
            // The newest held request of the endpoint goes through; the hole stays.
            int newest = 0;
            for (const CHeldRequest &request : std::as_const(m_arrHeld)) {
                if (request.endpoint == endpoint)
                    newest = std::max(newest, request.ticket);
            }
            // Tickets start at 1, so 0 means that nothing of this endpoint is held; "pass" then
            // does nothing.
            if (newest != 0)
                letGo(newest, m_setPassed);
        } else {
            // Removed first in each case, so repeated "on" commands leave a single entry that one
            // "off" clears.
            m_arrBlackHoles.removeAll(endpoint);
            if (state == u"on")
                m_arrBlackHoles.append(endpoint);
            else {
                // Held requests notice a drop by comparing this count with the one they saw on
                // arrival.
                if (state == u"drop")
                    ++m_mapHoleDrops[endpoint];
                // The tickets are gathered first because letGo removes entries from m_arrHeld,
                // which must not happen while the loop walks it.
                QList<int> tickets;
                for (const CHeldRequest &request : std::as_const(m_arrHeld)) {
                    if (request.endpoint == endpoint)
                        tickets.append(request.ticket);
                }
                for (const int ticket : tickets)
                    letGo(ticket, m_setReleased);
            }
        }
    }
    // Wakes all waiters, since each has to look for its own ticket; waking just one could hit the
    // wrong request.
    m_holeChanged.notify_all();
    return true;
}

// Holds the calling handler while the endpoint's hole is open. True means that a broken answer is
// already prepared and the handler must return; false means it goes on as usual, perhaps much
// later.
bool CPeerWeb::SwallowIfBlackHoled(const QString &endpoint, httplib::Response &response)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_arrBlackHoles.contains(endpoint))
        return false;
    PeerLog::Info(QStringLiteral("%1 request black-holed").arg(endpoint));
    // Remembered so that a later "drop" can be told from a plain "off": if it was 2 on arrival and
    // is 3 after the wait, the connection is to be broken.
    const int drops = m_mapHoleDrops.value(endpoint);
    const int ticket = ++m_nLastTicket;
    m_arrHeld.append(CHeldRequest{endpoint, ticket});
    ++m_nHeld;
    // The wait gives the lock back while it sleeps, so other requests and commands go on. Testing
    // the condition inside it guards against wake-ups meant for other tickets.
    m_holeChanged.wait_for(lock, std::chrono::milliseconds(kBlackHoleMaxMs), [this, ticket] {
        return m_bStopping || m_setReleased.contains(ticket) || m_setPassed.contains(ticket);
    });
    if (m_setPassed.remove(ticket))
        return false; // let through on its own, answered as usual
    // SetBlackHole has already taken a released ticket off the list and the count; doing so again
    // would leave m_nHeld too low.
    if (!m_setReleased.remove(ticket)) {
        // Stopping, or held past the longest hold: let go here.
        --m_nHeld;
        m_arrHeld.removeIf([ticket](const CHeldRequest &request) { return request.ticket == ticket; });
    }
    // Running into the time limit also ends here, with a late but normal answer, though the hole
    // is still open. Stopping breaks the connection instead.
    if (m_mapHoleDrops.value(endpoint) == drops && !m_bStopping)
        return false; // the hole closed: answered as usual, only late
    lock.unlock();
    // Dropped: the head promises a body that never comes, and the connection breaks.
    response.status = 200;
    // The provider refuses at its first call, so none of the 64 promised bytes is sent and the
    // client sees the body cut off.
    response.set_content_provider(kBrokenBodyBytes, "application/octet-stream",
                                  [](size_t, size_t, httplib::DataSink &) { return false; });
    return true;
}

bool CPeerWeb::SetHistoryMode(const QString &mode, QString &error)
{
    if (mode != u"normal" && mode != u"big") {
        error = QStringLiteral("history modes: normal big");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_bBigHistory = mode == u"big";
    return true;
}

// Makes a history page come from a file; an empty path goes back to m_historySource. The path is
// not tried here: ServeHistory opens it at each request, so a changed file takes effect at once
// and a missing one shows as 500.
bool CPeerWeb::SetHistoryFile(const QString &page, const QString &path, QString &error)
{
    if (page != u"search" && page != u"detail") {
        error = QStringLiteral("history pages: search detail");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (path.isEmpty())
        m_mapHistoryFiles.remove(page);
    else
        m_mapHistoryFiles.insert(page, path);
    return true;
}

bool CPeerWeb::SetDumpMode(const QString &mode, int accepts, QString &error)
{
    if (mode != u"normal" && mode != u"fail" && mode != u"redirect") {
        error = QStringLiteral("dump modes: normal fail redirect");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_strDumpMode = mode;
    // Each call sets the allowance anew, also when the mode stays "fail". The number of stored
    // dumps runs on.
    m_nDumpAccepts = accepts;
    return true;
}

int CPeerWeb::DumpsStored() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDumpsStored;
}

// "longerror" concerns downloads and "uploadfail" uploads. They share one field, so setting one
// ends the other.
bool CPeerWeb::SetSettingsMode(const QString &mode, QString &error)
{
    if (mode != u"normal" && mode != u"longerror" && mode != u"uploadfail") {
        error = QStringLiteral("settings modes: normal longerror uploadfail");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_strSettingsMode = mode;
    return true;
}

// Answers from a set file if there is one, otherwise from m_historySource. A file is sent as it
// is, without the format check and without the filler of the big mode.
void CPeerWeb::ServeHistory(const QString &page, const httplib::Request &request, httplib::Response &response)
{
    if (SwallowIfBlackHoled(QStringLiteral("history"), response))
        return;
    QString file;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        file = m_mapHistoryFiles.value(page);
    }
    if (!file.isEmpty()) {
        QFile answer(file);
        if (!answer.open(QIODevice::ReadOnly))
            return SetText(response, 500, QStringLiteral("history file unreadable"), "text/plain");
        const QByteArray body = answer.readAll();
        response.status = 200;
        response.set_content(body.constData(), size_t(body.size()), "text/xml; charset=utf-8");
        return;
    }
    QHash<QString, QString> params;
    // A parameter sent more than once keeps a single value, as insert replaces the earlier one.
    for (const auto &[name, value] : request.params)
        params.insert(FromStd(name), FromStd(value));
    if (!m_historySource || params.value(QStringLiteral("format")) != u"uxml") {
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("history %1 without the uxml form").arg(page));
        return SetText(response, 400, QStringLiteral("Bad Request"), "text/plain");
    }
    // The source checks the login key and chooses the status; the key goes in on its own and also
    // stays in params.
    auto [status, body] = m_historySource(page, params.value(QStringLiteral("loginkey")), params);
    bool big = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        big = m_bBigHistory;
    }
    // Only a successful search is blown up; detail pages and errors keep their size.
    if (big && status == 200 && page == u"search") {
        // Filler rows after the real ones, before the answer's end tag.
        const qsizetype end = body.lastIndexOf(QStringLiteral("</"));
        QString filler;
        const QString text(kFillerTextChars, u'x');
        // Rows are added until body and filler together reach 9 MiB, each with its own number in
        // uuid so that no two are alike. An answer already that long gets none.
        for (int n = 0; body.size() + filler.size() < kBigHistoryBytes; ++n)
            filler += QStringLiteral("<row timestamp=\"0\" roomkey=\"filler\" userkey=\"\" uuid=\"filler:%1\" "
                                     "name=\"\" roomone=\"\">%2</row>\n")
                          .arg(n)
                          .arg(text);
        body.insert(end, filler);
    }
    if (status != 200)
        PeerLog::Reject(QStringLiteral("web"), QStringLiteral("history %1 answered %2").arg(page).arg(status));
    SetText(response, status, body, status == 200 ? "text/xml; charset=utf-8" : "text/plain");
}

void CPeerWeb::ServePreview(const QString &name, const httplib::Request &request, httplib::Response &response)
{
    // "?image=big" makes the page name the oversized image; any other value, or none, the normal
    // one.
    if (name == u"page.html")
        return SetText(response, 200,
                       PeerHistory::PreviewPage(FromStd(request.get_header_value("Host")),
                                                request.get_param_value("image") == "big"
                                                    ? QStringLiteral("big.png")
                                                    : QStringLiteral("image.png")),
                       "text/html; charset=utf-8");
    if (name == u"redirect") {
        // Sends the client on to ?to=, setting a cookie that a careful client never returns.
        response.set_header("Set-Cookie", "session=peer-secret; Path=/");
        response.set_redirect(request.get_param_value("to"), 302);
        return;
    }
    if (name == u"headers.html") {
        // The cookie and credentials the client sent, as the page's title.
        const QString seen =
            QStringLiteral("cookie=%1;auth=%2")
                .arg(FromStd(request.get_header_value("Cookie")), FromStd(request.get_header_value("Authorization")));
        return SetText(response, 200, QStringLiteral("<html><head><title>%1</title></head></html>").arg(seen),
                       "text/html; charset=utf-8");
    }
    if (name == u"slow.html") {
        // Sends the start of a page, then stays silent past the client's time-outs.
        response.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink &sink) {
            // The library calls this again and again until done. The first call, at offset 0,
            // sends the start of the page; the next finds a larger offset, sleeps four seconds and
            // ends the answer.
            if (offset == 0) {
                const std::string start = "<html><head><title>slow</title>";
                sink.write(start.data(), start.size());
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSlowPreviewMs));
            sink.done();
            return true;
        });
        return;
    }
    // Both images begin with the same real picture; the big one only gets 3 MiB of padding behind
    // it, so its start still looks like a PNG.
    QByteArray image = PeerHistory::PreviewImage();
    if (name == u"big.png")
        image.append(QByteArray(kBigPreviewBytes, 'x')); // past any preview image cap
    response.status = 200;
    response.set_content(image.constData(), size_t(image.size()), "image/png");
}
