// The test process's own memory as the kernel counts it, for tests that bound
// what a hostile text or picture may take.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kctest {

// A field of /proc/self/status ("VmHWM:", "VmRSS:"), in kB; 0 where unread.
inline qint64 StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The largest resident size this process has had, in kB.
inline qint64 PeakResidentKb()
{
    return StatusKb("VmHWM:");
}

// Starts the peak resident size afresh at the current size, where the kernel
// allows it (else the peak stays, and a growth measured from it is larger).
inline void ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace kctest
