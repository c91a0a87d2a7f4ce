// A line client of the local peer's control channel on loopback: one command,
// its answer's lines up to the one starting "OK" or "ERR". Used by the tests
// and the demo walk that drive the peer; header-only so that they need no more
// than Qt's network module.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>

class CPeerControlClient
{
public:
    // Bounds of one exchange with the peer on the same machine. They only end
    // a hang: a peer busy with a large command on a loaded machine may answer
    // many seconds late.
    static constexpr int kConnectLimitMs = 60000;
    static constexpr int kAnswerLimitMs = 60000;
    static constexpr int kReadSliceMs = 100; // one wait for more of the answer

    explicit CPeerControlClient(quint16 port = 0) : m_nPort(port) {}
    void SetPort(quint16 port) { m_nPort = port; }

    QStringList Command(const QString &command)
    {
        // A peer started again listens elsewhere: the old connection is dead
        // even where its close has not been seen yet.
        if (m_socket.state() != QAbstractSocket::UnconnectedState && m_socket.peerPort() != m_nPort)
            m_socket.abort();
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_nPort);
            if (!m_socket.waitForConnected(kConnectLimitMs))
                return {QStringLiteral("ERR no control connection")};
        }
        m_socket.write((command + u'\n').toUtf8());
        QStringList lines;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kAnswerLimitMs) {
            while (m_socket.canReadLine()) {
                lines.append(QString::fromUtf8(m_socket.readLine()).trimmed());
                if (lines.last().startsWith(QStringLiteral("OK")) || lines.last().startsWith(QStringLiteral("ERR")))
                    return lines;
            }
            m_socket.waitForReadyRead(kReadSliceMs);
        }
        // The answer may still come: on this connection it would be read as
        // the next command's.
        m_socket.abort();
        return lines << QStringLiteral("ERR time-out");
    }

private:
    quint16 m_nPort;
    QTcpSocket m_socket;
};
