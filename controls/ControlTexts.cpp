#include "controls/ControlTexts.h"

namespace COM_CONTROL {

namespace {

// The face the system names for the text of its skinned windows; the font
// machinery falls back to an installed face when it is missing.
constexpr char kDefaultFontFace[] = "Tahoma";

FnLangTextSource &LangTextSource()
{
    static FnLangTextSource source;
    return source;
}

} // namespace

QString GetControlLangText(const QString &key)
{
    const FnLangTextSource &source = LangTextSource();
    return source ? source(key) : QString();
}

QString GetControlFontFace()
{
    return QString::fromLatin1(kDefaultFontFace);
}

void SetControlLangTextSource(FnLangTextSource source)
{
    LangTextSource() = std::move(source);
}

} // namespace COM_CONTROL
