#include "controls/OutsideText.h"
#include "core/StringUtil.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace COM_CONTROL {

namespace {

// A pixel of line shows at most this many UTF-16 units: the narrowest glyph
// that leaves ink (a thin letter, a blank) is wider than a pixel at the sizes
// the windows use, and a glyph takes at most two units (a surrogate pair).
// Normal text of any script takes well under one unit a pixel.
constexpr qsizetype kShowableUnitsPerPixel = 2;
// Units a line may show beyond that: the ellipsis and the glyphs a line's end
// shows in part.
constexpr qsizetype kShowableSlackUnits = 64;
// Widths beyond this are taken as this (a layout's "no limit" width), so that
// the count stays far from overflow.
constexpr qreal kWidestLine = 1e9;
// Box heights beyond this many lines are taken as this, for the same reason.
constexpr qreal kMostBoxLines = 1e6;
// The character that stands in for a hidden mark: no width, no break.
constexpr char16_t kWordJoiner = u'\u2060';

// The text with the marks beyond kMaxOutsideMarks in a row dropped, or with
// each of their units replaced by a word joiner.
QString LimitMarks(const QString &text, bool replace)
{
    QString kept;
    bool changed = false;
    int run = 0;
    qsizetype length = 1;
    for (qsizetype at = 0; at < text.size(); at += length) {
        const bool mark = QChar::isMark(CodePointAt(text, at, length));
        run = mark ? run + 1 : 0;
        const bool surplus = run > kMaxOutsideMarks;
        if (surplus && !changed) {
            kept = text.left(at);
            changed = true;
        }
        if (!changed)
            continue;
        if (!surplus)
            kept.append(text.constData() + at, length);
        else if (replace)
            kept.append(QString(length, QChar(kWordJoiner)));
    }
    return changed ? kept : text;
}

// The text elided at its right end; `cut` says that it went on beyond what
// is here, so that an end that shows must still say so.
template <class Metrics, class Width>
QString ElideShown(const QString &shown, bool cut, const Metrics &metrics, Width width)
{
    const QString elided = metrics.elidedText(shown, Qt::ElideRight, width);
    if (!cut || elided != shown)
        return elided;
    // All that is left fits (characters of no width): room for the ellipsis.
    const QChar ellipsis(kEllipsis);
    const QString room = metrics.elidedText(shown, Qt::ElideRight, width - metrics.horizontalAdvance(ellipsis));
    return room.endsWith(ellipsis) ? room : room + ellipsis;
}

// Whether the character opens or closes a bidirectional embedding, override
// or isolate (LRE, RLE, PDF, LRO, RLO; LRI, RLI, FSI, PDI): one left open
// turns whatever a view shows after it.
bool IsBidiControl(char16_t c)
{
    return (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

// The text on one line: line breaks and control characters become blanks,
// bidirectional controls go.
QString FlattenLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            line.append(u' ');
        else if (!IsBidiControl(c.unicode()))
            line.append(c);
    }
    return line;
}

} // namespace

qsizetype ShowableUnits(qreal width, int lines)
{
    const qreal pixels = std::ceil(std::clamp<qreal>(width, 0, kWidestLine));
    const qsizetype perLine = qsizetype(pixels) * kShowableUnitsPerPixel + kShowableSlackUnits;
    const qsizetype count = std::max(lines, 1);
    return perLine > std::numeric_limits<qsizetype>::max() / count ? std::numeric_limits<qsizetype>::max()
                                                                   : perLine * count;
}

QString BoundOutsideMarks(const QString &text)
{
    return LimitMarks(text, false);
}

QString HideSurplusMarks(const QString &text)
{
    return LimitMarks(text, true);
}

