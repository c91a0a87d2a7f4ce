#include "chat/ChatReadMarks.h"

#include "chat/ChatViewModel.h"

namespace DLG_UI {

using COM_CONTROL::CHATITEM;

void CChatVisibleItems::Add(CHATITEM *item)
{
    if (!item || m_seen.contains(item))
        return;
    m_seen.insert(item);
    m_items.append(item);
}

void CChatVisibleItems::Remove(const CHATITEM *item)
{
    if (!m_seen.remove(item))
        return;
    m_items.removeOne(const_cast<CHATITEM *>(item));
}

void CChatVisibleItems::Clear()
{
    m_items.clear();
    m_seen.clear();
}

int CChatVisibleItems::MarkRead()
{
    int changed = 0;
    for (CHATITEM *item : m_items) {
        if (item->mReadByMe == 0) {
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
        if (item->mTime >= time || model.FindText(item->mNumber) != item)
            continue;
        changed += item->mUnreadMap.RemoveKey(readerKey) ? 1 : 0;
    }
    return changed;
}

CHATITEM *SetReadMarkOne(const COM_CONTROL::CChatViewModel &model, const QString &number, const QString &readerKey,
                         const QString &ownKey)
{
    CHATITEM *item = model.FindText(number);
    if (!item)
        return nullptr;
    if (readerKey == ownKey)
        item->mReadByMe = 1;
    item->mUnreadMap.RemoveKey(readerKey);
    return item;
}

} // namespace DLG_UI
