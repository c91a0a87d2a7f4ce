/*
 * Turns style-sheet text into a flat list of rules and back, and reads colours and lengths out of
 * single values. Parse strips comments, cuts the text at braces and hands each block to
 * ParseDeclarations; Value and SetValue then work on one of the resulting rules, and Write joins
 * them into text again. Nothing is kept between calls. Malformed pieces are skipped, or reported
 * by a false result, in which case the caller's outputs stay untouched.
 */
#include "controls/HtmlCss.h"

#include <QRegularExpression>

namespace COM_CONTROL {

namespace {

// Pixels per unit at the 96 dots per inch the browser assumes.
constexpr double kPixelsPerInch = 96.0;
constexpr double kPointsPerInch = 72.0;
constexpr double kPicasPerInch = 6.0;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kCentimetresPerInch = 2.54;
// Colour channels of rgb() lie in 0..255.
constexpr int kMaxChannel = 255;

QString StripComments(QString css)
{
    // The match is non-greedy, so it ends at the first closing mark and keeps the rules between
    // two comments; dots also match line breaks, for comments over several lines.
    static const QRegularExpression kComment(QStringLiteral("/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    css.remove(kComment);
    // Only the marks go, not what stands between them, because pages wrap whole sheets in an HTML
    // comment.
    css.remove(QStringLiteral("<!--"));
    css.remove(QStringLiteral("-->"));
    return css;
}

} // namespace

QList<QPair<QString, QString>> CHtmlCss::ParseDeclarations(const QString &text)
{
    QList<QPair<QString, QString>> declarations;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The first colon splits the part, so "a:b:c" gives the name "a" and the value "b:c". A
        // part with no colon, or with nothing before it, is dropped.
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        if (!name.isEmpty())
            declarations.append({name, part.mid(colon + 1).trimmed()});
    }
    return declarations;
}

QList<CHtmlCssRule> CHtmlCss::Parse(const QString &css)
{
    QList<CHtmlCssRule> rules;
    const QString text = StripComments(css);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        qsizetype close = text.indexOf(QLatin1Char('}'), open);
        // A last block without its closing brace runs to the end of the text; the position then
        // passes the end and the loop stops.
        if (close < 0)
            close = text.size();
        const auto declarations = ParseDeclarations(text.mid(open + 1, close - open - 1));
        // Each selector of a group gets its own copy of the declarations: "p, font {color:red}"
        // gives two rules, which can later be changed separately.
        for (const QString &selector : text.mid(at, open - at).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = selector.simplified();
            if (!name.isEmpty())
                rules.append({name, declarations});
        }
        at = close + 1;
    }
    return rules;
}

QString CHtmlCss::Write(const QList<CHtmlCssRule> &rules)
{
    QStringList lines;
    for (const CHtmlCssRule &rule : rules) {
        QStringList declarations;
        for (const auto &declaration : rule.declarations)
            declarations.append(declaration.first + QLatin1Char(':') + declaration.second);
        lines.append(rule.selector + QStringLiteral(" { ") + declarations.join(QStringLiteral("; "))
                     + QStringLiteral(" }"));
    }
    return lines.join(QLatin1Char('\n'));
}

// The name is compared exactly, so it must be passed in lower case, as ParseDeclarations stores
// it. An absent declaration and one with an empty value both give an empty text.
QString CHtmlCss::Value(const CHtmlCssRule &rule, const QString &name)
{
    QString value;
    // The last declaration of a name wins, as in the cascade.
    for (const auto &declaration : rule.declarations) {
        if (declaration.first == name)
            value = declaration.second;
    }
    return value;
}

void CHtmlCss::SetValue(CHtmlCssRule &rule, const QString &name, const QString &value)
{
    // Every duplicate is removed before the new value goes to the end of the list, so one
    // declaration of the name remains.
    rule.declarations.removeIf([&](const auto &declaration) { return declaration.first == name; });
    if (!value.isEmpty())
        rule.declarations.append({name, value});
}

bool CHtmlCss::ParseColor(const QString &text, QColor *color)
{
    const QString value = text.trimmed();
    static const QRegularExpression kRgb(QStringLiteral("^rgb\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = kRgb.match(value);
    QColor parsed;
    if (match.hasMatch()) {
        const int red = match.captured(1).toInt();
        const int green = match.captured(2).toInt();
        const int blue = match.captured(3).toInt();
        // The pattern admits digits only, so no sign can get here and the upper bound is the one
        // to test.
        if (red > kMaxChannel || green > kMaxChannel || blue > kMaxChannel)
            return false;
        parsed = QColor(red, green, blue);
    } else {
        parsed = QColor::fromString(value);
    }
    if (!parsed.isValid())
        return false;
    if (color)
        *color = parsed;
    return true;
}

// Accepts any unit made of letters or percent signs, known or not: " 1.5 EM" gives 1.5 and "em".
// Either output may be null.
bool CHtmlCss::ParseLength(const QString &text, double *value, QString *unit)
{
    static const QRegularExpression kLength(QStringLiteral("^([+-]?(?:\\d+\\.?\\d*|\\.\\d+))\\s*([a-z%]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = kLength.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    if (value)
        *value = match.captured(1).toDouble();
    if (unit)
        *unit = match.captured(2).toLower();
    return true;
}

bool CHtmlCss::LengthToPixels(const QString &text, double *pixels)
{
    double value = 0;
    QString unit;
    if (!ParseLength(text, &value, &unit))
        return false;
    // Each factor is 96 divided by the number of units in an inch: "12pt" gives 12 * 96 / 72 = 16
    // pixels. Units relative to a font or parent, such as em and %, have no fixed factor and fail.
    double factor = 0;
    if (unit.isEmpty() || unit == QLatin1String("px"))
        factor = 1;
    else if (unit == QLatin1String("pt"))
        factor = kPixelsPerInch / kPointsPerInch;
    else if (unit == QLatin1String("pc"))
        factor = kPixelsPerInch / kPicasPerInch;
    else if (unit == QLatin1String("in"))
        factor = kPixelsPerInch;
    else if (unit == QLatin1String("mm"))
        factor = kPixelsPerInch / kMillimetresPerInch;
    else if (unit == QLatin1String("cm"))
        factor = kPixelsPerInch / kCentimetresPerInch;
    else
        return false;
    // The result is neither rounded nor limited, so it can be fractional or negative.
    if (pixels)
        *pixels = value * factor;
    return true;
}

} // namespace COM_CONTROL
