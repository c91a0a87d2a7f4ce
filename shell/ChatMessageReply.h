// What the owner window and the guest window both take from a CHAT MSG reply:
// the message record, and a stand-in node for a sender the registry lacks.
#pragma once

#include "core/ChatMessage.h"
#include "core/TreeCtrlItem.h"

#include <memory>

struct XMLRESULT;

// The message as the reply's fields give it (text, number, time, font, format,
// client key).
void ReadChatMessage(const XMLRESULT &r, CHATMESSAGE &message);

// A sender outside the loaded organisation (a visitor, a user added since the
// list came) still has the message shown, under their key; the window copies
// what it needs, so the node lives for one write only. Null for an empty key.
std::unique_ptr<TreeCtrlItem> MakeStrangerNode(const QString &userKey);
