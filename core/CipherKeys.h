// The two text keys of the AES cipher: the transport payload key (the
// messenger server expects the same one) and the settings document key.
// Each is a setting with one default; this is the only place that holds them.
#pragma once

#include <QString>

class CCipherKeys
{
public:
    static QString GetTransportTextKey();
    static QString GetSettingsTextKey();
    // An empty text goes back to the default.
    static void SetTransportTextKey(const QString &key);
    static void SetSettingsTextKey(const QString &key);
};
