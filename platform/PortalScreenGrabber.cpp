#include "platform/PortalScreenGrabber.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kRequestPathStem[] = "/org/freedesktop/portal/desktop/request/";
// After a request timed out, how long a late answer is still awaited so that
// the file it names is removed, not left behind.
constexpr int kLateAnswerMs = 60000;
// Response codes: 0 granted; 1 the user cancelled, 2 refused otherwise.
constexpr uint kResponseGranted = 0;

// The part of the screen the portal's picture shows: the whole desktop.
QRect DesktopRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

// Reads the portal's file and removes it; only a plain file is touched.
QImage TakePictureFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return QImage();
    QImageReader reader(path);
    const QImage picture = reader.read();
    QFile::remove(path);
    return picture;
}

// One Screenshot request: subscribes to its answer, calls, and reports once.
class CPortalRequest : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const QImage &)>;

    CPortalRequest(const QDBusConnection &bus, const QRect &area, QObject *context, Done done)
        : m_bus(bus), m_area(area), m_covered(DesktopRect()), m_pContext(context), m_done(std::move(done))
    {}

    void Start(int answerLimitMs)
    {
        if (!m_bus.isConnected()) {
            // Told a turn later, as a portal's answer would be; then let go.
            QTimer::singleShot(0, this, [this] {
                Finish(QImage());
                End();
            });
            return;
        }
        static quint32 serial = 0;
        const QString token = QStringLiteral("kestrun%1_%2")
                                  .arg(++serial)
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // The portal answers on a path made of our bus name and the token:
        // listening before the call leaves no gap for a quick answer.
        QString sender = m_bus.baseService();
        sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
        m_strPath = QLatin1String(kRequestPathStem) + sender + QLatin1Char('/') + token;
        Listen(m_strPath);

        QDBusMessage call =
            QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                           QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("interactive"), false);
        call << QString() << options;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, answerLimitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                Finish(QImage()); // no portal, or one without screenshots
                End();
                return;
            }
            // Portals before the token was honoured answer on a path of their own.
            const QString handle = reply.value().path();
            if (!handle.isEmpty() && handle != m_strPath) {
                m_strPath = handle;
                Listen(handle);
            }
        });
        QTimer::singleShot(answerLimitMs, this, [this] {
            if (m_bFinished)
                return;
            Finish(QImage());
            // Told to give up, the portal may still answer: its file is then removed.
            m_bus.asyncCall(QDBusMessage::createMethodCall(QLatin1String(kPortalService), m_strPath,
                                                           QLatin1String(kRequestInterface), QStringLiteral("Close")));
            QTimer::singleShot(kLateAnswerMs, this, [this] { End(); });
        });
    }

public Q_SLOTS:
    void OnResponse(uint response, const QVariantMap &results)
    {
        if (m_bAnswered)
            return;
        m_bAnswered = true;
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        const QString path = response == kResponseGranted && uri.isLocalFile() ? uri.toLocalFile() : QString();
        if (path.isEmpty()) {
            Finish(QImage());
            End();
            return;
        }
        // A whole desktop is too big a decode for the user-interface thread.
        const bool wanted = !m_bFinished;
        const QRect covered = m_covered;
        const QRect area = m_area;
        m_bLoading = true;
        QThreadPool::globalInstance()->start([this, path, wanted, covered, area] {
            QImage picture = TakePictureFile(path);
            if (wanted)
                picture = CutArea(picture, covered, area);
            QMetaObject::invokeMethod(
                this,
                [this, picture] {
                    m_bLoading = false;
                    Finish(picture);
                    End();
                },
                Qt::QueuedConnection);
        });
    }

private:
    void Listen(const QString &path)
    {
        m_bus.connect(QLatin1String(kPortalService), path, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                      this, SLOT(OnResponse(uint, QVariantMap)));
        m_listened << path;
    }

    // Reports the picture (null for none) once.
    void Finish(const QImage &picture)
    {
        if (m_bFinished)
            return;
        m_bFinished = true;
        if (m_pContext)
            m_done(picture);
    }

    // Lets the request go; a file still being read keeps it until then.
    void End()
    {
        if (m_bLoading)
            return;
        for (const QString &path : std::as_const(m_listened))
            m_bus.disconnect(QLatin1String(kPortalService), path, QLatin1String(kRequestInterface),
                             QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
        m_listened.clear();
        deleteLater();
    }

    QDBusConnection m_bus;
    const QRect m_area;
    const QRect m_covered;
    QPointer<QObject> m_pContext;
    Done m_done;
    QString m_strPath;
    QStringList m_listened;
    bool m_bFinished = false;
    bool m_bAnswered = false;
    bool m_bLoading = false; // a worker reads the file and posts back here
};

} // namespace

CPortalScreenGrabber::CPortalScreenGrabber() : m_nAnswerLimitMs(kPortalAnswerMs)
{}

CPortalScreenGrabber::CPortalScreenGrabber(const QDBusConnection &bus, int answerLimitMs)
    : m_bus(bus), m_nAnswerLimitMs(answerLimitMs)
{}

void CPortalScreenGrabber::GrabAsync(const QRect &area, QObject *context, std::function<void(const QImage &)> done)
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    auto *request = new CPortalRequest(*m_bus, area, context, std::move(done));
    request->Start(m_nAnswerLimitMs);
}

} // namespace platform

#include "PortalScreenGrabber.moc"
