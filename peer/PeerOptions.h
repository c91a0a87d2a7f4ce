// The command line of kestrun-peer.
#pragma once

#include "peer/PeerRooms.h"

#include <QString>
#include <QStringList>

struct CPeerOptions
{
    QString dataDir;
    int messengerPort = 0; // 0: any free port
    bool tls = false;
    int framing = 1;
    bool zip = false;
    int httpPort = 0;
    int httpsPort = 0;
    QString certFile; // empty: made in the data folder at first start
    QString keyFile;
    // The HTTPS web port's own certificate (made there when missing); empty: the one above.
    QString httpsCertFile;
    QString httpsKeyFile;
    QString pageKey; // empty: the default marker value
    int generateUsers = 0;
    int generateDepartments = 0;
    bool everyoneOnline = false; // every user rests signed in, as the first "liveall" round has them
    bool stdinControl = false;
    bool verbose = false;
    int sipPort = 0; // the SIP registrar on 127.0.0.1; 0: none (calls are not available)
    CPeerHistoryReading historyReading = CPeerHistoryReading::Number;
};

// "number" or "time"; false for any other word.
bool ParseHistoryReading(const QString &word, CPeerHistoryReading &reading);
// False with error set for an unknown option or a bad value.
bool ParsePeerOptions(const QStringList &arguments, CPeerOptions &options, QString &error);
QString PeerUsage();
