// The chat window's long-message popup: the whole text of a message that the
// transcript shows cut, in an HTML view beside the pointer. Its menu copies
// or saves the whole text, past what the view shows of it.
#pragma once

#include "controls/PopUpWnd.h"

class QMenu;

namespace COM_CONTROL {

class CQHtmlView;

class CPopMessageView : public CPopUpWnd
{
    Q_OBJECT
public:
    // Template, control and page ids, as the system numbers them.
    static constexpr UINT IDD = 107;
    static constexpr int IDC_HTML_VIEW = 809;
    static constexpr int kEmptyPage = 151;
    // What the popup shows of one message is bounded: the view lays the text
    // out as one paragraph (a line break for each new line) at once, on the
    // user-interface thread, and a colleague may send megabytes. Within these
    // a layout takes some tens of milliseconds whatever the text; a normal
    // long message (10,000 characters of a few hundred lines) shows whole.
    // Characters shown, in UTF-16 units: 16,384 of many scripts laid out in
    // some 40 ms (a megabyte-long word held the thread for minutes).
    static constexpr qsizetype kMaxShownChars = 16 * 1024;
    // New lines shown: each is a line of the one paragraph, some 10
    // microseconds of its layout (600,000 held the thread for 20 minutes).
    static constexpr int kMaxShownLines = 1000;
    // Longest run without a place to break a line that the view breaks at
    // words: it looks over the rest of a run for every line of it, a time
    // that grows with the square of the run's length (16,384 characters: a
    // tenth of a second). A text with a longer run breaks anywhere, as the
    // page's break-all asks.
    static constexpr qsizetype kMaxWordWrapRunChars = 1024;
    // Commands of the popup's menu.
    static constexpr UINT ID_MESSAGEVIEW_COPYALL = 1;
    static constexpr UINT ID_MESSAGEVIEW_SAVEAS = 2;

    explicit CPopMessageView(QWidget *parent = nullptr);

    // Makes the popup hidden, 600 x 450, with its view on the empty page.
    BOOL CreatePopup(QWidget *parent);
    // Shows the text (as plain text) beside the pointer 250 ms later, whole
    // on the available area of the chat window's screen. A very long text is
    // cut, with a line saying so, and a run too long to wrap at words wraps
    // anywhere.
    void ShowText(const QString &text);
    // Puts already escaped text into the page, line breaks as new lines.
    void SetText(const QString &text);
    // The page ShowText and SetText put in the view.
    static QString BuildPage(const QString &text);
    CQHtmlView *GetView() const { return m_pView; }

    // The menu over the view: "Copy all" and "Save as…"; null while no text
    // was shown. Its entries run OnCommand.
    QMenu *CreateContextMenu(QWidget *parent);
    // Copy all puts the whole text on the clipboard. Save as hides the popup,
    // asks for a file through the chat window's dialogs and writes the whole
    // text there as UTF-8 on a worker thread; a failure is told in the user's
    // language.
    void OnCommand(UINT id);

protected:
    QRect ShowRect(const QPoint &point) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ShowContextMenu(const QPoint &viewportPoint);
    void SaveWholeText();
    // The save on the worker thread ended (error empty when written); a
    // failure is told over the popup's owner window.
    void OnSaved(const QString &error);
    QWidget *OwnerWindow();

    CQHtmlView *m_pView = nullptr; // a child: goes with the popup
    QString m_strWholeText;        // what ShowText was given
};

} // namespace COM_CONTROL
