// One image button of the skinned caption (close, maximise, minimise, menu):
// its rectangle, its three pictures and its state.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace DLG_UI {

// Kinds of caption buttons; any other kind makes a button without pictures.
enum { CAPTION_CLOSE = 0, CAPTION_MAXIMIZE = 1, CAPTION_MINIMIZE = 2, CAPTION_MENU = 3 };

// File names of a kind's pictures in the skin folder "titlebar".
struct CCaptionImageNames
{
    QString normal;
    QString hover;
    QString pressed;
};
// By kind and alternate skin (0 or 1); empty names for an unknown kind. The
// menu button has one set for both skins.
CCaptionImageNames CaptionImageNames(int kind, int alternateSkin);

struct CAPTIONBUTTON
{
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2 };

    void SetImages(const QString &normal, const QString &hover, const QString &pressed, const QRect &rc,
                   QWidget *pOwner);
    // Draws the picture of the current state stretched into the rectangle; a
    // missing picture draws nothing.
    void Draw(QPainter &dc) const;
    // Hover when the point lies strictly inside the rectangle, else normal;
    // repaints the button on its owner when the state changed. TRUE on hover.
    BOOL HitTest(int x, int y);
    // The full path of the picture drawn in the current state.
    QString CurrentImage() const;

    QRect rect;          // window coordinates, where it is drawn and hit
    QString normalImage; // full paths
    QString hoverImage;
    QString pressedImage;
    QWidget *owner = nullptr;
    int state = STATE_NORMAL;
};

} // namespace DLG_UI
