// A D-Bus daemon of one test's own, listening in a temporary folder: the
// test connects to its address, and the daemon is killed when it goes. What
// this process takes as its session bus is left to the caller.
#pragma once

#include "common/TestUtil.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kctest {

// The private bus to start and print its address.
constexpr int kPrivateBusStartMs = kHangMs;

class CPrivateBusDaemon
{
public:
    CPrivateBusDaemon() = default;
    CPrivateBusDaemon(const CPrivateBusDaemon &) = delete;
    CPrivateBusDaemon &operator=(const CPrivateBusDaemon &) = delete;
    ~CPrivateBusDaemon() { Stop(); }

    // Starts a session-like bus. With a bus configuration the daemon runs on
    // it instead of the system's session configuration (for a bus that must
    // not auto-start the services installed on this machine).
    bool Start(const QByteArray &config = {})
    {
        QStringList args;
        if (config.isEmpty()) {
            args << QStringLiteral("--session");
        } else {
            const QString path = m_dir.filePath(QStringLiteral("bus.conf"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(config) < 0)
                return false;
            file.close();
            args << QStringLiteral("--config-file=") + path;
        }
        args << QStringLiteral("--nofork") << QStringLiteral("--print-address=1")
             << QStringLiteral("--address=unix:path=%1").arg(m_dir.filePath(QStringLiteral("bus")));
        m_bus.start(QStringLiteral("dbus-daemon"), args);
        if (!m_bus.waitForStarted(kPrivateBusStartMs))
            return false;
        QByteArray address;
        kctest::WaitFor(
            [&] {
                address += m_bus.readAllStandardOutput();
                return address.contains('\n');
            },
            kPrivateBusStartMs);
        m_strAddress = QString::fromUtf8(address.trimmed());
        return !m_strAddress.isEmpty();
    }

    // Kills the daemon; safe to call when it never started or already went.
    void Stop()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished();
        }
    }

    const QString &Address() const { return m_strAddress; }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_strAddress;
};

} // namespace kctest
