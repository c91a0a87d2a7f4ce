// Single instance and hand-over between instances: a lock file and one local
// socket per running instance, both in the user's private runtime folder.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class CInstanceChannel : public QObject
{
    Q_OBJECT
public:
    // What a message asks of the running instance.
    enum Kind : char { KindChat = 'C', KindShow = 'S' };

    // Most running instances a hand-over is offered to.
    static constexpr int kMaxInstances = 10;

    explicit CInstanceChannel(QObject *parent = nullptr);
    ~CInstanceChannel() override;

    // Takes the single-instance lock named name; false when another holds it.
    bool TryLock(const QString &name);
    // Listens for hand-overs from later instances.
    bool Listen();

    // Sends the message to every running instance; the number that took it.
    static int Send(Kind kind, const QString &text);

signals:
    void ChatRequest(const QString &text);
    void ShowRequest();

private:
    void OnNewConnection();

    static void RemoveStaleSockets();

    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer m_server;
    QByteArray m_socketPath; // removed by the ending signals' handler too
};
