// The message page every HTML editor and view shows: a small page with the
// client's style rules and one empty paragraph, built into the program.
#pragma once

#include <QString>

namespace COM_CONTROL {

// Resource numbers of the page: the address owners navigate to ends in the
// first, the editor's reset loads the second (both hold the same page).
inline constexpr int kMessagePageHtmlId = 151;
inline constexpr int kMessagePageTextId = 181;

// The whole page as HTML text.
QString GetMessagePage();
// The style rules of the page alone.
QString GetMessagePageStyle();
// "res://" + the program file's path + "/151": where owners navigate to.
QString GetMessagePageUrl();
// Whether an address names the message page ("res://.../151"). Nothing else
// is ever loaded: no remote page, no file.
bool IsMessagePageUrl(const QString &url);

} // namespace COM_CONTROL
