// A Kamailio registrar on loopback for the softphone tests (Debian package kamailio),
// run with the local peer's registrar configuration (peer/sip/registrar.cfg) on a free
// port, its working files and a tone for the phones to send in place of a microphone in
// a temporary folder.
#pragma once

#include "platform/SoftPhoneModule.h"
#include "tests/TestDirs.h"
#include "tests/common/TestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace kctest {

// A liblinphone phone from the softphone module beside the test program, loaded
// here on the test's thread; null when the module cannot be loaded.
inline std::unique_ptr<platform::ILinphoneSoftPhone> LinphonePhone(const platform::SoftPhoneFiles &files = {})
{
    platform::CSoftPhoneModule &module = platform::CSoftPhoneModule::Program();
    module.Load();
    return module.Create(files);
}

class CSipRegistrar
{
public:
    static constexpr char kMissing[] =
        "kamailio is not installed (Debian package kamailio): no SIP registrar for the call tests";
    // A number the registrar refuses, to see a refusal reach the window.
    static constexpr char kForbiddenNumber[] = "9403";

    CSipRegistrar() : m_program(FindKamailio()) {}
    ~CSipRegistrar()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kStartMs))
            m_process.kill();
    }

    bool IsInstalled() const { return !m_program.isEmpty(); }
    // Before Start: registrations then need digest authentication with this password.
    void RequirePassword(const QString &password) { m_password = password; }

    // Writes the tone, then starts the registrar on a free port.
    bool Start()
    {
        if (!m_dir.isValid() || !IsInstalled())
            return false;
        m_port = FreeUdpPort();
        WriteTone(m_dir.filePath(QStringLiteral("tone.wav")));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{
            QStringLiteral("-DD"), QStringLiteral("-E"),
            QStringLiteral("-f"),  kctest::SourcePath("/peer/sip/registrar.cfg"),
            QStringLiteral("-Y"),  m_dir.path(),
            QStringLiteral("-w"),  m_dir.path(),
            QStringLiteral("-A"),  QStringLiteral("SIP_PORT=%1").arg(m_port),
            QStringLiteral("-A"),  QStringLiteral("FORBIDDEN_NUMBER=\"%1\"").arg(QLatin1String(kForbiddenNumber))};
        if (!m_password.isEmpty())
            arguments << QStringLiteral("-A") << QStringLiteral("SIP_PASSWORD=\"%1\"").arg(m_password);
        m_process.start(m_program, arguments);
        return m_process.waitForStarted(kStartMs);
    }

    int Port() const { return m_port; }
    QByteArray Output() { return m_process.readAll(); }

    // The phone of `number` sends the tone and writes what it hears beside it.
    platform::SoftPhoneFiles Files(const QString &number) const
    {
        return {m_dir.filePath(QStringLiteral("tone.wav")), m_dir.filePath(QStringLiteral("heard-%1.wav").arg(number))};
    }

private:
    static constexpr int kStartMs = kHangMs; // to start, and to end when asked
    // A second of tone, looped by the player.
    static constexpr int kToneRate = 8000;
    static constexpr int kToneHz = 440;
    static constexpr int kToneAmplitude = 8000;

    static QString FindKamailio()
    {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("kamailio"));
        return found.isEmpty()
                   ? QStandardPaths::findExecutable(QStringLiteral("kamailio"), {QStringLiteral("/usr/sbin")})
                   : found;
    }

    static int FreeUdpPort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // 16-bit mono PCM in a WAV file.
    static void WriteTone(const QString &path)
    {
        QByteArray samples;
        QDataStream pcm(&samples, QIODevice::WriteOnly);
        pcm.setByteOrder(QDataStream::LittleEndian);
        for (int i = 0; i < kToneRate; ++i)
            pcm << qint16(kToneAmplitude * std::sin(2 * M_PI * kToneHz * i / kToneRate));
        QByteArray wav;
        QDataStream out(&wav, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + samples.size());
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << quint32(kToneRate) << quint32(kToneRate * 2) << quint16(2)
            << quint16(16);
        out.writeRawData("data", 4);
        out << quint32(samples.size());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(wav + samples);
    }

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_password;
    int m_port = 0;
};

} // namespace kctest
