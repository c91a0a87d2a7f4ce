#include "controls/OutsideHtml.h"

#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QSize>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace COM_CONTROL {

namespace {

// Tags the engine knows and that only format: everything else is left out.
constexpr const char *kKeptTags[] = {
    "a",     "address", "b",     "big",   "blockquote", "br",     "center", "cite", "code", "dd",
    "dfn",   "div",     "dl",    "dt",    "em",         "font",   "h1",     "h2",   "h3",   "h4",
    "h5",    "h6",      "hr",    "i",     "img",        "kbd",    "li",     "nobr", "ol",   "p",
    "pre",   "s",       "samp",  "small", "span",       "strike", "strong", "sub",  "sup",  "table",
    "tbody", "td",      "tfoot", "th",    "thead",      "tr",     "tt",     "u",    "ul",   "var"};
// Kept tags that belong inside a table.
constexpr const char *kTableParts[] = {"tbody", "td", "tfoot", "th", "thead", "tr"};
// Kept tags that begin a new block (or line): a run of text ends at them.
constexpr const char *kBlockTags[] = {"address", "blockquote", "br",    "center", "dd",    "div", "dl",    "dt", "h1",
                                      "h2",      "h3",         "h4",    "h5",     "h6",    "hr",  "li",    "ol", "p",
                                      "pre",     "table",      "tbody", "td",     "tfoot", "th",  "thead", "tr", "ul"};
// Kept tags that stand alone.
constexpr const char *kVoidTags[] = {"br", "hr", "img"};
// Tags whose whole content goes with them: it is code, style or a world of its own.
constexpr const char *kDroppedWithContent[] = {"script",   "style", "title",  "textarea", "select",  "iframe",
                                               "object",   "embed", "applet", "noscript", "noembed", "noframes",
                                               "template", "svg",   "math",   "xmp",      "frameset"};
// Attributes of presentation, links and pictures; not "background" (a picture
// read at once) nor "title" (a tool tip, shown as markup when it looks like it).
constexpr const char *kKeptAttributes[] = {
    "align", "alt",   "bgcolor", "border", "cellpadding", "cellspacing", "class",  "color",   "colspan",
    "dir",   "face",  "height",  "href",   "id",          "name",        "nowrap", "rowspan", "size",
    "src",   "start", "style",   "type",   "valign",      "value",       "width"};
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
// Longest character reference the engine reads in text, between "&" and
// ";": a longer one it shows as written.
constexpr qsizetype kMaxTextReferenceChars = 8;
// Numbers the engine reads in text as the characters of the Windows Latin-1
// code page at those places, not as the characters they are.
constexpr uint kFirstCodePageNumber = 0x80;
constexpr uint kLastCodePageNumber = 0x9F;
// What a reference in text stands for when its runs are judged while the
// character the engine reads for it is not known here: a joiner, beside
// which no line breaks, so that no place to break is taken for one that may
// not be there; it counts as long as the reference is written.
constexpr char16_t kUnknownCharacter = u'\u2060';
// Largest character a reference may name, and the one put for any other.
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// Digits a clamped length keeps after the point.
constexpr int kLengthDecimals = 2;
// Largest share of the width, in percent.
constexpr double kMaxPercent = 100;
// Lengths of a box's sides in one property, and parts of a border (width, style, colour).
constexpr int kMaxBoxSides = 4;
constexpr int kMaxBorderParts = 3;
// A picture the engine is given for one it may not load: blank, never null.
constexpr int kBlankPictureSide = 1;
// What the lines of a table's text are judged with: the narrowest a read
// view usually is, and the width of an average character in it, in pixels.
// A table of many columns gives each of its cells a share of the view; in
// a cell narrower than a character, every character is a line.
constexpr qint64 kJudgedViewPx = 600;
constexpr qint64 kJudgedCharPx = 7;
// Scheme of the program's compiled-in resources, and their path prefix.
constexpr char kQrcScheme[] = "qrc";
constexpr char kQrcPrefix[] = ":";

template <size_t N>
bool InList(const QString &name, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *entry) { return name == QLatin1String(entry); });
}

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

QSize ViewPictureSize(const QUrl &name);

// A table judged to take too many lines, by its place among the body's
// tables, and the bounds the body had spent when it closed (kept whole).
struct CHeavyTable
{
    int ordinal = 0;
    int tagsAfter = 0;
    qint64 bodyCellsAfter = 0;
    int tablesAfter = 0;
    int imagesAfter = 0;
};

class CReducer
{
public:
    // The tables listed are written without their grid, and so is every table inside them.
    CReducer(const QString &html, EOutsideNewlines newlines, QList<CHeavyTable> flattened = {})
        : m_in(html), m_newlines(newlines), m_flattened(std::move(flattened))
    {}

    // The tables that would take the engine more lines than it may lay out:
    // the body is reduced again with these flattened. Each one spends in
    // the second reduction what it spent in the first, so that whatever
    // follows it is kept or left out as it was.
    const QList<CHeavyTable> &HeavyTables() const { return m_heavy; }

    // Whether the rest of the body was left out: a block that keeps its line
    // ends had more of them than the body may hold.
    bool IsCut() const { return m_bCut; }

