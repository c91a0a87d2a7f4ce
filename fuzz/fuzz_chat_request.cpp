// Feeds arbitrary text as a "kestrunchat:" link argument with a hand-over and
// as the request text itself.
#include "shell/ChatRequest.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    CChatRequest request;
    ParseChatRequest(text, request);
    CChatRequest fromLine;
    const QString requestText = ExtractChatRequestText(text);
    if (!requestText.isEmpty() && !IsChatLink(text))
        __builtin_trap();
    ParseChatRequest(requestText, fromLine);
    return 0;
}
