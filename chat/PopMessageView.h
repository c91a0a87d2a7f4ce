// The chat window's long-message popup: the whole text of a message that the
// transcript shows cut, in an HTML view beside the pointer.
#pragma once

#include "controls/PopUpWnd.h"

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

    explicit CPopMessageView(QWidget *parent = nullptr);

    // Makes the popup hidden, 600 x 450, with its view on the empty page.
    BOOL CreatePopup(QWidget *parent);
    // Shows the text (as plain text) beside the pointer 250 ms later.
    void ShowText(const QString &text);
    // Puts already escaped text into the page, line breaks as new lines.
    void SetText(const QString &text);
    // The page ShowText and SetText put in the view.
    static QString BuildPage(const QString &text);
    CQHtmlView *GetView() const { return m_pView; }

protected:
    QRect ShowRect(const QPoint &point) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CQHtmlView *m_pView = nullptr; // a child: goes with the popup
};

} // namespace COM_CONTROL
