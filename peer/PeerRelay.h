// The file relay: its own listener on 127.0.0.1 (plain or TLS, in the peer's
// framing), where the two sides of a file transfer meet by file key. The side
// whose first packet is "<MDQ>" sends, the one whose first packet is "<MDS>"
// receives. Blocks are kept by offset until the receiver has them, so either
// side may reconnect and go on; the sender is asked for up to two blocks ahead
// of the receiver, so that each side's exchange with the relay runs while the
// other's does; the receiver gets data without the offset text,
// a piece of 1 to 5 bytes only as the end packet that completes the file, and
// otherwise a short "<MDQ>" once it has the whole file. Waiting sides get
// "<MDE>" 01 keep-alives. A plain connection is read and written on its own
// descriptor: one read into a kept buffer, each packet out in one call with no
// copy of its data. Faults for tests: drop both sides after block n (once
// the sender has no block under way), stall, send a code, cut a tail unjoined.
#pragma once

#include "peer/PeerFrames.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class CPeerRelay : public QObject
{
    Q_OBJECT

public:
    CPeerRelay(int framing, bool tls, QObject *parent = nullptr);

    bool Listen(const QString &certFile, const QString &keyFile, QString &error);
    quint16 Port() const;

    // Takes a connection that came to another listener (the messenger port)
    // as one of the relay's own.
    void Adopt(QTcpSocket *socket);

    // The size of the file with this key, known from its offer.
    void RegisterFile(const QString &key, quint64 size);
    // Control lines: "drop KEY N", "stall KEY on|off|after N", "code KEY CODE [sender]",
    // "tail KEY on|off" (a short last piece goes out unjoined), "stats KEY".
    QStringList Execute(const QString &command, const QString &key, const QStringList &args);
    // Counts from now on the blocks, of any key, that hold these bytes:
    // whether a client ever sent a file it should not have.
    void Watch(const QByteArray &bytes);
    int WatchedBlocks() const { return m_nWatchedBlocks; }

private slots:
    void OnNewConnections();
    void OnKeepAlive();

private:
    struct Link;
    struct File;

    void OnBytes(Link *link);
    // A plain link: what its descriptor holds, and room for what it did not take.
    void OnReadable(Link *link);
    void OnWritable(Link *link);
    void Feed(Link *link, const QByteArray &bytes);
    void OnPacket(Link *link, const QByteArray &packet);
    void OnSenderBlock(File &file, const QByteArray &packet);
    void OnReceiverRequest(File &file, const QByteArray &packet);
    void Forward(File &file);
    // One frame around head and body.
    void SendPacket(Link *link, QByteArrayView head, QByteArrayView body = {});
    // Ends a link at once (its drop follows).
    void CloseLink(Link *link);
    // Gives the sender an "<MDS>" (held back while a drop waits).
    void AskSender(File &file, const QByteArray &packet);
    // Asks the sender for its next block while the relay holds little ahead of the receiver.
    void AskAhead(File &file);
    // The sender has a block under way.
    bool SenderBusy(const File &file) const;
    void SendCode(Link *link, const QByteArray &key, int code);
    void DropLink(Link *link);
    void Fail(File &file);
    File &FileOf(const QByteArray &key);

    QByteArray m_watch;
    int m_nWatchedBlocks = 0;

    const int m_nFraming;
    const bool m_bTls;
    QTcpServer *m_pListener = nullptr;
    QTimer m_keepAlive;
    QElapsedTimer m_clock;
    QList<Link *> m_links;
    QByteArray m_readBuffer; // plain links read into it, one at a time
    QHash<QByteArray, std::shared_ptr<File>> m_files;
};
