// Dialog templates' sizes and places are in dialog units of 8-point "MS
// Shell Dlg": 6/4 pixels a unit across and 13/8 down. The chat windows built
// from templates place their controls with these.
#pragma once

#include <QRect>

namespace DLG_UI {

inline constexpr int kDialogUnitX = 6;
inline constexpr int kDialogUnitXDiv = 4;
inline constexpr int kDialogUnitY = 13;
inline constexpr int kDialogUnitYDiv = 8;

// One control of a template: its id and rectangle in dialog units.
struct CTemplateControl
{
    int id;
    int x, y, w, h;
};

inline int UnitsToX(int units)
{
    return (units * kDialogUnitX + kDialogUnitXDiv / 2) / kDialogUnitXDiv;
}

inline int UnitsToY(int units)
{
    return (units * kDialogUnitY + kDialogUnitYDiv / 2) / kDialogUnitYDiv;
}

inline QRect TemplateRect(const CTemplateControl &c)
{
    return QRect(UnitsToX(c.x), UnitsToY(c.y), UnitsToX(c.w), UnitsToY(c.h));
}

} // namespace DLG_UI
