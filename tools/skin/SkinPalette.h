// The one palette of the skin: a cool light blue-grey chrome with a blue
// accent, and a green-tinted variant for the guest and live-chat caption.
#pragma once

#include <QColor>
#include <QRgb>

namespace skin {

// Chrome and glyphs.
inline constexpr QRgb kInk = 0xFF46535F;        // glyphs at rest
inline constexpr QRgb kInkHover = 0xFF1D5E96;   // glyphs under the cursor
inline constexpr QRgb kInkPressed = 0xFF154A78; // glyphs while pressed
inline constexpr QRgb kHoverWash = 0xFFDCEAF7;  // plate behind a hovered glyph
inline constexpr QRgb kPressWash = 0xFFBFD7EE;  // plate behind a pressed glyph
inline constexpr QRgb kDanger = 0xFFE0474E;     // close button under the cursor
inline constexpr QRgb kDangerDeep = 0xFFB7323A; // close button pressed
inline constexpr QRgb kOnColour = 0xFFFFFFFF;   // glyphs on a coloured plate

// Caption strip.
inline constexpr QRgb kStripTop = 0xFFF8FBFE;
inline constexpr QRgb kStripBottom = 0xFFE8F1F9;
inline constexpr QRgb kStripEdge = 0xFFD0E0EE;

// Alternate caption (guest and live chats).
inline constexpr QRgb kAltStripTop = 0xFFF5FBF8;
inline constexpr QRgb kAltStripBottom = 0xFFE1F2EA;
inline constexpr QRgb kAltStripEdge = 0xFFC2E2D4;
inline constexpr QRgb kAltInk = 0xFF3A5A4D;
inline constexpr QRgb kAltInkHover = 0xFF1B6A50;
inline constexpr QRgb kAltInkPressed = 0xFF145640;
inline constexpr QRgb kAltHoverWash = 0xFFD2EDE2;
inline constexpr QRgb kAltPressWash = 0xFFB2DDCB;

// Push-button plates (the caption is printed on them in black).
inline constexpr QRgb kPlateFill = 0xFFF4F8FC;
inline constexpr QRgb kPlateEdge = 0xFFAEC2D6;
inline constexpr QRgb kPlateHoverFill = 0xFFE2EEFA;
inline constexpr QRgb kPlateHoverEdge = 0xFF6C9ECB;
inline constexpr QRgb kPlatePressFill = 0xFFC9DDF1;
inline constexpr QRgb kPlatePressEdge = 0xFF4A7EB0;
inline constexpr QRgb kPlatePressShade = 0x40235F94; // inner shadow along the top when pressed

// Accent and check boxes.
inline constexpr QRgb kAccent = 0xFF2F7CC0;
inline constexpr QRgb kAccentDeep = 0xFF235F94;
inline constexpr QRgb kBoxFill = 0xFFFFFFFF;
inline constexpr QRgb kBoxEdge = 0xFF8DA2B6;
inline constexpr QRgb kBoxDisabledFill = 0xFFF0F2F5;
inline constexpr QRgb kBoxDisabledEdge = 0xFFC6CED6;
inline constexpr QRgb kBoxDisabledTicked = 0xFFB2C1CE;

inline QColor Colour(QRgb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace skin
