// The search box of the main window: a framed box that shows a grey cue
// until it is clicked, then reveals an inner edit; Enter or the magnifier
// tells the parent to search.
#pragma once

#include "core/ResourcePath.h"
#include "platform/Message.h"

#include <QString>
#include <QWidget>

class QLineEdit;

namespace COM_CONTROL {

class CCustomBitmapButton;

// Sent to the parent with wParam 0 and lParam 0; the parent then reads
// GetSearchText.
inline constexpr UINT UWM_SEARCHEDIT_ENTER = 1224;

class CSearchEdit : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    enum { IDC_SEARCH_ICON = 677, IDC_SEARCH_EDIT = 987 };

    explicit CSearchEdit(QWidget *pParent = nullptr);
    ~CSearchEdit() override;

    // A non-empty text shows the inner edit holding it; an empty one empties
    // and hides the edit and brings the cue back, even while it has the focus.
    void SetSearchText(const QString &text);
    QString GetSearchText() const;
    // Reads the cue again from the language texts (after a change of language).
    void RefreshCueText();

    QString GetCueText() const { return m_strCueText; }
    // The text painted while the inner edit is empty: the cue, or empty
    // while the user types.
    QString GetDisplayedCue() const { return m_strDisplayCue; }
    QLineEdit *GetEdit() const { return m_pEdit; }
    CCustomBitmapButton *GetIconButton() const { return m_pIconButton; }

    // The magnifier's click arrives as WM_COMMAND.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void NotifyEnter();
    void OnEditFocusOut();

    CGetResourcePath m_ResourcePath;
    QString m_strCueText;
    QString m_strDisplayCue;
    CCustomBitmapButton *m_pIconButton = nullptr; // owned by the widget tree
    QLineEdit *m_pEdit = nullptr;                 // owned by the widget tree
};

} // namespace COM_CONTROL
