// Drawing on a capture view as the user does, and telling capture pixels
// apart after the picture's trip through JPEG.
#pragma once

#include "media/ImageScrollView.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPoint>

#include <cstdlib>

namespace kcshell {

// How far a colour may move in each component through the capture's JPEG.
constexpr int kJpegColourSlack = 40;

// Drags the mouse over the view with the left button and lets go: one stroke.
inline void DrawStroke(COM_CONTROL::CImageScrollView *view, const QList<QPoint> &points)
{
    auto move = [view](QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    for (const QPoint &at : points)
        move(at, Qt::LeftButton);
    move(points.last(), Qt::NoButton);
}

inline bool Near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < kJpegColourSlack && std::abs(a.green() - b.green()) < kJpegColourSlack
           && std::abs(a.blue() - b.blue()) < kJpegColourSlack;
}

} // namespace kcshell
