/*
 * Brings the peer up in a fixed order and answers history pages for the web server. Start loads
 * the directory and the rooms, makes sure a certificate exists, then starts messenger server, web
 * server, file relay and control channel, each built on what came before; the first failure ends
 * it with false. PortLines reads the bound ports back and so may be called only after Start
 * returned true. AnswerHistory carries a request from a web thread to the thread that owns the
 * rooms and waits there for the result.
 */
#include "peer/PeerApp.h"

#include "core/CipherKeys.h"
#include "peer/PeerCert.h"
#include "peer/PeerControl.h"
#include "peer/PeerHistory.h"
#include "peer/PeerLog.h"
#include "peer/PeerRelay.h"
#include "peer/PeerServer.h"
#include "peer/PeerWeb.h"

#include <QDir>

#include <future>

namespace {

constexpr char kCertFile[] = "peer-cert.pem";
constexpr char kKeyFile[] = "peer-key.pem";
// A history page waits this long for the rooms' thread, then answers 503.
constexpr int kHistoryWaitMs = 5000;

} // namespace

CPeerApp::CPeerApp(const CPeerOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_cipher(CCipherKeys::GetTransportTextKey())
{}

CPeerApp::~CPeerApp()
{
    // A web thread may be inside AnswerHistory, which uses this object, so the web server stops
    // before any member is destroyed. The pointer is null when Start failed early or never ran.
    if (m_pWeb)
        m_pWeb->Stop();
}

bool CPeerApp::Start(QString &error)
{
    PeerLog::SetVerbose(m_options.verbose);
    const QDir dir(m_options.dataDir);
    if (!m_directory.Load(dir.path(), error) || !m_rooms.Open(dir.path(), error))
        return false;
    if (m_options.generateUsers > 0) {
        m_directory.Generate(m_options.generateUsers, m_options.generateDepartments);
        PeerLog::Info(QStringLiteral("generated %1 users in %2 departments")
                          .arg(m_options.generateUsers)
                          .arg(m_options.generateDepartments));
    }
    const QString certFile = m_options.certFile.isEmpty() ? dir.filePath(QLatin1String(kCertFile)) : m_options.certFile;
    const QString keyFile = m_options.keyFile.isEmpty() ? dir.filePath(QLatin1String(kKeyFile)) : m_options.keyFile;
    if (!EnsurePeerCertificate(certFile, keyFile, error))
        return false;

    m_pServer = std::make_unique<CPeerServer>(m_options, m_directory, m_rooms, m_cipher);
    // Done before Listen, so the first client already finds the presence set. In round 0 the users
    // at places 0, 1 and 2 get the states 1, 2 and 3.
    if (m_options.everyoneOnline)
        m_pServer->RestEveryoneAtRound(0);
    if (!m_pServer->Listen(certFile, keyFile, error))
        return false;

    CPeerWebSetup setup;
    setup.dataDir = dir.path();
    setup.pageKey = m_options.pageKey;
    // The web pages may show a certificate of their own, as a separate web server would.
    setup.certFile = m_options.httpsCertFile.isEmpty() ? certFile : m_options.httpsCertFile;
    setup.keyFile = m_options.httpsKeyFile.isEmpty() ? keyFile : m_options.httpsKeyFile;
    // With no web certificate of its own the paths equal the pair made above, and the call returns
    // at once because both files exist.
    if (!EnsurePeerCertificate(setup.certFile, setup.keyFile, error))
        return false;
    setup.httpPort = m_options.httpPort;
    setup.httpsPort = m_options.httpsPort;
    // Read after Listen, so the web setup gets the port that was really bound.
    setup.messengerPort = m_pServer->Port();
    setup.tls = m_options.tls;
    setup.zip = m_options.zip;
    setup.framing = m_options.framing;
    setup.sipPort = m_options.sipPort;
    m_pWeb = std::make_unique<CPeerWeb>();
    m_pWeb->SetHistorySource(
        [this](const QString &page, const QString &loginKey, const QHash<QString, QString> &params) {
            return AnswerHistory(page, loginKey, params);
        });
    if (!m_pWeb->Start(setup, error))
        return false;
    m_pServer->SetGroupware(&m_pWeb->Groupware());

    // The file relay has a listener of its own; file offers name its port.
    m_pRelay = std::make_unique<CPeerRelay>(m_options.framing, m_options.tls);
    if (!m_pRelay->Listen(certFile, keyFile, error))
        return false;
    m_pServer->SetRelay(m_pRelay.get());

    // Takes references to all three servers, so it can only be built once they exist.
    m_pControl = std::make_unique<CPeerControl>(*m_pServer, *m_pWeb, *m_pRelay);
    if (!m_pControl->Listen(error))
        return false;
    if (m_options.stdinControl)
        m_pControl->WatchStdin();
    return true;
}

QStringList CPeerApp::PortLines() const
{
    return {QStringLiteral("PEER messenger %1").arg(m_pServer->Port()),
            QStringLiteral("PEER http %1").arg(m_pWeb->HttpPort()),
            QStringLiteral("PEER https %1").arg(m_pWeb->HttpsPort()),
            QStringLiteral("PEER control %1").arg(m_pControl->Port()),
            QStringLiteral("PEER relay %1").arg(m_pRelay->Port()),
            QStringLiteral("PEER ready")};
}

// Runs on a web thread: the rooms belong to this object's thread, so the
// answer is built there.
std::pair<int, QString> CPeerApp::AnswerHistory(const QString &page, const QString &loginKey,
                                                const QHash<QString, QString> &params)
{
    // Shared by both sides: after a timeout this function returns while the queued call may still
    // run later, and its copy keeps the promise alive.
    auto promise = std::make_shared<std::promise<std::pair<int, QString>>>();
    std::future<std::pair<int, QString>> answer = promise->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, promise, page, loginKey, params] {
            const QString user = m_pWeb->Groupware().UserOfLoginKey(loginKey);
            if (user.isEmpty())
                return promise->set_value({403, QStringLiteral("Forbidden")});
            promise->set_value({200, page == u"search" ? PeerHistory::Search(m_rooms, m_directory, user, params)
                                                       : PeerHistory::Detail(m_rooms, m_directory, user, params)});
        },
        Qt::QueuedConnection);
    // The queued call needs this object's thread to be free. Called from that thread itself, the
    // wait would block the very work it waits for and end in 503.
    if (answer.wait_for(std::chrono::milliseconds(kHistoryWaitMs)) != std::future_status::ready)
        return {503, QStringLiteral("Busy")};
    return answer.get();
}
