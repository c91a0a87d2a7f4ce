// A test client of the messenger protocol written from the wire format alone
// (not the client's connection classes): it frames and enciphers requests,
// reads the server's frames in either framing, unpacks "<ZIP>" replies with
// minizip and deciphers texts with the core cipher.
#pragma once

#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/Markup.h"
#include "tests/common/TestUtil.h"

#include <unzip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QtEndian>

namespace kcpeer {

// How long a test waits for one expected document, or for the peer to close.
constexpr int kReplyLimitMs = kctest::kHangMs;
// How long a test listens to be sure that nothing comes.
constexpr int kQuietMs = 400;
// One wait for more bytes while a frame or the close is awaited.
constexpr int kReadSliceMs = 50;

// A request as the client's document class writes it: section opened with a
// line break, the request element, no break at the end.
inline QString Request(const QString &section, const QString &element)
{
    return QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<%1>\r\n%2</%1></XML>").arg(section, element);
}

inline QString Login(const QString &id, const QString &password, bool zip = false, const QString &mode = {})
{
    return Request(QStringLiteral("USER"),
                   QStringLiteral("<LOGIN ID=\"%1\" PASS=\"%2\" DOMAIN=\"kestrun.test\" AUTOLOGINKEY=\"\" "
                                  "MODE=\"%3\" PUNCH=\"0\" DEVICE=\"WINDOWS\"%4/>")
                       .arg(id, password, mode, zip ? QStringLiteral(" ZIP=\"1\"") : QString()));
}

// One received frame as the client's connection would queue it.
struct CWireFrame
{
    QString text;   // the document, deciphered and unpacked
    QByteArray raw; // raw capture and drawing packets
    bool zipped = false;
    char digit = 0; // framing 0 only
    int payloadBytes = 0;
};

class CWireClient
{
public:
    CWireClient(int framing, bool tls) : m_nFraming(framing), m_bTls(tls)
    {
        m_aes.SetKey(CCipherKeys::GetTransportTextKey());
    }

    // TLS: the peer's certificate is the only trusted one, checked for 127.0.0.1.
    bool Connect(quint16 port, const QString &certFile = {})
    {
        if (!m_bTls) {
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            return m_socket.waitForConnected(kReplyLimitMs);
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(certFile));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(config);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForEncrypted(kReplyLimitMs);
    }

    QSslSocket &Socket() { return m_socket; }

    QByteArray EncodeDocument(const QString &document)
    {
        QByteArray payload = document.toUtf8();
        if (m_nFraming == 0 || !m_bTls) {
            QByteArray hex;
            m_aes.Encrypt(payload, hex);
            payload = hex;
        }
        QByteArray frame(4, '\0');
        qToLittleEndian<quint32>(quint32(payload.size()), frame.data());
        return frame + payload;
    }

    void Send(const QString &document) { SendBytes(EncodeDocument(document)); }

    void SendRaw(const QByteArray &packet)
    {
        QByteArray header;
        if (m_nFraming == 0) {
            header = QByteArray::number(packet.size() + 1).rightJustified(5, '0') + '0';
        } else {
            header.resize(4);
            qToLittleEndian<quint32>(quint32(packet.size()), header.data());
        }
        SendBytes(header + packet);
    }

    void SendBytes(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    // The next frame whose text is at least 10 characters or that is raw;
    // shorter texts are dropped, as the client's owner window drops them.
    bool Next(CWireFrame &frame, int limitMs = kReplyLimitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            if (TakeFrame(frame)) {
                if (!frame.raw.isEmpty() || frame.text.size() >= 10)
                    return true;
                continue;
            }
            if (!m_socket.waitForReadyRead(kReadSliceMs) && m_socket.state() != QAbstractSocket::ConnectedState
                && m_buffer.isEmpty())
                return false;
            m_buffer += m_socket.readAll();
        }
        return false;
    }

    // Reads documents until one contains the needle; the others are kept.
    QString WaitFor(const QString &needle, int limitMs = kReplyLimitMs)
    {
        for (int i = 0; i < m_seen.size(); ++i) {
            if (m_seen[i].contains(needle))
                return m_seen.takeAt(i);
        }
        QElapsedTimer timer;
        timer.start();
        CWireFrame frame;
        while (timer.elapsed() < limitMs && Next(frame, int(limitMs - timer.elapsed()))) {
            m_frames.append(frame);
            if (frame.text.contains(needle))
                return frame.text;
            if (!frame.text.isEmpty())
                m_seen.append(frame.text);
        }
        return {};
    }

