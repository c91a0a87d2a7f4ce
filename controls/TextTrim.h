// Wrapping a message into a box: lines broken at word boundaries, and when
// they do not all fit, the last line that fits cut at a word and ended with
// an ellipsis.
#pragma once

#include "controls/OutsideText.h"

#include <QFont>
#include <QSizeF>
#include <QStringList>

namespace COM_CONTROL {

// The lines of `text` in `font` for a box of `box` (logical pixels). At least
// one line is given, even when the box is lower than a line. Only what the
// box can show is laid out, so a text of any length takes the same time.
QStringList WrapTextWithWordEllipsis(const QString &text, const QFont &font, const QSizeF &box);
// The number of lines `text` takes in `font` at `width`, nothing trimmed,
// counted up to `maxLines`: a text that takes more gives `maxLines`.
int WrappedLineCount(const QString &text, const QFont &font, qreal width, int maxLines);

} // namespace COM_CONTROL
