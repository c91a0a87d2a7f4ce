// The groupware shortcut bar: one icon per groupware kind (mail, approval,
// report, whisper, to-do, circular, board) with its unread count on a badge,
// and two scroll buttons when the kinds do not all fit.
#pragma once

#include "core/ResourcePath.h"
#include "platform/Message.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace COM_CONTROL {

class CCustomBitmapButton;
class CStripToolTip;

// Sent to the parent: wParam the item's key, lParam the item's index.
inline constexpr UINT UWM_TABMENU_CLICK = 1279;

class CTabMenu : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Control ids of the scroll buttons.
    enum { IDC_SCROLL_LEFT = 455, IDC_SCROLL_RIGHT = 456 };

    struct MenuItem
    {
        int count;    // unread items, shown on the badge
        QString name; // the language text the main window gives; not drawn
        int key;      // groupware kind
    };

    // A kind's picture stem in the skin folder "tabmenu" ("mail" gives
    // "mail.png", "mail(in).png", "mail(put).png") and its tooltip key; null
    // for a kind the bar does not know.
    struct CKindArt
    {
        int key;
        const char *stem;
        const char *tipKey;
    };
    static const CKindArt *FindKindArt(int key);
    // The badge text: empty for 0, the number up to 999, "999.." beyond
    // (negative counts included, as they read as large unsigned numbers).
    static QString BadgeText(int count);

    explicit CTabMenu(QWidget *pParent = nullptr);
    ~CTabMenu() override;

    void AddItem(const QString &name, int count, int key);
    // The first item with the key takes the count; nothing without one.
    void SetCount(int count, int key);

    int GetItemCount() const { return int(m_arrItems.size()); }
    const MenuItem &GetItem(int index) const { return *m_arrItems[size_t(index)]; }
    int GetFirstVisible() const { return m_nFirst; }
    int GetVisibleSlots() const { return m_nVisible; }
    int GetHoverIndex() const { return m_nHover; }
    int GetPressed() const { return m_nPressed; }
    int GetTracking() const { return m_nTracking; }
    CCustomBitmapButton *GetScrollButton(int nID) const;
    // Null until the cursor first moves over an icon.
    CStripToolTip *GetToolTip() const { return m_pToolTip; }

    // The scroll buttons' clicks arrive as WM_COMMAND.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CCustomBitmapButton *CreateScrollButton(int nID, const char *stem);
    void Scroll(int nID);
    int IndexAt(int x) const;
    QRect InnerRect() const;
    void PaintBadge(QPainter &dc, int x, int count);

    CGetResourcePath m_ResourcePath;
    std::vector<std::unique_ptr<MenuItem>> m_arrItems;
    CCustomBitmapButton *m_pLeft = nullptr;  // owned by the widget tree
    CCustomBitmapButton *m_pRight = nullptr; // owned by the widget tree
    CStripToolTip *m_pToolTip = nullptr;     // owned by the widget tree
    int m_nFirst = 0;
    int m_nVisible = 0;
    int m_nTracking = 0;
    int m_nPressed = 0;
    int m_nHover = -1;
};

} // namespace COM_CONTROL
