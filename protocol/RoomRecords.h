// Room records the talk list has given up. A chat window may still hold one
// until it is bound to the new record or destroyed, so they are kept here and
// freed only once no listed chat window points at them.
#pragma once

#include <QString>

class CListTalkBoxItem;
class ITalkList;

// The list gives up its record of the room, which is kept here.
void RemoveRoomRecord(ITalkList *list, const QString &roomKey);

// Takes the record over (null or one kept already is ignored) and frees every kept record that no
// chat window of the application data holds any more.
void RetireRoomRecord(CListTalkBoxItem *item);
void SweepRoomRecords();
// A list takes the record again (a window put it back): it is no longer kept
// here, so that it has one owner. Nothing when it is not kept.
void ReclaimRoomRecord(CListTalkBoxItem *item);
// Records kept now.
int GetRetiredRoomRecordCount();
