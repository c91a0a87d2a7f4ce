#include "controls/TextTrim.h"

#include "controls/OutsideText.h"

#include <QFontMetricsF>
#include <QList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace COM_CONTROL {

namespace {

QStringList WrappedLines(const QString &text, const QFont &font, qreal width)
{
    QString laidOut = text;
    laidOut.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString segment = laidOut.mid(line.textStart(), line.textLength());
        segment.remove(QChar::LineSeparator);
        while (!segment.isEmpty() && segment.back().isSpace())
            segment.chop(1);
        lines << segment;
    }
    layout.endLayout();
    return lines;
}

// The start of the text the wrap lays out: at most `units` units, a run of
// blanks longer than `longestRun` shortened to it, marks bounded. A line
// takes every blank after its last word however many there are, so a run
// longer than a line can show wraps as that line's worth does. `cut` tells
// whether the text went on.
QString WrapStart(const QString &text, qsizetype units, qsizetype longestRun, bool &cut)
{
    QString start;
    qsizetype run = 0;
    qsizetype at = 0;
    for (; at < text.size() && start.size() < units; ++at) {
        const QChar c = text.at(at);
        run = c == u' ' ? run + 1 : 0;
        if (run <= longestRun)
            start.append(c);
    }
    cut = at < text.size();
    if (cut && !start.isEmpty() && start.back().isHighSurrogate() && text.at(at).isLowSurrogate())
        start.chop(1);
    return BoundOutsideMarks(start);
}

bool FitsWithEllipsis(const QString &line, const QFontMetricsF &metrics, qreal width)
{
    return metrics.horizontalAdvance(line + QChar(kEllipsis)) <= width;
}

// The last of `count` candidates for which `fits` holds, where it holds for a
// first stretch of them only; -1 when it holds for none.
qsizetype LastFitting(qsizetype count, const std::function<bool(qsizetype)> &fits)
{
    qsizetype fitting = 0;
    qsizetype tooWide = count;
    while (fitting < tooWide) {
        const qsizetype middle = (fitting + tooWide) / 2;
        if (fits(middle))
            fitting = middle + 1;
        else
            tooWide = middle;
    }
    return fitting - 1;
}

// `rest` cut after its last whole word that leaves room for the ellipsis;
// a first word too wide on its own is cut by characters instead. Only what
// one line can show is measured, each head once in a binary search.
QString TrimAtWord(const QString &rest, const QFontMetricsF &metrics, qreal width)
{
    const QString line = ShowableText(rest.simplified(), width);
    if (FitsWithEllipsis(line, metrics, width))
        return line + QChar(kEllipsis);
    QList<qsizetype> spaces;
    for (qsizetype at = line.indexOf(u' ', 1); at > 0; at = line.indexOf(u' ', at + 1))
        spaces.append(at);
    const qsizetype word = LastFitting(
        spaces.size(), [&](qsizetype i) { return FitsWithEllipsis(line.left(spaces.at(i)), metrics, width); });
    if (word >= 0)
        return line.left(spaces.at(word)) + QChar(kEllipsis);
    const qsizetype first = spaces.isEmpty() ? line.size() : spaces.first();
    const qsizetype kept = LastFitting(
        first + 1, [&](qsizetype units) { return units == 0 || FitsWithEllipsis(line.left(units), metrics, width); });
    return line.left(kept) + QChar(kEllipsis);
}

} // namespace

QStringList WrapTextWithWordEllipsis(const QString &text, const QFont &font, const QSizeF &box)
{
    const QFontMetricsF metrics(font);
    const int fitting = std::max(1, int(std::floor(box.height() / metrics.lineSpacing())));
    const qsizetype lineUnits = ShowableUnits(box.width());
    const qsizetype most = ShowableUnits(box.width(), fitting + 1);
    // Only a start of the text is laid out, twice as long each time, until it
    // tells what the box shows: the whole text, or whole lines past those
    // that fit holding what the last one can show (a layout's lines before its
    // last are those of the whole text).
    for (qsizetype units = std::min(lineUnits, most);; units = std::min(most, 2 * units)) {
        bool cut = false;
        QStringList lines = WrappedLines(WrapStart(text, units, lineUnits, cut), font, box.width());
        if (!cut && lines.size() <= fitting)
            return lines;
        qsizetype restEnd = lines.size();
        if (cut && units < most) {
            restEnd = lines.size() - 1; // the last line may end where the start was cut
            if (restEnd <= fitting - 1
                || lines.mid(fitting - 1, restEnd - fitting + 1).join(QLatin1Char(' ')).simplified().size()
                       <= lineUnits)
                continue;
        }
        const QString rest = lines.mid(fitting - 1, restEnd - fitting + 1).join(QLatin1Char(' '));
        lines = lines.mid(0, fitting - 1);
        lines << TrimAtWord(rest, metrics, box.width());
        return lines;
    }
}

int WrappedLineCount(const QString &text, const QFont &font, qreal width, int maxLines)
{
    const qsizetype lineUnits = ShowableUnits(width);
    const qsizetype most = ShowableUnits(width, maxLines);
    // A start of the text, twice as long each time, until it ends the text or
    // takes the most lines counted: its lines are never more than the whole's.
    for (qsizetype units = std::min(lineUnits, most);; units = std::min(most, 2 * units)) {
        bool cut = false;
        const int lines = int(WrappedLines(WrapStart(text, units, lineUnits, cut), font, width).size());
        if (!cut || lines >= maxLines)
            return std::min(lines, maxLines);
        if (units >= most)
            return maxLines;
    }
}

} // namespace COM_CONTROL
