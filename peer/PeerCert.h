// The peer's TLS identity: a self-signed certificate for 127.0.0.1 made with
// OpenSSL at first start and kept in the data folder, or files given to it.
#pragma once

#include <QString>

class QObject;
class QTcpServer;

// Makes certPath and keyPath (P-256 key, SHA-256 signature, names 127.0.0.1 and
// localhost) unless both exist. The key file is readable by its owner only.
bool EnsurePeerCertificate(const QString &certPath, const QString &keyPath, QString &error);

// A listener (not yet listening) that speaks TLS with certFile and keyFile
// when tls is set, else plain TCP; null with error set when the files are unusable.
QTcpServer *CreatePeerListener(bool tls, const QString &certFile, const QString &keyFile, QObject *parent,
                               QString &error);
