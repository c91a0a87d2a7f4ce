// Feeds arbitrary bytes to the settings document: as plain text, and as the
// enciphered local file (hex, deciphered with the settings key, then parsed).
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/MainSetting.h"
#include "core/StringUtil.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CMainSetting plain;
    plain.Parse(Utf8ToString(bytes));

    COM_ENCRYPTION::CAes aes;
    QByteArray utf8;
    if (aes.SetKey(CCipherKeys::GetSettingsTextKey()) && aes.Decrypt(bytes, utf8)) {
        CMainSetting deciphered;
        deciphered.Parse(Utf8ToString(utf8));
    }
    return 0;
}
