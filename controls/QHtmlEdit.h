// The rich-text input of the chat window and the body editor of the memo
// compose window: shows the message page, tells its parent when the page is
// ready, applies the chat font, empties itself, and keeps the keys that
// would navigate or paste formatting for itself.
#pragma once

#include "controls/HtmlDocument.h"
#include "platform/Message.h"

#include <QTextEdit>
#include <memory>

class QMenu;

namespace COM_CONTROL {

// Posted to the editor's parent when the message page has loaded; 0, 0.
inline constexpr UINT UWM_HTMLEDIT_READY = 2224;

class CQHtmlEdit : public QTextEdit, public platform::MessageTarget
{
    Q_OBJECT
public:
    using cConvert = COM_CONTROL::cConvert;
    using cHtmlDomNode = COM_CONTROL::cHtmlDomNode;
    using cHtmlElement = COM_CONTROL::cHtmlElement;
    using cHtmlStyle = COM_CONTROL::cHtmlStyle;
    using cHtmlStyleSheet = COM_CONTROL::cHtmlStyleSheet;
    using cHtmlDocument = COM_CONTROL::cHtmlDocument;

    // Commands of the context menu.
    static constexpr UINT ID_EDIT_MENU_CUT = 32910;
    static constexpr UINT ID_EDIT_MENU_COPY = 32912;
    static constexpr UINT ID_EDIT_MENU_PASTE = 32915;
    static constexpr UINT ID_EDIT_MENU_DELETE = 32916;
    // Timer 10 ends the start-up period in which left clicks are swallowed;
    // timer 1, started by an owner, applies the chat font again.
    static constexpr UINT_PTR TIMER_READY = 10;
    static constexpr UINT_PTR TIMER_APPLY_FONT = 1;

    explicit CQHtmlEdit(QWidget *parent = nullptr);
    ~CQHtmlEdit() override;

    // The document the owner reads and writes; assigned to this editor.
    cHtmlDocument doc;

    // Loads the message page for its address ("res://.../151"); FALSE, with
    // nothing loaded, for any other address.
    BOOL Navigate(const QString &url);
    // Face, size ("14" means pixels) and colour ("RGB(r,g,b)") on every
    // paragraph, with the chat font's weight, style and decoration.
    void ApplyFontSettings(QString face, QString size, QString color);
    // Back to the empty message page; the ready state stays as it is.
    void ResetDocument();
    // Left clicks pass once the start-up period after loading has ended.
    BOOL IsReady() const { return m_bReady; }

    // Runs one of the context menu's commands.
    void OnEditCommand(UINT id);
    // The four-item context menu, its items carrying their command in data().
    std::unique_ptr<QMenu> CreateEditMenu();

    // A quoted memo or pasted page names pictures: they come only from the
    // program's own files (OutsideHtml.h).
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void OnTimer(UINT_PTR id) override;
    virtual void OnNavigateComplete2(const QString &url);

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    // A quoted memo's invisible breaks stay in the editor (OutsideHtml.h).
    QMimeData *createMimeDataFromSelection() const override;

private:
    platform::MessageTarget *ParentTarget() const;

    BOOL m_bReady = FALSE;
    // Set while Ctrl+V pastes: only the clipboard's plain text goes in.
    bool m_bPlainPaste = false;
};

} // namespace COM_CONTROL
