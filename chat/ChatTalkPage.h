// Writing a room's history page into its open chat window.
#pragma once

#include "core/ChatMessage.h"
#include "protocol/ChatRecords.h"

// What a history row written at a place does: someone else's sounds, once
// for its page, unless it belongs to the window's first page or sounds are
// off; history rows never flash.
CHATALERT TalkRowAlert(bool own, int position);

// Writes the page into its room's open window and ends the window's wait for
// it; a room without an open window drops the page.
void WriteTalkPage(const CChatTalkPage &page);
