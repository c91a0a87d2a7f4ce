// Feeds arbitrary bytes as the head of a linked page, and as message text
// whose first web address would be fetched.
#include "chat/LinkPreview.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    LINKPREVIEW preview;
    ParseLinkPreviewHead(bytes, preview);
    (void)LinkPreviewFetchUrl(QString::fromUtf8(bytes));
    return 0;
}
