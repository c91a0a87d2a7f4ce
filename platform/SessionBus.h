// A private link to the desktop session's D-Bus, opened on a worker thread so
// that the user-interface thread never waits for the bus; the desktop's idle
// time and notification services are reached through it. Each link is a
// connection of its own, closed with it.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

namespace platform {

class CSessionBusLink : public QObject
{
public:
    // Starts opening the bus named by DBUS_SESSION_BUS_ADDRESS (the desktop's
    // usual one when unset); ready runs on this object's thread once the link
    // is up or has failed (IsConnected tells which).
    CSessionBusLink(const QString &purpose, std::function<void()> ready, QObject *parent = nullptr);
    ~CSessionBusLink() override;

    bool IsOpen() const { return m_bOpen; }
    bool IsConnected() const { return m_bOpen && m_connection.isConnected(); }
    QDBusConnection Connection() const { return m_connection; }

private:
    struct CShared;
    std::shared_ptr<CShared> m_pShared;
    QDBusConnection m_connection;
    bool m_bOpen = false;
};

} // namespace platform
