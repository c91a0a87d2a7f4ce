// The one owner of the room records. The talk list shows some of them in
// rows and a chat window refers to its room by key; both tell the registry so,
// and a record nothing refers to any more leaves on the next turn of the
// event loop, so that a record taken out of the list and put back in the
// same turn, or read by a caller further up, stays valid meanwhile.
#pragma once

#include "core/TalkItem.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>
#include <unordered_map>

class CRoomRegistry
{
public:
    static CRoomRegistry &Instance();

    // Takes the record over under the room key it carries now. Several
    // records may share a key for a while (a newer one made while a window
    // still reads the older); Find answers the one the room's windows see.
    CListTalkBoxItem *Add(std::unique_ptr<CListTalkBoxItem> item);
    // A new empty record of the room (read, alerts on), taken over.
    CListTalkBoxItem *Create(const QString &roomKey = QString());
    // The room's record: the newest one a list shows, or while no list shows
    // one, the oldest kept (the one its windows have read). Null for none.
    CListTalkBoxItem *Find(const QString &roomKey) const;
    bool Contains(const CListTalkBoxItem *item) const;
    int GetCount() const { return int(m_records.size()); }

    // A list shows the record in a row (each list once), or no longer does.
    // The record is filed under the key it carries when a list takes it.
    void HoldRow(CListTalkBoxItem *item);
    void ReleaseRow(CListTalkBoxItem *item);
    bool IsRowed(const CListTalkBoxItem *item) const;

    // A window refers to the room, or no longer does. The generation is the
    // registry's at the hold: a release from before a Clear changes nothing.
    quint64 HoldRoom(const QString &roomKey);
    void ReleaseRoom(const QString &roomKey, quint64 generation);
    quint64 GetGeneration() const { return m_nGeneration; }

    // Frees now every record nothing refers to (what the next turn would).
    void Settle();
    // Log-out: every record leaves at once, and the holds of the windows on
    // their way out with them. Called once the talk list has gone.
    void Clear();

private:
    struct CEntry
    {
        std::unique_ptr<CListTalkBoxItem> item;
        QString key; // the key it was added under
        int rows = 0;
    };

    void Refile(CListTalkBoxItem *item, CEntry &entry);
    bool IsKept(const CListTalkBoxItem *item) const;
    void MarkChanged(const QString &roomKey);
    void SettleKey(const QString &roomKey);

    std::unordered_map<const CListTalkBoxItem *, CEntry> m_records;
    QHash<QString, QVector<CListTalkBoxItem *>> m_byKey; // in the order added
    QHash<QString, int> m_windows;                       // window holds by room key
    QSet<QString> m_changed;                             // keys to settle
    QObject m_settleContext;                             // the queued settle runs while this lives
    bool m_bSettlePending = false;
    quint64 m_nGeneration = 1;
};

// A chat window's reference to its room: the key, held in the registry while
// the window is bound to it. The record is looked up when it is needed.
class CRoomRef
{
public:
    CRoomRef() = default;
    ~CRoomRef() { Unbind(); }
    CRoomRef(const CRoomRef &) = delete;
    CRoomRef &operator=(const CRoomRef &) = delete;

    // Refers to the room (a second bind to the same key changes nothing).
    void Bind(const QString &roomKey);
    void Unbind();
    // Bound, and not let go of by a log-out since.
    bool IsBound() const;
    // The room's record while bound, null otherwise.
    CListTalkBoxItem *Get() const;

private:
    QString m_strKey;
    quint64 m_nGeneration = 0; // 0 while unbound
};
