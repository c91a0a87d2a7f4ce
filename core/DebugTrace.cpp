#include "core/DebugTrace.h"

#include "core/SecretMask.h"

Q_LOGGING_CATEGORY(lcKestrunTrace, "kestrun.trace")

namespace {

// Marks the program's own trace lines among other debugger output.
constexpr char kTracePrefix[] = "[MESS]";

} // namespace

void DebugOutput(const QString &text)
{
    if (lcKestrunTrace().isDebugEnabled())
        qCDebug(lcKestrunTrace).noquote() << CSecretMask::Mask(text);
}

void DebugTrace(const QString &text)
{
    if (!lcKestrunTrace().isDebugEnabled())
        return;
    QString line = QLatin1String(kTracePrefix) + text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    DebugOutput(line);
}
