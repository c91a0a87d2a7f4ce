// Feeds arbitrary bytes as what another program wrote to the instance
// socket: every message read is within the bytes and bounded.
#include "shell/InstanceFrame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (;;) {
        char kind = 0;
        QString text;
        qsizetype consumed = 0;
        if (ReadInstanceFrame(bytes, kind, text, consumed) != EInstanceFrame::Complete)
            break;
        if (consumed <= 0 || consumed > bytes.size())
            __builtin_trap();
        CChatRequest request;
        ParseChatRequest(text, request);
        bytes.remove(0, consumed);
    }
    return 0;
}