    QString Run()
    {
        m_out.reserve(m_in.size());
        qsizetype pos = 0;
        while (pos < m_in.size()) {
            const qsizetype lt = m_in.indexOf(u'<', pos);
            const qsizetype textEnd = lt < 0 ? m_in.size() : lt;
            AppendText(QStringView(m_in).mid(pos, textEnd - pos));
            if (lt < 0 || m_bCut)
                break;
            pos = Markup(lt);
        }
        while (!m_open.isEmpty())
            Pop();
        EndRun();
        return Edited();
    }

private:
    struct COpen
    {
        QString name;
        bool kept;
        bool keepsLineEnds; // its text's line ends are lines (a "pre", or a white-space that keeps them)
    };
    struct CTag
    {
        QString name;
        QString attributes; // as they are written out, each with its leading blank
        bool selfClosed = false;
        int colspan = 1; // written out with the cell, once its place in the grid is known
        int rowspan = 1;
        // A picture's address as the engine reads it, and its width and
        // height in pixels, written out once the side not given is known.
        QString src;
        std::optional<int> width;
        std::optional<int> height;
        bool extentShare = false; // a side is given as a share of the width
        // Whether its style keeps the line ends of its text, where it says.
        std::optional<bool> styleKeepsLineEnds;
    };
    // One character of the open line as the engine reads it, and where it
    // was written: a reference is written as several, and read as one or two.
    struct CUnit
    {
        qsizetype from;
        qsizetype to;
        int weight; // what it counts in a run: a reference not known here, its length as written
    };
    // A change to the body as written, made once its lines are judged: an
    // invisible break put in at `at` (length 0), or `length` characters left out there.
    struct CEdit
    {
        qsizetype at;
        qsizetype length;
    };
    // What the engine will make of one open table: its grid so far and the
    // row being filled, so that its cells are counted as the engine places them.
    struct CTable
    {
        enum class ERow { None, Kept, Dropped };
        bool kept = false;
        ERow row = ERow::None;
        int rows = 0;
        int columns = 0;
        int column = 0;          // where the next cell of the open row starts looking
        QList<int> covered;      // for each column, the rows below the open one a cell above still spans
        QList<bool> taken;       // for each column, whether the open row's place is taken
        int ordinal = 0;         // its place among the body's tables
        int load = -1;           // its text's count in m_loads, when kept
        bool flattening = false; // written without its grid, or inside one that is
        qint64 Cells() const { return qint64(rows) * std::max(columns, 1); }
    };
    // The text of one kept table, counted to judge the lines it takes.
    struct CTableLoad
    {
        qint64 chars = 0; // in its own cells, not those of a table inside
        qint64 cells = 0;
        int columns = 1;
        int parent = -1; // the kept table it is in
    };

    // Whether the text written now keeps its line ends: the engine makes
    // each a line (each a paragraph of its own, as it lays them out).
    bool KeepsLineEnds() const { return !m_open.isEmpty() && m_open.last().keepsLineEnds; }

