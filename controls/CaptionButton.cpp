/*
 * Names, draws and hit-tests the buttons of a caption bar. CaptionImageNames gives the three file
 * names for a kind and skin, SetImages stores such names with the rectangle and owner, and Draw
 * loads the picture that matches the current state. HitTest changes that state and asks the owner
 * to repaint.
 */
#include "controls/CaptionButton.h"

#include "controls/DialogGeometry.h"
#include "controls/SkinImage.h"

#include <QPainter>
#include <QWidget>

#include <array>

namespace DLG_UI {

namespace {

// Picture name stems by kind; the alternate skin prefixes them with "ge-".
constexpr std::array<const char *, 3> kStems = {"Cancle", "large", "Small"};
constexpr char kMenuStem[] = "File";
constexpr char kAlternatePrefix[] = "ge-";

CCaptionImageNames NamesFor(const QString &stem)
{
    return {stem + QLatin1String("_Out.png"), stem + QLatin1String("_Crso.png"), stem + QLatin1String("_In.png")};
}

} // namespace

CCaptionImageNames CaptionImageNames(int kind, int alternateSkin)
{
    if (kind == CAPTION_MENU)
        return NamesFor(QLatin1String(kMenuStem));
    if (kind < 0 || kind >= int(kStems.size()))
        return {};
    // The menu has returned above and so is never prefixed. Kind 1 gives "large_Out.png" as its
    // normal picture, or "ge-large_Out.png" when alternateSkin is 1.
    const QString prefix = alternateSkin == 1 ? QLatin1String(kAlternatePrefix) : QString();
    return NamesFor(prefix + QLatin1String(kStems[size_t(kind)]));
}

void CAPTIONBUTTON::SetImages(const QString &normal, const QString &hover, const QString &pressed, const QRect &rc,
                              QWidget *pOwner)
{
    normalImage = normal;
    hoverImage = hover;
    pressedImage = pressed;
    rect = rc;
    owner = pOwner;
}

QString CAPTIONBUTTON::CurrentImage() const
{
    switch (state) {
    case STATE_HOVER:
        return hoverImage;
    case STATE_PRESSED:
        return pressedImage;
    default:
        return normalImage;
    }
}

void CAPTIONBUTTON::Draw(QPainter &dc) const
{
    const qreal density = dc.device() ? dc.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = COM_CONTROL::LoadSkinPixmap(CurrentImage(), density);
    if (!image.isNull())
        dc.drawPixmap(rect, image);
}

BOOL CAPTIONBUTTON::HitTest(int x, int y)
{
    const int previous = state;
    // A pressed state does not survive this call: it becomes hover or normal by the point alone.
    // The owner repaints only when the state changes, so moves within the button cost no drawing.
    state = StrictlyInside(rect, QPoint(x, y)) ? STATE_HOVER : STATE_NORMAL;
    if (owner && state != previous)
        owner->update(rect);
    return state == STATE_HOVER;
}

} // namespace DLG_UI
