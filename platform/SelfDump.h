// The crash-dump writer: handlers of the fatal signals that write a dump file
// (signal, fault address, backtrace, build id) into the dump folder and record
// the attempt as one section of "CrashDmp.log" there, remove the shared memory
// blocks the process created, then let the signal end the process as it would
// have. Every thread gets a signal stack of its own, so that a stack overflow
// on any of them still gets its dump. The handler uses async-signal-safe calls only;
// everything it needs is prepared when the writer is installed. Sending the
// dumps is left to the next run.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

namespace platform {

class CSelfDump
{
public:
    // The first folder size limit, and the value of Install that keeps the current one.
    static constexpr quint32 kDefaultSizeLimit = 1048576;
    static constexpr char kLogFileName[] = "CrashDmp.log";

    // Installs the handlers. An empty prefix takes the program file's name up to
    // its first "." ("UnKnown" without one); an empty folder the program folder's
    // "Temp"; a size limit of exactly kDefaultSizeLimit keeps the current limit.
    // The folder is not made here: while it is missing a crash writes nothing.
    // FALSE (nothing installed) when no folder can be named.
    static BOOL Install(const QString &prefix = QString(), quint32 sizeLimit = kDefaultSizeLimit,
                        const QString &folder = QString());

    static QString GetPrefix();
    static QString GetFolder();
    static quint32 GetSizeLimit();

    // Deletes the oldest dumps of the current prefix while their sizes together
    // reach the limit (at most 32 rounds); the number deleted. Safe in the handler.
    static int TrimFolder();
};

} // namespace platform
