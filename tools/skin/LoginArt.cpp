// Login window pictures (image/login_view): the product logo above the
// entries, and the login button at rest, with the focus ("(in)") and pressed
// ("(put)"). The button carries its caption in the picture: the window shows
// it without text of its own.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <QFont>

namespace skin {

namespace {

constexpr char kFolder[] = "login_view";
constexpr char kFace[] = "DejaVu Sans"; // the font the build machine always has

// Logo: the speech bubble mark (SkinShapes) beside the word mark.
constexpr QSize kLogoSize(235, 82);
constexpr QRectF kWordRect(76, 12, 156, 36);
constexpr QRectF kTagRect(77, 48, 156, 20);
constexpr int kWordPixels = 30;
constexpr int kTagPixels = 14;
constexpr char kWord[] = "Kestrun";
constexpr char kTag[] = "Messenger";

// Button: the size of the entries above it.
constexpr QSize kButtonSize(241, 40);
constexpr QRectF kButtonPlate(0.5, 0.5, 240, 39);
constexpr qreal kButtonRadius = 6;
constexpr int kCaptionPixels = 15;
constexpr char kCaption[] = "LOGIN";
constexpr QRgb kButtonHover = 0xFF3D8BD0;
constexpr QRgb kButtonEdge = 0xFF1F5A8E;

QFont Font(int pixels, bool bold)
{
    QFont font(QString::fromLatin1(kFace));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void DrawLogo(QPainter &dc)
{
    DrawBubbleMark(dc);
    dc.setPen(Colour(kAccentDeep));
    dc.setFont(Font(kWordPixels, true));
    dc.drawText(kWordRect, Qt::AlignLeft | Qt::AlignBottom, QString::fromLatin1(kWord));
    dc.setPen(Colour(kInk));
    dc.setFont(Font(kTagPixels, false));
    dc.drawText(kTagRect, Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kTag));
}

enum State { kRest, kFocus, kPressed };

void DrawButton(QPainter &dc, State state)
{
    const QRgb fill = state == kFocus ? kButtonHover : state == kPressed ? kAccentDeep : kAccent;
    DrawPlate(dc, kButtonPlate, kButtonRadius, fill, kButtonEdge);
    dc.setPen(Colour(kOnColour));
    dc.setFont(Font(kCaptionPixels, true));
    const QRectF text = state == kPressed ? kButtonPlate.translated(0, 1) : kButtonPlate;
    dc.drawText(text, Qt::AlignCenter, QString::fromLatin1(kCaption));
}

bool AddLoginArt()
{
    AddSkinArt({kFolder, "rogo.png", kLogoSize, DrawLogo});
    AddSkinArt({kFolder, "login button.png", kButtonSize, [](QPainter &dc) { DrawButton(dc, kRest); }});
    AddSkinArt({kFolder, "login button(in).png", kButtonSize, [](QPainter &dc) { DrawButton(dc, kFocus); }});
    AddSkinArt({kFolder, "login button(put).png", kButtonSize, [](QPainter &dc) { DrawButton(dc, kPressed); }});
    return true;
}

const bool kRegistered = AddLoginArt();

} // namespace

} // namespace skin
