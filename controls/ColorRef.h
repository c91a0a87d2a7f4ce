// Colours as the system's messages carry them: COLORREF (0x00BBGGRR), with
// CLR_DEFAULT standing for "automatic", and the conversions to Qt colours.
#pragma once

#include "platform/WinTypes.h"

#include <QColor>

namespace COM_CONTROL {

using COLORREF = DWORD;

// Not a colour: the "automatic" choice. Its high byte keeps it apart from
// every real COLORREF, which is why it must never meet a QRgb (where the
// same bits read as opaque black).
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF colour)
{
    return BYTE(colour & 0xFF);
}
constexpr BYTE GetGValue(COLORREF colour)
{
    return BYTE((colour >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF colour)
{
    return BYTE((colour >> 16) & 0xFF);
}

// The opaque Qt colour of a real COLORREF (the high byte is ignored).
inline QColor ColorFromRef(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
inline COLORREF RefFromColor(const QColor &colour)
{
    return RGB(BYTE(colour.red()), BYTE(colour.green()), BYTE(colour.blue()));
}

} // namespace COM_CONTROL
