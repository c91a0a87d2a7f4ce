// A private D-Bus session bus for one test, with small fake desktop services
// written here: the idle monitor or screen saver that answers chosen idle
// times (or never answers), and the notification service that records each
// notice and can report a click on it. The bus and the session kind it sets
// (a Wayland desktop, the offscreen windows standing for XWayland's) are
// undone at the end.
#pragma once

#include "common/PrivateSessionBus.h"
#include "common/TestUtil.h"
#include "platform/SessionKind.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace kcshell {

class CPrivateSessionBus
{
public:
    ~CPrivateSessionBus()
    {
        for (const QString &name : std::as_const(m_arrServiceLinks))
            QDBusConnection::disconnectFromBus(name);
        Restore("DBUS_SESSION_BUS_ADDRESS", m_oldAddress);
        platform::SetSessionKind(std::nullopt);
        m_daemon.Stop();
    }

    // Starts the bus and makes this process see a Wayland session on it.
    bool Start()
    {
        if (!m_daemon.Start())
            return false;
        m_strAddress = m_daemon.Address();
        m_oldAddress = Save("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_strAddress.toUtf8());
        platform::SetSessionKind(platform::SessionKind::kXWayland);
        return true;
    }

    // Serves the object under the service name on a connection of its own.
    bool Serve(const QString &service, const QString &path, QDBusVirtualObject *object)
    {
        const QString name = QStringLiteral("kc-fake-%1").arg(m_arrServiceLinks.size());
        QDBusConnection link = QDBusConnection::connectToBus(m_strAddress, name);
        m_arrServiceLinks.append(name);
        return link.isConnected() && link.registerVirtualObject(path, object) && link.registerService(service);
    }

    QDBusConnection Link(int n) const { return QDBusConnection(m_arrServiceLinks.value(n)); }

private:
    static std::optional<QByteArray> Save(const char *name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    static void Restore(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    kctest::CPrivateBusDaemon m_daemon;
    QString m_strAddress;
    QStringList m_arrServiceLinks;
    std::optional<QByteArray> m_oldAddress;
};

// GNOME's idle monitor (64-bit milliseconds) or the screen saver (32-bit):
// answers the idle time the test sets, or takes calls and keeps silent.
class CFakeIdleService : public QDBusVirtualObject
{
public:
    explicit CFakeIdleService(bool screenSaver = false) : m_bScreenSaver(screenSaver) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != (m_bScreenSaver ? u"GetSessionIdleTime" : u"GetIdletime"))
            return false;
        ++m_nCalls;
        if (m_bSilent)
            return true;
        const QVariant idle =
            m_bScreenSaver ? QVariant::fromValue(uint(m_nIdleMs)) : QVariant::fromValue(qulonglong(m_nIdleMs));
        connection.send(message.createReply(idle));
        return true;
    }

    bool m_bScreenSaver;
    bool m_bSilent = false;
    quint64 m_nIdleMs = 0;
    int m_nCalls = 0;
};

// The desktop's notification service: keeps every notice it is given.
class CFakeNotifications : public QDBusVirtualObject
{
public:
    struct CNotify
    {
        uint replaces;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
        int expire;
    };
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != u"Notify" || message.arguments().size() != 8)
            return false;
        const QList<QVariant> a = message.arguments();
        m_arrNotices.append(CNotify{a[1].toUInt(), a[3].toString(), a[4].toString(), a[5].toStringList(),
                                    qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
        connection.send(message.createReply(QVariant::fromValue(uint(m_arrNotices.size()))));
        return true;
    }
    // The user clicks the notice of that id: its default action.
    static void Click(const QDBusConnection &link, uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        link.send(signal);
    }

    QList<CNotify> m_arrNotices;
};

} // namespace kcshell
