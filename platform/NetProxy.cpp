/*
 * Holds one process-wide proxy setting: SetProxySettings replaces it and GetProxySettings returns
 * a copy, both under one mutex, so readers never see a half-changed setting.
 */
#include "platform/NetProxy.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_proxyLock;
CProxySettings g_proxy;

} // namespace

ProxyKind ProxyKindFromName(const QString &name)
{
    // The comparison is case-sensitive: "socks4" gives None.
    if (name == QLatin1String("SOCKS4"))
        return ProxyKind::Socks4;
    if (name == QLatin1String("SOCKS5"))
        return ProxyKind::Socks5;
    if (name == QLatin1String("HTTP1.1"))
        return ProxyKind::Http11;
    return ProxyKind::None;
}

void SetProxySettings(const CProxySettings &settings)
{
    std::lock_guard<std::mutex> lock(g_proxyLock);
    g_proxy = settings;
}

CProxySettings GetProxySettings()
{
    std::lock_guard<std::mutex> lock(g_proxyLock);
    return g_proxy;
}

} // namespace platform
