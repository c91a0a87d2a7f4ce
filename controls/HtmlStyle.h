// Style wrappers of the HTML document family: an element's inline style or
// a style-sheet rule's style, read and written by numbered property, and
// one style sheet with its rules.
#pragma once

#include "controls/HtmlConvert.h"
#include "controls/HtmlNode.h"

namespace COM_CONTROL {

class cHtmlStyle : public cConvert
{
public:
    enum eProp {
        eBackgroundColor = 0,
        eColor = 1,
        eBorderWidth = 2,
        eFontSize = 3,
        eFontFamily = 4,
        eFontWeight = 5,
        eFontStyle = 6,
        eUnassigned = 7,
        ePaddingLeft = 8,
        ePaddingRight = 9,
        eWidth = 10,
        eHeight = 11,
        eTextDecoration = 12,
    };

    cHtmlStyle() = default;
    // The inline style of an element.
    explicit cHtmlStyle(const CHtmlNode &element);
    // The style of the rule with that selector in the sheet of a style element.
    cHtmlStyle(const CHtmlNode &sheet, const QString &selector);

    BOOL Valid() const;
    // The property's value; "" for the properties the family does not read
    // (weight, style, paddings, 7) and for an empty wrapper.
    QString GetProperty(int prop) const;
    // FALSE for property 7, for a value the property cannot take, for an
    // element the property has no meaning on, and on a rule style for
    // weight, style and the paddings.
    BOOL SetProperty(int prop, const QString &value) const;

    // "font-size:" and the like, as a rule's style text names the property;
    // empty for the properties a rule cannot be made with.
    static QString RuleName(int prop);

private:
    QString GetRuleProperty(int prop) const;
    BOOL SetRuleProperty(int prop, const QString &value) const;

    CHtmlNode m_element;
    CHtmlNode m_sheet;
    QString m_strSelector;
};

class cHtmlStyleSheet : public cConvert
{
public:
    cHtmlStyleSheet() = default;
    // The sheet of a style element.
    explicit cHtmlStyleSheet(const CHtmlNode &styleElement);

    BOOL Valid() const;
    // The first rule whose selector equals selector without regard to case.
    cHtmlStyle GetRule(const QString &selector) const;
    // The rule's property when the rule exists, else a new rule.
    BOOL SetProperty(const QString &selector, int prop, const QString &value) const;

protected:
    // Appends "selector { name:value }"; FALSE for a property without a rule name.
    BOOL AddRule(const QString &selector, int prop, const QString &value) const;

private:
    CHtmlNode m_style;
};

} // namespace COM_CONTROL
