/*
 * Translates HTML attribute names and tree requests into operations on a Qt rich-text document. An
 * element holds a node handle and no attribute data, so a getter reads the format from the
 * document at the moment of the call. A setter copies the current format, changes the copy and
 * writes it back, which keeps the properties it did not touch. The node's kind picks the path:
 * runs and tables go through the free helpers, blocks and cells are handled in the switch. The
 * setters are const because they change the document and not the wrapper.
 */
#include "controls/HtmlElement.h"

#include <QTextBlock>
#include <QTextTable>

namespace COM_CONTROL {

namespace {

bool Is(const QString &name, const char *attribute)
{
    return name.compare(QLatin1String(attribute), Qt::CaseInsensitive) == 0;
}

// Reads the format of the run's first character, which speaks for the whole run because the tree
// builds runs from neighbouring fragments of equal format.
QTextCharFormat RunFormat(const CHtmlNode &run)
{
    QTextCursor cursor(run.Document());
    int first = 0;
    run.Range(&first, nullptr);
    // A cursor reports the format of the character before it. For a run at 10 to 14, position 11
    // reads the character at 10; position 10 would read the text in front of the run.
    cursor.setPosition(first + 1);
    return cursor.charFormat();
}

// Replaces the format of the run's text as a whole instead of merging, so a property cleared by
// the caller really disappears. The caller must therefore pass a complete format, not just the
// changed part.
void SetRunFormat(const CHtmlNode &run, const QTextCharFormat &format)
{
    QTextCursor cursor = run.Selection();
    cursor.setCharFormat(format);
}

// Tests single flags, so vertical flags mixed into the value do not matter. A value without one of
// the three tested flags, zero included, reads as "left".
QString AlignmentText(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    if (alignment & Qt::AlignJustify)
        return QStringLiteral("justify");
    return QStringLiteral("left");
}

// Ignores case and surrounding blanks, so " Center " gives AlignHCenter. On failure the output is
// left untouched, so callers must check the result before using it.
bool ParseAlignment(const QString &text, Qt::Alignment *alignment)
{
    static const QList<QPair<QString, Qt::Alignment>> kAlignments = {
        {QStringLiteral("left"), Qt::AlignLeft},
        {QStringLiteral("right"), Qt::AlignRight},
        {QStringLiteral("center"), Qt::AlignHCenter},
        {QStringLiteral("justify"), Qt::AlignJustify},
    };
    for (const auto &entry : kAlignments) {
        if (entry.first.compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
            *alignment = entry.second;
            return true;
        }
    }
    return false;
}

// An empty result stands both for an attribute the run lacks and for a name that is not supported
// here.
QString RunAttribute(const CHtmlNode &run, const QString &name)
{
    const QTextCharFormat format = RunFormat(run);
    if (Is(name, "href"))
        return format.anchorHref();
    // value(0) yields an empty string when the run has no anchor names, where a plain index would
    // be out of range.
    if (Is(name, "name") || Is(name, "id"))
        return format.anchorNames().value(0);
    if (Is(name, "title"))
        return format.toolTip();
    // An adjustment of 2 reads as "5" and one of -1 as "2". Without the property check a run that
    // has no size of its own would read as "3".
    if (Is(name, "size") && format.hasProperty(QTextFormat::FontSizeAdjustment))
        return QString::number(format.intProperty(QTextFormat::FontSizeAdjustment) + kFontSizeAttributeBase);
    if (format.isImageFormat()) {
        const QTextImageFormat image = format.toImageFormat();
        if (Is(name, "src"))
            return image.name();
        if (Is(name, "width") && image.hasProperty(QTextFormat::ImageWidth))
            return QString::number(image.width());
        if (Is(name, "height") && image.hasProperty(QTextFormat::ImageHeight))
            return QString::number(image.height());
    }
    return QString();
}

// The format is written back once, at the end. Each refused name or value returns before that, so
// a failed call leaves the document as it was.
bool SetRunAttribute(const CHtmlNode &run, const QString &name, const QString &value)
{
    QTextCharFormat format = RunFormat(run);
    if (Is(name, "href")) {
        // The anchor flag goes with the address because TagName tells an "A" by that flag, not by
        // the address.
        format.setAnchor(true);
        format.setAnchorHref(value);
    } else if (Is(name, "name") || Is(name, "id")) {
        format.setAnchor(true);
        // The new name replaces the whole list, so further names the anchor had are dropped.
        format.setAnchorNames({value});
    } else if (Is(name, "title")) {
        format.setToolTip(value);
    } else if (Is(name, "size")) {
        bool ok = false;
        const int size = value.trimmed().toInt(&ok);
        if (!ok || size < kMinFontSizeAttribute || size > kMaxFontSizeAttribute)
            return false;
        // Size "1" is stored as -2, "3" as 0 and "7" as 4. Storing 0 still sets the property, so
        // the run keeps its FONT tag.
        format.setProperty(QTextFormat::FontSizeAdjustment, size - kFontSizeAttributeBase);
    } else if (format.isImageFormat() && (Is(name, "width") || Is(name, "height"))) {
        bool ok = false;
        const double pixels = value.toDouble(&ok);
        // The text must be a number as a whole: "120" is taken, while "120px" and "50%" are
        // refused.
        if (!ok)
            return false;
        QTextImageFormat image = format.toImageFormat();
        Is(name, "width") ? image.setWidth(pixels) : image.setHeight(pixels);
        // Assigning back to the general format type loses nothing, since Qt formats keep their
        // properties in a common map and not in members of the derived class.
        format = image;
    } else if (format.isImageFormat() && Is(name, "src")) {
        QTextImageFormat image = format.toImageFormat();
        image.setName(value);
        format = image;
    } else {
        return false;
    }
    SetRunFormat(run, format);
    return true;
}

bool RemoveRunAttribute(const CHtmlNode &run, const QString &name)
{
    QTextCharFormat format = RunFormat(run);
    // Stays -1 for a name that maps to no single property, which ends in FALSE below unless the
    // name is "style".
    int property = -1;
    if (Is(name, "href"))
        property = QTextFormat::AnchorHref;
    else if (Is(name, "name") || Is(name, "id"))
        property = QTextFormat::AnchorName;
    else if (Is(name, "title"))
        property = QTextFormat::TextToolTip;
    else if (Is(name, "size"))
        property = QTextFormat::FontSizeAdjustment;
    if (Is(name, "style")) {
        // The run's own look goes; it reads as its paragraph again.
        if (format.isImageFormat())
            return false;
        const QTextCharFormat plain = run.Block().charFormat();
        if (format == plain)
            return false;
        // Starts from the paragraph's format and carries over the link and its names, so a bold
        // red link loses its colour and weight but still leads to its target.
        QTextCharFormat kept = plain;
        if (format.isAnchor()) {
            kept.setAnchor(true);
            kept.setAnchorHref(format.anchorHref());
            kept.setAnchorNames(format.anchorNames());
        }
        SetRunFormat(run, kept);
        return true;
    }
    if (property < 0 || !format.hasProperty(property))
        return false;
    // The property is cleared and not set to an empty value, because TagName and the getters test
    // for its presence. A run that thereby equals its paragraph's format stops being listed as an
    // element.
    format.clearProperty(property);
    if (property == QTextFormat::AnchorHref || property == QTextFormat::AnchorName) {
        // Link address and anchor name share one flag. A run with both keeps the flag, and so its
        // "A" tag, when one goes; the flag is dropped once neither is left.
        if (format.anchorHref().isEmpty() && format.anchorNames().isEmpty())
            format.clearProperty(QTextFormat::IsAnchor);
    }
    SetRunFormat(run, format);
    return true;
}

// Border, spacing and padding read as a number even if nobody set them. Width depends on its type:
// a fixed 300 gives "300", a percentage of 50 gives "50%", and a variable width gives an empty
// string.
QString TableAttribute(QTextTable *table, const QString &name)
{
    const QTextTableFormat format = table->format();
    if (Is(name, "border"))
        return QString::number(format.border());
    if (Is(name, "cellSpacing"))
        return QString::number(format.cellSpacing());
    if (Is(name, "cellPadding"))
        return QString::number(format.cellPadding());
    if (Is(name, "width") && format.width().type() == QTextLength::FixedLength)
        return QString::number(format.width().rawValue());
    if (Is(name, "width") && format.width().type() == QTextLength::PercentageLength)
        return QString::number(format.width().rawValue()) + QLatin1Char('%');
    if (Is(name, "align") && format.hasProperty(QTextFormat::BlockAlignment))
        return AlignmentText(format.alignment());
    return QString();
}

bool SetTableAttribute(QTextTable *table, const QString &name, const QString &value)
{
    QTextTableFormat format = table->format();
    bool ok = true;
    // The value is parsed as a number before the name is known; ok then decides for all the
    // numeric attributes at once.
    const double number = value.trimmed().toDouble(&ok);
    Qt::Alignment alignment;
    // Alignment comes before the number check because its words are not numbers. An unknown word
    // falls through to that check and is refused, and a number given for align ends in the last
    // branch.
    if (Is(name, "align") && ParseAlignment(value, &alignment))
        format.setAlignment(alignment);
    else if (!ok)
        return false;
    else if (Is(name, "border"))
        format.setBorder(number);
    else if (Is(name, "cellSpacing"))
        format.setCellSpacing(number);
    else if (Is(name, "cellPadding"))
        format.setCellPadding(number);
    else if (Is(name, "width"))
        format.setWidth(QTextLength(QTextLength::FixedLength, number));
    else
        return false;
    table->setFormat(format);
    return true;
}

} // namespace

// ---- cHtmlDomNode ----

cHtmlDomNode::cHtmlDomNode(const CHtmlNode &node) : m_node(node)
{}

BOOL cHtmlDomNode::Valid() const
{
    return m_node.Valid();
}

// ---- cHtmlElement ----

cHtmlElement::cHtmlElement(const CHtmlNode &node) : cHtmlDomNode(node)
{}

BOOL cHtmlElement::Valid() const
{
    return m_node.Valid();
}

QString cHtmlElement::GetTagName() const
{
    return m_node.TagName();
}

QString cHtmlElement::GetClassNameW() const
{
    return QString();
}

cHtmlStyle cHtmlElement::GetStyle() const
{
    // An invalid element gets a default style that is not tied to a node.
    return Valid() ? cHtmlStyle(m_node) : cHtmlStyle();
}

QString cHtmlElement::GetAttribute(const QString &name) const
{
    switch (m_node.Kind()) {
    case EHtmlNode::Run:
        return RunAttribute(m_node, name);
    case EHtmlNode::Block: {
        const QTextBlockFormat format = m_node.Block().blockFormat();
        // The property check separates a paragraph aligned left on purpose from one with no
        // alignment set, which would otherwise also read as "left".
        if (Is(name, "align") && format.hasProperty(QTextFormat::BlockAlignment))
            return AlignmentText(format.alignment());
        return QString();
    }
    case EHtmlNode::Table:
        return TableAttribute(m_node.Table(), name);
    case EHtmlNode::Cell: {
        const QTextTableCell cell = m_node.Table()->cellAt(m_node.Row(), m_node.Column());
        if (Is(name, "colSpan"))
            return QString::number(cell.columnSpan());
        if (Is(name, "rowSpan"))
            return QString::number(cell.rowSpan());
        return QString();
    }
    default:
        return QString();
    }
}

// Cells end in the default branch, so their spans can be read but not set through here.
BOOL cHtmlElement::SetAttribute(const QString &name, const QString &value) const
{
    switch (m_node.Kind()) {
    case EHtmlNode::Run:
        return SetRunAttribute(m_node, name, value);
    case EHtmlNode::Block: {
        Qt::Alignment alignment;
        if (!Is(name, "align") || !ParseAlignment(value, &alignment))
            return FALSE;
        // Setting a block format replaces the old one, so the change is made on a copy that still
        // holds the heading level, margins and the rest.
        QTextBlockFormat format = m_node.Block().blockFormat();
        format.setAlignment(alignment);
        QTextCursor(m_node.Block()).setBlockFormat(format);
        return TRUE;
    }
    case EHtmlNode::Table:
        return SetTableAttribute(m_node.Table(), name, value);
    default:
        return FALSE;
    }
}

// Runs and blocks can lose attributes; for the other kinds, tables and cells included, the answer
// is FALSE.
BOOL cHtmlElement::RemoveAttribute(const QString &name) const
{
    switch (m_node.Kind()) {
    case EHtmlNode::Run:
        return RemoveRunAttribute(m_node, name);
    case EHtmlNode::Block: {
        QTextBlockFormat format = m_node.Block().blockFormat();
        // Alignment is one property of the block, so clearing it leaves the rest of the
        // paragraph's look alone.
        if (Is(name, "align") && format.hasProperty(QTextFormat::BlockAlignment)) {
            format.clearProperty(QTextFormat::BlockAlignment);
        } else if (Is(name, "style") && format != QTextBlockFormat()) {
            // The paragraph's own look goes; a heading stays a heading.
            const int level = format.headingLevel();
            format = QTextBlockFormat();
            if (level > 0)
                format.setHeadingLevel(level);
        } else {
            return FALSE;
        }
        QTextCursor(m_node.Block()).setBlockFormat(format);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

QString cHtmlElement::GetInnerText() const
{
    return m_node.InnerText();
}

QString cHtmlElement::GetInnerHtml() const
{
    return m_node.InnerHtml();
}

QString cHtmlElement::GetOuterHtml() const
{
    return m_node.OuterHtml();
}

BOOL cHtmlElement::SetInnerHtml(const QString &html) const
{
    return Valid() && m_node.SetInnerHtml(html);
}

BOOL cHtmlElement::SetOutterHtml(const QString &html) const
{
    return Valid() && m_node.SetOuterHtml(html);
}

// Above the root the node's parent is invalid, so a caller may climb in a loop until Valid fails.
cHtmlElement cHtmlElement::GetParent() const
{
    return cHtmlElement(m_node.Parent());
}

// Builds the list locally and then replaces what the collection held. With a null pointer the call
// just counts the children.
UINT cHtmlElement::GetChildCollection(cHtmlElementCollection *collection) const
{
    cHtmlElementCollection children;
    for (const CHtmlNode &child : m_node.Children())
        children.append(cHtmlElement(child));
    if (collection)
        *collection = children;
    return UINT(children.size());
}

cHtmlElement cHtmlElement::GetElementFromCollection(UINT index, const cHtmlElementCollection *collection)
{
    // The index is unsigned, so a negative number passed by a caller turns into a huge one and is
    // refused here too.
    if (!collection || index >= UINT(collection->size()))
        return cHtmlElement();
    return collection->at(index);
}

// Climbs from the element itself until the tag matches. Tag names are upper case and the
// comparison is exact, so "td" finds nothing; when the chain runs out the result is invalid.
cHtmlElement cHtmlElement::FindParent(const QString &tag) const
{
    CHtmlNode node = m_node;
    while (node.Valid() && node.TagName() != tag)
        node = node.Parent();
    return cHtmlElement(node);
}

cHtmlElement cHtmlElement::SkipParents(const QString &tags) const
{
    CHtmlNode node = m_node;
    // The brackets keep short tags from matching inside longer ones: with tags "<SPAN><FONT>" a
    // "P" node is not skipped, although SPAN contains that letter.
    while (node.Valid() && tags.contains(QStringLiteral("<%1>").arg(node.TagName())))
        node = node.Parent();
    return cHtmlElement(node);
}

BOOL cHtmlElement::InsertHtml(const QString &html, BOOL atBegin, BOOL inside) const
{
    if (!Valid())
        return FALSE;
    // The two flags choose one of four places, so atBegin with inside false means in front of the
    // element, not at the start of its content.
    EHtmlWhere where;
    if (inside)
        where = atBegin ? EHtmlWhere::AfterBegin : EHtmlWhere::BeforeEnd;
    else
        where = atBegin ? EHtmlWhere::BeforeBegin : EHtmlWhere::AfterEnd;
    return m_node.InsertAdjacent(where, html);
}

cHtmlElement cHtmlElement::AppendNewChild(const QString &tag) const
{
    return Valid() ? cHtmlElement(m_node.AppendChild(tag)) : cHtmlElement();
}

} // namespace COM_CONTROL
