#include "shell/CommandLine.h"

#include "shell/ChatRequest.h"

namespace {
constexpr char16_t kSwitchMark = u'-'; // what a switch argument begins with
constexpr char kHostSwitch[] = "-host:";
constexpr char kGuestSwitch[] = "-guest";
constexpr int kMaxHostLength = 100; // characters taken after "-host:"
} // namespace

bool CCommandLine::IsGuest() const
{
    return m_strSwitches.contains(QLatin1String(kGuestSwitch));
}

bool CCommandLine::HasHost() const
{
    return m_strSwitches.contains(QLatin1String(kHostSwitch));
}

QString CCommandLine::Host() const
{
    const qsizetype at = m_strSwitches.indexOf(QLatin1String(kHostSwitch));
    if (at < 0)
        return {};
    return m_strSwitches.mid(at + qsizetype(sizeof(kHostSwitch) - 1), kMaxHostLength).trimmed();
}

CCommandLine ReadCommandLine(const QStringList &arguments)
{
    CCommandLine out;
    QStringList switches;
    for (const QString &argument : arguments) {
        // A link is a link whatever it holds; any other argument counts only as
        // a whole switch, so "-host:" inside some other text sets nothing.
        if (IsChatLink(argument)) {
            if (out.m_strLink.isEmpty())
                out.m_strLink = argument;
        } else if (argument.startsWith(kSwitchMark)) {
            switches.append(argument);
        }
    }
    out.m_strSwitches = switches.join(u' ');
    return out;
}
