// How the transcript lays a text out: fonts by face and point size (cached),
// the wrapping of a message text, its measured bounds and the cell of every
// character. Measuring and painting go through the same layout, so a bubble is
// drawn exactly as it was measured.
#pragma once

#include <QFont>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QVector>

namespace COM_CONTROL {

// The font of a face and size in points; an unknown face falls back to the
// generic sans-serif family. Cached, so the same font object comes back.
const QFont &ChatFont(const QString &face, int points, bool underline = false);

// The text as the layout takes it: line feeds become line separators,
// carriage returns blanks and the combining marks beyond the bound of a
// text from outside word joiners, one character for one, so indexes stay
// those of the text.
QString ChatLayoutText(const QString &text);

// Lays the text out with the font in a box at most `width` wide (breaking
// inside a word that does not fit); a width of 0 or less does not wrap. Lines
// stack from y 0 and keep a sixth of the line height free on either side.
// Returns the bounds (0, 0, widest line and its sides, total height); an empty
// text measures empty. wrapped (optional) tells whether a line was broken
// for lack of room.
QRectF LayoutChatText(QTextLayout &layout, const QString &text, const QFont &font, qreal width,
                      bool *wrapped = nullptr);

// The cell of every character of a laid-out text with its top-left corner at
// origin: one integer rectangle per character, empty for a character without
// a cell of its own (the second half of a surrogate pair).
QVector<QRect> CharacterCells(const QTextLayout &layout, const QPointF &origin);

// Measures texts for the transcript's model; replaced in tests to give fixed
// sizes.
class ITextMeasurer
{
public:
    virtual ~ITextMeasurer() = default;
    // Bounds of the text laid out as LayoutChatText does with the item font.
    virtual QRectF Measure(const QString &text, const QString &face, int points, qreal width, bool *wrapped) = 0;
};

class CTextMeasurer : public ITextMeasurer
{
public:
    QRectF Measure(const QString &text, const QString &face, int points, qreal width, bool *wrapped) override;
};

} // namespace COM_CONTROL
