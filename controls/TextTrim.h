// Wrapping a message into a box: lines broken at word boundaries, and when
// they do not all fit, the last line that fits cut at a word and ended with
// an ellipsis.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QStringList>

namespace COM_CONTROL {

// The ellipsis that ends a trimmed text.
inline constexpr char16_t kEllipsis = u'\u2026';

// The lines of `text` in `font` for a box of `box` (logical pixels). At least
// one line is given, even when the box is lower than a line.
QStringList WrapTextWithWordEllipsis(const QString &text, const QFont &font, const QSizeF &box);
// The number of lines `text` takes in `font` at `width`, nothing trimmed.
int WrappedLineCount(const QString &text, const QFont &font, qreal width);

} // namespace COM_CONTROL
