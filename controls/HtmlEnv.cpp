#include "controls/HtmlEnv.h"

#include <QLoggingCategory>

namespace COM_CONTROL {

namespace {

// The face text is drawn in when no other is set.
constexpr char kDefaultFontFace[] = "Tahoma";

// The debug trace is for a developer who asks for it (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcHtmlTrace, "kestrun.trace", QtWarningMsg)

CHtmlEnv *g_pHtmlEnv = nullptr;

} // namespace

QString CHtmlEnv::GetLangText(const QString &)
{
    return QString();
}

CHtmlChatFont CHtmlEnv::GetChatFont()
{
    return CHtmlChatFont();
}

QString CHtmlEnv::GetDefaultFontFace()
{
    return QString::fromLatin1(kDefaultFontFace);
}

void CHtmlEnv::DebugTrace(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    qCDebug(lcHtmlTrace).noquote() << QStringLiteral("[MESS]") + line;
}

CHtmlEnv &GetHtmlEnv()
{
    static CHtmlEnv s_defaultEnv;
    return g_pHtmlEnv ? *g_pHtmlEnv : s_defaultEnv;
}

void SetHtmlEnv(CHtmlEnv *env)
{
    g_pHtmlEnv = env;
}

} // namespace COM_CONTROL
