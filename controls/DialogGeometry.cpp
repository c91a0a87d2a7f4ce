/*
 * Computes frame, caption button and resize geometry for skinned dialogs, and fits windows to the
 * desktop. The placement functions work on plain rectangles and end in a clamp to one screen area;
 * only ScreenAreas and FitOnScreen touch live screens or windows. FitOnScreen picks the area, lets
 * FitIntoArea compute the result and then applies it.
 */
#include "controls/DialogGeometry.h"

#include "controls/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr int kButtonPitch = 25; // distance between the left edges of neighbouring buttons
constexpr int kButtonWidth = 18;
constexpr int kButtonTop = 3;
constexpr int kButtonBottom = 22; // exclusive
constexpr unsigned kEdgeGrip = 4; // pixels on the inner side of an edge that resize

// Border widths whose frame the system handles with its own numbers; any
// other width gets a heavier frame with extra room under the caption.
constexpr int kThinBorder = 1;
constexpr int kDoubleBorder = 2;
constexpr int kHeavyFrameCaptionGap = 5;

// Differences taken as unsigned, so a point outside the rectangle on the far
// side of an edge counts as far away.
bool Near(int edge, int coordinate)
{
    // With an edge at 300, coordinates 296 to 300 match; 301 gives -1, which wraps to a huge
    // unsigned value and fails.
    return static_cast<unsigned>(edge - coordinate) <= kEdgeGrip;
}

} // namespace

QRect CaptionButtonRect(int index, int right)
{
    // For right = 400, button 0 starts at 375 and button 1 at 350, leaving 7 pixels between
    // neighbours.
    const int left = right - kButtonPitch * (index + 1);
    return QRect(left, kButtonTop, kButtonWidth, kButtonBottom - kButtonTop);
}

bool StrictlyInside(const QRect &rect, const QPoint &point)
{
    // QRect::right() is the last pixel inside, so the exclusive edge is computed from the width.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    return rect.x() < point.x() && point.x() < right && rect.y() < point.y() && point.y() < bottom;
}

QMargins ClientMarginsFor(int borderWidth, int captionHeight)
{
    switch (borderWidth) {
    case kThinBorder:
        return QMargins(borderWidth, captionHeight, borderWidth, borderWidth);
    case kDoubleBorder:
        return QMargins(borderWidth - 1, captionHeight, borderWidth - 1, borderWidth);
    default:
        // Border 5 and caption 30 give left 4, top 35, right 5 and bottom 5.
        return QMargins(borderWidth - 1, captionHeight + kHeavyFrameCaptionGap, borderWidth, borderWidth);
    }
}

Qt::Edges ResizeEdgeAt(const QRect &client, const QPoint &point)
{
    const bool right = Near(client.x() + client.width(), point.x());
    const bool left = Near(point.x(), client.x());
    const bool bottom = Near(client.y() + client.height(), point.y());
    // Corners come first, because a single-edge test would already return for a point near both
    // edges.
    if (right && bottom)
        return Qt::BottomEdge | Qt::RightEdge;
    if (left && bottom)
        return Qt::BottomEdge | Qt::LeftEdge;
    if (right)
        return Qt::RightEdge;
    if (left)
        return Qt::LeftEdge;
    if (bottom)
        return Qt::BottomEdge;
    return {};
}

Qt::CursorShape CursorForEdges(Qt::Edges edges)
{
    if (edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges == Qt::RightEdge || edges == Qt::LeftEdge)
        return Qt::SizeHorCursor;
    if (edges == Qt::BottomEdge)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

QRect KeepOnOwnersScreen(const QRect &frame, const QRect &owner, const QList<QRect> &areas)
{
    if (areas.isEmpty())
        return frame;
    const QRect &area = AnchorArea(owner, areas);
    QRect placed = frame;
    // The outer max wins when the frame is wider than the area. In an area from 0 to 1919, a
    // 400-wide frame at 1700 moves to 1520, while a 2000-wide one gets -80 and then 0.
    placed.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    placed.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return placed;
}

QRect BesideOwner(const QSize &frame, const QRect &owner, int drop, const QList<QRect> &areas)
{
    const QRect wanted(QPoint(owner.left() - frame.width(), owner.top() + drop), frame);
    // Only the position is taken from the fit, so the frame keeps its size.
    return QRect(FitBesideAnchor(wanted, owner, areas).topLeft(), frame);
}

QRect FitIntoArea(const QRect &frame, const QRect &area)
{
    const QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // The area serves as both owner and sole candidate, so no other screen can be chosen.
    return KeepOnOwnersScreen(fitted, area, {area});
}

QRect CentredOnOwner(const QRect &frame, const QRect &owner, const QList<QRect> &areas)
{
    QRect centred = frame;
    centred.moveCenter(owner.center());
    return KeepOnOwnersScreen(centred, owner, areas);
}

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void FitOnScreen(QWidget &window)
{
    const QList<QRect> areas = ScreenAreas();
    if (areas.isEmpty())
        return;
    const QRect frame = window.frameGeometry();
    const QRect &area = AnchorArea(frame, areas);
    // frameGeometry() includes the window system's frame but size() and resize() do not, so the
    // difference is subtracted before resizing.
    const QSize margins = frame.size() - window.size();
    // The minimum is lowered first, since Qt will not resize a window below it.
    window.setMinimumSize(window.minimumSize().boundedTo(area.size() - margins));
    const QRect fitted = FitIntoArea(frame, area);
    if (fitted.size() != frame.size())
        window.resize(fitted.size() - margins);
    if (fitted.topLeft() != frame.topLeft())
        window.move(fitted.topLeft());
}

} // namespace DLG_UI
