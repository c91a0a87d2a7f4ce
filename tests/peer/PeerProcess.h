// Runs kestrun-peer for a test: a fresh copy of the demo data under the
// test's KESTRUN_HOME, the ports read from its first lines, a control
// connection, and an end bound in time. Its calls block the calling thread
// until the peer acts: that wait is the test's, not the client's stall.
#pragma once

#include "peer/PeerControlClient.h"
#include "tests/TestDirs.h"
#include "tests/common/StallDetector.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <utility>

namespace kcpeer {

// Bounded waits of the helpers: they only end a hang, never waited out when
// things go right.
constexpr int kStartLimitMs = kctest::kHangMs;
constexpr int kControlLimitMs = kctest::kHangMs;
constexpr int kStopLimitMs = kctest::kHangMs;
// Sets of free ports a start tries: another test may take one before the
// peer listens on it.
constexpr int kRestartTries = 20;
// A port the peer had may be held for a moment by another socket of this
// machine: a restart tries again, this long apart, until kStartLimitMs passes.
constexpr int kRestartRetryMs = 100;
// The peer's own ports lie below the range the kernel hands out to outgoing
// connections: taken from that range, a port the peer had could be held by
// another test's connection for as long as it lasts, and a restart on it failed.
constexpr quint16 kSteadyPortLow = 20000;
constexpr int kSteadyPortTries = 100;

// A port below the ephemeral range that is free now; 0 when there is no room
// below the range (the kernel then picks, as before).
inline quint16 FreeSteadyPort()
{
    quint16 ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (!bounds.isEmpty() && bounds[0].toUShort() != 0)
            ephemeralLow = bounds[0].toUShort();
    }
    if (ephemeralLow <= kSteadyPortLow + 1)
        return 0;
    for (int i = 0; i < kSteadyPortTries; ++i) {
        const auto port = quint16(kSteadyPortLow + QRandomGenerator::global()->bounded(ephemeralLow - kSteadyPortLow));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

class CPeerProcess
{
public:
    ~CPeerProcess() { Stop(); }

    bool Start(const QStringList &arguments = {})
    {
        const kctest::CTestHoldsTheLoop held;
        m_pData = std::make_unique<QTemporaryDir>(
            QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QStringLiteral("peer-XXXXXX")));
        if (!m_pData->isValid() || !CopyData(kctest::SourcePath("/peer/data"), m_pData->path()))
            return false;
        m_ports.clear();
        // Another test may take the chosen ports between the check and the
        // peer's own listen: then other ones are chosen.
        // The secure web port too: one the kernel handed out would be in the
        // range of outgoing connections, where a restart could find it held.
        const bool choosePorts = !arguments.contains(QStringLiteral("--port"))
                                 && !arguments.contains(QStringLiteral("--http-port"))
                                 && !arguments.contains(QStringLiteral("--https-port"));
        for (int attempt = 1; choosePorts && attempt < kRestartTries; ++attempt) {
            const quint16 messenger = FreeSteadyPort();
            const quint16 http = FreeSteadyPort();
            const quint16 https = FreeSteadyPort();
            if (messenger == 0 || http == 0 || https == 0 || messenger == http || https == messenger || https == http)
                break;
            m_arguments = arguments;
            m_arguments << QStringLiteral("--port") << QString::number(messenger) << QStringLiteral("--http-port")
                        << QString::number(http) << QStringLiteral("--https-port") << QString::number(https);
            if (Launch(m_arguments))
                return true;
            Kill();
            m_ports.clear();
        }
        m_arguments = arguments;
        return Launch(arguments);
    }

    // Ends the peer at once, as a crash or a power cut does: its sessions
    // vanish without a closing word.
    void Kill()
    {
        const kctest::CTestHoldsTheLoop held;
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(kStopLimitMs);
    }

    // Starts the peer again over the same data folder (the room logs go on)
    // and on the ports it had, so a client finds it where it was.
    bool Restart()
    {
        const kctest::CTestHoldsTheLoop held;
        Kill();
        QStringList arguments = m_arguments;
        for (const auto &[option, name] :
             {std::pair{"--port", "messenger"}, std::pair{"--http-port", "http"}, std::pair{"--https-port", "https"}}) {
            if (Port(name) != 0 && !arguments.contains(QLatin1String(option)))
                arguments << QLatin1String(option) << QString::number(Port(name));
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStartLimitMs) {
            if (Launch(arguments))
                return true;
            QThread::msleep(kRestartRetryMs);
        }
        return Launch(arguments);
    }

    void Stop()
    {
        const kctest::CTestHoldsTheLoop held;
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the peer ends with its input
        if (!m_process.waitForFinished(kStopLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopLimitMs);
        }
    }

    quint16 Port(const char *name) const { return m_ports.value(QLatin1String(name)); }
    QString DataDir() const { return m_pData ? m_pData->path() : QString(); }
    QProcess &Process() { return m_process; }

    // One control command; the answer's lines, the last one "OK ..." or "ERR ...".
    QStringList Control(const QString &command)
    {
        const kctest::CTestHoldsTheLoop held;
        m_control.SetPort(Port("control"));
        return m_control.Command(command);
    }

    // The documents a session received or sent, decoded.
    QStringList Documents(const QString &direction, const QString &selector)
    {
        QStringList documents;
        for (const QString &line : Control(direction + u' ' + selector)) {
            if (line.startsWith(QStringLiteral("D ")))
                documents.append(QString::fromUtf8(QByteArray::fromBase64(line.mid(2).toLatin1())));
        }
        return documents;
    }

    QStringList Rejects()
    {
        QStringList rejects;
        for (const QString &line : Control(QStringLiteral("rejects"))) {
            if (line.startsWith(QStringLiteral("R ")))
                rejects.append(line.mid(2));
        }
        return rejects;
    }

private:
    bool Launch(const QStringList &arguments)
    {
        m_process.setProgram(kctest::BinaryPath("/bin/kestrun-peer"));
        m_process.setArguments(QStringList{QStringLiteral("--data"), m_pData->path(), QStringLiteral("--stdin")}
                               + arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(kStartLimitMs))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (!out.contains("PEER ready\n") && timer.elapsed() < kStartLimitMs) {
            if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                return false;
            out += m_process.readAllStandardOutput();
        }
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "PEER")
                m_ports.insert(QString::fromLatin1(words[1]), quint16(words[2].toUInt()));
        }
        return out.contains("PEER ready\n") && Port("control") != 0;
    }

    // The documents, and the photos in their own folder.
    static bool CopyData(const QString &from, const QString &to)
    {
        const QDir source(from);
        for (const QString &name : source.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
                return false;
        }
        const QDir photos(source.filePath(QStringLiteral("photos")));
        if (!QDir(to).mkpath(QStringLiteral("photos")))
            return false;
        for (const QString &name : photos.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
            if (!QFile::copy(photos.filePath(name), QDir(to).filePath(QStringLiteral("photos/") + name)))
                return false;
        }
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_pData;
    QStringList m_arguments;
    QProcess m_process;
    QHash<QString, quint16> m_ports;
    CPeerControlClient m_control;
};

} // namespace kcpeer
