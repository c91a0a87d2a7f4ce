#include "core/DebugTrace.h"

#include "core/SecretMask.h"

namespace {

// Marks the program's own trace lines among other debugger output.
constexpr char kTracePrefix[] = "[MESS]";
constexpr char kTraceCategory[] = "kestrun.trace";

} // namespace

// Debug lines are off by default (the category starts at info); the
// environment is read once, when the category is first used.
const QLoggingCategory &lcKestrunTrace()
{
    static QLoggingCategory category(kTraceCategory, QtInfoMsg);
    static const bool requested = [] {
        const bool on = IsTraceRequest(qgetenv(kTraceEnvironment));
        if (on)
            category.setEnabled(QtDebugMsg, true);
        return on;
    }();
    Q_UNUSED(requested);
    return category;
}

bool IsTraceRequest(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "on" || v == "yes";
}

void SetDebugTraceEnabled(bool on)
{
    const_cast<QLoggingCategory &>(lcKestrunTrace()).setEnabled(QtDebugMsg, on);
}

bool IsDebugTraceEnabled()
{
    return lcKestrunTrace().isDebugEnabled();
}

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
