// The proxy the user chose for the program's own connections: the messenger
// connection reads it when it is made, HTTP requests when they start. Set from
// the settings on the user-interface thread, read from any thread.
#pragma once

#include <QString>

namespace platform {

enum class ProxyKind { None, Socks4, Socks5, Http11 };

struct CProxySettings
{
    ProxyKind m_kind = ProxyKind::None;
    QString m_strHost;
    int m_nPort = 0;
    QString m_strUser;
    QString m_strPass;

    bool IsSet() const { return m_kind != ProxyKind::None && !m_strHost.isEmpty() && m_nPort > 0; }
    bool operator==(const CProxySettings &other) const = default;
};

// The kind named as the settings name it ("SOCKS4", "SOCKS5", "HTTP1.1"); None for others.
ProxyKind ProxyKindFromName(const QString &name);

void SetProxySettings(const CProxySettings &settings);
CProxySettings GetProxySettings();

} // namespace platform
