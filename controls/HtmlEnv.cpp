/*
 * Supplies the HTML controls with language texts and font settings from the global application
 * data, or with fallbacks while none exists, and passes trace lines on. Callers reach it through
 * GetHtmlEnv.
 */
#include "controls/HtmlEnv.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"

namespace COM_CONTROL {

namespace {

// The face text is drawn in while no application data exists (tools, tests).
constexpr char kDefaultFontFace[] = "Tahoma";

CHtmlEnv *g_pHtmlEnv = nullptr;

} // namespace

QString CHtmlEnv::GetLangText(const QString &key)
{
    return CMainData::Exists() ? g_MainData.GetLangText(key) : QString();
}

CHtmlChatFont CHtmlEnv::GetChatFont()
{
    CHtmlChatFont font;
    // The struct's own defaults stand here: black, no styles, empty face and size.
    if (!CMainData::Exists())
        return font;
    const CMainSetting &setting = g_MainData.m_Setting;
    font.face = setting.m_strChatFont;
    font.size = setting.m_strChatFontSize;
    font.color = setting.m_strChatFontColor;
    font.bold = setting.m_strChatFontBold;
    font.italic = setting.m_strChatFontItalic;
    font.strikeout = setting.m_strChatFontStrikeout;
    font.underline = setting.m_strChatFontUnderline;
    return font;
}

QString CHtmlEnv::GetDefaultFontFace()
{
    // An empty stored face counts as none.
    if (CMainData::Exists() && !g_MainData.m_strFontFace.isEmpty())
        return g_MainData.m_strFontFace;
    return QString::fromLatin1(kDefaultFontFace);
}

void CHtmlEnv::DebugTrace(const QString &text)
{
    ::DebugTrace(text);
}

CHtmlEnv &GetHtmlEnv()
{
    static CHtmlEnv s_defaultEnv;
    // The override is looked up anew at each call, so a reference kept from earlier does not
    // follow SetHtmlEnv.
    return g_pHtmlEnv ? *g_pHtmlEnv : s_defaultEnv;
}

void SetHtmlEnv(CHtmlEnv *env)
{
    g_pHtmlEnv = env;
}

} // namespace COM_CONTROL
