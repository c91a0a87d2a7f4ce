// Caption pictures (image/titlebar): the strip behind the caption and the
// close, maximise, minimise and menu buttons at rest, hovered and pressed,
// in the standard and the alternate ("ge-") skin.
#include "SkinArt.h"
#include "SkinPalette.h"
#include "SkinShapes.h"

#include <array>

namespace skin {

namespace {

constexpr char kFolder[] = "titlebar";
constexpr QSize kButtonSize(18, 19);    // drawn size of a caption button
constexpr QSize kStripSize(8, 30);      // stretched over the whole caption
constexpr QRectF kWash(1, 1.5, 16, 16); // plate behind a hovered or pressed glyph
constexpr qreal kWashRadius = 3.5;
constexpr qreal kStroke = 1.25;
constexpr qreal kBarStroke = 1.5; // the minimise bar and the maximise lid
constexpr qreal kGlyphLeft = 5.5; // glyphs fill the 7 x 7 box centred on the button
constexpr qreal kGlyphRight = 12.5;
constexpr qreal kGlyphTop = 6;
constexpr qreal kGlyphBottom = 13;

enum class Glyph { Close, Maximise, Minimise, Menu };
enum State { kRest, kHover, kPressed };

struct CInkSet
{
    QRgb ink[3];  // glyph by state
    QRgb wash[3]; // plate by state (alpha 0: none)
};

constexpr CInkSet kStandardInk = {{kInk, kInkHover, kInkPressed}, {0, kHoverWash, kPressWash}};
constexpr CInkSet kAlternateInk = {{kAltInk, kAltInkHover, kAltInkPressed}, {0, kAltHoverWash, kAltPressWash}};
// Close turns red under the cursor in either skin.
constexpr CInkSet kCloseInk(const CInkSet &base)
{
    return {{base.ink[kRest], kOnColour, kOnColour}, {0, kDanger, kDangerDeep}};
}

void DrawGlyph(QPainter &dc, Glyph glyph, QRgb colour)
{
    dc.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Close:
        dc.setPen(GlyphPen(colour, kStroke));
        dc.drawLine(QPointF(kGlyphLeft, kGlyphTop), QPointF(kGlyphRight, kGlyphBottom));
        dc.drawLine(QPointF(kGlyphRight, kGlyphTop), QPointF(kGlyphLeft, kGlyphBottom));
        break;
    case Glyph::Maximise: {
        const QRectF box(QPointF(kGlyphLeft, kGlyphTop + 0.5), QPointF(kGlyphRight, kGlyphBottom));
        dc.setPen(QPen(Colour(colour), kStroke * 0.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        dc.drawRect(box);
        dc.setPen(QPen(Colour(colour), kBarStroke, Qt::SolidLine, Qt::FlatCap));
        dc.drawLine(QPointF(box.left(), box.top() + 0.5), QPointF(box.right(), box.top() + 0.5));
        break;
    }
    case Glyph::Minimise:
        dc.setPen(GlyphPen(colour, kBarStroke));
        dc.drawLine(QPointF(kGlyphLeft, kGlyphBottom - 0.5), QPointF(kGlyphRight, kGlyphBottom - 0.5));
        break;
    case Glyph::Menu:
        dc.setPen(GlyphPen(colour, kStroke));
        for (const qreal y : {kGlyphTop + 0.5, (kGlyphTop + kGlyphBottom) / 2, kGlyphBottom - 0.5})
            dc.drawLine(QPointF(kGlyphLeft, y), QPointF(kGlyphRight, y));
        break;
    }
}

void DrawCaptionButton(QPainter &dc, Glyph glyph, State state, const CInkSet &inks)
{
    if (qAlpha(inks.wash[state]))
        DrawPlate(dc, kWash, kWashRadius, inks.wash[state], 0);
    // A pressed glyph sinks by half a pixel.
    if (state == kPressed)
        dc.translate(0, 0.5);
    DrawGlyph(dc, glyph, inks.ink[state]);
}

void DrawStrip(QPainter &dc, QRgb top, QRgb bottom, QRgb edge)
{
    const QRectF all(QPointF(0, 0), QSizeF(kStripSize));
    FillVertical(dc, all, top, bottom);
    dc.fillRect(QRectF(0, all.height() - 1, all.width(), 1), Colour(edge));
}

struct CButtonKind
{
    const char *stem;
    Glyph glyph;
    bool alternate; // has a "ge-" set
};

constexpr std::array<CButtonKind, 4> kKinds = {{
    {"Cancle", Glyph::Close, true},
    {"large", Glyph::Maximise, true},
    {"Small", Glyph::Minimise, true},
    {"File", Glyph::Menu, false},
}};
constexpr std::array<const char *, 3> kStateSuffix = {"_Out", "_Crso", "_In"};

void AddButtonSet(const CButtonKind &kind, const QString &prefix, const CInkSet &base)
{
    const CInkSet inks = kind.glyph == Glyph::Close ? kCloseInk(base) : base;
    for (int state = kRest; state <= kPressed; ++state) {
        const QString name = prefix + QLatin1String(kind.stem) + QLatin1String(kStateSuffix[size_t(state)]) + ".png";
        AddSkinArt({kFolder, name, kButtonSize, [glyph = kind.glyph, state, inks](QPainter &dc) {
                        DrawCaptionButton(dc, glyph, State(state), inks);
                    }});
    }
}

bool AddTitlebarArt()
{
    AddSkinArt({kFolder, "background.png", kStripSize,
                [](QPainter &dc) { DrawStrip(dc, kStripTop, kStripBottom, kStripEdge); }});
    AddSkinArt({kFolder, "background(re).png", kStripSize,
                [](QPainter &dc) { DrawStrip(dc, kAltStripTop, kAltStripBottom, kAltStripEdge); }});
    for (const CButtonKind &kind : kKinds) {
        AddButtonSet(kind, QString(), kStandardInk);
        if (kind.alternate)
            AddButtonSet(kind, QStringLiteral("ge-"), kAlternateInk);
    }
    return true;
}

const bool kRegistered = AddTitlebarArt();

} // namespace

} // namespace skin
