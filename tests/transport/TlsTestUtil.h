// Certificates made at test time with the openssl tool, and a TLS server on
// 127.0.0.1 (the openssl tool's own server, echoing each line reversed).
#pragma once

#include "tests/common/TestUtil.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

namespace kctest {

// How long openssl may take for one key or certificate, and to start its server:
// a hang bound.
constexpr int kOpensslToolMs = kHangMs;

inline bool RunOpenssl(const QStringList &args, const QString &dir)
{
    QProcess tool;
    tool.setWorkingDirectory(dir);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), args);
    return tool.waitForFinished(kOpensslToolMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A test CA, certificates it signed, and a self-signed one, in a temporary folder.
class CTestCertificates
{
public:
    bool Make()
    {
        const QString d = m_dir.path();
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        return RunOpenssl(QStringList{"req", "-x509"} + ec
                              + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                                            "/CN=Kestrun Test CA"},
                          d)
               && Signed("server", "/C=KR/ST=Seoul/L=Gangnam/O=Kestrun Test/OU=Messenger/CN=localhost",
                         "subjectAltName=DNS:localhost,IP:127.0.0.1")
               && Signed("other", "/CN=other.example", "subjectAltName=DNS:other.example")
               && RunOpenssl(QStringList{"req", "-x509"} + ec
                                 + QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "30", "-subj",
                                               "/O=Self Signed/CN=localhost", "-addext",
                                               "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                             d);
    }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // The SHA-1 fingerprint of a certificate as the openssl tool prints it, as bytes.
    QByteArray Sha1(const QString &name) const
    {
        QProcess tool;
        tool.start(QStringLiteral("openssl"), {"x509", "-in", Path(name), "-noout", "-fingerprint", "-sha1"});
        if (!tool.waitForFinished(kOpensslToolMs))
            return QByteArray();
        const QByteArray out = tool.readAllStandardOutput().trimmed();
        return QByteArray::fromHex(out.mid(out.indexOf('=') + 1).replace(":", ""));
    }

private:
    bool Signed(const QString &name, const QString &subject, const QString &altNames)
    {
        const QString d = m_dir.path();
        QFile ext(m_dir.filePath(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(altNames.toUtf8() + "\n");
        ext.close();
        return RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           name + ".key", "-out", name + ".csr", "-subj", subject},
                          d)
               && RunOpenssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                              "-CAcreateserial", "-out", name + ".pem", "-days", "30", "-extfile", name + ".ext"},
                             d);
    }

    QTemporaryDir m_dir;
};

// "openssl s_server -rev" on 127.0.0.1 with a port the system picks; one connection.
class CTlsEchoServer
{
public:
    ~CTlsEchoServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kOpensslToolMs);
        }
    }

    // version: "-tls1_2" or "-tls1_3".
    bool Start(const QString &cert, const QString &key, const QString &version)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("openssl"), {"s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key,
                                                    "-rev", "-naccept", "1", version});
        QByteArray out;
        while (m_process.waitForReadyRead(kOpensslToolMs)) {
            out += m_process.readAll();
            const qsizetype at = out.indexOf("ACCEPT 127.0.0.1:");
            const qsizetype end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                m_port = static_cast<std::uint16_t>(out.mid(at + 17, end - at - 17).trimmed().toUShort());
                return m_port != 0;
            }
        }
        return false;
    }

    std::uint16_t Port() const { return m_port; }

private:
    QProcess m_process;
    std::uint16_t m_port = 0;
};

} // namespace kctest
