#include "controls/TextTrim.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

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

bool FitsWithEllipsis(const QString &line, const QFontMetricsF &metrics, qreal width)
{
    return metrics.horizontalAdvance(line + QChar(kEllipsis)) <= width;
}

// `rest` cut after its last whole word that leaves room for the ellipsis;
// a first word too wide on its own is cut by characters instead.
QString TrimAtWord(const QString &rest, const QFontMetricsF &metrics, qreal width)
{
    QString line = rest.simplified();
    while (!line.isEmpty() && !FitsWithEllipsis(line, metrics, width)) {
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            line = line.left(space).trimmed();
        else
            line.chop(1);
    }
    return line + QChar(kEllipsis);
}

} // namespace

QStringList WrapTextWithWordEllipsis(const QString &text, const QFont &font, const QSizeF &box)
{
    const QFontMetricsF metrics(font);
    QStringList lines = WrappedLines(text, font, box.width());
    const int fitting = std::max(1, int(std::floor(box.height() / metrics.lineSpacing())));
    if (lines.size() <= fitting)
        return lines;
    const QString rest = lines.mid(fitting - 1).join(QLatin1Char(' '));
    lines = lines.mid(0, fitting - 1);
    lines << TrimAtWord(rest, metrics, box.width());
    return lines;
}

int WrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    return int(WrappedLines(text, font, width).size());
}

} // namespace COM_CONTROL
