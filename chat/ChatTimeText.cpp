#include "chat/ChatTimeText.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr qint64 kMsPerSecond = 1000;

// Whole seconds, as the system's local-time conversion sees the time.
QDateTime LocalTime(qint64 timeMs)
{
    return QDateTime::fromSecsSinceEpoch(timeMs / kMsPerSecond);
}

} // namespace

QString ChatListTimeText(qint64 timeMs)
{
    return QLocale::c().toString(LocalTime(timeMs), QStringLiteral("MM-dd HH:mm"));
}

QString ChatItemTimeText(qint64 timeMs)
{
    // With "AP" present Qt counts hours 1 to 12, as "%I" does.
    return QLocale::c().toString(LocalTime(timeMs), QStringLiteral("AP hh:mm"));
}

QString ChatDayText(qint64 timeMs)
{
    return QLocale::c().toString(LocalTime(timeMs), QStringLiteral("MM-dd"));
}
