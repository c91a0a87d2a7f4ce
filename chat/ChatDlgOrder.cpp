// Where the chat window's items go in the live region: in the server's order
// of message numbers and times, whether they came live or late with the
// catch-up after a reconnection, and the own messages still waiting for the
// server after everything it stored, so that every member sees one order. An
// own message that failed stays where it was written.
#include "chat/ChatDlg.h"

#include "chat/ChatTimeText.h"
#include "core/StringUtil.h"

namespace DLG_UI {

namespace {

using COM_CONTROL::CHATITEM;

constexpr int kSendFailed = 2; // an own text's send state once its wait ended without the server

bool IsOwnUnnumbered(const CHATITEM *item)
{
    return item->mKind == COM_CONTROL::CHATKIND_SEND_TEXT && !item->mNumber;
}

// An own message still waiting for the server: whatever the server stored
// goes before it. A failed one is no longer waiting and stays where it was
// written, by its time.
bool IsOwnWaiting(const CHATITEM *item)
{
    return IsOwnUnnumbered(item) && item->mSendState != kSendFailed;
}

// A text or file box the server numbered.
bool IsNumbered(const CHATITEM *item)
{
    const int kind = item->mKind;
    return item->mNumber.has_value()
           && (kind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || kind == COM_CONTROL::CHATKIND_SEND_TEXT
               || kind == COM_CONTROL::CHATKIND_SEND_FILE || kind == COM_CONTROL::CHATKIND_RECEIVE_FILE);
}

// Whether the item shown stands after a row of that number (0 for a member's
// line, which has none) and time in the server's order. Numbers decide
// between messages; times between a message and a member's line. A date
// line stands after the row when it heads a later day; anything the window
// made itself (offers, notices) stays where it is.
bool StandsAfter(const CHATITEM *shown, int number, qint64 time)
{
    if (IsOwnWaiting(shown))
        return true;
    if (IsOwnUnnumbered(shown))
        return shown->mTime > time;
    if (shown->mKind == COM_CONTROL::CHATKIND_DATE_LINE)
        return shown->mTime > time && ChatDayText(shown->mTime) != ChatDayText(time);
    const bool numbered = IsNumbered(shown);
    if (numbered && number > 0)
        return shown->mNumber.value_or(0) > number;
    return (numbered || shown->mKind == COM_CONTROL::CHATKIND_SYSTEM) && shown->mTime > time;
}

} // namespace

int CChatDlg::LivePlace(int number, qint64 time, bool stored, bool anywhere) const
{
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    int index = model.GetItemCount();
    for (const int start = anywhere ? 0 : model.GetLiveStart(); index > start; --index) {
        const CHATITEM *before = model.GetItem(index - 1);
        if (!IsOwnWaiting(before) && (!stored || !StandsAfter(before, number, time)))
            break;
    }
    return index;
}

int CChatDlg::InnerLivePlace(int number, qint64 time, bool stored, bool anywhere) const
{
    if (!m_pChatView)
        return -1;
    const int index = LivePlace(number, time, stored, anywhere);
    return index < m_pChatView->Model().GetItemCount() ? index : -1;
}

COM_CONTROL::CHATITEM *CChatDlg::PlaceInside(std::unique_ptr<CHATITEM> owned, int index)
{
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    // In the region of the item it goes before: a history page, or the live
    // region. A row read again after it left memory leaves the view where
    // the user reads.
    const int page = index < model.GetItemCount() ? model.GetItem(index)->mPage : -1;
    const int scroll = mPageOpen && m_answer.ask.readBack ? 0 : 1;
    const qint64 time = owned->mTime;
    const QString day = ChatDayText(time);
    const CHATITEM *before = index > 0 ? model.GetItem(index - 1) : nullptr;
    const CHATITEM *above = nullptr;
    for (int i = index - 1; i >= 0 && !above; --i) {
        if (model.GetItem(i)->mKind != COM_CONTROL::CHATKIND_DATE_LINE)
            above = model.GetItem(i);
    }
    // A date line where the day changes above the item, and below it.
    const bool dated = before && before->mKind == COM_CONTROL::CHATKIND_DATE_LINE && ChatDayText(before->mTime) == day;
    if (!dated && above && ChatDayText(above->mTime) != day)
        model.InsertItem(MakeDateLine(time), page, index++, scroll);
    CHATITEM *item = model.InsertItem(std::move(owned), page, index, scroll);
    const CHATITEM *next = index + 1 < model.GetItemCount() ? model.GetItem(index + 1) : nullptr;
    if (next && next->mKind != COM_CONTROL::CHATKIND_DATE_LINE && ChatDayText(next->mTime) != day)
        model.InsertItem(MakeDateLine(next->mTime), next->mPage, index + 1, scroll);
    m_pChatView->viewport()->update();
    return item;
}

void CChatDlg::PlaceConfirmed(CHATITEM *item)
{
    // Confirmed, an own message stands among the stored ones by its number:
    // above own messages still waiting, and above rows numbered after it
    // that came while it waited.
    if (!m_pChatView)
        return;
    COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    const int index = model.IndexOf(item);
    const int start = model.GetLiveStart();
    if (index < start)
        return;
    const int number = item->mNumber.value_or(0);
    int to = index;
    while (to > start && StandsAfter(model.GetItem(to - 1), number, item->mTime))
        --to;
    if (to < index) {
        model.MoveLiveItem(item, to);
        m_pChatView->viewport()->update();
    }
}

bool CChatDlg::HoldsSystemLine(const QString &text, qint64 time) const
{
    const COM_CONTROL::CChatViewModel &model = m_pChatView->Model();
    for (int i = model.GetItemCount() - 1; i >= 0; --i) {
        const CHATITEM *item = model.GetItem(i);
        if (item->mKind == COM_CONTROL::CHATKIND_SYSTEM && item->mTime == time && item->mText == text)
            return true;
    }
    return false;
}

} // namespace DLG_UI
