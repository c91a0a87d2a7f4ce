// What a ROOMLIST answer does to the talk list and the open chat windows.
#pragma once

#include "protocol/ChatRecords.h"

void ApplyRoomList(const CChatRoomList &list);
