// The trust store the TLS layer checks chains against: a folder of
// certificates under their subject hashes is read one certificate at a time,
// as a chain asks for it; a bundle file is read whole only where no folder
// holds such names.
#include "transport/AsyncSslSocketLayer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr long kValidSeconds = 3600;

struct CKeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct CCertFree
{
    void operator()(X509 *p) const { X509_free(p); }
};
struct CContextFree
{
    void operator()(SSL_CTX *p) const { SSL_CTX_free(p); }
};
struct CStoreContextFree
{
    void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
};
using CKey = std::unique_ptr<EVP_PKEY, CKeyFree>;
using CCert = std::unique_ptr<X509, CCertFree>;

// A certificate named cn for key, signed by issuerKey under issuer's name
// (itself when issuer is null), a CA when asked.
CCert MakeCert(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool ca)
{
    CCert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ca ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    if (ca) {
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert.get(), issuerKey, EVP_sha256());
    return cert;
}

bool WritePem(const QString &path, X509 *cert)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_X509(file, cert) == 1;
    return std::fclose(file) == 0 && written;
}

int CertificatesHeld(SSL_CTX *context)
{
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context)));
}

bool Verifies(SSL_CTX *context, X509 *leaf)
{
    std::unique_ptr<X509_STORE_CTX, CStoreContextFree> check(X509_STORE_CTX_new());
    return X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(context), leaf, nullptr) == 1
           && X509_verify_cert(check.get()) == 1;
}

struct CTrustCase
{
    const char *what;
    bool hashedName;        // the CA lies in the folder under its subject hash
    bool inBundle;          // the CA is in the bundle file
    int heldBeforeTheCheck; // certificates the store holds before any chain is checked (a
                            // bundle read whole holds the leaf where it lacks the CA)
    bool verifies;
};

const CTrustCase kTrustCases[] = {
    {"a hashed folder, read as the chain asks", true, false, 0, true},
    {"no hashed names: the bundle, read whole", false, true, 1, true},
    {"neither holds the CA", false, false, 1, false},
};

} // namespace

TEST(TrustStore, AHashedFolderIsReadAsChainsAskAndTheBundleOnlyWithoutOne)
{
    const CKey caKey(EVP_EC_gen("P-256"));
    const CKey leafKey(EVP_EC_gen("P-256"));
    ASSERT_TRUE(caKey && leafKey);
    const CCert ca = MakeCert("Trust Store Test CA", caKey.get(), nullptr, caKey.get(), true);
    const CCert leaf = MakeCert("server.example.test", leafKey.get(), ca.get(), caKey.get(), false);
    char hashName[16];
    std::snprintf(hashName, sizeof(hashName), "%08lx.0",
                  X509_NAME_hash_ex(X509_get_subject_name(ca.get()), nullptr, nullptr, nullptr));
    for (const CTrustCase &c : kTrustCases) {
        QTemporaryDir folder;
        QTemporaryDir other;
        ASSERT_TRUE(folder.isValid() && other.isValid()) << c.what;
        ASSERT_TRUE(WritePem(folder.filePath(c.hashedName ? QString::fromLatin1(hashName) : QStringLiteral("ca.pem")),
                             ca.get()))
            << c.what;
        const QString bundle = other.filePath(QStringLiteral("bundle.pem"));
        ASSERT_TRUE(WritePem(bundle, c.inBundle ? ca.get() : leaf.get())) << c.what;
        const std::unique_ptr<SSL_CTX, CContextFree> context(SSL_CTX_new(TLS_client_method()));
        ASSERT_TRUE(context) << c.what;
        // Two folders, the one with the CA second, as a list from the environment gives them.
        const QByteArray folders = QFile::encodeName(other.path()) + ':' + QFile::encodeName(folder.path());
        EXPECT_TRUE(COM_SOCKET::UseTrustStore(context.get(), folders, QFile::encodeName(bundle))) << c.what;
        EXPECT_EQ(CertificatesHeld(context.get()), c.heldBeforeTheCheck) << c.what;
        EXPECT_EQ(Verifies(context.get(), leaf.get()), c.verifies) << c.what;
    }
}

// SSL_CERT_FILE naming the system's own bundle, under its name or one that
// leads to it, chooses nothing beyond the defaults; any other file is a choice.
TEST(TrustStore, TheSystemBundleNamedThroughTheEnvironmentIsNoChoice)
{
    const QByteArray system = X509_get_default_cert_file();
    if (!QFileInfo::exists(QFile::decodeName(system)))
        GTEST_SKIP() << "no system bundle on this machine";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("bundle-link.pem"));
    ASSERT_TRUE(QFile::link(QFile::decodeName(system), link));
    const QString other = folder.filePath(QStringLiteral("other.pem"));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    const struct
    {
        const char *what;
        QByteArray bundle;
        bool system;
    } cases[] = {
        {"the default name", system, true},
        {"the file the name leads to", QFile::encodeName(QFileInfo(QFile::decodeName(system)).canonicalFilePath()),
         true},
        {"a link to it", QFile::encodeName(link), true},
        {"another file", QFile::encodeName(other), false},
        {"a missing file", QFile::encodeName(folder.filePath(QStringLiteral("missing.pem"))), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(COM_SOCKET::NamesTheSystemBundle(c.bundle), c.system) << c.what;
}
