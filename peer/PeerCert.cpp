/*
 * Makes and stores a self-signed certificate with its key, and builds the listener that presents
 * them. EnsurePeerCertificate creates both in memory through OpenSSL, turns them into PEM text and
 * writes them only when both texts exist. CreatePeerListener reads the files back through Qt, so
 * it must run after they are in place. The OpenSSL helpers report failure by null, false or an
 * empty array, and the two public functions turn that into an error text.
 */
#include "peer/PeerCert.h"

#include "peer/PeerLog.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace {

// A TLS handshake that takes longer than this ends the connection.
constexpr int kHandshakeLimitMs = 10000;
// The L makes the whole product a long: 3650 days of 86400 seconds are 315360000.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;
constexpr char kCommonName[] = "127.0.0.1";
// Clients match an address only against an IP entry and a host name only against a DNS entry, so
// both kinds are listed.
constexpr char kSubjectAltNames[] = "IP:127.0.0.1,DNS:localhost";

EVP_PKEY *MakeKey()
{
    return EVP_EC_gen("P-256");
}

bool AddExtension(X509 *cert, int nid, const char *value)
{
    // Issuer and subject are the same certificate because it signs itself; no configuration
    // database is used.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

X509 *MakeCertificate(EVP_PKEY *key)
{
    X509 *cert = X509_new();
    if (!cert)
        return nullptr;
    // The field counts from zero: 2 means X.509 version 3, the first that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(std::time(nullptr)));
    // Starts an hour in the past, so a client whose clock runs a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(kCommonName), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    // Signing comes last, since the signature covers every field and extension set before it.
    if (!AddExtension(cert, NID_subject_alt_name, kSubjectAltNames)
        || !AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE") || X509_sign(cert, key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

QByteArray PemOf(bool certificate, void *object)
{
    BIO *bio = BIO_new(BIO_s_mem());
    const int ok = certificate ? PEM_write_bio_X509(bio, static_cast<X509 *>(object))
                               : PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(object), nullptr, nullptr, 0,
                                                          nullptr, nullptr);
    QByteArray pem;
    if (ok == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the bytes are copied before BIO_free. After a
        // failed write the result stays empty, which the caller tests.
        pem = QByteArray(data, qsizetype(size));
    }
    BIO_free(bio);
    return pem;
}

bool WriteFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Set while the file is still empty, so the key's bytes are written only after its permissions
    // were narrowed.
    file.setPermissions(permissions);
    return file.write(bytes) == bytes.size();
}

} // namespace

bool EnsurePeerCertificate(const QString &certPath, const QString &keyPath, QString &error)
{
    // Existing files are not opened here. If just one is missing, both are made anew, because a
    // certificate fits only its own key.
    if (QFile::exists(certPath) && QFile::exists(keyPath))
        return true;
    EVP_PKEY *key = MakeKey();
    X509 *cert = key ? MakeCertificate(key) : nullptr;
    const QByteArray certPem = cert ? PemOf(true, cert) : QByteArray();
    const QByteArray keyPem = key ? PemOf(false, key) : QByteArray();
    // Both free functions accept null, so the failure paths need no branches; the PEM copies
    // outlive the objects.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (certPem.isEmpty() || keyPem.isEmpty()) {
        error = QStringLiteral("cannot make a certificate");
        return false;
    }
    if (!WriteFile(keyPath, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !WriteFile(certPath, certPem,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                          | QFileDevice::ReadOther)) {
        error = QStringLiteral("cannot write %1 or %2").arg(certPath, keyPath);
        return false;
    }
    return true;
}

QTcpServer *CreatePeerListener(bool tls, const QString &certFile, const QString &keyFile, QObject *parent,
                               QString &error)
{
    // Plain TCP needs no files, so they are neither opened nor checked.
    if (!tls)
        return new QTcpServer(parent);
    QFile certIn(certFile);
    QFile keyIn(keyFile);
    if (!certIn.open(QIODevice::ReadOnly) || !keyIn.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1 or %2").arg(certFile, keyFile);
        return nullptr;
    }
    const QSslCertificate cert(&certIn, QSsl::Pem);
    QSslKey key(&keyIn, QSsl::Ec, QSsl::Pem);
    // QSslKey must be told the algorithm. EC fits the generated key; a given file may hold RSA,
    // and the first attempt has consumed the device, hence the seek back to the start.
    if (key.isNull()) {
        keyIn.seek(0);
        key = QSslKey(&keyIn, QSsl::Rsa, QSsl::Pem);
    }
    if (cert.isNull() || key.isNull()) {
        error = QStringLiteral("%1 or %2 holds no usable certificate and key").arg(certFile, keyFile);
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(cert);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    auto *listener = new QSslServer(parent);
    listener->setSslConfiguration(config);
    listener->setHandshakeTimeout(kHandshakeLimitMs);
    // A failed handshake concerns one connection; it is logged and the listener goes on.
    QObject::connect(listener, &QSslServer::errorOccurred, listener,
                     [](QSslSocket *, QAbstractSocket::SocketError socketError) {
                         PeerLog::Info(QStringLiteral("TLS connection failed (%1)").arg(int(socketError)));
                     });
    return listener;
}
