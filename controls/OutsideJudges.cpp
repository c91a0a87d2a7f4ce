#include "controls/OutsideJudges.h"

#include "controls/OutsideHtml.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace COM_CONTROL::OutsideJudges {

namespace {

// Largest first number of a list or number of an item.
constexpr int kMaxListNumber = 1000000;
// A font's size given by number: 1 to 7, or up to 7 steps from the usual one.
constexpr int kMaxFontSizeStep = 7;
// Longest font family list and colour kept.
constexpr qsizetype kMaxFamilyChars = 128;
constexpr qsizetype kMaxColourChars = 64;
// Points in a pixel, and pixels taken for an em when an em length is bounded
// (the largest font's, so that no em length is larger than its bound).
constexpr double kPointsPerPixel = 0.75;
constexpr double kPixelsPerEm = kMaxOutsideFontPx;
// Least line height, as a share of the font's: below it lines overprint.
constexpr double kMinLinePercent = 50;
// Digits a clamped length keeps after the point.
constexpr int kLengthDecimals = 2;
// Largest share of the width, in percent.
constexpr double kMaxPercent = 100;
// Lengths of a box's sides in one property, and parts of a border (width, style, colour).
constexpr int kMaxBoxSides = 4;
constexpr int kMaxBorderParts = 3;

} // namespace

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString EscapeAttribute(QString value)
{
    value.replace(u'"', QLatin1String("&quot;"));
    value.replace(u'<', QLatin1String("&lt;"));
    return value.replace(u'>', QLatin1String("&gt;"));
}

// How a kept style property's value is judged.
enum class EValue {
    Box,        // one length (or "auto"), clamped to the box bound
    Boxes,      // one to four such lengths, one for each side
    Extent,     // one length or share of the width, or "auto"
    FontSize,   // an absolute length or a size keyword
    LineHeight, // a share of the font's size or a length
    Colour,     // one colour
    Family,     // a list of font family names
    Border,     // a width, a style and a colour, in any order
    Keywords,   // up to a few words of a fixed list
};

struct CProperty
{
    const char *name;
    EValue kind;
    const char *words = nullptr; // Keywords: the allowed words, blank separated
    int maxWords = 1;
};

constexpr char kBorderStyles[] = "none hidden solid dotted dashed double groove ridge inset outset";

// Properties of text and boxes a style may set: no picture, no position, no
// property of the engine's own (some of those take any size without bound).
constexpr CProperty kKeptProperties[] = {
    {"color", EValue::Colour},
    {"background-color", EValue::Colour},
    {"font-family", EValue::Family},
    {"font-size", EValue::FontSize},
    {"font-weight", EValue::Keywords, "normal bold bolder lighter 100 200 300 400 500 600 700 800 900"},
    {"font-style", EValue::Keywords, "normal italic oblique"},
    {"font-variant", EValue::Keywords, "normal small-caps"},
    {"text-decoration", EValue::Keywords, "none underline overline line-through", 3},
    {"text-transform", EValue::Keywords, "none uppercase lowercase capitalize"},
    {"text-align", EValue::Keywords, "left right center justify start end"},
    {"vertical-align", EValue::Keywords, "baseline sub super middle top bottom text-top text-bottom"},
    {"white-space", EValue::Keywords, "normal pre nowrap pre-wrap pre-line"},
    {"list-style-type", EValue::Keywords,
     "none disc circle square decimal lower-alpha upper-alpha lower-roman upper-roman"},
    {"line-height", EValue::LineHeight},
    {"text-indent", EValue::Box},
    {"margin", EValue::Boxes},
    {"margin-top", EValue::Box},
    {"margin-right", EValue::Box},
    {"margin-bottom", EValue::Box},
    {"margin-left", EValue::Box},
    {"padding", EValue::Boxes},
    {"padding-top", EValue::Box},
    {"padding-right", EValue::Box},
    {"padding-bottom", EValue::Box},
    {"padding-left", EValue::Box},
    {"border", EValue::Border},
    {"border-top", EValue::Border},
    {"border-right", EValue::Border},
    {"border-bottom", EValue::Border},
    {"border-left", EValue::Border},
    {"border-width", EValue::Boxes},
    {"border-style", EValue::Keywords, kBorderStyles, 4},
    {"border-color", EValue::Colour},
    {"border-collapse", EValue::Keywords, "collapse separate"},
    {"width", EValue::Extent},
    {"height", EValue::Extent},
};
// A background given as one colour is kept as that colour.
constexpr char kBackground[] = "background";
constexpr char kBackgroundColour[] = "background-color";
// The property that says whether text keeps its line ends; its values that
// keep them all begin with kKeptLineEnds.
constexpr char kWhiteSpace[] = "white-space";
constexpr char kKeptLineEnds[] = "pre";
// Font sizes by name; relative ones are not kept (nested, they grow without end).
constexpr char kFontSizeWords[] = "xx-small x-small small medium large x-large xx-large";

