// Feeds arbitrary bytes as the head of a linked page, and as message text
// whose first web address would be fetched.
#include "chat/LinkPreview.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    COM_CONTROL::LINKPREVIEW preview;
    COM_CONTROL::ParseLinkPreviewHead(bytes, preview);
    (void)COM_CONTROL::LinkPreviewFetchUrl(QString::fromUtf8(bytes));
    return 0;
}
