/*
 * Lets the running instances of one user pass requests to each other through local sockets in the
 * runtime folder. Listen clears sockets of dead processes and opens one named after this process;
 * Send finds the others by that name prefix and writes one frame to each. On the receiving side
 * OnNewConnection gathers a frame, closes the connection and emits ChatRequest or ShowRequest.
 * TryLock is separate from the sockets and holds a named lock file for as long as the channel
 * lives.
 */
#include "shell/InstanceChannel.h"

#include "platform/EndingCleanup.h"
#include "platform/KnownFolders.h"
#include "shell/ChatRequest.h"
#include "shell/InstanceFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {
constexpr char kSocketPrefix[] = "KestrunChat_App.";
constexpr int kConnectWaitMs = 1000; // a live instance answers at once
constexpr int kWriteWaitMs = 1000;
constexpr int kReadWaitMs = 2000; // whole message from a sender

// One socket per channel: the process id, and a counter for a second channel
// of the same process.
QString NewSocketPath()
{
    // Process 4242 names its first channel's socket KestrunChat_App.4242.1 and its second
    // KestrunChat_App.4242.2.
    static int s_nChannels = 0;
    return platform::GetRuntimeFolder() + QLatin1Char('/') + QLatin1String(kSocketPrefix)
           + QString::number(QCoreApplication::applicationPid()) + u'.' + QString::number(++s_nChannels);
}

} // namespace

CInstanceChannel::CInstanceChannel(QObject *parent) : QObject(parent)
{
    // The runtime folder is the user's own (0700), so only the same user reaches us.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CInstanceChannel::OnNewConnection);
}

CInstanceChannel::~CInstanceChannel()
{
    m_server.close();
    // The path is empty unless Listen succeeded, so only a registered path is withdrawn.
    if (!m_socketPath.isEmpty())
        platform::ForgetOnEndingSignal(m_socketPath);
}

bool CInstanceChannel::TryLock(const QString &name)
{
    auto lock =
        std::make_unique<QLockFile>(platform::GetRuntimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // With zero, age alone does not make a lock stale; otherwise a long-running holder could lose
    // it to a newcomer.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_pLock = std::move(lock);
    return true;
}

bool CInstanceChannel::Listen()
{
    RemoveStaleSockets();
    const QString path = NewSocketPath();
    // RemoveStaleSockets keeps a socket whose process id is in use, which includes a leftover
    // bearing this process's own reused id. Listening on that path would fail, so it is removed
    // here.
    QLocalServer::removeServer(path);
    if (!m_server.listen(path))
        return false;
    m_socketPath = QFile::encodeName(m_server.fullServerName());
    platform::RemoveOnEndingSignal(m_socketPath);
    return true;
}

// A process ended by a signal it could not handle leaves its socket behind;
// one whose process is gone is removed before this one listens.
void CInstanceChannel::RemoveStaleSockets()
{
    const QDir dir(platform::GetRuntimeFolder());
    for (const QString &name : dir.entryList({QLatin1String(kSocketPrefix) + u'*'}, QDir::System | QDir::Files)) {
        // The sizeof counts the closing zero, hence the minus one: KestrunChat_App.4242.1 leaves
        // 4242.1, whose first part is the process id.
        const QStringList parts = name.mid(qsizetype(sizeof kSocketPrefix) - 1).split(u'.');
        bool numeric = false;
        const qint64 pid = parts.value(0).toLongLong(&numeric);
        // Signal 0 only tests whether the process exists. Ids of zero or below would address
        // process groups, and an error other than ESRCH does not prove the process gone, so the
        // socket stays.
        if (numeric && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

int CInstanceChannel::Send(Kind kind, const QString &text)
{
    // Returns how many instances had the frame written to them, which does not say they acted on
    // it. Text over the limit goes to nobody.
    if (text.size() > kMaxChatRequestLength)
        return 0;
    const QDir dir(platform::GetRuntimeFolder());
    const QStringList names = dir.entryList({QLatin1String(kSocketPrefix) + u'*'}, QDir::System | QDir::Files);
    int delivered = 0, tried = 0;
    for (const QString &name : names) {
        // Failed connections count too, which bounds the total wait when many sockets do not
        // answer.
        if (tried >= kMaxInstances)
            break;
        // A sender has not listened yet, so every socket here is another instance's.
        const QString path = dir.filePath(name);
        ++tried;
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(kConnectWaitMs))
            continue;
        socket.write(BuildInstanceFrame(char(kind), text));
        // The wait also returns false when nothing is left to write, so an empty buffer counts as
        // delivered.
        if (socket.waitForBytesWritten(kWriteWaitMs) || socket.bytesToWrite() == 0)
            ++delivered;
        socket.disconnectFromServer();
    }
    return delivered;
}

void CInstanceChannel::OnNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard]() {
            if (!guard)
                return;
            char kind = 0;
            QString text;
            qsizetype consumed = 0;
            const qint64 largest = kInstanceLengthBytes + qint64(kMaxInstanceMessageBytes);
            // Peeking leaves the bytes in the socket, so an incomplete frame is read again from
            // its start when more arrive.
            switch (ReadInstanceFrame(guard->peek(std::min(guard->bytesAvailable(), largest)), kind, text, consumed)) {
            case EInstanceFrame::Incomplete:
                return;
            case EInstanceFrame::Malformed:
                guard->abort(); // drop the sender
                return;
            case EInstanceFrame::Complete:
                guard->read(consumed);
                break;
            }
            // One frame per connection. An unknown kind or an overlong chat text is dropped
            // without a signal.
            guard->disconnectFromServer();
            if (kind == KindChat && text.size() <= kMaxChatRequestLength)
                emit ChatRequest(text);
            else if (kind == KindShow)
                emit ShowRequest();
        });
        // The limit covers the whole message from the moment of connecting, so a sender that
        // trickles bytes cannot extend it. The socket is the timer's context, so the timer goes
        // with it.
        QTimer::singleShot(kReadWaitMs, socket, [guard]() {
            if (guard)
                guard->abort();
        });
    }
}
