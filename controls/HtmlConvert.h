// Static text helpers shared by the HTML document wrappers: the single-byte
// form of text for HTML interop, wrapping-tag removal, cutting a prefix or
// suffix, and the text of a loosely typed value.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QVariant>

namespace COM_CONTROL {

class cConvert
{
public:
    // The text up to its zero character; a null pointer gives an empty text.
    static QString EncodeHtml(const QChar *text);

    // Writes src as 7-bit text: characters 1 to 126 as one byte, every other
    // code point as "&#x%04X;" (a surrogate pair as one reference, a lone
    // surrogate as U+FFFD), then a zero byte. On entry *count is the number
    // of UTF-16 units to take and *size the capacity of dst in bytes; on
    // return *count holds the units taken and *size the bytes written
    // without the zero. Stops early rather than write past dst.
    static void EncodeHtml(const QChar *src, UINT *count, char *dst, UINT *size);

    // html trimmed, and without its wrapping tag when one encloses it
    // ("!" stands for an HTML comment).
    static QString RemoveTag(const QString &html, const QString &tag);

    // text without cut at its end (fromEnd) or start, compared without
    // regard to case; unchanged when cut is empty, longer, or not there.
    static QString CutString(const QString &text, const QString &cut, BOOL fromEnd);

    // An int as "%d", a bool as -1 or 0, a string as it is; anything else "".
    static QString VarToStr(const QVariant &value);
};

} // namespace COM_CONTROL
