// The control channel for tests: line commands on a loopback port (and on
// standard input with --stdin) that inject documents, drop or close
// sessions, delay or stall replies, switch framing faults and web page modes,
// and read back what sessions received and sent. "help" lists the commands.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>

class CPeerRelay;
class CPeerServer;
class CPeerWeb;

class CPeerControl : public QObject
{
    Q_OBJECT

public:
    CPeerControl(CPeerServer &server, CPeerWeb &web, CPeerRelay &relay, QObject *parent = nullptr);

    bool Listen(QString &error);
    quint16 Port() const { return m_listener.serverPort(); }
    // Reads commands from standard input; its end ends the peer.
    void WatchStdin();

    // One command line; the answer lines end with "OK ..." or "ERR ...".
    QStringList Execute(const QString &line);

private slots:
    void OnConnection();
    void OnStdin();

private:
    QStringList SayMany(const QStringList &words);
    QStringList Sessions() const;
    QStringList Inject(const QString &selector, const QString &text);
    QStringList History(const QString &selector, bool received) const;
    QStringList SetFault(const QStringList &words);
    // The work times the time card reports for a signed-in user ID ("0830"; "-" for none).
    QStringList WorkTime(const QStringList &words);
    // drop, stall and fault with the selector "relay:KEY".
    QStringList RelayFault(const QStringList &words);

    CPeerServer &m_server;
    CPeerWeb &m_web;
    CPeerRelay &m_relay;
    QTcpServer m_listener;
    QSocketNotifier *m_pStdin = nullptr;
    QByteArray m_stdinBuffer;
};
