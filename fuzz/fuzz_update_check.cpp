// Feeds arbitrary bytes as the update-check page and as two version texts.
#include "shell/UpdateCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString version;
    QString fileName;
    QString fileSize;
    ParseUpdatePage(bytes, version, fileName, fileSize);
    const QString text = QString::fromUtf8(bytes);
    (void)CompareVersions(text.section(u'\n', 0, 0), text.section(u'\n', 1));
    return 0;
}
