// The row of icon buttons on the main window (groupware, web disk, post-it,
// guest, text message, talk history, fax, time in, time out): a press tells
// the parent which command to run.
#pragma once

#include "core/ResourcePath.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace COM_CONTROL {

class CStripToolTip;

// Sent to the parent: wParam the item's command, lParam the item's index.
inline constexpr UINT UWM_TABMAINMENU_CLICK = 1281;

class CTabMainMenu : public QWidget
{
    Q_OBJECT
public:
    struct MenuItem
    {
        QString text; // the language text the main window gives; not drawn
        int command;
    };

    // A command's pictures (rest, under the cursor, pressed) in the skin
    // folder "tabmain" and its tooltip key; null for a command the strip
    // does not know (its slot stays empty and has no tooltip).
    struct CCommandArt
    {
        int command;
        const char *images[3];
        const char *tipKey;
    };
    static const CCommandArt *FindCommandArt(int command);

    explicit CTabMainMenu(QWidget *pParent = nullptr);
    ~CTabMainMenu() override;

    void AddItem(const QString &text, int command);
    // Where the tips' texts come from; by default the command's tooltip key.
    void SetTipText(std::function<QString(int command)> tipText) { m_fnTipText = std::move(tipText); }

    int GetItemCount() const { return int(m_arrItems.size()); }
    const MenuItem &GetItem(int index) const { return *m_arrItems[size_t(index)]; }
    int GetVisibleSlots() const { return m_nVisible; }
    int GetHoverIndex() const { return m_nHover; }
    int GetPressed() const { return m_nPressed; }
    int GetTracking() const { return m_nTracking; }
    // Null until the cursor first moves over the row.
    CStripToolTip *GetToolTip() const { return m_pToolTip; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    BOOL OnEdge(const QPoint &point);
    void ShowToolTipFor(const MenuItem &item, const QPoint &globalCursor);

    CGetResourcePath m_ResourcePath;
    std::vector<std::unique_ptr<MenuItem>> m_arrItems;
    CStripToolTip *m_pToolTip = nullptr; // owned by the widget tree
    std::function<QString(int command)> m_fnTipText;
    int m_nVisible = 0;
    int m_nTracking = 0;
    int m_nPressed = 0;
    int m_nHover = -1;
};

} // namespace COM_CONTROL