    // Every document that arrives within the time, including those kept.
    QStringList Drain(int limitMs = kQuietMs)
    {
        QStringList all = m_seen;
        m_seen.clear();
        CWireFrame frame;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs && Next(frame, int(limitMs - timer.elapsed()))) {
            m_frames.append(frame);
            all.append(frame.text);
        }
        return all;
    }

    // Every document that has come so far, without waiting: for tests whose
    // event loop keeps running (the socket reads as it goes).
    QStringList Poll()
    {
        QStringList all = m_seen;
        m_seen.clear();
        m_buffer += m_socket.readAll();
        CWireFrame frame;
        while (TakeFrame(frame)) {
            if (frame.raw.isEmpty() && frame.text.size() < 10)
                continue;
            m_frames.append(frame);
            all.append(frame.text);
        }
        return all;
    }

    const QList<CWireFrame> &Frames() const { return m_frames; }
    // Waits for the peer to close the connection; what comes meanwhile is kept.
    bool Closed()
    {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < kReplyLimitMs)
            m_socket.waitForReadyRead(kReadSliceMs);
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    // Cuts one frame off the buffer by the framing and decodes it by the text rule.
    bool TakeFrame(CWireFrame &frame)
    {
        frame = CWireFrame();
        QByteArray payload;
        if (m_nFraming == 1) {
            if (m_buffer.size() < 4)
                return false;
            const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
            if (quint32(m_buffer.size()) < 4 + length)
                return false;
            payload = m_buffer.mid(4, length);
            m_buffer.remove(0, 4 + length);
        } else {
            if (m_buffer.size() < 6)
                return false;
            const int length = m_buffer.left(5).toInt() - 1;
            if (m_buffer.size() < 6 + length)
                return false;
            frame.digit = m_buffer[5];
            payload = m_buffer.mid(6, length);
            m_buffer.remove(0, 6 + length);
            if (frame.digit == '1')
                payload = Decipher(payload);
        }
        frame.payloadBytes = int(payload.size());
        if (payload.size() < 5)
            return true;
        if (payload.startsWith("<JPG") || payload.startsWith("<GRA")) {
            frame.raw = payload;
        } else if (payload.startsWith("<ZIP>")) {
            frame.zipped = true;
            const QByteArray entry = Unzip(payload.mid(5));
            frame.text = QString::fromUtf8(m_bTls ? entry : Decipher(entry));
        } else {
            frame.text = QString::fromUtf8(m_bTls || frame.digit == '1' ? payload : Decipher(payload));
        }
        return true;
    }

    QByteArray Decipher(const QByteArray &hex)
    {
        QByteArray text;
        m_aes.Decrypt(hex, text);
        return text;
    }

    static QByteArray Unzip(const QByteArray &archive)
    {
        QTemporaryFile file(QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QStringLiteral("zip-XXXXXX")));
        if (!file.open() || file.write(archive) != archive.size())
            return {};
        file.close();
        QByteArray content;
        unzFile zip = unzOpen(file.fileName().toLocal8Bit().constData());
        if (!zip)
            return {};
        unz_file_info info{};
        if (unzLocateFile(zip, "S.TXT", 2) == UNZ_OK
            && unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
            && unzOpenCurrentFile(zip) == UNZ_OK) {
            content.resize(qsizetype(info.uncompressed_size));
            const int read = unzReadCurrentFile(zip, content.data(), unsigned(content.size()));
            if (read != content.size() || unzCloseCurrentFile(zip) != UNZ_OK)
                content.clear(); // a CRC mismatch shows on closing
        }
        unzClose(zip);
        return content;
    }

    int m_nFraming;
    bool m_bTls;
    COM_ENCRYPTION::CAes m_aes;
    QSslSocket m_socket;
    QByteArray m_buffer;
    QStringList m_seen;
    QList<CWireFrame> m_frames;
};

// Reads one attribute of the first element with that name (any depth) in a reply.
inline QString ReplyAttribute(const QString &document, const QString &element, const QString &attribute)
{
    COM_TXT::CMarkup doc;
    const int at = int(document.indexOf(u'<' + element + u' '));
    if (at < 0)
        return {};
    doc.SetDocument(document.mid(at));
    doc.FindElement();
    return doc.GetAttribute(attribute);
}

} // namespace kcpeer
