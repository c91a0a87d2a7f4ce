// The time texts of the chat window, from milliseconds since 1970 in local
// time: the talk list's "%m-%d %H:%M", an item's "%p %I:%M" (always in the C
// locale, so AM and PM do not change with the system's language) and the day
// "%m-%d" that decides where date separators go.
#pragma once

#include <QString>

QString ChatListTimeText(qint64 timeMs);
QString ChatItemTimeText(qint64 timeMs);
QString ChatDayText(qint64 timeMs);
