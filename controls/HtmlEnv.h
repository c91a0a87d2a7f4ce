// What the HTML editor and view take from the application: language texts,
// the chat font of the settings, the default face and the debug trace, read
// from the application data; tests put their own in place.
#pragma once

#include <QString>

namespace COM_CONTROL {

// The chat-font fields of the settings, as texts the way they are stored.
struct CHtmlChatFont
{
    QString face;
    QString size;
    QString color = QStringLiteral("RGB(0,0,0)");
    QString bold = QStringLiteral("0");
    QString italic = QStringLiteral("0");
    QString strikeout = QStringLiteral("0");
    QString underline = QStringLiteral("0");
};

class CHtmlEnv
{
public:
    virtual ~CHtmlEnv() = default;
    // The text of a language key; empty when the key is missing.
    virtual QString GetLangText(const QString &key);
    virtual CHtmlChatFont GetChatFont();
    // The face of the application's default font.
    virtual QString GetDefaultFontFace();
    // One line to the debug trace.
    virtual void DebugTrace(const QString &text);
};

// The environment in force: the application's unless a test put its own.
CHtmlEnv &GetHtmlEnv();
// Puts an environment in place (not owned); nullptr brings the default back.
void SetHtmlEnv(CHtmlEnv *env);

} // namespace COM_CONTROL
