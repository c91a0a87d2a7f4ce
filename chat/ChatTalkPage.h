// Writing a room's history page into its open chat window.
#pragma once

#include "protocol/ChatRecords.h"

// Writes the page into its room's open window and ends the window's wait for
// it; a room without an open window drops the page.
void WriteTalkPage(const CChatTalkPage &page);
