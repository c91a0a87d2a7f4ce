/*
 * Tries the spaces of a caption from the last to the first and keeps the longest run of whole
 * words that fits with the ellipsis.
 */
#include "contacts/EllipsisWord.h"

namespace COM_CONTROL {

namespace {
constexpr char16_t kEllipsis = u'\u2026';
}

QString EllipsisWord(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(kEllipsis);
    qsizetype cut = text.lastIndexOf(QLatin1Char(' '));
    // Must stop at 0: searching on from -1 would make lastIndexOf start again at the last
    // character and never end.
    while (cut > 0) {
        const QString head = text.left(cut).trimmed();
        if (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
        cut = text.lastIndexOf(QLatin1Char(' '), cut - 1);
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace COM_CONTROL
