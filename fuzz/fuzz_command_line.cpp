// Feeds arbitrary text as the program's arguments (one a line): the switches,
// the link among them and the link's chat request. Switches come only from
// whole arguments that begin with "-", and a link is never read for them.
#include "shell/ChatRequest.h"
#include "shell/CommandLine.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList arguments = text.split(u'\n');
    const CCommandLine line = ReadCommandLine(arguments);
    bool anySwitch = false;
    for (const QString &argument : arguments)
        anySwitch = anySwitch || (argument.startsWith(u'-') && !IsChatLink(argument));
    if ((!anySwitch && (line.HasHost() || line.IsGuest())) || line.Host().size() > 100)
        __builtin_trap();
    if (!line.m_strSwitches.isEmpty() && !line.m_strSwitches.startsWith(u'-'))
        __builtin_trap();
    if (line.HasLink() && !IsChatLink(line.m_strLink))
        __builtin_trap();
    CChatRequest request;
    ParseChatRequest(ExtractChatRequestText(line.m_strLink), request);
    return 0;
}
