// The chat window's own typing indicator: which CHAT TYPING status a key up
// in the editor sends, and how a send resets it.
#pragma once

#include <QString>

namespace DLG_UI {

class CChatTyping
{
public:
    // The statuses CHAT TYPING carries.
    static const QString kTypingOn;  // "1"
    static const QString kTypingOff; // "0"

    // A key up with the editor's body text (not trimmed): the status to send,
    // or empty. Three checks in order, each on the state the one before left:
    // idle with text goes on; typing with an empty editor goes off unless a
    // send just happened; after a send both flags are cleared silently. So
    // the first key up after a send that finds text sends "1" yet leaves
    // mTyping 0, and the next key up with text sends "1" again.
    QString OnKeyUp(const QString &text);
    // A message was sent: the status to send ("0"); the next key up starts afresh.
    QString OnSent();

    int mTyping = 0;   // 1 after "1" went out
    int mJustSent = 0; // 1 from a send to the next key up
};

} // namespace DLG_UI
