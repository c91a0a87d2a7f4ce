// The whole peer in one object: loads the data folder, makes the TLS
// identity, starts the messenger server, the web server and the control
// channel on 127.0.0.1, and prints the ports it bound.
#pragma once

#include "peer/PeerCipher.h"
#include "peer/PeerDirectory.h"
#include "peer/PeerOptions.h"
#include "peer/PeerRooms.h"

#include <QHash>
#include <QObject>

#include <memory>

class CPeerRelay;
class CPeerServer;
class CPeerWeb;
class CPeerControl;

class CPeerApp : public QObject
{
    Q_OBJECT

public:
    explicit CPeerApp(const CPeerOptions &options, QObject *parent = nullptr);
    ~CPeerApp() override;

    bool Start(QString &error);
    // "PEER <name> <port>" lines, then "PEER ready".
    QStringList PortLines() const;

private:
    std::pair<int, QString> AnswerHistory(const QString &page, const QString &loginKey,
                                          const QHash<QString, QString> &params);
    CPeerOptions m_options;
    CPeerCipher m_cipher;
    CPeerDirectory m_directory;
    CPeerRoomStore m_rooms;
    std::unique_ptr<CPeerServer> m_pServer;
    std::unique_ptr<CPeerWeb> m_pWeb;
    std::unique_ptr<CPeerRelay> m_pRelay;
    std::unique_ptr<CPeerControl> m_pControl;
};
