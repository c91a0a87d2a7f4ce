#include "controls/ControlTexts.h"

#include "core/MainData.h"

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
    if (source)
        return source(key);
    return CMainData::Exists() ? g_MainData.GetLangText(key) : QString();
}

QString GetControlFontFace()
{
    if (CMainData::Exists() && !g_MainData.m_strFontFace.isEmpty())
        return g_MainData.m_strFontFace;
    return QString::fromLatin1(kDefaultFontFace);
}

void SetControlLangTextSource(FnLangTextSource source)
{
    LangTextSource() = std::move(source);
}

} // namespace COM_CONTROL
