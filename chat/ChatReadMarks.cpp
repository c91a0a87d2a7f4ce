/*
 * Gathers item ids, each once and in order of arrival, and flags their items as read on request;
 * the free functions take a reader off the unread maps of text items.
 */
#include "chat/ChatReadMarks.h"

#include "chat/ChatViewModel.h"

namespace DLG_UI {

using COM_CONTROL::CHATITEM;

void CChatVisibleItems::Add(ChatItemId id)
{
    if (id == 0 || m_seen.contains(id))
        return;
    m_seen.insert(id);
    m_items.append(id);
}

void CChatVisibleItems::Remove(ChatItemId id)
{
    // The set decides first, so the list is searched only for an id it holds.
    if (!m_seen.remove(id))
        return;
    m_items.removeOne(id);
}

void CChatVisibleItems::Clear()
{
    m_items.clear();
    m_seen.clear();
}

int CChatVisibleItems::MarkRead(const COM_CONTROL::CChatViewModel &model)
{
    int changed = 0;
    for (const ChatItemId id : std::as_const(m_items)) {
        // Ids are looked up afresh, so an item no longer found is skipped; the ids stay collected
        // until Clear.
        CHATITEM *item = model.ItemById(id);
        if (item && item->mReadByMe == 0) {
            item->mReadByMe = 1;
            ++changed;
        }
    }
    return changed;
}

// The registered text items are those the transcript finds by their number.
int SetReadMarkBefore(const COM_CONTROL::CChatViewModel &model, const QString &readerKey, qint64 time)
{
    int changed = 0;
    for (int index = 0; index < model.GetItemCount(); ++index) {
        CHATITEM *item = model.GetItem(index);
        // The limit is exclusive: with time 1000, an item at 999 loses the reader, one at 1000
        // doesn't.
        if (item->mTime >= time || model.FindText(item->mNumber) != item)
            continue;
        changed += item->mUnreadMap.RemoveKey(readerKey) ? 1 : 0;
    }
    return changed;
}

CHATITEM *SetReadMarkOne(const COM_CONTROL::CChatViewModel &model, const ChatNumber &number, const QString &readerKey,
                         const QString &ownKey)
{
    CHATITEM *item = model.FindText(number);
    if (!item)
        return nullptr;
    if (readerKey == ownKey)
        item->mReadByMe = 1;
    item->mUnreadMap.RemoveKey(readerKey);
    // Returned even if the reader had no entry left.
    return item;
}

} // namespace DLG_UI
