#include "controls/FileSizeText.h"
#include "controls/OutsideText.h"

#include <QStringView>
#include <QtGlobal>

namespace COM_CONTROL {

namespace {

// File sizes are shown in binary units, one decimal from MB on.
constexpr qint64 kBytesPerKilo = 1024;
// The longest size field read as a number: a 64-bit count has 19 digits, with
// room for a sign and blanks around them. A longer text is no size; as much
// as this of it is shown.
constexpr qsizetype kMaxSizeFieldUnits = 32;

} // namespace

QString FileSizeText(const QString &bytes)
{
    bool ok = false;
    const qint64 n = bytes.size() <= kMaxSizeFieldUnits ? QStringView(bytes).trimmed().toLongLong(&ok) : 0;
    if (!ok || n < 0) {
        // Not a count of bytes: shown as the server sent it, as far as a size goes.
        bool cut = false;
        const QString shown = OutsideTextStart(bytes, kMaxSizeFieldUnits, &cut);
        return cut ? shown + QChar(kEllipsis) : shown;
    }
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
