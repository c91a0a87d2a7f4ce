// Plain text a colleague or the server chose (names, messages, titles, file
// names), readied for measuring and painting in a time bounded by the room it
// is shown in, never by its length: no more of it than that room can show is
// shaped, and no character carries more combining marks than a script needs.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QSizeF>
#include <QString>

namespace COM_CONTROL {

// The ellipsis that ends a cut text.
inline constexpr char16_t kEllipsis = u'\u2026';

// Combining marks kept in a row after one character; the rest are dropped.
// Real scripts stack a few (Vietnamese two, Thai and Tibetan some more,
// emoji a modifier and a selector); the text engine shapes a letter that
// carries thousands of them in a time that grows with their square.
inline constexpr int kMaxOutsideMarks = 16;

// The most UTF-16 units that `lines` lines `width` pixels wide can show.
qsizetype ShowableUnits(qreal width, int lines = 1);

// The text with at most kMaxOutsideMarks combining marks after any
// character; a text without a longer run comes back as it is.
QString BoundOutsideMarks(const QString &text);
// The same for a layout whose indexes must stay those of the text (a
// selection, the addresses found in it): each unit of a mark beyond the
// bound becomes a word joiner, which has no width and allows no break.
QString HideSurplusMarks(const QString &text);

// The text's first `units` UTF-16 units (one fewer where that would split a
// surrogate pair), its marks bounded. `cut` (optional) tells whether the text
// went on beyond that.
QString OutsideTextStart(const QString &text, qsizetype units, bool *cut = nullptr);

// The same, keeping at most `lines` line ends too: for a view that lays out
// the whole text at once, as an HTML view does.
QString OutsideTextStart(const QString &text, qsizetype units, int lines, bool *cut = nullptr);

// Whether the text holds a run of more than `units` UTF-16 units in which a
// line may not break (no blank, no place the line-breaking rules allow): a
// view that wraps at words looks over the rest of such a run for every line
// it lays out of it, a time that grows with the square of the run's length.
bool HasLongUnbreakableRun(const QString &text, qsizetype units);

// What `lines` lines `width` pixels wide can show of the text: its start, cut
// after ShowableUnits (never inside a surrogate pair), its marks bounded.
// `cut` (optional) tells whether the text went on beyond that.
QString ShowableText(const QString &text, qreal width, int lines = 1, bool *cut = nullptr);
// What a box can show of the text in the font: as many lines as the box holds,
// the one it shows in part included (one at least).
QString ShowableText(const QString &text, const QFont &font, const QSizeF &box, bool *cut = nullptr);

// UTF-16 units a one-line field keeps of a text from outside (a card's name,
// address or number, which the user may scroll through or copy): many times
// what a field shows, so that any real value stays whole, while the field's
// layout stays short.
inline constexpr qsizetype kMaxOutsideFieldUnits = 1024;

// What a one-line field keeps of the text: its start up to
// kMaxOutsideFieldUnits (never inside a surrogate pair), marks bounded.
QString OutsideFieldText(const QString &text);

// UTF-16 units a window title keeps of a text from outside (a room's members
// or name, a colleague's name, a server's title): more than a caption or a
// task list shows, while the title the window system is handed stays small
// (a title of megabytes breaks the connection to an X server).
inline constexpr qsizetype kMaxOutsideTitleUnits = 256;

// A window title made of the text: its start up to kMaxOutsideTitleUnits
// (never inside a surrogate pair) ending in the ellipsis where the text went
// on, marks bounded.
QString OutsideTitleText(const QString &text);

// UTF-16 units a one-line label, tooltip, menu entry or notice line keeps of
// a text from outside: wider than the widest screen shows in one line at the
// sizes the windows use, while the label measures and lays out little.
inline constexpr qsizetype kMaxOutsideLineUnits = 1024;

// One line made of the text, for a view that shows it whole (a label, a
// tooltip, a line of a desktop notice): its start up to kMaxOutsideLineUnits
// (never inside a surrogate pair) ending in the ellipsis where the text went
// on, marks bounded; each line break or other control character becomes a
// blank, and the bidirectional embeddings, overrides and isolates are dropped,
// so that nothing in it breaks the line or turns the text that follows it.
QString OutsideLineText(const QString &text);

// One line of the text elided at its right end to `width`, as the metrics'
// elidedText does, in a time bounded by the width.
QString ElideOutside(const QString &text, const QFontMetrics &metrics, int width);
QString ElideOutside(const QString &text, const QFontMetricsF &metrics, qreal width);
// The same for a text ShowableText gave: `cut` is what it told, so that a
// cut text's end shows the ellipsis even where what is left would fit.
QString ElideShowable(const QString &shown, bool cut, const QFontMetricsF &metrics, qreal width);

// The text when it fits `width`; else its whole words from the start followed
// by the ellipsis; a first word too long alone is cut by characters. Heads are
// tried by a binary search over the blanks of what the width can show, so the
// time is bounded by the width, not by the text's length or its blanks.
QString EllipsisWord(const QString &text, const QFontMetrics &metrics, int width);

} // namespace COM_CONTROL
