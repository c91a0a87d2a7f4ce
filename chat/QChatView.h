// The transcript of a chat window: a custom-painted scroll area over the
// transcript model. It paints the visible items, scrolls by wheel and scroll
// bar, turns clicks on links, buttons and file boxes into messages to its chat
// window, asks for older history at the top, and selects and copies text.
#pragma once

#include "chat/ChatPainter.h"
#include "chat/ChatViewModel.h"
#include "chat/ChatViewSeams.h"
#include "platform/Message.h"

#include <QAbstractScrollArea>
#include <QTimer>

class QMenu;

namespace COM_CONTROL {

class CQChatViewLastMessage;

class CQChatView : public QAbstractScrollArea, public platform::MessageTarget, private IChatViewHost
{
    Q_OBJECT
public:
    using CHATITEM = COM_CONTROL::CHATITEM;
    using LINK = COM_CONTROL::LINK;
    using FILEINFOBOX = COM_CONTROL::FILEINFOBOX;
    using PAGEINFO = COM_CONTROL::PAGEINFO;
    using SENDTIMEMESSAGE = COM_CONTROL::SENDTIMEMESSAGE;

    explicit CQChatView(QWidget *parent = nullptr);
    // Destroys the items; running transfers are stopped and joined.
    ~CQChatView() override;

    // --- the transcript's operations (CChatViewModel says what they do)
    CHATITEM *AddItem(std::unique_ptr<CHATITEM> item, int page, int scroll);
    int MeasureItem(CHATITEM *item) { return m_model.MeasureItem(item); }
    std::unique_ptr<CHATITEM> RemoveItem(const CHATITEM *item) { return m_model.RemoveItem(item); }
    void Relayout() { m_model.Relayout(); }
    int GetmItemHight(const CHATITEM *item) const { return m_model.GetmItemHight(item); }
    int GetTotalHeight() const { return m_model.GetTotalHeight(); }
    CHATITEM *GetLastItem() const { return m_model.GetLastItem(); }
    int FirstVisibleItem(int pos, int *offset) const { return m_model.FirstVisibleItem(pos, offset); }
    int ItemFromY(int y) const { return m_model.ItemFromY(y); }
    void AddPending(CHATITEM *item) { m_model.AddPending(item); }
    void RemovePending(CHATITEM *item) { m_model.RemovePending(item); }
    BOOL IsPendingMessage(const QString &clientKey, const QString &text) const
    {
        return m_model.IsPendingMessage(clientKey, text);
    }
    BOOL HasRunningTransfer() const { return m_model.HasRunningTransfer(); }
    BOOL HasWaitingOffer() const { return m_model.HasWaitingOffer(); }
    static BOOL IsLinkOnly(const QString &text);
    void BuildSelectedText() { m_model.BuildSelectedText(); }
    // Puts the selected text on the clipboard; FALSE when nothing is selected.
    BOOL CopySelection();

    CChatViewModel &Model() { return m_model; }
    CChatPainter &Painter() { return m_painter; }

    // Where the view's messages go; the nearest ancestor that takes messages
    // when none is set.
    platform::MessageTarget *m_pParentWnd = nullptr;
    // The menu the chat window names for the context menu (180).
    int mMenuId = 0;
    void SetClipboard(IClipboard *clipboard);
    // The last-message strip: cleared, hidden and placed at once. The view
    // makes its own strip (mLastMessage) and uses it until another is set.
    void SetLastMessageStrip(IChatViewStrip *strip);
    CQChatViewLastMessage *mLastMessage = nullptr; // a child of the viewport

    // The edit menu while text is selected (only copy enabled); null otherwise.
    QMenu *CreateContextMenu(QWidget *parent);
    // A command of the context menu or the second submenu of menu 180.
    void OnCommand(UINT id);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // IChatViewHost
    void Invalidate(BOOL erase) override;
    void OnScrollChanged() override;
    void OnAckDeadlineChanged() override;
    void OnLayoutPending() override;
    void ShowLastMessage(const CHATITEM &item) override;
    void ClearLastMessage() override;
    void OnNewerWanted() override;

    void SyncScrollBar();
    void OnScrollAction(int action);
    void OnScrollValue(int value);
    void ApplyClientSize();
    void PlaceStrip();
    bool NearSideEdge(const QPoint &point, int reach) const;
    void UpdateLinkCursor(const QPoint &point);
    void DragTo(const QPoint &point);
    platform::MessageTarget *Target() const;
    void Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    CChatViewModel m_model;
    CChatPainter m_painter;
    IClipboard *m_pClipboard = nullptr;
    IChatViewStrip *m_pStrip = nullptr;
    QTimer m_ackTimer;     // the earliest acknowledgement deadline
    QTimer m_measureTimer; // the next step of measuring after a width change
    bool m_bSyncing = false;
    bool m_bResizePending = false;
    bool m_bApplyingSize = false;
};

} // namespace COM_CONTROL