// The digit's value, or -1 when the character is no digit of that base.
int DigitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value as the engine reads it, character references decoded (numeric
// ones also without their ";"), so that a value is judged by what it says.
QString DecodeReferences(QStringView value)
{
    static constexpr std::pair<const char *, char16_t> kNamed[] = {
        {"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"quot;", u'"'}, {"apos;", u'\''}, {"nbsp;", u'\u00A0'}};
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        if (value[i] != u'&') {
            out += value[i++];
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && value[j] == u'#') {
            ++j;
            const bool hex = j < n && (value[j] == u'x' || value[j] == u'X');
            j += hex ? 1 : 0;
            const qsizetype digits = j;
            char32_t code = 0;
            for (; j < n; ++j) {
                const int digit = DigitValue(value[j], hex);
                if (digit < 0)
                    break;
                code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), kMaxCodePoint + 1);
            }
            if (j > digits) {
                j += j < n && value[j] == u';' ? 1 : 0;
                if (code == 0 || code > kMaxCodePoint || (code >= kFirstSurrogate && code <= kLastSurrogate))
                    code = kReplacementCharacter;
                out += QString::fromUcs4(&code, 1);
                i = j;
                continue;
            }
        } else {
            const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto &entry) {
                return value.mid(j).startsWith(QLatin1String(entry.first), Qt::CaseInsensitive);
            });
            if (named != std::end(kNamed)) {
                out += QChar(named->second);
                i = j + qsizetype(qstrlen(named->first));
                continue;
            }
        }
        out += value[i++];
    }
    return out;
}

