/*
 * Supplies the two fixed domain rows and converts monitor rectangles between QRect and exclusive
 * edges.
 */
#include "core/UserInfo.h"

namespace COM_STRUCT {

QList<DOMAININFO> DOMAININFO::FixedRows()
{
    return {
        DOMAININFO{QString(), QStringLiteral("전체,total"), QString()},
        DOMAININFO{QStringLiteral("FAVORITE"), QStringLiteral("즐겨,total"), QString()},
    };
}

} // namespace COM_STRUCT

MONITORINFOEx MONITORINFOEx::FromRect(int screen, const QRect &rect)
{
    // QRect::right() is left + width - 1, so the exclusive edge is summed: left 0, width 1920
    // gives 1920.
    return MONITORINFOEx{screen, rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect MONITORINFOEx::ToRect() const
{
    return QRect(m_nLeft, m_nTop, m_nRight - m_nLeft, m_nBottom - m_nTop);
}