    // Text as written; with line ends as line breaks when asked, while tags
    // are left for them. In a block that keeps its line ends, each counts as
    // a tag too; past the tags left the body is cut there: its lines are no
    // longer lines when they run together.
    void AppendText(QStringView text)
    {
        const bool keepsLineEnds = KeepsLineEnds();
        if (m_newlines == EOutsideNewlines::AsLineBreaks || keepsLineEnds) {
            qsizetype from = 0;
            for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', from)) {
                if (!HasRoom(true)) {
                    if (!keepsLineEnds)
                        break;
                    WriteText(text.mid(from, at - from));
                    m_bCut = true;
                    return;
                }
                if (m_newlines == EOutsideNewlines::AsLineBreaks) {
                    WriteText(text.mid(from, at - from));
                    CTag lineBreak;
                    lineBreak.name = QStringLiteral("br");
                    Open(lineBreak);
                } else {
                    WriteText(text.mid(from, at + 1 - from));
                    ++m_nTags;
                }
                from = at + 1;
            }
            text = text.mid(from);
        }
        WriteText(text);
    }

    // Text as written; its characters as the engine will read them go to the
    // open line, whose runs are judged when it ends. A reference left open at
    // the end of the text would be closed by the text after markup left out
    // (the engine would read one never written): its "&" is written as one.
    void WriteText(QStringView text)
    {
        const qsizetype open = text.lastIndexOf(u'&');
        if (open < 0 || text.size() - open - 1 > kMaxTextReferenceChars
            || std::any_of(text.begin() + open, text.end(), [](QChar c) { return c == u';' || c.isSpace(); })) {
            WriteCharacters(text);
            return;
        }
        WriteCharacters(text.left(open));
        WriteCharacters(u"&amp;");
        WriteCharacters(text.mid(open + 1));
    }

    void WriteCharacters(QStringView text)
    {
        const qsizetype base = m_out.size();
        m_out += text;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype end = text[i] == u'&' ? ReferenceEnd(text, i) : -1;
            if (end < 0) {
                AddUnit(text[i], {base + i, base + i + 1, 1});
                ++i;
                continue;
            }
            const QString read = ReadReference(text.mid(i, end - i));
            if (read.isEmpty())
                AddUnit(QChar(kUnknownCharacter), {base + i, base + end, int(end - i)});
            for (qsizetype c = 0; c < read.size(); ++c)
                AddUnit(read[c], {base + i, base + end, c == 0 ? 1 : 0});
            i = end;
        }
    }

    // The position after a character reference the engine reads at i ("&",
    // a few characters without a blank, ";"), or -1.
    static qsizetype ReferenceEnd(QStringView text, qsizetype i)
    {
        for (qsizetype at = i + 1; at < text.size() && at - i <= kMaxTextReferenceChars + 1; ++at) {
            if (text[at] == u';')
                return at > i + 1 ? at + 1 : -1;
            if (text[at].isSpace())
                return -1;
        }
        return -1;
    }

    // The characters the engine reads for a reference, "&" to ";"; empty
    // when they are not known here (the engine knows names of its own, and
    // reads a few numbers as other characters).
    static QString ReadReference(QStringView reference)
    {
        static constexpr std::pair<const char *, char16_t> kNamed[] = {
            {"amp", u'&'},   {"AMP", u'&'},       {"lt", u'<'},       {"LT", u'<'},
            {"gt", u'>'},    {"GT", u'>'},        {"quot", u'"'},     {"QUOT", u'"'},
            {"apos", u'\''}, {"nbsp", u'\u00A0'}, {"zwj", u'\u200D'}, {"zwnj", u'\u200C'}};
        QStringView name = reference.mid(1, reference.size() - 2);
        for (const auto &[written, character] : kNamed) {
            if (name == QLatin1String(written))
                return QString(QChar(character));
        }
        if (name.size() < 2 || name[0] != u'#')
            return QString();
        name = name.mid(1);
        const bool hex = name.startsWith(u'x', Qt::CaseInsensitive);
        bool ok = false;
        const uint code = name.mid(hex ? 1 : 0).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > kMaxCodePoint || (code >= kFirstSurrogate && code <= kLastSurrogate)
            || (code >= kFirstCodePageNumber && code <= kLastCodePageNumber))
            return QString();
        const char32_t character = code;
        return QString::fromUcs4(&character, 1);
    }

    void AddUnit(QChar character, const CUnit &unit)
    {
        m_line += character;
        m_lineUnits.append(unit);
        if (m_nLoad >= 0)
            ++m_loads[m_nLoad].chars;
    }

    // The lines the kept table with the load just closed and the tables in
    // it take, as judged: a line for each cell, and the characters each at
    // its share of the cell's width (the columns of the tables around it
    // narrow it too), at most one a line.
    qint64 JudgedLines(int top) const
    {
        qint64 lines = 0;
        for (qsizetype i = top; i < m_loads.size(); ++i) {
            qint64 columns = 1;
            for (int at = int(i); at >= top; at = m_loads[at].parent)
                columns = std::min(columns * m_loads[at].columns, kJudgedViewPx);
            const qint64 perChar = std::min(columns * kJudgedCharPx, kJudgedViewPx);
            lines += m_loads[i].cells + m_loads[i].chars * perChar / kJudgedViewPx;
        }
        return lines;
    }

    // Whether what was written last, blanks aside, ends a block or a line.
    bool AtBlockEnd() const
    {
        qsizetype end = m_out.size();
        while (end > 0 && m_out[end - 1] == u' ')
            --end;
        if (end == 0)
            return true;
        if (m_out[end - 1] != u'>')
            return false;
        const qsizetype lt = m_out.lastIndexOf(u'<', end - 1);
        const QStringView tag = QStringView(m_out).mid(lt + 1, end - lt - 2);
        if (tag == u"br")
            return true;
        return tag.startsWith(u'/') && InList(tag.mid(1).toString(), kBlockTags);
    }

    bool IsFlattened(int ordinal) const
    {
        return std::any_of(m_flattened.begin(), m_flattened.end(),
                           [ordinal](const CHeavyTable &t) { return t.ordinal == ordinal; });
    }

    // Where in the open line the engine finds a boundary of the kind: one
    // flag for each place, its end included.
    QList<bool> Boundaries(QTextBoundaryFinder::BoundaryType type) const
    {
        QList<bool> at(m_line.size() + 1, false);
        QTextBoundaryFinder finder(type, m_line);
        for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
            at[p] = true;
        return at;
    }

    // A blank the engine may end a line at (not one that binds its
    // neighbours, as a no-break space does).
    static bool IsBreakingBlank(QChar c) { return c.isSpace() && c.decompositionTag() != QChar::NoBreak; }

    // The open line ends (a block, a cell, a line break): each run in which
    // the engine finds no place to break gets an invisible break when it
    // grows past its bound, and each letter keeps its first marks only;
    // never inside a reference, a pair of surrogates or a letter's marks.
    void EndRun()
    {
        const qsizetype n = m_line.size();
        if (n == 0)
            return;
        const QList<bool> breakAt = Boundaries(QTextBoundaryFinder::Line);
        const QList<bool> clusterAt = Boundaries(QTextBoundaryFinder::Grapheme);
        qsizetype run = 0;
        for (qsizetype k = 0; k < n;) {
            qsizetype end = k + 1;
            while (end < n && !clusterAt[end])
                ++end;
            if (k > 0 && (breakAt[k] || IsBreakingBlank(m_line[k - 1]))) {
                run = 0;
            } else if (run >= kMaxOutsideWordChars) {
                m_edits.append({m_lineUnits[k].from, 0});
                run = 0;
            }
            qsizetype kept = std::min(end, k + kMaxOutsideClusterChars);
            while (kept < end && kept > k + 1
                   && (m_line[kept].isLowSurrogate() || m_lineUnits[kept].from == m_lineUnits[kept - 1].from))
                --kept;
            for (qsizetype u = k; u < kept; ++u)
                run += m_lineUnits[u].weight;
            LeaveOut(kept, end);
            k = end;
        }
        m_line.clear();
        m_lineUnits.clear();
    }

    // The characters of the open line from..to, as written, are left out.
    void LeaveOut(qsizetype from, qsizetype to)
    {
        for (qsizetype u = from; u < to; ++u) {
            const CUnit &unit = m_lineUnits[u];
            if (u > from && unit.from == m_lineUnits[u - 1].from)
                continue; // the second character of one reference
            if (!m_edits.isEmpty() && m_edits.last().length > 0
                && m_edits.last().at + m_edits.last().length == unit.from) {
                m_edits.last().length += unit.to - unit.from;
                continue;
            }
            m_edits.append({unit.from, unit.to - unit.from});
        }
    }

    // The body as written, with the edits its lines were judged to need.
    QString Edited() const
    {
        if (m_edits.isEmpty())
            return m_out;
        const QStringView wordBreak(kOutsideWordBreak);
        QString out;
        out.reserve(m_out.size() + m_edits.size() * wordBreak.size());
        qsizetype at = 0;
        for (const CEdit &edit : m_edits) {
            out += QStringView(m_out).mid(at, edit.at - at);
            if (edit.length == 0)
                out += wordBreak;
            at = edit.at + edit.length;
        }
        out += QStringView(m_out).mid(at);
        return out;
    }

    // Everything that starts with "<" at lt; gives the position after it.
    qsizetype Markup(qsizetype lt)
    {
        const QStringView rest = QStringView(m_in).mid(lt);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype end = m_in.indexOf(QLatin1String("-->"), lt + 4);
            return end < 0 ? m_in.size() : end + 3;
        }
        const QChar next = rest.size() > 1 ? rest[1] : QChar();
        const bool closing = next == u'/';
        if (next == u'!' || next == u'?' || (closing && !(rest.size() > 2 && IsAsciiLetter(rest[2])))) {
            if (closing && rest.size() <= 2) {
                WriteText(u"&lt;/");
                return m_in.size();
            }
            const qsizetype end = m_in.indexOf(u'>', lt);
            return end < 0 ? m_in.size() : end + 1;
        }
        if (!closing && !IsAsciiLetter(next)) {
            WriteText(u"&lt;"); // part of its run of text, as the engine reads it
            return lt + 1;
        }
        CTag tag;
        const qsizetype end = ParseTag(lt + (closing ? 2 : 1), tag);
        if (end < 0)
            return m_in.size(); // a tag that never ends takes the rest with it
        if (closing)
            Close(tag.name);
        else if (InList(tag.name, kDroppedWithContent) && !tag.selfClosed)
            return SkipContent(tag.name, end);
        else if (InList(tag.name, kKeptTags))
            Open(tag);
        return end;
    }

    // Name and attributes from the name's first character; the position after
    // ">", or -1 when the tag is not closed.
    qsizetype ParseTag(qsizetype pos, CTag &tag)
    {
        const qsizetype n = m_in.size();
        const qsizetype nameStart = pos;
        while (pos < n && IsNameChar(m_in[pos]))
            ++pos;
        tag.name = m_in.mid(nameStart, pos - nameStart).toLower();
        for (;;) {
            while (pos < n && (m_in[pos].isSpace() || m_in[pos] == u'/')) {
                tag.selfClosed = m_in[pos] == u'/';
                ++pos;
            }
            if (pos >= n)
                return -1;
            if (m_in[pos] == u'>')
                return pos + 1;
            tag.selfClosed = false;
            const qsizetype attrStart = pos++;
            while (pos < n && !m_in[pos].isSpace() && m_in[pos] != u'/' && m_in[pos] != u'>' && m_in[pos] != u'=')
                ++pos;
            const QString name = m_in.mid(attrStart, pos - attrStart).toLower();
            while (pos < n && m_in[pos].isSpace())
                ++pos;
            bool hasValue = false;
            QString value;
            if (pos < n && m_in[pos] == u'=') {
                ++pos;
                while (pos < n && m_in[pos].isSpace())
                    ++pos;
                if (pos >= n)
                    return -1;
                hasValue = true;
                const QChar quote = m_in[pos];
                if (quote == u'"' || quote == u'\'') {
                    const qsizetype close = m_in.indexOf(quote, pos + 1);
                    if (close < 0)
                        return -1;
                    value = m_in.mid(pos + 1, close - pos - 1);
                    pos = close + 1;
                } else {
                    const qsizetype valueStart = pos;
                    while (pos < n && !m_in[pos].isSpace() && m_in[pos] != u'>')
                        ++pos;
                    value = m_in.mid(valueStart, pos - valueStart);
                }
            }
            KeepAttribute(tag, name, hasValue, value);
        }
    }

    static void KeepAttribute(CTag &tag, const QString &name, bool hasValue, QString value)
    {
        if (!InList(name, kKeptAttributes))
            return;
        const bool picture = tag.name == u"img";
        if (picture && name == u"src")
            tag.src = DecodeReferences(value);
        if (name == u"colspan" || name == u"rowspan") {
            bool ok = false;
            const qlonglong span = DecodeReferences(value).trimmed().toLongLong(&ok);
            if (ok)
                (name == u"colspan" ? tag.colspan : tag.rowspan) = int(std::clamp<qlonglong>(span, 1, kMaxOutsideSpan));
            return;
        }
        if (hasValue) {
            value = JudgeAttribute(name, value);
            if (value.isEmpty())
                return;
        }
        if (name == u"style")
            tag.styleKeepsLineEnds = StyleKeepsLineEnds(value);
        if (picture && hasValue && (name == u"width" || name == u"height")) {
            tag.extentShare = tag.extentShare || value.endsWith(u'%');
            if (!value.endsWith(u'%')) {
                (name == u"width" ? tag.width : tag.height) = value.toInt();
                return;
            }
        }
        tag.attributes += u' ' + name;
        if (hasValue)
            tag.attributes += QStringLiteral("=\"") + EscapeAttribute(value) + u'"';
    }

    qsizetype SkipContent(const QString &name, qsizetype pos)
    {
        const QString closer = QStringLiteral("</") + name;
        for (;;) {
            const qsizetype at = m_in.indexOf(closer, pos, Qt::CaseInsensitive);
            if (at < 0)
                return m_in.size();
            const qsizetype after = at + closer.size();
            if (after < m_in.size() && IsNameChar(m_in[after])) {
                pos = after; // "</scripts" is no end of a script
                continue;
            }
            const qsizetype end = m_in.indexOf(u'>', after);
            return end < 0 ? m_in.size() : end + 1;
        }
    }

    // A new cell, item or paragraph ends the open one of its kind, as it does in a browser.
    void CloseImplied(const QString &name)
    {
        auto topIs = [this](std::initializer_list<const char *> names) {
            return !m_open.isEmpty() && std::any_of(names.begin(), names.end(), [this](const char *n) {
                return m_open.last().name == QLatin1String(n);
            });
        };
        if (name == u"td" || name == u"th" || name == u"tr") {
            if (topIs({"td", "th"}))
                Pop();
            if (name == u"tr" && topIs({"tr"}))
                Pop();
        } else if ((name == u"li" && topIs({"li"})) || (name == u"p" && topIs({"p"}))
                   || ((name == u"dt" || name == u"dd") && topIs({"dt", "dd"}))) {
            Pop();
        }
    }

    // The nearest open element kept of one of the names, from the top down
    // (to the innermost kept table's own element when withinTable), or -1.
    qsizetype NearestOpen(std::initializer_list<const char *> names, bool withinTable) const
    {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
            const COpen &open = m_open[i];
            if (!open.kept)
                continue;
            if (std::any_of(names.begin(), names.end(), [&](const char *n) { return open.name == QLatin1String(n); }))
                return i;
            if (withinTable && open.name == u"table")
                return -1;
        }
        return -1;
    }

    void PopAbove(qsizetype index)
    {
        if (index < 0)
            return;
        while (m_open.size() > index + 1)
            Pop();
    }

    // The engine gives a row, a cell, a table's section or a definition the
    // nearest open element of the kind it belongs in as its parent, whatever
    // is open inside that one: the elements between are closed here first, so
    // that what is counted is what the engine builds. False when the element
    // has no such place (a definition outside a list, a table between the
    // cells of another) and is left out.
    bool TakeContext(const QString &name)
    {
        const bool inKeptTable = !m_tables.isEmpty() && m_tables.last().kept;
        const bool isCell = name == u"td" || name == u"th";
        if (inKeptTable && (name == u"thead" || name == u"tbody" || name == u"tfoot")) {
            PopAbove(NearestOpen({"table"}, true));
        } else if (inKeptTable && (name == u"tr" || (isCell && m_tables.last().row == CTable::ERow::None))) {
            PopAbove(NearestOpen({"table", "thead", "tbody", "tfoot"}, true));
        } else if (inKeptTable && isCell && m_tables.last().row == CTable::ERow::Kept) {
            PopAbove(NearestOpen({"tr"}, true));
        } else if (name == u"dt" || name == u"dd") {
            const qsizetype at = name == u"dt" ? NearestOpen({"dl"}, false) : NearestOpen({"dl", "dt"}, false);
            if (at < 0)
                return false;
            PopAbove(at);
        } else if (name == u"table") {
            const qsizetype at = NearestOpen({"td", "th", "tr", "table", "thead", "tbody", "tfoot"}, false);
            return at < 0 || m_open[at].name == u"td" || m_open[at].name == u"th";
        }
        return true;
    }

    // Room for one more element, and for the elements inside it.
    bool HasRoom(bool isVoid, int inside = 0) const
    {
        return m_nTags + inside < kMaxOutsideHtmlTags && (isVoid || m_nDepth + inside < kMaxOutsideHtmlDepth);
    }

    // Counts a new row into the table's grid; false when the grid has no room for it.
    bool AddRow(CTable &table)
    {
        const qint64 cells = qint64(table.rows + 1) * std::max(table.columns, 1);
        if (cells > kMaxOutsideTableCells || m_nBodyCells - table.Cells() + cells > kMaxOutsideBodyCells)
            return false;
        m_nBodyCells += cells - table.Cells();
        ++table.rows;
        for (qsizetype c = 0; c < table.columns; ++c) {
            table.taken[c] = table.covered[c] > 0;
            table.covered[c] = std::max(table.covered[c] - 1, 0);
        }
        table.column = 0;
        return true;
    }

    // Places a cell in the open row, as the engine does, beside the places
    // cells above still span; a cell that would widen the grid past its
    // bound spans less. False when not even one column is left for it.
    bool AddCell(CTable &table, CTag &tag)
    {
        qsizetype at = table.column;
        while (at < table.columns && table.taken[at])
            ++at;
        const qint64 bodyRoom = kMaxOutsideBodyCells - m_nBodyCells + table.Cells();
        const qint64 widest = std::min<qint64>(kMaxOutsideTableCells, bodyRoom) / table.rows;
        if (at >= widest)
            return false;
        tag.colspan = int(std::min<qint64>(tag.colspan, widest - at));
        const int columns = std::max(table.columns, int(at) + tag.colspan);
        m_nBodyCells += qint64(table.rows) * columns - table.Cells();
        ++m_loads[table.load].cells;
        table.columns = columns;
        table.taken.resize(columns);
        table.covered.resize(columns);
        for (qsizetype c = at; c < at + tag.colspan; ++c) {
            table.taken[c] = true;
            table.covered[c] = std::max(table.covered[c], tag.rowspan - 1);
        }
        table.column = int(at) + tag.colspan;
        return true;
    }

    // Whether a row or cell is kept, counting it into its table's grid. A
    // cell outside any row opens one, as the engine would.
    bool KeepTablePart(CTag &tag)
    {
        CTable &table = m_tables.last();
        if (tag.name == u"tr") {
            const bool keep = AddRow(table);
            table.row = keep ? CTable::ERow::Kept : CTable::ERow::Dropped;
            return keep;
        }
        if (tag.name != u"td" && tag.name != u"th")
            return true;
        if (table.row == CTable::ERow::None) {
            if (!HasRoom(false, 1) || !AddRow(table))
                return false;
            table.row = CTable::ERow::Kept;
            ++m_nTags;
            ++m_nDepth;
            m_out += QLatin1String("<tr>");
            m_open.append({QStringLiteral("tr"), true, KeepsLineEnds()});
            ++m_openCount[QStringLiteral("tr")];
        }
        return table.row == CTable::ERow::Kept && AddCell(table, tag);
    }

    void Open(CTag tag)
    {
        const bool isVoid = InList(tag.name, kVoidTags);
        const bool placed = TakeContext(tag.name);
        if (!isVoid)
            CloseImplied(tag.name);
        const bool isTable = tag.name == u"table";
        const int ordinal = isTable ? m_nTableTags++ : -1;
        const bool flattening = isTable && (m_nFlattening > 0 || IsFlattened(ordinal));
        bool keep = placed && HasRoom(isVoid);
        if (tag.name == u"img")
            keep = keep && m_nImages++ < kMaxOutsideImages;
        // A table with no cell would lose its text: past the cells of the body none is begun.
        if (isTable)
            keep = keep && !flattening && m_nTableDepth < kMaxOutsideTableDepth && m_nTables < kMaxOutsideTables
                   && m_nBodyCells < kMaxOutsideBodyCells;
        // Rows and cells go with their table: outside one the engine drops their text.
        const bool isTablePart = InList(tag.name, kTableParts);
        if (isTablePart) {
            const bool inKeptTable = !m_tables.isEmpty() && m_tables.last().kept;
            if (keep && inKeptTable)
                keep = KeepTablePart(tag);
            else if (inKeptTable && tag.name == u"tr")
                m_tables.last().row = CTable::ERow::Dropped; // and its cells with it
            keep = keep && inKeptTable;
            // A flattened table's rows each begin a line, room given (the
            // first one's line has begun when a block ended before it).
            if (!keep && tag.name == u"tr" && !m_tables.isEmpty() && m_tables.last().flattening && HasRoom(true)
                && !AtBlockEnd()) {
                EndRun();
                ++m_nTags;
                m_out += QLatin1String("<br>");
            }
        }
        if (keep) {
            ++m_nTags;
            if (InList(tag.name, kBlockTags))
                EndRun();
            if (tag.name == u"img")
                tag.attributes += PictureExtent(tag);
            m_out += u'<' + tag.name + tag.attributes;
            if (tag.colspan > 1)
                m_out += QStringLiteral(" colspan=\"%1\"").arg(tag.colspan);
            if (tag.rowspan > 1)
                m_out += QStringLiteral(" rowspan=\"%1\"").arg(tag.rowspan);
            m_out += u'>';
        } else if (isTablePart) {
            m_out += u' '; // the cells of a table left out do not run into one word
            EndRun();
        }
        if (isVoid)
            return;
        // As the engine reads it: a "pre" keeps its line ends, its style
        // then decides, and an element that says nothing (or is left out)
        // does as the one it is in.
        bool keepsLineEnds = KeepsLineEnds();
        if (keep) {
            keepsLineEnds = keepsLineEnds || tag.name == u"pre";
            keepsLineEnds = tag.styleKeepsLineEnds.value_or(keepsLineEnds);
        }
        m_open.append({tag.name, keep, keepsLineEnds});
        ++m_openCount[tag.name];
        if (isTable) {
            CTable table;
            table.kept = keep;
            table.ordinal = ordinal;
            table.flattening = flattening;
            m_nFlattening += flattening ? 1 : 0;
            if (flattening) {
                m_out += u' ';
                EndRun();
            }
            if (keep) {
                table.load = int(m_loads.size());
                m_loads.append({0, 0, 1, m_nLoad});
                m_nLoad = table.load;
            }
            m_tables.append(table);
        }
        if (keep) {
            ++m_nDepth;
            m_nTableDepth += isTable ? 1 : 0;
            m_nTables += isTable ? 1 : 0;
        }
    }

    // The width and height a kept picture is written with: those given, and
    // for the side not given while the other is, what the engine would make
    // of it with the picture's own proportions, the two then bounded
    // together. A share of the width leaves both as given.
    QString PictureExtent(const CTag &tag)
    {
        std::optional<int> width = tag.width;
        std::optional<int> height = tag.height;
        if (!tag.extentShare && width.has_value() != height.has_value()) {
            const QSize own = PictureSize(tag.src);
            // As the engine computes it, so that a picture within the bounds shows as it would.
            const qreal w = width ? *width : *height * (own.width() / qreal(own.height()));
            const qreal h = height ? *height : *width * (own.height() / qreal(own.width()));
            const qreal scale = std::min(
                {qreal(1), kMaxOutsideExtentPx / std::max(w, qreal(1)), kMaxOutsideExtentPx / std::max(h, qreal(1))});
            width = qRound(w * scale);
            height = qRound(h * scale);
        }
        QString extent;
        if (width)
            extent += QStringLiteral(" width=\"%1\"").arg(*width);
        if (height)
            extent += QStringLiteral(" height=\"%1\"").arg(*height);
        return extent;
    }

    QSize PictureSize(const QString &src)
    {
        auto known = m_pictureSizes.constFind(src);
        if (known == m_pictureSizes.cend())
            known = m_pictureSizes.insert(src, ViewPictureSize(QUrl(src)));
        return *known;
    }

    void Pop()
    {
        const COpen top = m_open.takeLast();
        --m_openCount[top.name];
        if (top.name == u"table")
            CloseTable(m_tables.takeLast());
        else if (top.name == u"tr" && !m_tables.isEmpty())
            m_tables.last().row = CTable::ERow::None;
        if (!top.kept)
            return;
        if (InList(top.name, kBlockTags))
            EndRun();
        m_out += QStringLiteral("</") + top.name + u'>';
        --m_nDepth;
        m_nTableDepth -= top.name == u"table" ? 1 : 0;
    }

    // A kept table judged at the end of the outermost one; a flattened one
    // spends what it spent in the reduction that judged it.
    void CloseTable(const CTable &table)
    {
        if (table.load >= 0) {
            CTableLoad &load = m_loads[table.load];
            load.columns = std::max(table.columns, 1);
            m_nLoad = load.parent;
            if (load.parent < 0) {
                if (JudgedLines(table.load) > kMaxOutsideTableLines)
                    m_heavy.append({table.ordinal, m_nTags, m_nBodyCells, m_nTables, m_nImages});
                m_loads.clear();
            }
        }
        if (!table.flattening)
            return;
        --m_nFlattening;
        for (const CHeavyTable &heavy : std::as_const(m_flattened)) {
            if (heavy.ordinal != table.ordinal)
                continue;
            m_nTags = std::max(m_nTags, heavy.tagsAfter);
            m_nBodyCells = std::max(m_nBodyCells, heavy.bodyCellsAfter);
            m_nTables = std::max(m_nTables, heavy.tablesAfter);
            m_nImages = std::max(m_nImages, heavy.imagesAfter);
        }
        m_out += u' ';
        EndRun();
    }

    void Close(const QString &name)
    {
        if (m_openCount.value(name) <= 0)
            return;
        while (!m_open.isEmpty()) {
            const bool match = m_open.last().name == name;
            Pop();
            if (match)
                return;
        }
    }

    const QString &m_in;
    bool m_bCut = false;
    QString m_out;
    QList<COpen> m_open;
    QHash<QString, int> m_openCount;
    QList<CTable> m_tables;  // each open table, kept or left out
    qint64 m_nBodyCells = 0; // the cells of every table's grid so far
    int m_nDepth = 0;
    int m_nTableDepth = 0;
    int m_nTables = 0;
    int m_nTags = 0;
    int m_nImages = 0;
    int m_nTableTags = 0;      // tables begun, kept or not: their places
    int m_nFlattening = 0;     // open tables written without their grid
    int m_nLoad = -1;          // the innermost kept table's text count
    QList<CTableLoad> m_loads; // of the outermost kept table open and the tables in it
    EOutsideNewlines m_newlines;
    QList<CHeavyTable> m_flattened;
    QList<CHeavyTable> m_heavy;
    QString m_line;                       // the open line's text as the engine reads it
    QList<CUnit> m_lineUnits;             // for each of its characters
    QList<CEdit> m_edits;                 // in the order of the body
    QHash<QString, QSize> m_pictureSizes; // by address, for pictures given one side only
};

