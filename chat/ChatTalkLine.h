// What a chat window keeps current in its room's line of the talk list: the
// last message with its number and times, the unread state and the line's
// place at the top. Works on the record through the talk list's interface and
// repaints the list through the reply host.
#pragma once

#include <QString>
#include <QtGlobal>

class CListTalkBoxItem;

// Title, last message, its time text and last time (milliseconds since 1970).
void SetTalkLastMessage(CListTalkBoxItem *item, const QString &title, const QString &text, const QString &timeText,
                        qint64 lastTime);
// The room becomes unread; a record in a list first goes to index 0 unless
// the list keeps arrival order (FIRSTTALKLISTSORT 1). A record in no list
// keeps its flag.
void MarkTalkUnread(CListTalkBoxItem *item);
// Moves the room to the top of its group (unread rooms first, then read
// ones), unless the list keeps arrival order.
void MoveTalkToTop(CListTalkBoxItem *item);
// Repaints the talk list and renews the talk tab's new-message mark.
void RepaintTalkList();
