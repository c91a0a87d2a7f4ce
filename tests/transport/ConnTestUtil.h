// Shared pieces of the messenger connection's tests: a reference cipher written
// straight on OpenSSL (independent of the client's own), frame builders, and owner
// windows that record what the connection tells them.
#pragma once

#include "core/CipherKeys.h"
#include "platform/Message.h"
#include "transport/AsyncSslSocketLayer.h"
#include "transport/TcpSocketEx.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <vector>

namespace kctest {

constexpr int kAesBlock = 16;

// The transport key's 16 bytes, as the client takes them from its setting.
inline QByteArray TransportKey()
{
    QByteArray key = CCipherKeys::GetTransportTextKey().toUtf8().left(kAesBlock);
    key.resize(kAesBlock, '\0');
    return key;
}

inline QByteArray RunAes(const QByteArray &in, bool encipher)
{
    QByteArray out(in.size(), '\0');
    const QByteArray keyBytes = TransportKey();
    const auto *key = reinterpret_cast<const unsigned char *>(keyBytes.constData());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encipher ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                     reinterpret_cast<const unsigned char *>(in.constData()), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Zero-padded to whole blocks (none added to a whole one), AES-128-ECB, upper-case hex.
inline QByteArray CipherHex(const QByteArray &utf8)
{
    QByteArray padded = utf8;
    if (padded.size() % kAesBlock)
        padded.resize((padded.size() / kAesBlock + 1) * kAesBlock, '\0');
    return RunAes(padded, true).toHex().toUpper();
}

// The text of a hex payload: deciphered, up to its first zero byte.
inline QByteArray PlainOfHex(const QByteArray &hex)
{
    const QByteArray plain = RunAes(QByteArray::fromHex(hex), false);
    const qsizetype zero = plain.indexOf('\0');
    return zero < 0 ? plain : plain.left(zero);
}

inline QByteArray LengthBytes(quint32 n)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes;
}

// A four-byte framed payload, and a six-character framed one.
inline QByteArray LengthFrame(const QByteArray &payload)
{
    return LengthBytes(static_cast<quint32>(payload.size())) + payload;
}

inline QByteArray SixCharFrame(const QByteArray &payload, char digit = '0')
{
    return QByteArray::number(payload.size() + 1).rightJustified(5, '0') + digit + payload;
}

// Records every message a connection sends or posts to its owner.
class COwnerWindow : public platform::MessageTarget
{
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        m_messages.push_back(msg);
        if (m_onMessage)
            m_onMessage(msg, wParam, lParam);
        return 0;
    }
    int Count(UINT msg) const
    {
        int n = 0;
        for (UINT m : m_messages)
            n += m == msg ? 1 : 0;
        return n;
    }

    std::vector<UINT> m_messages;
    std::function<void(UINT, WPARAM, LPARAM)> m_onMessage;
};

// The application's main window as far as certificates go: keeps every record it
// is given (it owns them).
class CMainWindowStub : public platform::MessageTarget
{
public:
    CMainWindowStub() { COM_SOCKET::CTcpSocketEx::SetMainWindow(this); }
    ~CMainWindowStub() override { COM_SOCKET::CTcpSocketEx::SetMainWindow(nullptr); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == UWM_SSL_UNKNOWN_CERT)
            m_records.emplace_back(reinterpret_cast<COM_SOCKET::SSLCERTINFO *>(wParam));
        return 0;
    }

    std::vector<std::unique_ptr<COM_SOCKET::SSLCERTINFO>> m_records;
};

// Every record in the connection's queue, oldest first.
inline std::vector<COM_SOCKET::SData> Drain(COM_SOCKET::CTcpSocketEx &conn)
{
    std::vector<COM_SOCKET::SData> records;
    COM_SOCKET::SData data;
    while (conn.PopReceived(data))
        records.push_back(std::move(data));
    return records;
}

inline QByteArray DataOf(const COM_SOCKET::SData &data)
{
    return data.pData ? QByteArray(reinterpret_cast<const char *>(data.pData.get()), data.nLength) : QByteArray();
}

} // namespace kctest
