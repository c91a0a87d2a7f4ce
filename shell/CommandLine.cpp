#include "shell/CommandLine.h"

namespace {
constexpr char kLinkScheme[] = "kestrunchat://";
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
        // Anything inside a link's argument belongs to the link, whatever it looks like.
        if (argument.contains(QLatin1String(kLinkScheme))) {
            if (out.m_strLink.isEmpty())
                out.m_strLink = argument;
            continue;
        }
        switches.append(argument);
    }
    out.m_strSwitches = switches.join(u' ');
    return out;
}
