/*
 * Two flags kept between calls let OnKeyUp return an empty status while typing merely continues.
 */
#include "chat/ChatTyping.h"

namespace DLG_UI {

const QString CChatTyping::kTypingOn = QStringLiteral("1");
const QString CChatTyping::kTypingOff = QStringLiteral("0");

QString CChatTyping::OnKeyUp(const QString &text)
{
    QString status;
    if (mTyping == 0 && !text.isEmpty()) {
        status = kTypingOn;
        mTyping = 1;
    }
    // Needs empty text, so it never overwrites a status set above.
    if (mTyping == 1 && text.isEmpty() && mJustSent == 0) {
        status = kTypingOff;
        mTyping = 0;
    }
    if (mJustSent == 1) {
        mJustSent = 0;
        mTyping = 0;
    }
    return status;
}

QString CChatTyping::OnSent()
{
    // With this cleared, a key up in the emptied editor returns no second "0".
    mTyping = 0;
    mJustSent = 1;
    return kTypingOff;
}

} // namespace DLG_UI
