// Where the skinned controls take their language texts and the face of their
// text from. One place: once the application data holds the language table
// and the font face, these two functions read them from there.
#pragma once

#include <QString>

#include <functional>

namespace COM_CONTROL {

// The text of a language key; empty when the key is missing.
QString GetControlLangText(const QString &key);

// The face of the text that skinned windows and controls draw.
QString GetControlFontFace();

// Replaces where the texts come from (tests; a null function restores the default).
using FnLangTextSource = std::function<QString(const QString &key)>;
void SetControlLangTextSource(FnLangTextSource source);

} // namespace COM_CONTROL
