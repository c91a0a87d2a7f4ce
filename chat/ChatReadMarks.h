// Read marks in the chat window: the items the transcript reported visible
// since the last read mark, and the receipts of other members applied to the
// transcript's text items.
#pragma once

#include "chat/ChatItem.h"

#include <QList>
#include <QSet>
#include <QString>

namespace COM_CONTROL {
class CChatViewModel;
}

namespace DLG_UI {

// The visible-item list: every paint reports each visible item again, so an
// item is kept once. It keeps the ids the reports named, and reaches the items
// through the transcript, so that an item gone meanwhile is passed over.
class CChatVisibleItems
{
public:
    using ChatItemId = COM_CONTROL::ChatItemId;

    void Add(ChatItemId id);
    void Remove(ChatItemId id);
    void Clear();
    int GetCount() const { return int(m_items.size()); }
    bool Contains(ChatItemId id) const { return m_seen.contains(id); }
    const QList<ChatItemId> &Items() const { return m_items; }
    // Sets mReadByMe on every item the transcript still holds; the number of
    // items that changed.
    int MarkRead(const COM_CONTROL::CChatViewModel &model);

private:
    QList<ChatItemId> m_items; // in the order first reported
    QSet<ChatItemId> m_seen;
};

// A member read everything up to a time ("-1" receipts): the reader leaves the
// unread entries of the text items whose time lies strictly below it. The
// number of items that changed.
int SetReadMarkBefore(const COM_CONTROL::CChatViewModel &model, const QString &readerKey, qint64 time);

// A member read one message: the text item with that number loses the
// reader's unread entry, and gets mReadByMe when the reader is the own user.
// The item, or null when no text item has that number.
COM_CONTROL::CHATITEM *SetReadMarkOne(const COM_CONTROL::CChatViewModel &model, const ChatNumber &number,
                                      const QString &readerKey, const QString &ownKey);

} // namespace DLG_UI
