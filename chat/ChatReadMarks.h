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
// item is kept once; an item that leaves the transcript must be forgotten
// before it is destroyed.
class CChatVisibleItems
{
public:
    void Add(COM_CONTROL::CHATITEM *item);
    void Remove(const COM_CONTROL::CHATITEM *item);
    void Clear();
    int GetCount() const { return int(m_items.size()); }
    bool Contains(const COM_CONTROL::CHATITEM *item) const { return m_seen.contains(item); }
    const QList<COM_CONTROL::CHATITEM *> &Items() const { return m_items; }
    // Sets mReadByMe on every item; the number of items that changed.
    int MarkRead();

private:
    QList<COM_CONTROL::CHATITEM *> m_items; // in the order first reported; not owned
    QSet<const COM_CONTROL::CHATITEM *> m_seen;
};

// A member read everything up to a time ("-1" receipts): the reader leaves the
// unread entries of the text items whose time lies strictly below it. The
// number of items that changed.
int SetReadMarkBefore(const COM_CONTROL::CChatViewModel &model, const QString &readerKey, qint64 time);

// A member read one message: the text item with that number loses the
// reader's unread entry, and gets mReadByMe when the reader is the own user.
// The item, or null when no text item has that number.
COM_CONTROL::CHATITEM *SetReadMarkOne(const COM_CONTROL::CChatViewModel &model, const QString &number,
                                      const QString &readerKey, const QString &ownKey);

} // namespace DLG_UI
