// Web addresses inside message texts: the ones the text bubbles mark as links,
// and the test for a text that is a lone address (which gets a preview).
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QVector>

namespace COM_CONTROL {

// A run of characters of a text.
struct CTextRange
{
    int start = 0;
    int length = 0;
};

// The addresses a bubble marks, in text order. Each pass looks for "http://",
// then "https://", then "www." in the rest of the text (the first pattern
// found wins even when another occurs earlier); an address ends at a blank or
// at the end of its line; the scan goes on after it.
QVector<CTextRange> FindWebAddresses(const QString &text);

// Whether the text is a lone web address: any text may come before the first
// address found (patterns in any case), only blanks and line breaks after it.
BOOL IsLinkOnly(const QString &text);

} // namespace COM_CONTROL