bool IsInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

bool IsInsideAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.begin(), folders.end(), [&](const QString &folder) { return IsInside(path, folder); });
}

// The folders a view may read pictures from, as the program names them and
// as they are on disk.
struct CAllowedFolders
{
    QStringList named;
    QStringList canonical;
};

CAllowedFolders AllowedFolders()
{
    QStringList folders{platform::GetProgramFolder()};
    if (CMainData::Exists()) {
        folders.append(ReceivedFilesFolder());
        const QString photo = g_MainData.GetUserPhotoCachePath(QStringLiteral("0"));
        if (!photo.isEmpty())
            folders.append(QFileInfo(photo).absolutePath());
    }
    CAllowedFolders allowed;
    for (const QString &folder : std::as_const(folders)) {
        const QString named = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!named.isEmpty() && named != QLatin1String("/"))
            allowed.named.append(named);
        if (!canonical.isEmpty() && canonical != QLatin1String("/"))
            allowed.canonical.append(canonical);
    }
    return allowed;
}

// The file open for reading when it is a regular file of bounded size, or
// -1; opened without waiting, so that whatever took its place since it was
// looked at cannot hold the thread.
int OpenRegularFile(const QString &path, qsizetype &size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxViewResourceBytes) {
        ::close(fd);
        return -1;
    }
    size = qsizetype(info.st_size);
    return fd;
}

