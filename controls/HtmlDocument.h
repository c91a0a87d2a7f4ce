// The document wrapper of the HTML editor and view: loads and reads the
// page, finds its elements and style sheet, runs the editing commands, and
// edits the user's selection.
#pragma once

#include "controls/HtmlElement.h"

#include <QPointer>
#include <QTextEdit>
#include <QVariant>

namespace COM_CONTROL {

class CQHtmlEdit;

// Editing commands of the browser's command group the document runs.
inline constexpr UINT IDM_COPY = 15;
inline constexpr UINT IDM_CUT = 16;
inline constexpr UINT IDM_DELETE = 17;
inline constexpr UINT IDM_FONTSIZE = 19;
inline constexpr UINT IDM_PASTE = 26;
// The document's own command: the selection's font size in pixels.
inline constexpr UINT IDM_SELECTIONFONTSIZE_PX = 5004;
// Command state flags QueryStatus answers.
inline constexpr UINT OLECMDF_SUPPORTED = 0x1;
inline constexpr UINT OLECMDF_ENABLED = 0x2;

class cHtmlDocument : public cHtmlDomNode
{
public:
    cHtmlDocument() = default;

    // Takes the document the pane shows; a null pane empties the wrapper.
    // A null owner keeps the one recorded before.
    void Assign(QTextEdit *pane, CQHtmlEdit *owner);
    BOOL Valid() const override;
    QTextDocument *Document() const;
    QTextEdit *Pane() const { return m_pPane; }
    CQHtmlEdit *Owner() const { return m_pOwner; }

    BOOL IsModified() const;
    // Design mode is the pane taking input.
    BOOL GetDesignMode() const;
    BOOL SetDesignMode(BOOL on) const;

    // Replaces the whole document; its style elements become the sheets
    // later HTML takes its classes from.
    BOOL SetHtml(const QString &html);
    QString GetHtml() const;
    cHtmlElement GetBody() const;
    QString GetTitle() const;
    cHtmlElement GetHead() const;
    // Elements with that tag name (without regard to case), in document order.
    UINT GetElementCollection(const QString &tag, cHtmlElementCollection *collection) const;
    // The anchor named id.
    cHtmlElement GetElementByID(const QString &id) const;
    // The one style sheet; made in the head when there is none; empty when
    // there are several.
    cHtmlStyleSheet GetStyleSheet() const;
    BOOL SetDocumentDefault(const QString &selector, int prop, const QString &value);

    UINT QueryStatus(UINT command) const;
    BOOL ExecSetCommand(UINT command, const QVariant &value, BOOL prompt);
    BOOL ExecGetCommand(UINT command, QVariant *out);

    // Selection editing (HtmlDocumentEditing.cpp).
    // The selection as a cursor; null without a pane or for a picture selection.
    QTextCursor GetTextRange() const;
    cHtmlElement GetSelection(BOOL acceptCaret) const;
    cHtmlElement GetSelection2(BOOL acceptCaret) const;
    BOOL AddToSelection(const QString &before, const QString &after) const;
    BOOL PasteIntoSelection(const QString &html) const;
    void OnTap() const;
    BOOL InsertTable(UINT rows, UINT columns, UINT border, UINT cellSpacing, UINT cellPadding) const;
    BOOL InsertNewImage(const QString &source, int width, int height) const;
    UINT GetSelectionFontSize();
    UINT GetDefaultFontSize();
    static UINT ConvertFontSize(const QString &size);
    BOOL SetSelectionFontSize(UINT pixels);
    void CleanUpTags();

    // The text InsertTable pastes.
    static QString TableHtml(UINT rows, UINT columns, UINT border, UINT cellSpacing, UINT cellPadding);

protected:
    void RecursiveSetFontSize(cHtmlElement &element, QString *size);
    void RecursiveCleanUpChilds(cHtmlElement &element, QString *log);
    BOOL ReplaceHeading(const QString &tag, cHtmlElement &heading);
    BOOL ReplaceParagraph(cHtmlElement &paragraph);

private:
    cHtmlElement SelectedElement(BOOL acceptCaret, bool leaveParagraph) const;
    bool PictureSelected() const;

    QPointer<QTextEdit> m_pPane;
    CQHtmlEdit *m_pOwner = nullptr;
    int m_nDefaultFontSize = -1; // pixels; -1 while not yet known
};

} // namespace COM_CONTROL
