// The participant list of a chat room: rows of 30 pixels with a presence (or
// mobile) icon and the member's name, the member count on the first visible
// row, and a last row that says how many members are not listed. A click goes
// to the parent window as UWM_USERLIST_CLICK and leaves the selection alone.
#pragma once

#include "core/ResourcePath.h"
#include "platform/WinTypes.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRgb>
#include <QString>

class TreeCtrlItem;
struct USERINFO;

namespace COM_CONTROL {

// Posted to the parent; wParam x, lParam y of the click (client coordinates).
inline constexpr UINT UWM_USERLIST_CLICK = 2324;

class CListUserBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // One member row; made by the chat window.
    struct USERITEM
    {
        QString text; // display text
        QString userKey;
        TreeCtrlItem *treeItem = nullptr; // the member's node, not owned
    };

    static constexpr int kRowHeight = 30;

    explicit CListUserBox(QWidget *parent = nullptr);
    // Deletes the entries when mOwnsItems is 1.
    ~CListUserBox() override;

    // --- the list box operations the chat window uses
    int AddString(USERITEM *item);
    // Takes the entry out (not deleted); -1 when the index is out of range.
    USERITEM *TakeString(int index);
    int GetCount() const { return int(m_arrItems.size()); }
    USERITEM *GetItemData(int index) const;
    // Removes (and deletes when owning) every entry.
    void ResetContent();
    int GetCurSel() const { return m_nCurSel; }
    void SetCurSel(int index);
    // Index of the first row shown.
    int GetTopIndex() const;
    // Members the room has beyond the rows: a last row says how many, and
    // the count on the first row takes them in.
    void SetMoreCount(qsizetype more);
    qsizetype GetMoreCount() const { return m_nMore; }
    // What the last row says of them; empty when there are none.
    QString MoreText() const;

    // "status" picture of a member: LOGOUT_S.png without a PC login (field
    // "0" or empty), else by presence.
    static QString StatusIconName(const USERINFO &info);
    // "[%d%s] " with the row count and the PERSONEN text (PERSON for one).
    static QString CountText(int count, const QString &personen, const QString &person);

    void SetResourcePath(const CGetResourcePath &path) { mResourcePath = path; }

    CGetResourcePath mResourcePath;
    int mOwnsItems = 1;
    QRgb mEvenColor = 0xFFB8D7F0;
    QRgb mOddColor = 0xFFD1E6F6;
    QRgb mSelectedColor = 0xFFAECDE6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The row at index, showing item (the partner in place of the own user
    // where only one name fits).
    void DrawItem(QPainter &dc, int index, const QRect &row, const USERITEM *item);
    // The row a strip of one visible row shows first: the first member who is
    // not the user, when the user's own row comes first; else 0.
    int FirstShownRow() const;
    void UpdateScrollRange();

    // The row that says how many members are not listed.
    void DrawMoreRow(QPainter &dc, const QRect &row);

    QList<USERITEM *> m_arrItems;
    qsizetype m_nMore = 0;
    int m_nCurSel = -1;
};

} // namespace COM_CONTROL
