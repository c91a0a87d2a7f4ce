// What the chat window needs to send a typed message and to match the
// server's echo with it: client keys, the send time, quick texts, the chat
// font's colour text, the search for the waiting item and the fields the
// echo gives it.
#pragma once

#include "chat/ChatItem.h"
#include "core/ChatMessage.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>

class TreeCtrlItem;

namespace COM_CONTROL {
class CChatViewModel;
}

namespace DLG_UI {

// The client key an own message carries: "WINDOW_" and the window's count.
QString ClientKeyText(int sentCount);

// The send time of a message: whole seconds since 1970 followed by "000".
QString ClientSendTimeText(qint64 secondsSinceEpoch);

// A quick text as the editor's whole body: one paragraph, its line feeds as
// "<br>". The text is the user's plain text, so "<", ">" and "&" stay text.
QString QuickTextHtml(const QString &text);

// The chat font's colour setting: "RGB(r,g,b)" from three bytes, and back
// (tokens 1 to 3 at ",", each kept as one byte; a missing token gives 0).
QString ChatFontColorText(BYTE red, BYTE green, BYTE blue);
void ParseChatFontColor(const QString &text, BYTE rgb[3]);

// The own item the echo with that client key confirms: searched from the
// last item up. An item with a greater key (unsigned) is passed over; one with
// a smaller key ends the search when it is the own user's, since older own
// messages got smaller keys. Own items without a key (history, or sent from
// another device) never end it. Null when none matches; a key of 0 matches
// nothing.
COM_CONTROL::CHATITEM *FindSentItem(const COM_CONTROL::CChatViewModel &model, int clientKey, const QString &ownKey);

// The fields the echo gives the waiting item: time, number, colour, the own
// read state, one unread entry per key (its node from lookupNode, or null),
// the own key as sender, own text, delivered.
using FnLookupNode = std::function<TreeCtrlItem *(const QString &userKey)>;
void ApplyConfirmation(COM_CONTROL::CHATITEM *item, const CHATMESSAGE &msg, const QString &ownKey,
                       const FnLookupNode &lookupNode);

// The message time as the talk list shows it: "MM-dd HH:mm" in local time.
QString SentTimeText(qint64 milliseconds);

// The lowest number of the window's last page of 20 numbers ending at number.
int MinNumberFor(int number);

} // namespace DLG_UI
