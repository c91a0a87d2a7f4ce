// Cutting a caption at a word boundary with "..." so that it fits a width
// (Qt's own elision cuts inside words).
#pragma once

#include <QFontMetrics>
#include <QString>

namespace COM_CONTROL {

// The text when it fits; else whole words from the start followed by the
// ellipsis; a first word too long alone is cut by characters.
QString EllipsisWord(const QString &text, const QFontMetrics &metrics, int width);

} // namespace COM_CONTROL
