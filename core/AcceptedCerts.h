// Server certificates the user has accepted although they failed verification,
// remembered per server by SHA-1 fingerprint in the key-value store, and per host
// by the SHA-256 of the certificate itself, so that the very same certificate is
// known on that host's other ports (its web pages beside the messenger port).
#pragma once

#include "platform/HttpClient.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class CAcceptedCerts
{
public:
    // Where the fingerprints live: one value per server under this key.
    static constexpr char kRegistryKey[] = "Software\\Kestrun\\AcceptedCerts";
    // The SHA-256 prints of whole certificates, one value per host.
    static constexpr char kHostRegistryKey[] = "Software\\Kestrun\\AcceptedCertsByHost";
    // Fingerprints kept per server (and per host); the oldest is dropped beyond this.
    static constexpr int kMaxPerServer = 8;

    // The server is named as the user configured it: host, or host and ":port"
    // (no case). Fingerprints are hex, with or without colons. With the SHA-256 of
    // the certificate's DER the certificate is also trusted on the host's other
    // ports; a SHA-1 alone never reaches beyond its server.
    static BOOL Accept(const QString &server, const QString &sha1, const QString &sha256 = QString());
    // Newest first, as 40 upper-case hex digits; empty when none.
    static QStringList Get(const QString &server);
    static BOOL IsAccepted(const QString &server, const QString &sha1);
    // SHA-256 prints accepted for the host (any port), newest first, 64 upper-case hex digits.
    static QStringList GetForHost(const QString &host);

    // 40 upper-case hex digits, or empty for anything that is not a SHA-1 fingerprint.
    static QString Normalise(const QString &sha1);
    // 64 upper-case hex digits, or empty for anything that is not a SHA-256 fingerprint.
    static QString Normalise256(const QString &sha256);

    // The server an address's certificates are accepted under: host, and ":port"
    // when the address gives one.
    static QString ServerOf(const QString &url);
    // A configured server name without its port ("host:port", "[v6]:port" or a bare host).
    static QString HostOf(const QString &server);

    // Runs a request the way every HTTPS exchange of the client must: each print the
    // user accepted for the address's server is tried in turn as that server's
    // identity (leaf SHA-1 only, chain and names not asked), then each certificate
    // accepted for the address's host on any port (leaf SHA-256, the same bytes), and
    // while none of them matches, the certificate's own chain and host name. Plain HTTP
    // runs once. The request's total time-out, when set, bounds all the attempts together.
    static platform::CHttpResponse Perform(platform::CHttpRequest request);
};
