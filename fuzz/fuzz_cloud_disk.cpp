// Feeds arbitrary text as the cloud disk's login and folder-list answers.
#include "controls/CloudDiskListBox.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)COM_CONTROL::ParseCloudLogin(text);
    (void)COM_CONTROL::ParseCloudList(text);
    return 0;
}