// The file's bytes when it is a regular file of bounded size.
bool ReadRegularFile(const QString &path, QByteArray &bytes)
{
    qsizetype size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0)
        return false;
    bytes.resize(size);
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += ok ? qsizetype(n) : 0;
    }
    ::close(fd);
    return ok;
}

// A picture of the program's compiled-in resources, open for reading when it
// is of bounded size.
bool OpenCompiledIn(const QUrl &name, QFile &file)
{
    file.setFileName(QLatin1String(kQrcPrefix) + name.path(QUrl::FullyDecoded));
    return file.open(QIODevice::ReadOnly) && file.size() <= kMaxViewResourceBytes;
}

bool ReadCompiledIn(const QUrl &name, QByteArray &bytes)
{
    QFile file;
    if (!OpenCompiledIn(name, file))
        return false;
    bytes = file.read(kMaxViewResourceBytes);
    return true;
}

// The file of the named picture open for reading, when a view may read it.
bool OpenViewPicture(const QUrl &name, QFile &file)
{
    if (name.scheme() == QLatin1String(kQrcScheme))
        return OpenCompiledIn(name, file);
    const QString path = AllowedResourcePath(name);
    qsizetype size = 0;
    const int fd = path.isEmpty() ? -1 : OpenRegularFile(path, size);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The size a view shows the named picture at when no width or height is
// written for it: the one the gate decodes it to; the blank picture's when a
// view may not read it or the gate refuses it. Only the header is read.
QSize ViewPictureSize(const QUrl &name)
{
    const QSize blank(kBlankPictureSide, kBlankPictureSide);
    QFile file;
    if (!OpenViewPicture(name, file))
        return blank;
    const QSize planned = PlannedPictureSize(ReadPictureHeader(file), ViewPictureLimits());
    return planned.isValid() ? planned : blank;
}

QVariant AsPicture(const QImage &image)
{
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(kBlankPictureSide, kBlankPictureSide, QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
    }
    // Pixmaps live on the user-interface thread only.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return shown;
    return QPixmap::fromImage(shown);
}

// The document's pictures of that name laid out anew: it has been given the
// picture that a blank one stood in for.
void LayOutPictureAgain(QTextDocument *document, const QUrl &name)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && document->baseUrl().resolved(QUrl(format.toImageFormat().name())) == name)
                document->markContentsDirty(fragment.position(), fragment.length());
        }
    }
}

