// kestrun-peer: the messenger server, the file relay and the groupware web
// server on 127.0.0.1, for tests and the demo.
#include "peer/PeerApp.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CPeerOptions options;
    QString error;
    if (!ParsePeerOptions(app.arguments(), options, error)) {
        std::fprintf(stderr, "kestrun-peer: %s\n%s", qPrintable(error), qPrintable(PeerUsage()));
        return 2;
    }
    CPeerApp peer(options);
    if (!peer.Start(error)) {
        std::fprintf(stderr, "kestrun-peer: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString &line : peer.PortLines())
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return app.exec();
}
