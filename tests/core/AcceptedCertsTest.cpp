// Accepted certificate fingerprints, per server, in the key-value store.
#include "core/AcceptedCerts.h"

#include <gtest/gtest.h>

namespace {

// Gives n as 40 upper-case hex digits, the length of a SHA-1 print, padded with zeros. This is the
// form in which the store returns prints, so the results compare directly.
QString Fingerprint(int n)
{
    return QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')).toUpper();
}

// The same with 64 digits, the length of a SHA-256 print.
QString Whole(int n)
{
    return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0')).toUpper();
}

TEST(AcceptedCerts, RemembersPerServerNewestFirst)
{
    // Nothing here clears the store between tests, so each test uses server names of its own.
    const QString server = QStringLiteral("certs-a.example.com:8443");
    EXPECT_TRUE(CAcceptedCerts::Get(server).isEmpty());
    ASSERT_TRUE(CAcceptedCerts::Accept(server, Fingerprint(1)));
    // Server names match whatever their case, so this lands in the same list.
    ASSERT_TRUE(CAcceptedCerts::Accept(QStringLiteral("CERTS-A.example.com:8443"), Fingerprint(2)));
    ASSERT_TRUE(CAcceptedCerts::Accept(server, Fingerprint(1))); // again: moves to the front
    EXPECT_EQ(CAcceptedCerts::Get(server), (QStringList{Fingerprint(1), Fingerprint(2)}));
    // The port is part of the name: without it this is another server with an empty list.
    EXPECT_TRUE(CAcceptedCerts::Get(QStringLiteral("certs-a.example.com")).isEmpty());
    EXPECT_TRUE(CAcceptedCerts::IsAccepted(server, Fingerprint(2).toLower()));
    EXPECT_FALSE(CAcceptedCerts::IsAccepted(server, Fingerprint(3)));
}

TEST(AcceptedCerts, KeepsABoundedList)
{
    const QString server = QStringLiteral("certs-b.example.com");
    // Goes two over the limit, so the oldest prints, 1 and 2, drop out and the last one stands
    // first.
    for (int n = 1; n <= CAcceptedCerts::kMaxPerServer + 2; ++n)
        ASSERT_TRUE(CAcceptedCerts::Accept(server, Fingerprint(n)));
    const QStringList kept = CAcceptedCerts::Get(server);
    ASSERT_EQ(kept.size(), CAcceptedCerts::kMaxPerServer);
    EXPECT_EQ(kept.first(), Fingerprint(CAcceptedCerts::kMaxPerServer + 2));
    EXPECT_FALSE(kept.contains(Fingerprint(1)));
}

TEST(AcceptedCerts, FingerprintForms)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Colons are dropped and letters raised to upper case. Whatever is not exactly 40 hex digits
    // after that gives an empty string.
    const Case cases[] = {
        {"a1:b2:c3:d4:e5:f6:07:18:29:3a:4b:5c:6d:7e:8f:90:a1:b2:c3:d4", "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4"},
        {"A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4", "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4"},
        {"A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3", ""},     // too short
        {"G1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4", ""},   // not hex
        {"A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4,0", ""}, // would split the stored list
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CAcceptedCerts::Normalise(QString::fromUtf8(c.in)).toStdString(), std::string(c.out)) << c.in;
    // A print that cannot be normalised or an empty server name is refused, and the refused print
    // leaves no entry behind.
    EXPECT_FALSE(CAcceptedCerts::Accept(QStringLiteral("certs-c.example.com"), QStringLiteral("nonsense")));
    EXPECT_FALSE(CAcceptedCerts::Accept(QString(), Fingerprint(1)));
    EXPECT_TRUE(CAcceptedCerts::Get(QStringLiteral("certs-c.example.com")).isEmpty());
}

TEST(AcceptedCerts, AWholeCertificateIsKnownOnTheHostsOtherPortsAndASha1AloneIsNot)
{
    // The third argument, the SHA-256 print, is kept for the host without its port, so any port of
    // that host finds it. The SHA-1 print is kept under the server name with its port.
    ASSERT_TRUE(CAcceptedCerts::Accept(QStringLiteral("certs-d.example.com:2300"), Fingerprint(1), Whole(1)));
    ASSERT_TRUE(CAcceptedCerts::Accept(QStringLiteral("certs-e.example.com:2300"), Fingerprint(2)));
    EXPECT_EQ(CAcceptedCerts::GetForHost(QStringLiteral("CERTS-D.example.com")), QStringList{Whole(1)});
    EXPECT_EQ(CAcceptedCerts::GetForHost(QStringLiteral("certs-d.example.com:8443")), QStringList{Whole(1)});
    EXPECT_TRUE(CAcceptedCerts::GetForHost(QStringLiteral("certs-e.example.com")).isEmpty());
    // The SHA-1 stays with its own server.
    EXPECT_TRUE(CAcceptedCerts::Get(QStringLiteral("certs-d.example.com:8443")).isEmpty());
    // A print that is no SHA-256 stores nothing at all.
    EXPECT_FALSE(CAcceptedCerts::Accept(QStringLiteral("certs-f.example.com"), Fingerprint(3), Fingerprint(3)));
    // Both lists stay empty: the valid SHA-1 is not stored when the print beside it is refused.
    EXPECT_TRUE(CAcceptedCerts::Get(QStringLiteral("certs-f.example.com")).isEmpty());
    EXPECT_TRUE(CAcceptedCerts::GetForHost(QStringLiteral("certs-f.example.com")).isEmpty());

    // HostOf lowers the case, trims blanks and drops the port and the brackets. A bare "::1" has
    // to stay whole, so a last colon does not by itself mark a port.
    const struct
    {
        const char *server;
        const char *host;
    } hosts[] = {{"Host.Example.com:8443", "host.example.com"},
                 {"host.example.com", "host.example.com"},
                 {"[::1]:8443", "::1"},
                 {"::1", "::1"},
                 {" 127.0.0.1:80 ", "127.0.0.1"}};
    for (const auto &h : hosts)
        EXPECT_EQ(CAcceptedCerts::HostOf(QString::fromLatin1(h.server)), QString::fromLatin1(h.host)) << h.server;
}

} // namespace