// A file's picture decoded on the gate's worker, then given to the document.
void ShowViewPictureLater(const QString &path, const QUrl &name, QTextDocument *document)
{
    DecodeOutsidePictureFileLater(path, ViewPictureLimits(), document,
                                  [document, name](const QImage &picture, EPictureRefusal) {
                                      document->addResource(QTextDocument::ImageResource, name, AsPicture(picture));
                                      LayOutPictureAgain(document, name);
                                  });
}

} // namespace

CPictureLimits ViewPictureLimits()
{
    CPictureLimits limits;
    limits.box = QSize(kMaxViewImageSide, kMaxViewImageSide);
    limits.maxDecodeBytes = kMaxViewImageDecodeBytes;
    limits.maxBytes = kMaxViewResourceBytes;
    return limits;
}

QString ReduceOutsideHtml(const QString &html, EOutsideNewlines newlines, bool *cut)
{
    QString start = html.left(kMaxOutsideHtmlChars);
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    CReducer reducer(start, newlines);
    QString reduced = reducer.Run();
    bool reducerCut = reducer.IsCut();
    if (!reducer.HeavyTables().isEmpty()) {
        CReducer again(start, newlines, reducer.HeavyTables());
        reduced = again.Run();
        reducerCut = again.IsCut();
    }
    if (cut)
        *cut = reducerCut || start.size() < html.size();
    return reduced;
}

