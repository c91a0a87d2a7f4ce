// The debug trace: one line per event for a developer's eyes, on the
// "kestrun.trace" logging category (stderr unless the rules switch it off).
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcKestrunTrace)

// "[MESS]" and the text, carriage returns and line feeds turned into blanks and
// secrets masked. Safe from any thread.
void DebugTrace(const QString &text);

// The text as it stands (secrets masked), without the "[MESS]" prefix: the
// place of the platform's debug-string output.
void DebugOutput(const QString &text);
