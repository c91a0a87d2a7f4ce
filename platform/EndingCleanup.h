// Files that must not outlive the program when a signal ends it (the local
// socket other instances look for): remembered here, removed by the ending
// signals' handler.
#pragma once

#include <QByteArray>

namespace platform {

// Remembers a path to remove when SIGTERM or SIGINT ends the program. A few
// paths are kept; one more than that is not remembered.
void RemoveOnEndingSignal(const QByteArray &path);
// Forgets a path its owner removes itself.
void ForgetOnEndingSignal(const QByteArray &path);
// Removes every remembered path; safe to call from a signal handler.
void RemoveEndingSignalPaths();

} // namespace platform
