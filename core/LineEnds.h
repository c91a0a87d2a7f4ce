// Line ends of text handed to the desktop: the clipboard and files the user
// saves take the platform's line end (LF), whatever a peer wrote. Message
// bodies on the wire keep their CR LF; this is for the user's copies only.
#pragma once

#include <QString>

inline constexpr char kPlatformLineEnd[] = "\n";

// The text with its CR LF line ends made the platform's.
inline QString WithPlatformLineEnds(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String(kPlatformLineEnd));
}
