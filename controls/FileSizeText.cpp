#include "controls/FileSizeText.h"

#include <QtGlobal>

namespace COM_CONTROL {

namespace {

// File sizes are shown in binary units, one decimal from MB on.
constexpr qint64 kBytesPerKilo = 1024;

} // namespace

QString FileSizeText(const QString &bytes)
{
    bool ok = false;
    const qint64 n = bytes.trimmed().toLongLong(&ok);
    if (!ok || n < 0)
        return bytes; // not a count of bytes: shown as the server sent it
    if (n < kBytesPerKilo)
        return QStringLiteral("%1 B").arg(n);
    if (n < kBytesPerKilo * kBytesPerKilo)
        return QStringLiteral("%1 KB").arg(qRound64(double(n) / kBytesPerKilo));
    const double mega = double(n) / (kBytesPerKilo * kBytesPerKilo);
    if (mega < kBytesPerKilo)
        return QStringLiteral("%1 MB").arg(mega, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(mega / kBytesPerKilo, 0, 'f', 1);
}

} // namespace COM_CONTROL
