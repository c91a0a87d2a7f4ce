// Server certificates the user has accepted although they failed verification,
// remembered per server by SHA-1 fingerprint in the key-value store.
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
    // Fingerprints kept per server; the oldest is dropped beyond this.
    static constexpr int kMaxPerServer = 8;

    // The server is named as the user configured it: host, or host and ":port"
    // (no case). Fingerprints are hex, with or without colons.
    static BOOL Accept(const QString &server, const QString &sha1);
    // Newest first, as 40 upper-case hex digits; empty when none.
    static QStringList Get(const QString &server);
    static BOOL IsAccepted(const QString &server, const QString &sha1);

    // 40 upper-case hex digits, or empty for anything that is not a SHA-1 fingerprint.
    static QString Normalise(const QString &sha1);

    // The server an address's certificates are accepted under: host, and ":port"
    // when the address gives one.
    static QString ServerOf(const QString &url);

    // Runs a request the way every HTTPS exchange of the client must: each print the
    // user accepted for the address's server is tried in turn as that server's
    // identity (leaf SHA-1 only, chain and names not asked), and while none of them
    // matches, the certificate's own chain and host name. Plain HTTP runs once. The
    // request's total time-out, when set, bounds all the attempts together.
    static platform::CHttpResponse Perform(platform::CHttpRequest request);
};
