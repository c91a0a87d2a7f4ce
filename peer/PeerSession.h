// One client connection of the messenger server: reads and checks the
// client's frames, sends the server's frames by the connection's rules, and
// carries what tests set on it (delays, stalls, framing faults) and what it
// saw (documents received and sent).
#pragma once

#include "peer/PeerFrames.h"
#include "peer/PeerRequests.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

// Faults the server can put into its own frames for tests of the client's reader.
enum class CPeerFault {
    None,
    Split,  // each frame written in two parts, a moment apart
    Short,  // a frame with a payload under five bytes before each frame
    BadHex, // enciphered texts sent in lower-case hex
};

// Test settings of a session, also kept as the default for new sessions.
struct CPeerSessionFaults
{
    int delayMs = 0;
    bool stall = false;
    CPeerFault fault = CPeerFault::None;
    bool dropAfterLogin = false; // close once right after a successful LOGIN answer
    bool dropEveryLogin = false; // close right after every successful LOGIN and RELOGIN answer
    bool noLive = false;         // keep-alive requests go unanswered; everything else passes
    bool noSort = false;         // history pages are answered without their SORT
    bool holdTalk = false;       // history pages wait until this is off again (a late answer)
    bool noMsg = false;          // the client's messages are taken and neither stored nor answered
};

// The login in progress while the client answers a device and card challenge.
struct CPeerPendingLogin
{
    QString userKey;
    QString mode;
    bool zip = false;
    QString cardKey;
};

class CPeerSession : public QObject
{
    Q_OBJECT

public:
    CPeerSession(int id, QTcpSocket *socket, int framing, bool tls, const CPeerCipher &cipher,
                 const CPeerSessionFaults &faults, QObject *parent = nullptr);
    ~CPeerSession() override;

    int Id() const { return m_nId; }
    QString Name() const;
    int Framing() const { return m_rule.framing; }
    bool Tls() const { return m_rule.tls; }
    bool Zip() const { return m_rule.zip; }
    void SetZip(bool zip) { m_rule.zip = zip; }

    QString UserKey() const { return m_strUserKey; }
    bool SignedIn() const { return !m_strUserKey.isEmpty(); }
    void SignIn(const QString &userKey) { m_strUserKey = userKey; }
    void SignOut() { m_strUserKey.clear(); }
    CPeerPendingLogin &PendingLogin() { return m_pending; }

    void SendDocument(const CPeerElement &document);
    // A history page: sent now, or held while the faults hold them.
    void SendHistoryPage(const CPeerElement &document);
    void SendText(const QString &documentText);
    void SendRaw(const QByteArray &payload);
    void Close();
    void Drop();

    void SetFaults(const CPeerSessionFaults &faults);
    CPeerSessionFaults Faults() const { return m_faults; }
    QStringList Received() const { return m_received; }
    QStringList Sent() const { return m_sent; }

signals:
    void DocumentReceived(CPeerSession *session, const CPeerRequest &request);
    void RawReceived(CPeerSession *session, const QByteArray &payload);
    void Closed(CPeerSession *session);

private slots:
    void OnReadyRead();
    void OnDisconnected();
    void FlushDue();

private:
    struct Outgoing
    {
        QByteArray frame;
        qint64 due = 0;
    };

    void HandleFrame(const CPeerFrame &frame);
    void Queue(const QByteArray &frame);
    void Write(const QByteArray &frame);
    void Remember(QStringList &list, const QString &text);
    QByteArray ApplyBadHex(const QByteArray &frame) const;

    int m_nId;
    QPointer<QTcpSocket> m_pSocket;
    CPeerSendRule m_rule;
    const CPeerCipher &m_cipher;
    CPeerFrameReader m_reader;
    CPeerSessionFaults m_faults;
    QString m_strUserKey;
    CPeerPendingLogin m_pending;
    QList<Outgoing> m_outgoing;
    QList<CPeerElement> m_heldPages;
    QTimer m_sendTimer;
    QTimer m_idleTimer;
    QStringList m_received;
    QStringList m_sent;
    bool m_bClosed = false;
};
