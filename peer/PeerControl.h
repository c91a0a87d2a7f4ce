// The control channel for tests: line commands on a loopback port (and on
// standard input with --stdin) that inject documents, drop or close
// sessions, delay or stall replies, switch framing faults and web page modes,
// and read back what sessions received and sent. "help" lists the commands.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <vector>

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
    // sayrate: members writing into their rooms at a steady rate, each
    // message when its time has come; sayrated: how far they are.
    QStringList SayAtRate(const QStringList &words);
    QStringList SayRateState() const;
    void SayDue();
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

    struct CPacedWriter
    {
        QString room;
        QString user;
        int written = 0;
    };
    std::vector<CPacedWriter> m_paced;
    QTimer m_paceTimer;
    QElapsedTimer m_paceClock;
    int m_nPacePerSecond = 0;
    int m_nPaceTotal = 0; // messages each writer writes in all
    QString m_strPacePrefix;
};
