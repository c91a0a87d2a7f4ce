// The debug trace: one line per event for a developer's eyes, on the
// "kestrun.trace" logging category. Off unless asked for: the environment
// variable KESTRUN_TRACE=1, Qt's logging rules ("kestrun.trace.debug=true")
// or SetDebugTraceEnabled, so that chat text never reaches stderr by default.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcKestrunTrace)

// The environment variable that turns the trace on ("1", "true" or "on").
inline constexpr char kTraceEnvironment[] = "KESTRUN_TRACE";

// Whether a value of KESTRUN_TRACE asks for the trace.
bool IsTraceRequest(const QByteArray &value);

// Turns the trace on or off for the rest of the run (the debug setting).
void SetDebugTraceEnabled(bool on);
bool IsDebugTraceEnabled();

// "[MESS]" and the text, carriage returns and line feeds turned into blanks and
// secrets masked. Safe from any thread.
void DebugTrace(const QString &text);

// The text as it stands (secrets masked), without the "[MESS]" prefix: the
// place of the platform's debug-string output.
void DebugOutput(const QString &text);
