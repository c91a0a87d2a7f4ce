// Feeds arbitrary bytes as the shared web-view block and as the socket
// stream of message records between the view and the program.
#include "controls/WebViewChannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace COM_CONTROL;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const CWebViewBlock block = DecodeWebViewBlock(bytes);
    if (bytes.size() == kWebViewBlockSize && EncodeWebViewBlock(block) != bytes)
        std::abort();
    QByteArray stream = bytes;
    const std::size_t whole = std::size_t(bytes.size() / kWebViewFrameSize);
    if (TakeWebViewFrames(stream).size() != whole || stream.size() != bytes.size() % kWebViewFrameSize)
        std::abort();
    return 0;
}
