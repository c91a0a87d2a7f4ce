/*
 * Wraps the document of a text pane so that callers can load it, search it and run editing
 * commands on it. Assign must supply a pane first; until then, and again once the pane is
 * destroyed, Valid is false and the methods answer with empty or failed results. The element
 * lookups build their nodes from the live document at each call. The default font size is cached
 * in m_nDefaultFontSize, and whatever may change the BODY rule here sets it back to -1.
 */
#include "controls/HtmlDocument.h"

#include "controls/HtmlCss.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextBlock>

namespace COM_CONTROL {

namespace {

// Returns the trimmed content of each closed style element in document order; one without an end
// tag is not found.
QStringList StyleElementsOf(const QString &html)
{
    static const QRegularExpression kStyle(QStringLiteral("<style\\b[^>]*>(.*?)</style\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    QStringList sheets;
    for (auto it = kStyle.globalMatch(html); it.hasNext();)
        sheets.append(it.next().captured(1).trimmed());
    return sheets;
}

// Text without a font of its own takes the body's, as it inherits it in a browser.
QFont BodyFont(const QStringList &sheets)
{
    QFont font = QApplication::font();
    for (const QString &sheet : sheets) {
        // Later rules overwrite earlier ones, across sheets too, so the last usable body font
        // wins.
        for (const CHtmlCssRule &rule : CHtmlCss::Parse(sheet)) {
            if (rule.selector.compare(QLatin1String("body"), Qt::CaseInsensitive) != 0)
                continue;
            const QString family = CHtmlCss::Value(rule, QStringLiteral("font-family"));
            if (!family.isEmpty())
                font.setFamilies(family.split(QLatin1Char(','), Qt::SkipEmptyParts));
            double pixels = 0;
            // A missing size or a relative unit such as em fails the conversion and leaves the
            // size as it was. Sizes under one pixel are refused because Qt accepts only positive
            // pixel sizes. Adding 0.5 rounds: "10pt" is 13.33 pixels and becomes 13.
            if (CHtmlCss::LengthToPixels(CHtmlCss::Value(rule, QStringLiteral("font-size")), &pixels) && pixels >= 1)
                font.setPixelSize(int(pixels + 0.5));
        }
    }
    return font;
}

// Returns 0 for text that is not a number or lies outside the attribute's range, which the caller
// takes as a refusal.
int FontSizeAttribute(const QVariant &value)
{
    bool ok = false;
    const int size = value.toString().trimmed().toInt(&ok);
    return ok && size >= kMinFontSizeAttribute && size <= kMaxFontSizeAttribute ? size : 0;
}

} // namespace

void cHtmlDocument::Assign(QTextEdit *pane, CQHtmlEdit *owner)
{
    m_pPane = pane;
    m_node = pane ? CHtmlNode::Root(pane->document()) : CHtmlNode();
    if (owner)
        m_pOwner = owner;
    m_nDefaultFontSize = -1;
}

BOOL cHtmlDocument::Valid() const
{
    // The pane is held by a QPointer, which turns null when the widget is deleted elsewhere.
    return m_pPane && m_pPane->document();
}

QTextDocument *cHtmlDocument::Document() const
{
    return Valid() ? m_pPane->document() : nullptr;
}

BOOL cHtmlDocument::IsModified() const
{
    return Valid() && Document()->isModified();
}

BOOL cHtmlDocument::GetDesignMode() const
{
    return Valid() && !m_pPane->isReadOnly();
}

BOOL cHtmlDocument::SetDesignMode(BOOL on) const
{
    if (!Valid())
        return FALSE;
    m_pPane->setReadOnly(!on);
    return TRUE;
}

BOOL cHtmlDocument::SetHtml(const QString &html)
{
    if (!Valid())
        return FALSE;
    QTextDocument *doc = Document();
    const QStringList sheets = StyleElementsOf(html);
    CHtmlDocState *state = CHtmlDocState::Of(doc);
    state->SetSheets(sheets);
    state->Detach();
    doc->setDefaultFont(BodyFont(sheets));
    m_pPane->setHtml(CHtmlNode::MarkDivBlocks(html));
    // Loading counts as no edit, so IsModified starts from false for the new page.
    doc->setModified(false);
    // The import replaced the old content, so the wrapper's own node is taken anew from the
    // document.
    m_node = CHtmlNode::Root(doc);
    m_nDefaultFontSize = -1;
    return TRUE;
}

QString cHtmlDocument::GetHtml() const
{
    return Valid() ? CHtmlNode::Root(Document()).OuterHtml() : QString();
}

cHtmlElement cHtmlDocument::GetBody() const
{
    return Valid() ? cHtmlElement(CHtmlNode::Body(Document())) : cHtmlElement();
}

QString cHtmlDocument::GetTitle() const
{
    return Valid() ? Document()->metaInformation(QTextDocument::DocumentTitle) : QString();
}

cHtmlElement cHtmlDocument::GetHead() const
{
    return Valid() ? cHtmlElement(CHtmlNode::Head(Document())) : cHtmlElement();
}

UINT cHtmlDocument::GetElementCollection(const QString &tag, cHtmlElementCollection *collection) const
{
    // Matches are gathered apart and then assigned, so a caller's collection is replaced, not
    // extended, and is emptied when there is no document. A null collection just gets the count.
    cHtmlElementCollection found;
    if (Valid()) {
        for (const CHtmlNode &node : CHtmlNode::Root(Document()).Descendants()) {
            if (node.TagName().compare(tag, Qt::CaseInsensitive) == 0)
                found.append(cHtmlElement(node));
        }
    }
    if (collection)
        *collection = found;
    return UINT(found.size());
}

cHtmlElement cHtmlDocument::GetElementByID(const QString &id) const
{
    if (!Valid() || id.isEmpty())
        return cHtmlElement();
    for (const CHtmlNode &node : CHtmlNode::Root(Document()).Descendants()) {
        // Only runs are asked, and by their "name" attribute. The comparison is case-sensitive and
        // the first match in document order wins.
        if (node.Kind() == EHtmlNode::Run && cHtmlElement(node).GetAttribute(QStringLiteral("name")) == id)
            return cHtmlElement(node);
    }
    return cHtmlElement();
}

cHtmlStyleSheet cHtmlDocument::GetStyleSheet() const
{
    if (!Valid())
        return cHtmlStyleSheet();
    // With no sheet, the first pass appends a STYLE element to the head and the second looks
    // again. If there is still none, the second pass gives up. A call can therefore change the
    // document although the method is const.
    for (int pass = 0; pass < 2; ++pass) {
        const int sheets = int(CHtmlDocState::Of(Document())->Sheets().size());
        if (sheets == 1)
            return cHtmlStyleSheet(CHtmlNode::Style(Document(), 0));
        if (sheets > 1 || pass > 0)
            return cHtmlStyleSheet();
        const cHtmlElement head = GetHead();
        if (!head.Valid() || !head.AppendNewChild(QStringLiteral("STYLE")).Valid())
            return cHtmlStyleSheet();
    }
    return cHtmlStyleSheet();
}

BOOL cHtmlDocument::SetDocumentDefault(const QString &selector, int prop, const QString &value)
{
    // GetDefaultFontSize reads the BODY rule again when it finds -1.
    m_nDefaultFontSize = -1;
    const cHtmlStyleSheet sheet = GetStyleSheet();
    return sheet.Valid() ? sheet.SetProperty(selector, prop, value) : FALSE;
}

// Answers 0 for an unknown command, 1 for a known one that cannot run now and 3 for one that can.
UINT cHtmlDocument::QueryStatus(UINT command) const
{
    if (!Valid())
        return 0;
    const bool editable = !m_pPane->isReadOnly();
    const bool selected = m_pPane->textCursor().hasSelection();
    bool enabled = false;
    switch (command) {
    case IDM_COPY:
        enabled = selected;
        break;
    case IDM_CUT:
        enabled = selected && editable;
        break;
    case IDM_PASTE:
        enabled = editable && m_pPane->canPaste();
        break;
    case IDM_DELETE:
    // Needs no selection: deleting then takes the character after the caret, and a font size
    // applies to what is typed next.
    case IDM_FONTSIZE:
        enabled = editable;
        break;
    default:
        return 0;
    }
    return OLECMDF_SUPPORTED | (enabled ? OLECMDF_ENABLED : 0);
}

BOOL cHtmlDocument::ExecSetCommand(UINT command, const QVariant &value, BOOL)
{
    // Handled before the status check, because QueryStatus does not know this command and would
    // answer 0.
    if (command == IDM_SELECTIONFONTSIZE_PX) {
        if (value.typeId() != QMetaType::Int)
            return FALSE;
        return SetSelectionFontSize(UINT(value.toInt()));
    }
    // A command that cannot run now fails, as the browser's disabled commands do.
    if (!(QueryStatus(command) & OLECMDF_ENABLED))
        return FALSE;
    switch (command) {
    case IDM_COPY:
        m_pPane->copy();
        return TRUE;
    case IDM_CUT:
        m_pPane->cut();
        return TRUE;
    case IDM_PASTE:
        m_pPane->paste();
        return TRUE;
    case IDM_DELETE: {
        // textCursor() gives a copy, so the moved cursor has to be set back on the pane.
        // deleteChar removes the selection if there is one.
        QTextCursor cursor = m_pPane->textCursor();
        cursor.deleteChar();
        m_pPane->setTextCursor(cursor);
        return TRUE;
    }
    case IDM_FONTSIZE: {
        const int size = FontSizeAttribute(value);
        if (size == 0)
            return FALSE;
        QTextCharFormat format;
        // The format holds the size as a distance from kFontSizeAttributeBase, which
        // ExecGetCommand adds back. Merging leaves the text's other properties alone.
        format.setProperty(QTextFormat::FontSizeAdjustment, size - kFontSizeAttributeBase);
        m_pPane->mergeCurrentCharFormat(format);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL cHtmlDocument::ExecGetCommand(UINT command, QVariant *out)
{
    if (command == IDM_SELECTIONFONTSIZE_PX) {
        if (!out)
            return FALSE;
        *out = int(GetSelectionFontSize());
        return TRUE;
    }
    // Being supported is enough here, so the size can also be read from a read-only pane. Text
    // without the property reads as 0 and gives the base size.
    if (command != IDM_FONTSIZE || !out || !(QueryStatus(command) & OLECMDF_SUPPORTED))
        return FALSE;
    const QTextCharFormat format = m_pPane->currentCharFormat();
    *out = format.intProperty(QTextFormat::FontSizeAdjustment) + kFontSizeAttributeBase;
    return TRUE;
}

} // namespace COM_CONTROL
