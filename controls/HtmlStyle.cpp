/*
 * Reads and writes numbered style properties, either on the formats of a text document's elements
 * or on the rules in a style sheet's text. A cHtmlStyle with a valid element works on the
 * document; otherwise it goes to the sheet. Text properties are first turned into a CharEdit,
 * which checks the value, and then applied over the element's range; box properties are changed in
 * a copy of the format, which is then set back. Rules are not cached: a call parses the sheet
 * again, and a change writes the whole sheet back.
 */
#include "controls/HtmlStyle.h"

#include "controls/HtmlCss.h"

#include <QTextBlock>
#include <QTextTable>
#include <cmath>
#include <functional>

namespace COM_CONTROL {

namespace {

// Font weights a style may name by number (CSS 1 to 1000).
constexpr int kMinFontWeight = 1;
constexpr int kMaxFontWeight = 1000;

using CharEdit = std::function<void(QTextCharFormat &)>;

// CSS names of the properties the family reads and a rule keeps.
QString CssName(int prop)
{
    // The empty default is a signal, not just a fallback: IsRuleProperty tests for it, so a case
    // added here also makes that property readable on elements and settable in rules.
    switch (prop) {
    case cHtmlStyle::eBackgroundColor:
        return QStringLiteral("background-color");
    case cHtmlStyle::eColor:
        return QStringLiteral("color");
    case cHtmlStyle::eBorderWidth:
        return QStringLiteral("border-width");
    case cHtmlStyle::eFontSize:
        return QStringLiteral("font-size");
    case cHtmlStyle::eFontFamily:
        return QStringLiteral("font-family");
    case cHtmlStyle::eWidth:
        return QStringLiteral("width");
    case cHtmlStyle::eHeight:
        return QStringLiteral("height");
    case cHtmlStyle::eTextDecoration:
        return QStringLiteral("text-decoration");
    default:
        return QString();
    }
}

QString PixelText(double pixels)
{
    // Whole numbers come out without decimals: 12.0 gives "12px", 1.5 gives "1.5px".
    return QString::number(pixels) + QStringLiteral("px");
}

QString LengthText(const QTextLength &length)
{
    // A variable length reads as "", the same text ParseBoxLength turns into a variable length, so
    // a value that was read can be set again.
    switch (length.type()) {
    case QTextLength::FixedLength:
        return PixelText(length.rawValue());
    case QTextLength::PercentageLength:
        return QString::number(length.rawValue()) + QLatin1Char('%');
    default:
        return QString();
    }
}

bool ParseBoxLength(const QString &value, QTextLength *length)
{
    double number = 0;
    QString unit;
    // No value means a variable length, which leaves the size to the layout.
    if (value.isEmpty()) {
        *length = QTextLength();
        return true;
    }
    // Percentages are taken first and stay percentages: "60%" becomes a PercentageLength of 60.
    // Other values must convert to pixels, and *length is left untouched when they do not.
    if (CHtmlCss::ParseLength(value, &number, &unit) && unit == QLatin1String("%")) {
        *length = QTextLength(QTextLength::PercentageLength, number);
        return true;
    }
    double pixels = 0;
    if (!CHtmlCss::LengthToPixels(value, &pixels))
        return false;
    *length = QTextLength(QTextLength::FixedLength, pixels);
    return true;
}

// Empty clears the colour; anything else must be a colour.
bool BrushEdit(const QString &value, int property, std::function<void(int, const QVariant &)> apply)
{
    if (value.isEmpty()) {
        // The invalid variant is how apply learns that it must clear the property. When the colour
        // cannot be parsed, apply is not called at all.
        apply(property, QVariant());
        return true;
    }
    QColor color;
    if (!CHtmlCss::ParseColor(value, &color))
        return false;
    apply(property, QBrush(color));
    return true;
}

// Pixel and point sizes are two separate format properties. Each edit made here clears the one it
// does not set; otherwise "10pt" set over "12px" would still read back as 12px, because
// ReadCharProperty looks at pixels first.
bool FontSizeEdit(const QString &value, CharEdit *edit)
{
    double number = 0;
    QString unit;
    if (value.isEmpty()) {
        *edit = [](QTextCharFormat &f) {
            f.clearProperty(QTextFormat::FontPixelSize);
            f.clearProperty(QTextFormat::FontPointSize);
        };
        return true;
    }
    // Points are kept as points, so "10pt" reads back as "10pt". A size of zero or less in points
    // falls through to the pixel branch, which refuses anything under one pixel.
    if (CHtmlCss::ParseLength(value, &number, &unit) && unit == QLatin1String("pt") && number > 0) {
        *edit = [number](QTextCharFormat &f) {
            f.clearProperty(QTextFormat::FontPixelSize);
            f.setFontPointSize(number);
        };
        return true;
    }
    // A bare number is pixels, as the browser reads it.
    double pixels = 0;
    if (!CHtmlCss::LengthToPixels(value, &pixels) || pixels < 1)
        return false;
    // The pixel size is stored and read back as an int, so fractions are rounded here: 12.5
    // becomes 13 and 12.4 becomes 12.
    const int rounded = int(std::lround(pixels));
    *edit = [rounded](QTextCharFormat &f) {
        f.clearProperty(QTextFormat::FontPointSize);
        // QTextCharFormat has no setter for a pixel size, hence the plain setProperty.
        f.setProperty(QTextFormat::FontPixelSize, rounded);
    };
    return true;
}

bool FontWeightEdit(const QString &value, CharEdit *edit)
{
    const QString text = value.trimmed().toLower();
    int weight = 0;
    if (text.isEmpty()) {
        *edit = [](QTextCharFormat &f) { f.clearProperty(QTextFormat::FontWeight); };
        return true;
    }
    if (text == QLatin1String("normal"))
        weight = QFont::Normal;
    else if (text == QLatin1String("bold"))
        weight = QFont::Bold;
    else
        weight = text.toInt();
    // Text that is not a whole number leaves toInt at 0, so "bolder" fails the lower bound just as
    // "0" does.
    if (weight < kMinFontWeight || weight > kMaxFontWeight)
        return false;
    *edit = [weight](QTextCharFormat &f) { f.setFontWeight(weight); };
    return true;
}

bool FontStyleEdit(const QString &value, CharEdit *edit)
{
    const QString text = value.trimmed().toLower();
    // "normal" removes the property instead of storing false, so it has the same effect as an
    // empty value.
    if (text.isEmpty() || text == QLatin1String("normal")) {
        *edit = [](QTextCharFormat &f) { f.clearProperty(QTextFormat::FontItalic); };
        return true;
    }
    if (text != QLatin1String("italic") && text != QLatin1String("oblique"))
        return false;
    *edit = [](QTextCharFormat &f) { f.setFontItalic(true); };
    return true;
}

bool DecorationEdit(const QString &value, CharEdit *edit)
{
    bool underline = false;
    bool strike = false;
    bool overline = false;
    // Several words may stand together: "underline line-through" sets two flags. One unknown word
    // refuses the whole value, even when the others are known.
    const QStringList tokens = value.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        if (token == QLatin1String("underline"))
            underline = true;
        else if (token == QLatin1String("line-through"))
            strike = true;
        else if (token == QLatin1String("overline"))
            overline = true;
        else if (token != QLatin1String("none"))
            return false;
    }
    if (tokens.isEmpty()) {
        *edit = [](QTextCharFormat &f) {
            // setFontUnderline writes both the underline style and the older FontUnderline flag,
            // so both must go for the text to count as having no underline setting.
            f.clearProperty(QTextFormat::TextUnderlineStyle);
            f.clearProperty(QTextFormat::FontUnderline);
            f.clearProperty(QTextFormat::FontStrikeOut);
            f.clearProperty(QTextFormat::FontOverline);
        };
        return true;
    }
    *edit = [=](QTextCharFormat &f) {
        // The flags that are false are written too, so "underline" on struck-out text takes the
        // strike away. "none" stores three false values, while an empty value removes the
        // properties.
        f.setFontUnderline(underline);
        f.setFontStrikeOut(strike);
        f.setFontOverline(overline);
    };
    return true;
}

QStringList FamilyList(const QString &value)
{
    QStringList families;
    // The loop takes a copy because the name is trimmed and unquoted in place. '"Segoe UI", Arial'
    // gives the two names Segoe UI and Arial.
    for (QString family : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        family = family.trimmed();
        // Quotes go only as a matching pair. The size test keeps a lone quote character from
        // counting as both its own start and end.
        if (family.size() >= 2 && (family.front() == u'\'' || family.front() == u'"')
            && family.back() == family.front())
            family = family.mid(1, family.size() - 2);
        // A pair of quotes with nothing between them leaves an empty name, which is dropped.
        if (!family.isEmpty())
            families.append(family);
    }
    return families;
}

// The change a character property makes to a format; false for a value it
// cannot take or a property that is not one of the text's.
bool MakeCharEdit(int prop, const QString &value, CharEdit *edit)
{
    // *edit is filled only when the result is true, so the caller can refuse a bad value before
    // the document has been touched.
    switch (prop) {
    case cHtmlStyle::eColor:
    case cHtmlStyle::eBackgroundColor: {
        const int property = prop == cHtmlStyle::eColor ? QTextFormat::ForegroundBrush : QTextFormat::BackgroundBrush;
        QVariant brush;
        bool cleared = false;
        // BrushEdit serves here only to check and parse the value. Its result is caught in the two
        // locals, and the edit captures them by value because it runs after this function has
        // returned.
        if (!BrushEdit(value, property, [&](int, const QVariant &v) {
                brush = v;
                cleared = !v.isValid();
            }))
            return false;
        *edit = [=](QTextCharFormat &f) { cleared ? f.clearProperty(property) : f.setProperty(property, brush); };
        return true;
    }
    case cHtmlStyle::eFontSize:
        return FontSizeEdit(value, edit);
    case cHtmlStyle::eFontFamily: {
        // Any text is accepted as a list of families; a list with no names in it clears the
        // property.
        const QStringList families = FamilyList(value);
        *edit = [families](QTextCharFormat &f) {
            if (families.isEmpty())
                f.clearProperty(QTextFormat::FontFamilies);
            else
                f.setFontFamilies(families);
        };
        return true;
    }
    case cHtmlStyle::eFontWeight:
        return FontWeightEdit(value, edit);
    case cHtmlStyle::eFontStyle:
        return FontStyleEdit(value, edit);
    case cHtmlStyle::eTextDecoration:
        return DecorationEdit(value, edit);
    default:
        return false;
    }
}

// Applies edit to every character of the element, and to the paragraph
// format of each block it covers whole, so text typed there later takes it.
void ApplyCharEdit(const CHtmlNode &element, const CharEdit &edit)
{
    int first = 0;
    int last = 0;
    if (!element.Range(&first, &last))
        return;
    QTextDocument *doc = element.Document();
    QTextCursor cursor(doc);
    // The edit block makes the character changes and the paragraph changes below one undo step.
    cursor.beginEditBlock();
    EditCharFormats(doc, first, last, edit);
    for (QTextBlock block = doc->findBlock(first); block.isValid() && block.position() <= last; block = block.next()) {
        // length() counts the paragraph separator. A block at 10 with five characters has length
        // 6, so it is covered whole when first is at most 10 and last at least 15.
        if (block.position() < first || block.position() + block.length() - 1 > last)
            continue;
        // The edit changes only its own property in this copy, so the block's other character
        // settings survive when the format is set back.
        QTextCharFormat format = block.charFormat();
        edit(format);
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(format);
    }
    cursor.endEditBlock();
}

QTextCharFormat FirstCharFormat(const CHtmlNode &element)
{
    int first = 0;
    int last = 0;
    element.Range(&first, &last);
    const QTextBlock block = element.Document()->findBlock(first);
    // One character speaks for the whole element: mixed text reports the format at its start. An
    // empty paragraph has no fragments, so the block's own character format answers instead.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (first >= fragment.position() && first < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return block.charFormat();
}

QString ReadCharProperty(const QTextCharFormat &format, int prop)
{
    switch (prop) {
    case cHtmlStyle::eColor:
        // Without the hasProperty test, text with no colour set would read as black, "#000000",
        // instead of "".
        return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name() : QString();
    case cHtmlStyle::eBackgroundColor:
        return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color().name() : QString();
    case cHtmlStyle::eFontSize:
        // The order matters only if both sizes are present; FontSizeEdit leaves one of them at
        // most.
        if (format.hasProperty(QTextFormat::FontPixelSize))
            return PixelText(format.intProperty(QTextFormat::FontPixelSize));
        if (format.hasProperty(QTextFormat::FontPointSize))
            return QString::number(format.fontPointSize()) + QStringLiteral("pt");
        return QString();
    case cHtmlStyle::eFontFamily:
        return format.hasProperty(QTextFormat::FontFamilies)
                   ? format.fontFamilies().toStringList().join(QLatin1Char(','))
                   : QString();
    case cHtmlStyle::eTextDecoration: {
        // The words come out in this fixed order, whatever order they were set in. Text set to
        // "none" reads back as "".
        QStringList tokens;
        if (format.fontUnderline())
            tokens.append(QStringLiteral("underline"));
        if (format.fontStrikeOut())
            tokens.append(QStringLiteral("line-through"));
        if (format.fontOverline())
            tokens.append(QStringLiteral("overline"));
        return tokens.join(QLatin1Char(' '));
    }
    default:
        return QString();
    }
}

// Properties of boxes (paragraphs, cells, tables, frames, pictures).
bool SetBoxProperty(const CHtmlNode &element, int prop, const QString &value)
{
    const EHtmlNode kind = element.Kind();
    double pixels = 0;
    // An empty value counts as a length and leaves pixels at 0. Branches that do not clear the
    // property therefore store 0 for it.
    const bool isLength = value.isEmpty() || CHtmlCss::LengthToPixels(value, &pixels);
    if (kind == EHtmlNode::Block) {
        // blockFormat() returns a copy. Changing it does nothing until setBlockFormat below, so a
        // refused value leaves the paragraph as it was, and the settings not named here are kept.
        QTextBlockFormat format = element.Block().blockFormat();
        if (prop == cHtmlStyle::eBackgroundColor) {
            if (!BrushEdit(value, QTextFormat::BackgroundBrush, [&](int p, const QVariant &v) {
                    v.isValid() ? format.setProperty(p, v) : format.clearProperty(p);
                }))
                return false;
        } else if ((prop == cHtmlStyle::ePaddingLeft || prop == cHtmlStyle::ePaddingRight) && isLength) {
            // The engine indents by margins; a paragraph's padding is its margin here.
            const int property =
                prop == cHtmlStyle::ePaddingLeft ? QTextFormat::BlockLeftMargin : QTextFormat::BlockRightMargin;
            value.isEmpty() ? format.clearProperty(property) : format.setProperty(property, pixels);
        } else {
            return false;
        }
        QTextCursor(element.Block()).setBlockFormat(format);
        return true;
    }
    if (kind == EHtmlNode::Cell) {
        QTextTableCell cell = element.Table()->cellAt(element.Row(), element.Column());
        // A cell's format is handed out as a character format; the conversion gives access to the
        // paddings, and setFormat puts the changed copy back.
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        if (prop == cHtmlStyle::eBackgroundColor) {
            if (!BrushEdit(value, QTextFormat::BackgroundBrush, [&](int p, const QVariant &v) {
                    v.isValid() ? format.setProperty(p, v) : format.clearProperty(p);
                }))
                return false;
        } else if (prop == cHtmlStyle::ePaddingLeft && isLength) {
            format.setLeftPadding(pixels);
        } else if (prop == cHtmlStyle::ePaddingRight && isLength) {
            format.setRightPadding(pixels);
        } else {
            return false;
        }
        cell.setFormat(format);
        return true;
    }
    // The three kinds share the frame format, but the body takes only the background colour:
    // border, width and height are refused for it.
    if (kind == EHtmlNode::Table || kind == EHtmlNode::Frame || kind == EHtmlNode::Body) {
        QTextFrameFormat format = element.Frame()->frameFormat();
        QTextLength length;
        if (prop == cHtmlStyle::eBackgroundColor) {
            if (!BrushEdit(value, QTextFormat::BackgroundBrush, [&](int p, const QVariant &v) {
                    v.isValid() ? format.setProperty(p, v) : format.clearProperty(p);
                }))
                return false;
        } else if (prop == cHtmlStyle::eBorderWidth && kind != EHtmlNode::Body && isLength) {
            format.setBorder(pixels);
        } else if ((prop == cHtmlStyle::eWidth || prop == cHtmlStyle::eHeight) && kind != EHtmlNode::Body
                   && ParseBoxLength(value, &length)) {
            // Unlike the other box sizes, these may be percentages: "50%" stays relative, "200px"
            // is fixed, and an empty value makes the length variable again.
            prop == cHtmlStyle::eWidth ? format.setWidth(length) : format.setHeight(length);
        } else {
            return false;
        }
        element.Frame()->setFrameFormat(format);
        return true;
    }
    if (kind == EHtmlNode::Run && (prop == cHtmlStyle::eWidth || prop == cHtmlStyle::eHeight)) {
        QTextCursor cursor = element.Selection();
        QTextImageFormat format = FirstCharFormat(element).toImageFormat();
        // A run of plain text does not convert to a valid image format, so width and height are
        // refused for anything but a picture.
        if (!format.isValid() || !isLength)
            return false;
        prop == cHtmlStyle::eWidth ? format.setWidth(pixels) : format.setHeight(pixels);
        cursor.setCharFormat(format);
        return true;
    }
    return false;
}

QString GetBoxProperty(const CHtmlNode &element, int prop)
{
    const EHtmlNode kind = element.Kind();
    // The base class can hold any of these formats, because a QTextFormat keeps its type and
    // properties when copied. That is why toFrameFormat still works below. For other kinds it
    // stays empty and the properties read as "".
    QTextFormat format;
    if (kind == EHtmlNode::Block)
        format = element.Block().blockFormat();
    else if (kind == EHtmlNode::Cell)
        format = element.Table()->cellAt(element.Row(), element.Column()).format();
    else if (kind == EHtmlNode::Table || kind == EHtmlNode::Frame || kind == EHtmlNode::Body)
        format = element.Frame()->frameFormat();
    else if (kind == EHtmlNode::Run)
        format = FirstCharFormat(element);
    switch (prop) {
    case cHtmlStyle::eBackgroundColor:
        return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color().name() : QString();
    case cHtmlStyle::eBorderWidth:
        return format.hasProperty(QTextFormat::FrameBorder) ? PixelText(format.toFrameFormat().border()) : QString();
    case cHtmlStyle::eWidth:
    case cHtmlStyle::eHeight:
        // Pictures store their size as a plain number, frames and tables as a QTextLength, so the
        // two are read in different ways.
        if (format.isImageFormat()) {
            const int property = prop == cHtmlStyle::eWidth ? QTextFormat::ImageWidth : QTextFormat::ImageHeight;
            return format.hasProperty(property) ? PixelText(format.doubleProperty(property)) : QString();
        }
        if (format.isFrameFormat()) {
            const QTextFrameFormat frame = format.toFrameFormat();
            return LengthText(prop == cHtmlStyle::eWidth ? frame.width() : frame.height());
        }
        return QString();
    default:
        return QString();
    }
}

// The properties a rule carries, and the only ones the family reads back.
bool IsRuleProperty(int prop)
{
    return !CssName(prop).isEmpty();
}

QList<CHtmlCssRule> SheetRules(const CHtmlNode &sheet)
{
    return CHtmlCss::Parse(sheet.InnerText());
}

qsizetype FindRule(const QList<CHtmlCssRule> &rules, const QString &selector)
{
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // The selector asked for has its white space reduced first, so "  .Date " finds ".date".
        if (rules[i].selector.compare(selector.simplified(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// ---- cHtmlStyle ----

cHtmlStyle::cHtmlStyle(const CHtmlNode &element) : m_element(element)
{}

// m_element stays empty here, and that is what sends GetProperty and SetProperty to the rule.
cHtmlStyle::cHtmlStyle(const CHtmlNode &sheet, const QString &selector) : m_sheet(sheet), m_strSelector(selector)
{}

BOOL cHtmlStyle::Valid() const
{
    // For a rule style this tells only that the sheet is there. If the rule itself has gone since,
    // reading gives "" and setting gives FALSE.
    return m_element.Valid() || m_sheet.Valid();
}

QString cHtmlStyle::RuleName(int prop)
{
    // Right padding has a name only here, so AddRule can start a rule with it, while GetProperty
    // and SetRuleProperty, which go by CssName, turn it down.
    if (prop == ePaddingRight)
        return QStringLiteral("padding-right:");
    return IsRuleProperty(prop) ? CssName(prop) + QLatin1Char(':') : QString();
}

QString cHtmlStyle::GetProperty(int prop) const
{
    // The test comes before the choice of element or rule, so weight, style and paddings read as
    // "" even on an element where they were set.
    if (!IsRuleProperty(prop))
        return QString();
    if (!m_element.Valid())
        return GetRuleProperty(prop);
    switch (prop) {
    case eColor:
    case eFontSize:
    case eFontFamily:
    case eTextDecoration:
        return ReadCharProperty(FirstCharFormat(m_element), prop);
    case eBackgroundColor:
        // On a run the background belongs to the characters; on other kinds it belongs to the box.
        // SetProperty draws the same line, so a value is read from where it was written.
        if (m_element.Kind() == EHtmlNode::Run)
            return ReadCharProperty(FirstCharFormat(m_element), prop);
        return GetBoxProperty(m_element, prop);
    default:
        return GetBoxProperty(m_element, prop);
    }
}

BOOL cHtmlStyle::SetProperty(int prop, const QString &value) const
{
    if (!m_element.Valid())
        return SetRuleProperty(prop, value);
    const bool textProperty = prop == eColor || prop == eFontSize || prop == eFontFamily || prop == eFontWeight
                              || prop == eFontStyle || prop == eTextDecoration
                              || (prop == eBackgroundColor && m_element.Kind() == EHtmlNode::Run);
    // Unknown numbers and eUnassigned also end up here and are refused, since no branch of
    // SetBoxProperty takes them.
    if (!textProperty)
        return SetBoxProperty(m_element, prop, value);
    const EHtmlNode kind = m_element.Kind();
    if (kind == EHtmlNode::Root || kind == EHtmlNode::Head || kind == EHtmlNode::Style || kind == EHtmlNode::Row)
        return FALSE;
    CharEdit edit;
    // The value is checked before the range is touched, so a bad value changes nothing.
    if (!MakeCharEdit(prop, value, &edit))
        return FALSE;
    ApplyCharEdit(m_element, edit);
    return TRUE;
}

QString cHtmlStyle::GetRuleProperty(int prop) const
{
    if (!m_sheet.Valid())
        return QString();
    const auto rules = SheetRules(m_sheet);
    // The rule is looked up by selector on every call, because its index may have moved since the
    // last one.
    const qsizetype index = FindRule(rules, m_strSelector);
    return index < 0 ? QString() : CHtmlCss::Value(rules[index], CssName(prop));
}

BOOL cHtmlStyle::SetRuleProperty(int prop, const QString &value) const
{
    if (!m_sheet.Valid() || !IsRuleProperty(prop))
        return FALSE;
    auto rules = SheetRules(m_sheet);
    const qsizetype index = FindRule(rules, m_strSelector);
    if (index < 0)
        return FALSE;
    CHtmlCss::SetValue(rules[index], CssName(prop), value);
    // The sheet's text is replaced as a whole by what Write makes of the rules, so whatever Parse
    // does not put in the list is not carried over.
    return m_sheet.SetInnerHtml(CHtmlCss::Write(rules));
}

// ---- cHtmlStyleSheet ----

cHtmlStyleSheet::cHtmlStyleSheet(const CHtmlNode &styleElement)
    : m_style(styleElement.Kind() == EHtmlNode::Style ? styleElement : CHtmlNode())
{}

BOOL cHtmlStyleSheet::Valid() const
{
    return m_style.Valid();
}

cHtmlStyle cHtmlStyleSheet::GetRule(const QString &selector) const
{
    if (!Valid() || FindRule(SheetRules(m_style), selector) < 0)
        return cHtmlStyle();
    // The result keeps the selector, not a copy of the rule, so it sees later changes to the
    // sheet.
    return cHtmlStyle(m_style, selector);
}

BOOL cHtmlStyleSheet::SetProperty(const QString &selector, int prop, const QString &value) const
{
    const cHtmlStyle rule = GetRule(selector);
    // With ".date" in the sheet its colour is changed in place; without it, AddRule appends ".date
    // { color:#ff0000 }".
    if (rule.Valid())
        return rule.SetProperty(prop, value);
    return AddRule(selector, prop, value);
}

BOOL cHtmlStyleSheet::AddRule(const QString &selector, int prop, const QString &value) const
{
    const QString name = cHtmlStyle::RuleName(prop);
    if (!Valid() || name.isEmpty() || selector.trimmed().isEmpty())
        return FALSE;
    auto rules = SheetRules(m_style);
    // The selector is stored with its white space reduced, the form FindRule compares with, so the
    // new rule can be found again. RuleName already ends in the colon, so name and value join
    // directly into a declaration.
    rules.append({selector.simplified(), CHtmlCss::ParseDeclarations(name + value)});
    return m_style.SetInnerHtml(CHtmlCss::Write(rules));
}

} // namespace COM_CONTROL
