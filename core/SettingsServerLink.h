// The few values of the server description that the settings document follows
// (server mode, TLS switch, settings host, groupware view). Read through one
// provider so that the settings code does not depend on how and when the
// server description is fetched; start-up installs the provider.
#pragma once

#include <QString>

#include <functional>

struct CSettingsServerLink
{
    int m_bServerSetting = 0;  // serversetting: settings kept on the groupware web server
    int m_bHttps = 0;          // https: the web server speaks TLS on sslWebPort
    QString m_strSetDomain;    // setdomain: host (and port) of the settings exchange
    int m_bGroupwareView = 0;  // the groupware view switch: four main-panel tabs
    QString m_strTrustedSha1;  // certificate fingerprint the user accepted for that host, if any
};

using FnSettingsServerLink = std::function<CSettingsServerLink()>;

// An empty provider goes back to the defaults above (local mode, plain HTTP).
void SetSettingsServerLink(FnSettingsServerLink provider);
CSettingsServerLink GetSettingsServerLink();
