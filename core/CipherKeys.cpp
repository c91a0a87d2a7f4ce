#include "core/CipherKeys.h"

#include <mutex>

namespace {

// Defaults: 16 printable ASCII characters each, the AES-128 key bytes.
constexpr char kDefaultTransportTextKey[] = "Kc7!tRp4Qw9#xZm2";
constexpr char kDefaultSettingsTextKey[] = "Sd3@vLn8Yh5$eBq6";

// Read from worker threads as well as from the user-interface thread.
std::mutex s_keyLock;
QString s_transportTextKey;
QString s_settingsTextKey;

QString Read(const QString &value, const char *fallback)
{
    std::lock_guard<std::mutex> lock(s_keyLock);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

void Write(QString &value, const QString &key)
{
    std::lock_guard<std::mutex> lock(s_keyLock);
    value = key;
}

} // namespace

QString CCipherKeys::GetTransportTextKey()
{
    return Read(s_transportTextKey, kDefaultTransportTextKey);
}

QString CCipherKeys::GetSettingsTextKey()
{
    return Read(s_settingsTextKey, kDefaultSettingsTextKey);
}

void CCipherKeys::SetTransportTextKey(const QString &key)
{
    Write(s_transportTextKey, key);
}

void CCipherKeys::SetSettingsTextKey(const QString &key)
{
    Write(s_settingsTextKey, key);
}
