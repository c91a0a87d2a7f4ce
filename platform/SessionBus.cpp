/*
 * Opens a named D-Bus connection on a pool thread and hands it to the link through the
 * application's event loop. The constructor queues the work and returns at once; the worker
 * connects, then posts a call that stores the connection, marks the link open and runs the
 * callback. The name and the two flags live in a block both sides own, so either may finish last.
 */
#include "platform/SessionBus.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace platform {

namespace {

QAtomicInteger<quint32> g_nLinks = 0;

} // namespace

// What the worker and the link share: a link gone before its worker is done
// leaves the connection to the worker to close.
struct CSessionBusLink::CShared
{
    std::mutex m_mutex;
    QString m_strName;
    bool m_bClosed = false;
    bool m_bOpened = false;
};

CSessionBusLink::CSessionBusLink(const QString &purpose, std::function<void()> ready, QObject *parent)
    : QObject(parent), m_pShared(std::make_shared<CShared>()), m_connection(QString())
{
    // The counter keeps links of one purpose apart: a first link made for "idle" is kc-idle-0.
    m_pShared->m_strName = QStringLiteral("kc-%1-%2").arg(purpose).arg(g_nLinks.fetchAndAddRelaxed(1));
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QPointer<CSessionBusLink> self(this);
    QThreadPool::globalInstance()->start([shared = m_pShared, address, self, ready = std::move(ready)]() mutable {
        const QDBusConnection connection =
            address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, shared->m_strName)
                              : QDBusConnection::connectToBus(address, shared->m_strName);
        {
            // This lock settles who disconnects: a destructor that came first leaves m_bClosed for
            // the worker, a worker that came first leaves m_bOpened for the destructor.
            std::lock_guard<std::mutex> lock(shared->m_mutex);
            if (shared->m_bClosed) {
                QDBusConnection::disconnectFromBus(shared->m_strName);
                return;
            }
            shared->m_bOpened = true;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, connection, ready = std::move(ready)] {
                // The link may have been destroyed while this call was queued.
                if (!self)
                    return;
                self->m_connection = connection;
                self->m_bOpen = true;
                if (ready)
                    ready();
            },
            Qt::QueuedConnection);
    });
}

CSessionBusLink::~CSessionBusLink()
{
    std::lock_guard<std::mutex> lock(m_pShared->m_mutex);
    m_pShared->m_bClosed = true;
    if (m_pShared->m_bOpened)
        QDBusConnection::disconnectFromBus(m_pShared->m_strName);
}

} // namespace platform