QString FormatNumber(double number)
{
    QString text = QString::number(number, 'f', kLengthDecimals);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

struct CLength
{
    double number = 0;
    QString unit; // lower case: empty, "px", "pt", "em", "ex" or "%"
};

std::optional<CLength> ParseLength(const QString &text)
{
    static const QRegularExpression kLength(
        QStringLiteral("^([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+))(px|pt|em|ex|%)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kLength.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return CLength{number, match.captured(2).toLower()};
}

// A length of a box or an extent cut to [0, maxPx] in its own unit ("" read as
// pixels); a share of the width only where maxPercent is given. Empty when the
// text is no such length.
QString BoundLength(const QString &text, double maxPx, double maxPercent = -1)
{
    const std::optional<CLength> length = ParseLength(text);
    if (!length)
        return QString();
    double bound = maxPx;
    QString unit = length->unit;
    if (unit.isEmpty())
        unit = QStringLiteral("px");
    else if (unit == u"pt")
        bound = maxPx * kPointsPerPixel;
    else if (unit == u"em" || unit == u"ex")
        bound = maxPx / kPixelsPerEm;
    else if (unit == u"%")
        bound = maxPercent;
    if (bound < 0)
        return QString();
    return FormatNumber(std::clamp(length->number, 0.0, bound)) + unit;
}

bool IsWordOf(const QString &word, const char *words)
{
    const QStringList list = QString::fromLatin1(words).split(u' ');
    return list.contains(word);
}

QString JudgeKeywords(const QString &value, const char *words, int maxWords)
{
    const QStringList parts = value.toLower().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > maxWords)
        return QString();
    for (const QString &part : parts) {
        if (!IsWordOf(part, words))
            return QString();
    }
    return parts.join(u' ');
}

QString JudgeColour(const QString &value)
{
    static const QRegularExpression kColour(QStringLiteral("^(#[0-9a-f]{3,8}|[a-z]{1,30}|rgba?\\([0-9.%, ]{1,48}\\))$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString colour = value.trimmed();
    return colour.size() <= kMaxColourChars && kColour.match(colour).hasMatch() ? colour : QString();
}

QString JudgeFamily(const QString &value)
{
    const QString family = value.trimmed();
    if (family.isEmpty() || family.size() > kMaxFamilyChars)
        return QString();
    const bool plain = std::all_of(family.begin(), family.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u' ' || c == u',' || c == u'-' || c == u'_' || c == u'.' || c == u'"'
               || c == u'\'';
    });
    return plain ? family : QString();
}

QString JudgeBoxes(const QString &value, int maxParts)
{
    const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > maxParts)
        return QString();
    QStringList kept;
    for (const QString &part : parts) {
        kept.append(part.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0
                        ? QStringLiteral("auto")
                        : BoundLength(part, kMaxOutsideBoxPx));
        if (kept.last().isEmpty())
            return QString();
    }
    return kept.join(u' ');
}

QString JudgeBorder(const QString &value)
{
    const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > kMaxBorderParts)
        return QString();
    QStringList kept;
    for (const QString &part : parts) {
        QString judged = BoundLength(part, kMaxOutsideBoxPx);
        if (judged.isEmpty())
            judged = JudgeKeywords(part, kBorderStyles, 1);
        if (judged.isEmpty())
            judged = JudgeColour(part);
        if (judged.isEmpty())
            return QString();
        kept.append(judged);
    }
    return kept.join(u' ');
}

QString JudgeFontSize(const QString &value)
{
    const QString word = JudgeKeywords(value, kFontSizeWords, 1);
    if (!word.isEmpty())
        return word;
    const std::optional<CLength> length = ParseLength(value);
    if (!length || (length->unit != u"px" && length->unit != u"pt"))
        return QString();
    const double bound = length->unit == u"pt" ? kMaxOutsideFontPx * kPointsPerPixel : kMaxOutsideFontPx;
    return FormatNumber(std::clamp(length->number, 1.0, bound)) + length->unit;
}

QString JudgeLineHeight(const QString &value)
{
    if (value.trimmed().compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("normal");
    const std::optional<CLength> length = ParseLength(value);
    if (!length || length->unit == u"ex")
        return QString();
    if (length->unit == u"px" || length->unit == u"pt") {
        const double bound = length->unit == u"pt" ? kMaxOutsideLinePx * kPointsPerPixel : kMaxOutsideLinePx;
        return FormatNumber(std::clamp(length->number, 1.0, bound)) + length->unit;
    }
    // A bare number or an em is a multiple of the font's size, as a share.
    const double percent = length->unit == u"%" ? length->number : length->number * 100;
    return FormatNumber(std::clamp(percent, kMinLinePercent, double(kMaxOutsideLinePercent))) + u'%';
}

QString JudgeProperty(const CProperty &property, const QString &value)
{
    switch (property.kind) {
    case EValue::Box:
        return JudgeBoxes(value, 1);
    case EValue::Boxes:
        return JudgeBoxes(value, kMaxBoxSides);
    case EValue::Extent:
        return value.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("auto")
                   : BoundLength(value, kMaxOutsideExtentPx, kMaxPercent);
    case EValue::FontSize:
        return JudgeFontSize(value);
    case EValue::LineHeight:
        return JudgeLineHeight(value);
    case EValue::Colour:
        return JudgeColour(value);
    case EValue::Family:
        return JudgeFamily(value);
    case EValue::Border:
        return JudgeBorder(value);
    case EValue::Keywords:
        return JudgeKeywords(value, property.words, property.maxWords);
    }
    return QString();
}

// The declarations of a style the engine may be given, each value bounded,
// written out again; empty when none is left. Anything written with escapes,
// comments, addresses or any property not listed is left out.
QString JudgeStyle(const QString &style)
{
    QStringList kept;
    const QStringList declarations = DecodeReferences(style).split(u';', Qt::SkipEmptyParts);
    for (const QString &declaration : declarations) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        QString name = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).simplified();
        if (name == QLatin1String(kBackground))
            name = QLatin1String(kBackgroundColour);
        const auto property = std::find_if(std::begin(kKeptProperties), std::end(kKeptProperties),
                                           [&](const CProperty &p) { return name == QLatin1String(p.name); });
        if (property == std::end(kKeptProperties))
            continue;
        value = JudgeProperty(*property, value);
        if (!value.isEmpty())
            kept.append(name + QStringLiteral(": ") + value);
    }
    return kept.join(QLatin1String("; "));
}

