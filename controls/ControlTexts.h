// Where the skinned controls take their language texts and the face of their
// text from: the application data's language table and font face, unless a test
// installed its own texts.
#pragma once

#include <QString>

#include <functional>

namespace COM_CONTROL {

// The text of a language key; empty when the key is missing.
QString GetControlLangText(const QString &key);

// The face of the text that skinned windows and controls draw.
QString GetControlFontFace();

// Replaces where the texts come from (tests; a null function restores the application data).
using FnLangTextSource = std::function<QString(const QString &key)>;
void SetControlLangTextSource(FnLangTextSource source);

} // namespace COM_CONTROL
