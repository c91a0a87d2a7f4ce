// Value wrappers of one node and one element of an HTML document shown in
// the editor or the view (see HtmlNode.h for the tree they stand for).
#pragma once

#include "controls/HtmlConvert.h"
#include "controls/HtmlNode.h"
#include "controls/HtmlStyle.h"

#include <QList>

namespace COM_CONTROL {

// The HTML font size attribute runs 1..7; the engine keeps it as an
// adjustment around size 3.
inline constexpr int kFontSizeAttributeBase = 3;
inline constexpr int kMinFontSizeAttribute = 1;
inline constexpr int kMaxFontSizeAttribute = 7;

class cHtmlDomNode : public cConvert
{
public:
    cHtmlDomNode() = default;
    explicit cHtmlDomNode(const CHtmlNode &node);
    virtual ~cHtmlDomNode() = default;

    virtual BOOL Valid() const;
    const CHtmlNode &Node() const { return m_node; }

protected:
    CHtmlNode m_node;
};

class cHtmlElement;
using cHtmlElementCollection = QList<cHtmlElement>;

class cHtmlElement : public cHtmlDomNode
{
public:
    cHtmlElement() = default;
    explicit cHtmlElement(const CHtmlNode &node);

    BOOL Valid() const override;

    // Upper case: "BODY", "P", "H1" to "H6", "LI", "DIV", "TABLE", "TR",
    // "TD", "SPAN", "FONT", "A", "IMG", "HTML", "HEAD", "STYLE".
    QString GetTagName() const;
    // Class names do not survive into the rich-text document: always "".
    QString GetClassNameW() const;
    cHtmlStyle GetStyle() const;

    // Attributes the document keeps (names without regard to case): href,
    // name, id, title, size, src, width, height of text runs; align of
    // paragraphs; border, cellSpacing, cellPadding, width, align of tables;
    // colSpan, rowSpan of cells; "style" only for removal.
    QString GetAttribute(const QString &name) const;
    BOOL SetAttribute(const QString &name, const QString &value) const;
    // TRUE only when the attribute was there and is gone.
    BOOL RemoveAttribute(const QString &name) const;

    QString GetInnerText() const;
    QString GetInnerHtml() const;
    QString GetOuterHtml() const;
    BOOL SetInnerHtml(const QString &html) const;
    BOOL SetOutterHtml(const QString &html) const;

    cHtmlElement GetParent() const;
    UINT GetChildCollection(cHtmlElementCollection *collection) const;
    static cHtmlElement GetElementFromCollection(UINT index, const cHtmlElementCollection *collection);

    // The nearest element, this one included, whose tag name is tag (exact).
    cHtmlElement FindParent(const QString &tag) const;
    // The nearest element, this one included, whose "<TAG>" is not in tags.
    cHtmlElement SkipParents(const QString &tags) const;

    // inside/atBegin: TRUE/TRUE first thing inside, TRUE/FALSE last thing
    // inside, FALSE/TRUE just before, FALSE/FALSE just after the element.
    BOOL InsertHtml(const QString &html, BOOL atBegin, BOOL inside) const;
    cHtmlElement AppendNewChild(const QString &tag) const;
};

} // namespace COM_CONTROL