QString OutsideTextStart(const QString &text, qsizetype units, bool *cut)
{
    const bool longer = text.size() > units;
    if (cut)
        *cut = longer;
    if (!longer)
        return BoundOutsideMarks(text);
    qsizetype keep = std::max<qsizetype>(units, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    return BoundOutsideMarks(text.left(keep));
}

QString OutsideTextStart(const QString &text, qsizetype units, int lines, bool *cut)
{
    qsizetype keep = std::clamp<qsizetype>(units, 0, text.size());
    const QStringView head = QStringView(text).left(keep);
    qsizetype from = 0;
    for (int line = 0;; ++line) {
        const qsizetype end = head.indexOf(u'\n', from);
        if (end < 0)
            break;
        if (line >= lines) {
            keep = end;
            break;
        }
        from = end + 1;
    }
    return OutsideTextStart(text, keep, cut);
}

bool HasLongUnbreakableRun(const QString &text, qsizetype units)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        if (at - last > units)
            return true;
        last = at;
    }
    return false;
}

QString ShowableText(const QString &text, qreal width, int lines, bool *cut)
{
    return OutsideTextStart(text, ShowableUnits(width, lines), cut);
}

QString ShowableText(const QString &text, const QFont &font, const QSizeF &box, bool *cut)
{
    const qreal lineSpacing = QFontMetricsF(font).lineSpacing();
    const int lines = lineSpacing > 0 ? int(std::clamp<qreal>(box.height() / lineSpacing, 0, kMostBoxLines)) + 1 : 1;
    return ShowableText(text, box.width(), lines, cut);
}

QString OutsideFieldText(const QString &text)
{
    return OutsideTextStart(text, kMaxOutsideFieldUnits);
}

QString OutsideTitleText(const QString &text)
{
    // A cut title keeps one unit fewer, for the ellipsis.
    if (text.size() <= kMaxOutsideTitleUnits)
        return BoundOutsideMarks(text);
    return OutsideTextStart(text, kMaxOutsideTitleUnits - 1) + QChar(kEllipsis);
}

QString OutsideLineText(const QString &text)
{
    // A cut line keeps one unit fewer, for the ellipsis.
    if (text.size() <= kMaxOutsideLineUnits)
        return FlattenLine(BoundOutsideMarks(text));
    return FlattenLine(OutsideTextStart(text, kMaxOutsideLineUnits - 1)) + QChar(kEllipsis);
}

QString ElideOutside(const QString &text, const QFontMetrics &metrics, int width)
{
    bool cut = false;
    const QString shown = ShowableText(text, width, 1, &cut);
    return ElideShown(shown, cut, metrics, width);
}

QString ElideOutside(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    bool cut = false;
    const QString shown = ShowableText(text, width, 1, &cut);
    return ElideShown(shown, cut, metrics, width);
}

QString ElideShowable(const QString &shown, bool cut, const QFontMetricsF &metrics, qreal width)
{
    return ElideShown(shown, cut, metrics, width);
}

QString EllipsisWord(const QString &text, const QFontMetrics &metrics, int width)
{
    bool cut = false;
    const QString shown = ShowableText(text, width, 1, &cut);
    if (!cut && metrics.horizontalAdvance(shown) <= width)
        return shown;
    const QString ellipsis(kEllipsis);
    QList<qsizetype> blanks;
    for (qsizetype at = shown.indexOf(u' ', 1); at > 0; at = shown.indexOf(u' ', at + 1))
        blanks.append(at);
    const auto head = [&shown](qsizetype blank) { return shown.left(blank).trimmed(); };
    // A head that ends at a later blank holds the one before it: once a head
    // is too wide, so is every later one, and a binary search finds the last
    // that fits.
    qsizetype fitting = 0;
    qsizetype tooWide = blanks.size();
    while (fitting < tooWide) {
        const qsizetype middle = (fitting + tooWide) / 2;
        if (metrics.horizontalAdvance(head(blanks.at(middle)) + ellipsis) <= width)
            fitting = middle + 1;
        else
            tooWide = middle;
    }
    // An empty head (blanks only) has none but empty ones before it: no word
    // fits, and the text is cut by characters.
    if (fitting > 0) {
        const QString last = head(blanks.at(fitting - 1));
        if (!last.isEmpty())
            return last + ellipsis;
    }
    return ElideShown(shown, cut, metrics, width);
}

} // namespace COM_CONTROL
