/*
 * Sends one command over a TCP connection opened on first use and kept for later ones, then
 * gathers the reply until its closing line.
 */
#include "tools/demo/PeerControlClient.h"

#include <QElapsedTimer>

namespace {
// Bounds of one exchange with the peer on the same machine.
constexpr int kConnectLimitMs = 5000;
constexpr int kAnswerLimitMs = 5000;
constexpr int kReadSliceMs = 100; // one wait for more of the answer
} // namespace

QStringList CPeerControlClient::Command(const QString &command)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_nPort);
        if (!m_socket.waitForConnected(kConnectLimitMs))
            return {QStringLiteral("ERR no control connection")};
    }
    m_socket.write((command + u'\n').toUtf8());
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    // The limit is checked only between waits, so a silent peer holds the caller about 5.1 s at
    // most.
    while (timer.elapsed() < kAnswerLimitMs) {
        while (m_socket.canReadLine()) {
            lines.append(QString::fromUtf8(m_socket.readLine()).trimmed());
            if (lines.last().startsWith(QStringLiteral("OK")) || lines.last().startsWith(QStringLiteral("ERR")))
                return lines;
        }
        m_socket.waitForReadyRead(kReadSliceMs);
    }
    // Lines already received stay in front, so the last line still tells the outcome.
    return lines << QStringLiteral("ERR time-out");
}