// Whether a judged style (JudgeStyle) keeps the line ends of the text it
// styles ("pre", "pre-wrap", "pre-line") or not, by its last white-space;
// nothing when it has none.
std::optional<bool> StyleKeepsLineEnds(const QString &judged)
{
    std::optional<bool> keeps;
    const QString property = QLatin1String(kWhiteSpace) + QStringLiteral(": ");
    for (const QString &declaration : judged.split(QStringLiteral("; "))) {
        if (declaration.startsWith(property))
            keeps = declaration.mid(property.size()).startsWith(QLatin1String(kKeptLineEnds));
    }
    return keeps;
}

// A presentation attribute's value as the engine will read it, bounded, or
// empty when it is no value of its kind. Attributes of free text pass as written.
QString JudgeAttribute(const QString &name, const QString &raw)
{
    const QString value = DecodeReferences(raw).trimmed();
    if (name == u"border" || name == u"cellpadding" || name == u"cellspacing") {
        const std::optional<CLength> length = ParseLength(value);
        if (!length || !(length->unit.isEmpty() || length->unit == u"px"))
            return QString();
        return QString::number(int(std::clamp(length->number, 0.0, double(kMaxOutsideBoxPx))));
    }
    if (name == u"width" || name == u"height") {
        const std::optional<CLength> length = ParseLength(value);
        if (!length || !(length->unit.isEmpty() || length->unit == u"px" || length->unit == u"%"))
            return QString();
        if (length->unit == u"%")
            return QString::number(int(std::clamp(length->number, 0.0, kMaxPercent))) + u'%';
        return QString::number(int(std::clamp(length->number, 0.0, double(kMaxOutsideExtentPx))));
    }
    if (name == u"size" || name == u"start" || name == u"value") {
        static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]{1,12}$"));
        if (!kInteger.match(value).hasMatch())
            return QString();
        const qint64 number = value.toLongLong();
        const bool relative = value.startsWith(u'+') || value.startsWith(u'-');
        if (name != u"size")
            return QString::number(std::clamp<qint64>(number, -kMaxListNumber, kMaxListNumber));
        const qint64 bounded = std::clamp<qint64>(number, relative ? -kMaxFontSizeStep : 1, kMaxFontSizeStep);
        return (relative && bounded >= 0 ? QStringLiteral("+") : QString()) + QString::number(bounded);
    }
    if (name == u"face")
        return JudgeFamily(value);
    if (name == u"style")
        return JudgeStyle(raw);
    return raw;
}

} // namespace COM_CONTROL::OutsideJudges
