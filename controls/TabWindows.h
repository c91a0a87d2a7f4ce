// A tab strip that hosts child windows as pages (the main window's lists,
// the settings pages): a row of skinned tabs along the top, the selected
// tab's page below, and a message to the parent when a tab is selected.
#pragma once

#include "core/ResourcePath.h"
#include "platform/WinTypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace COM_CONTROL {

class CStripToolTip;

// Posted to the parent: wParam the selected TabItem*, lParam its index.
// Tabs are never removed, so the item outlives the message.
inline constexpr UINT UWM_TAB_SELECTED = 1324;

class CTabWindows : public QWidget
{
    Q_OBJECT
public:
    struct TabItem
    {
        // Not owned. The strip becomes the page's parent widget, so a page
        // still there when the strip goes is deleted with it; a page deleted
        // first leaves this null.
        QPointer<QWidget> page;
        QString caption;
        int selected = 0;
        int hasNew = 0;     // 1 draws the new-message mark; set by the owner
        QString searchText; // kept for the owner
    };

    static constexpr int kTabWidth = 90;
    static constexpr int kHeaderHeight = 27;

    explicit CTabWindows(QWidget *pParent = nullptr);
    ~CTabWindows() override;

    // Hides the page and makes the strip its parent; the page is neither
    // shown nor placed until its tab is selected.
    TabItem *AddTab(QWidget *pPage, const QString &caption, int selected);
    // The first tab of the page takes the caption.
    void SetTabText(QWidget *pPage, const QString &text);
    // The first tab of the page, or null.
    TabItem *FindTab(QWidget *pPage) const;
    // Width of every tab, pixels (kTabWidth unless set).
    void SetTabWidth(int width) { m_nTabWidth = width; }
    int GetTabWidth() const { return m_nTabWidth; }
    // Nothing for an index outside the tabs.
    void SelectTab(int index);

    int GetTabCount() const { return int(m_arrTabs.size()); }
    TabItem *GetTab(int index) const;
    // Where the selected page stands: the client area below the header.
    QRect PageRect() const;
    CStripToolTip *GetToolTip() const { return m_pToolTip; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void PaintTab(QPainter &dc, int index, const TabItem &tab);

    CGetResourcePath m_ResourcePath;
    std::vector<std::unique_ptr<TabItem>> m_arrTabs;
    CStripToolTip *m_pToolTip = nullptr; // owned by the widget tree
    int m_nTabWidth = kTabWidth;
};

} // namespace COM_CONTROL
