// A line client of the local peer's control channel on loopback: one command,
// its answer's lines up to the one starting "OK" or "ERR".
#pragma once

#include <QStringList>
#include <QTcpSocket>

class CPeerControlClient
{
public:
    explicit CPeerControlClient(quint16 port) : m_nPort(port) {}

    QStringList Command(const QString &command);

private:
    quint16 m_nPort;
    QTcpSocket m_socket;
};
