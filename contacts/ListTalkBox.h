// The talk list of the main panel: every chat room as a 40-pixel painted row,
// unread rooms ahead of read ones and each group latest first, with the
// search filter, the finders the protocol readers and chat windows use, and
// a double click that opens the room's chat window.
#pragma once

#include "core/TalkItem.h"
#include "core/UserPhotos.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QVector>

namespace COM_CONTROL {

class CListTalkBox : public QAbstractScrollArea, public ITalkList, public IUserPhotoListener
{
    Q_OBJECT
public:
    using ITEM = CListTalkBoxItem;

    // Height of every line.
    static constexpr int kRowHeight = 40;

    explicit CListTalkBox(QWidget *parent = nullptr);
    ~CListTalkBox() override;

    // --- ITalkList
    BOOL IsWindow() const override { return TRUE; }
    ITEM *FindItem(const QString &roomKey) const override;
    int AddItem(ITEM *item) override;
    int RemoveItem(const QString &roomKey) override;
    void InsertItem(ITEM *item, int index) override;
    int FindReadPosition(ITEM *item) override;
    int HasUnread() const override;

    // The records are the room registry's (one that is not, the list
    // refuses): AddItem, AppendItem and InsertItem show one in a row until
    // RemoveItem or DetachItem takes it out. Duplicates dropped by Rebuild
    // keep their hold until the list goes; the registry keeps a record while
    // a chat window refers to its room.
    ITEM *GetItem(const QString &roomKey) const { return FindItem(roomKey); }
    // Record only, no line and no duplicate check (a Rebuild follows).
    void AppendItem(ITEM *item);
    // Takes the first record with the key out of the rooms; always 1.
    int DetachItem(const QString &roomKey);
    ITEM *FindOneToOneRoom(const QString &userKey) const;
    // Key of the first room with exactly these members; empty for none.
    QString FindRoomByMembers(const QStringList &userKeys) const;
    int FindUnreadPosition(ITEM *item) const;
    int FirstReadIndex() const;
    void MoveToTop(ITEM *item);
    // Time order, latest first; 0 puts the unread rooms ahead.
    void Rebuild(int readOrder);
    void SetFilter(const QString &text);
    QString GetFilter() const { return m_strFilter; }

    // --- records and lines (the lines are the records the filter lets
    // through, in record order)
    int GetRecordCount() const { return int(m_arrItem.size()); }
    ITEM *GetRecord(int index) const;
    int GetCount() const;
    ITEM *GetItemDataPtr(int line) const;
    int GetCurSel() const;
    void SetCurSel(int line);
    // The line under the viewport point; -1 for none.
    int ItemFromPoint(const QPoint &point) const;
    int GetTopIndex() const;

    // Opens the selected room's chat window with its record bound and shows
    // it restored; nothing without a selection.
    void OpenSelectedRoom();

    // A member's photo arrived: the rooms with that member show it.
    void OnUserPhotoChanged(const QString &userKey) override;

    void SetMain(QWidget *main) { m_pMain = main; }
    QWidget *GetMain() const { return m_pMain; }

signals:
    void roomOpened(const QString &roomKey);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool PassesFilter(const ITEM *item) const;
    // Holds the record's row in the registry; false for a record it lacks.
    bool Adopt(ITEM *item);
    void IndexAdd(ITEM *item);
    void IndexRemove(ITEM *item);
    // Takes the record out at the index (lines with it).
    ITEM *TakeAt(int index);
    void PlaceAt(ITEM *item, int index, bool withLine);
    void Changed();
    const QVector<ITEM *> &Lines() const;
    void UpdateScrollRange();

    QVector<ITEM *> m_arrItem; // every room, in display order
    QVector<ITEM *> m_arrSort; // scratch of Rebuild, owns nothing
    QString m_strFilter;       // lower-cased; empty shows every room
    QWidget *m_pMain = nullptr;

    // Every record whose row the list holds in the registry (listed, or
    // dropped by Rebuild).
    QSet<ITEM *> m_setHeld;
    // Rooms by key (several records may share a key: appends check none).
    QHash<QString, QVector<ITEM *>> m_mapKey;
    QSet<const ITEM *> m_setLined; // rooms that have a line
    ITEM *m_pSelected = nullptr;
    mutable QVector<ITEM *> m_arrLine;
    mutable bool m_bLinesDirty = false;
    bool m_bRangePending = false; // scroll range waits for the current batch
};

} // namespace COM_CONTROL
