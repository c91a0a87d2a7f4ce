// Feeds arbitrary text as the program's arguments (one a line): the switches,
// the link among them and the link's chat request. A link's text never
// reaches the switches.
#include "shell/ChatRequest.h"
#include "shell/CommandLine.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const CCommandLine line = ReadCommandLine(text.split(u'\n'));
    if (line.m_strSwitches.contains(QLatin1String("kestrunchat://")) || line.Host().size() > 100)
        __builtin_trap();
    (void)line.IsGuest();
    CChatRequest request;
    ParseChatRequest(ExtractChatRequestText(line.m_strLink), request);
    return 0;
}