QString WithoutOutsideWordBreaks(QString text)
{
    return text.remove(QStringView(kOutsideWordBreak).toString());
}

QMimeData *WithoutOutsideWordBreaks(const QMimeData &selection)
{
    auto *data = new QMimeData;
    if (selection.hasHtml())
        data->setHtml(WithoutOutsideWordBreaks(selection.html()));
    if (selection.hasText())
        data->setText(WithoutOutsideWordBreaks(selection.text()));
    return data;
}

QString AllowedResourcePath(const QUrl &name)
{
    QString path;
    if (name.scheme().isEmpty()) {
        path = name.path(QUrl::FullyDecoded);
    } else if (name.scheme() == QLatin1String("file") && name.host().isEmpty()) {
        path = name.toLocalFile();
    }
    if (path.isEmpty())
        return QString();
    if (QDir::isRelativePath(path))
        path = QDir(platform::GetProgramFolder()).filePath(path);
    // Judged by its name before anything is looked up: resolving a name
    // elsewhere (under an automounter, a network mount that does not answer)
    // could hold the thread. Resolved then, and judged again where it leads.
    const QString cleaned = QDir::cleanPath(path);
    const CAllowedFolders folders = AllowedFolders();
    if (!IsInsideAny(cleaned, folders.named) && !IsInsideAny(cleaned, folders.canonical))
        return QString();
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    if (canonical.isEmpty() || !IsInsideAny(canonical, folders.canonical) || !QFileInfo(canonical).isFile())
        return QString();
    return canonical;
}

QVariant COutsideTextDocument::loadResource(int type, const QUrl &name)
{
    return LoadViewResource(type, name);
}

QVariant LoadViewResource(int type, const QUrl &name, QTextDocument *shownIn)
{
    if (type != QTextDocument::ImageResource)
        return QVariant(QByteArray());
    QByteArray bytes;
    bool read = false;
    if (name.scheme() == QLatin1String(kQrcScheme)) {
        read = ReadCompiledIn(name, bytes);
    } else if (const QString path = AllowedResourcePath(name); !path.isEmpty()) {
        if (shownIn) {
            ShowViewPictureLater(path, name, shownIn);
            return AsPicture(QImage());
        }
        read = ReadRegularFile(path, bytes);
    }
    return AsPicture(read ? DecodeOutsidePicture(bytes, ViewPictureLimits()) : QImage());
}

} // namespace COM_CONTROL
