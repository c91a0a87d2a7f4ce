// The read-only HTML pane: shows the message page or a whole page of its
// owner's, appends lines (with a grey dash and time when asked) and keeps
// the end in view, and refuses navigation, drops and the browser's menu.
// A link click opens only web and mail addresses, with the desktop, and a
// picture is read only from the program's own files.
#pragma once

#include "controls/QHtmlEdit.h"
#include "controls/SimpleTreeDropT.h"

#include <QList>
#include <QTextBrowser>
#include <QTime>

namespace COM_CONTROL {

// Sent to the parent when the page has loaded; 0, 0.
inline constexpr UINT UWM_HTMLVIEW_COMPLETE = 1425;
// Sent to the parent after each line written into the page; 0, 0.
inline constexpr UINT UWM_HTMLVIEW_APPENDED = 1525;

class CQHtmlView : public QTextBrowser, public platform::MessageTarget
{
    Q_OBJECT
public:
    // A line appended before the page had loaded.
    struct INITTAG
    {
        QString strHtml;
    };

    // Timer 100 writes the queued lines, timer 200 scrolls to the end.
    static constexpr UINT_PTR TIMER_FLUSH_QUEUE = 100;
    static constexpr UINT_PTR TIMER_SCROLL_END = 200;
    // Drop notices of the shared drop target; the view answers them with 1.
    static constexpr UINT UWM_DROP_USERS = COM_CONTROL::UWM_DROP_USERS;
    static constexpr UINT UWM_DROP_FILES = COM_CONTROL::UWM_DROP_FILES;

    explicit CQHtmlView(QWidget *parent = nullptr);
    ~CQHtmlView() override;

    CQHtmlEdit::cHtmlDocument doc;
    // Where the notices go; the parent widget when left null.
    platform::MessageTarget *m_pParentWnd = nullptr;

    // Loads the message page for its address ("res://.../151"); FALSE, with
    // nothing loaded, for any other address.
    BOOL Navigate(const QString &url);
    // Replaces the whole page.
    void SetHtml(const QString &html);
    // Replaces the whole page with a long text from outside. The lines of a
    // long paragraph become paragraphs of their own, spaced as its lines
    // were, and a line too long goes on in paragraphs of its own from places
    // where it may break: the engine lays a paragraph out whole, but of many
    // paragraphs only those in view at once, the rest in later turns. A copy
    // makes the pieces of a line one line again.
    void SetLongHtml(const QString &html);
    // One paragraph of 12-pixel text, lines split at "\n", between a grey
    // dash and the time; then the end is scrolled into view.
    void AppendText(const QString &text);
    // html after the body's last element; with wrap in a block of its own
    // with the dash and the time. Queued while the page is loading.
    void LastTagInsert(QString html, BOOL wrap);

    BOOL IsLoaded() const { return m_bLoaded; }
    qsizetype QueuedLines() const { return m_arrInitTags.size(); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Pictures come only from the program's own files (OutsideHtml.h); no
    // name in a page makes the view open anything else.
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void OnTimer(UINT_PTR id) override;
    virtual void OnNavigateComplete2();
    // The local time the appended lines are stamped with.
    virtual QTime CurrentTime() const;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // A body's invisible breaks stay in the view (OutsideHtml.h): a copy or
    // a drag of its text carries the text as it was written.
    QMimeData *createMimeDataFromSelection() const override;

private:
    platform::MessageTarget *ParentTarget() const;
    void Notify(UINT msg);
    void FlushQueue();
    void OnLinkClicked(const QUrl &url);

    BOOL m_bLoaded = FALSE;
    QList<INITTAG> m_arrInitTags;
};

} // namespace COM_CONTROL
