/*
 * Lays message texts out, measures them and finds the rectangle of each character. ChatFont
 * supplies cached fonts, ChatLayoutText prepares the string, and LayoutChatText breaks it into
 * lines inside the caller's QTextLayout. CharacterCells then reads the positions from that
 * finished layout, so it must run after LayoutChatText. CTextMeasurer does the same layout on a
 * temporary object and keeps only the bounds.
 */
#include "chat/ChatTextLayout.h"

#include "controls/OutsideText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLine>
#include <QTextOption>

#include <cmath>
#include <tuple>

namespace COM_CONTROL {

namespace {

// Line width standing for "no limit" when a text is not to wrap.
constexpr qreal kUnboundedLineWidth = 0x01000000;
// Font sizes below this are raised to it: a font needs a positive size.
constexpr int kSmallestPointSize = 1;
// A text keeps this part of its line height free on its left and right, as
// the measured boxes of the system's text drawing do.
constexpr qreal kSidePaddingPerLine = 1.0 / 6;

struct CFontKey
{
    QString face;
    int points;
    bool underline;

    bool operator==(const CFontKey &other) const
    {
        return std::tie(points, underline, face) == std::tie(other.points, other.underline, other.face);
    }
};

// Must cover the same fields as operator==, since equal keys have to give equal hashes; a new font
// attribute belongs in both and in MakeFont.
size_t qHash(const CFontKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.face, key.points, key.underline);
}

QFont MakeFont(const QString &face, int points, bool underline)
{
    QFont font;
    // An empty face keeps the application's default family.
    if (!face.isEmpty())
        font.setFamilies({face});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(qMax(points, kSmallestPointSize));
    font.setUnderline(underline);
    return font;
}

} // namespace

const QFont &ChatFont(const QString &face, int points, bool underline)
{
    // Fonts belong to the user-interface thread, like the painting that uses them.
    static QHash<CFontKey, QFont> cache;
    // The key holds the size as asked for, so 0 and 1 take separate entries although MakeFont
    // gives both size 1.
    const CFontKey key{face, points, underline};
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, MakeFont(face, points, underline));
    return *it;
}

QString ChatLayoutText(const QString &text)
{
    // Works on the text before its line feeds are replaced; the loop then swaps single characters,
    // so the length does not change.
    QString out = HideSurplusMarks(text);
    for (QChar &c : out) {
        if (c == u'\n')
            c = QChar::LineSeparator;
        else if (c == u'\r')
            c = u' ';
    }
    return out;
}

QRectF LayoutChatText(QTextLayout &layout, const QString &text, const QFont &font, qreal width, bool *wrapped)
{
    if (wrapped)
        *wrapped = false;
    const bool wrap = width > 0;
    layout.setText(ChatLayoutText(text));
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    const QString &laid = layout.text();
    const qreal pad = QFontMetricsF(font).height() * kSidePaddingPerLine;
    // With a line height of 18 the pad is 3, so a width of 100 leaves 94 for the line. The floor
    // of 1 keeps the width positive when the box is narrower than its padding.
    const qreal lineWidth = wrap ? qMax<qreal>(width - 2 * pad, 1) : kUnboundedLineWidth;
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(pad, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
        const int end = line.textStart() + line.textLength();
        // A line that stops before the end of the text without a line separator as its last
        // character was broken for room. "ab", a line feed and "cd" on two lines does not count as
        // wrapped.
        if (wrapped && end < laid.size() && laid.at(end - 1) != QChar::LineSeparator)
            *wrapped = true;
    }
    layout.endLayout();
    // Qt still creates one line for an empty text, so its height and padding are dropped here.
    if (text.isEmpty())
        return {};
    return QRectF(0, 0, widest + 2 * pad, y);
}

QVector<QRect> CharacterCells(const QTextLayout &layout, const QPointF &origin)
{
    const QString &text = layout.text();
    // Cells start out as null rectangles, which is what a skipped low surrogate keeps.
    QVector<QRect> cells(text.size());
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine line = layout.lineAt(n);
        const int end = line.textStart() + line.textLength();
        for (int i = line.textStart(); i < end; ++i) {
            if (text.at(i).isLowSurrogate())
                continue;
            const qreal x1 = line.cursorToX(i);
            const qreal x2 = line.cursorToX(i + 1);
            // In right-to-left text the next cursor position lies to the left, hence the smaller x
            // as the edge and the absolute difference as the width.
            const QRectF cell(origin.x() + qMin(x1, x2), origin.y() + line.y(), std::fabs(x2 - x1), line.height());
            // Rounds outwards to whole pixels: 10.4 to 17.6 becomes 10 to 18, so neighbouring
            // cells can overlap by a pixel.
            cells[i] = cell.toAlignedRect();
        }
    }
    return cells;
}

QRectF CTextMeasurer::Measure(const QString &text, const QString &face, int points, qreal width, bool *wrapped)
{
    QTextLayout layout;
    return LayoutChatText(layout, text, ChatFont(face, points), width, wrapped);
}

} // namespace COM_CONTROL
