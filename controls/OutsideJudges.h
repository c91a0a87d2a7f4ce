// The judges of the parts of a body from outside: the values of the
// attributes and inline styles the reducer keeps (controls/OutsideReducer.cpp),
// each cut down to what a view may be given, and the character references
// the engine reads in text.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <optional>

namespace COM_CONTROL::OutsideJudges {

// Largest character a reference may name, and the one put for any other.
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kFirstSurrogate = 0xD800;
inline constexpr char32_t kLastSurrogate = 0xDFFF;

// Whether name is one of the list's entries.
template <size_t N>
bool InList(const QString &name, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *entry) { return name == QLatin1String(entry); });
}

// Whether c may stand in a tag or attribute name.
bool IsNameChar(QChar c);
// Whether c is a letter of ASCII.
bool IsAsciiLetter(QChar c);
// The value as written between double quotes: its quotes, "<" and ">" as references.
QString EscapeAttribute(QString value);

// The value as the engine reads it, character references decoded (numeric
// ones also without their ";"), so that a value is judged by what it says.
QString DecodeReferences(QStringView value);

// Whether a judged style (JudgeStyle) keeps the line ends of the text it
// styles ("pre", "pre-wrap", "pre-line") or not, by its last white-space;
// nothing when it has none.
std::optional<bool> StyleKeepsLineEnds(const QString &judged);

// A presentation attribute's value as the engine will read it, bounded, or
// empty when it is no value of its kind. Attributes of free text pass as written.
QString JudgeAttribute(const QString &name, const QString &raw);

} // namespace COM_CONTROL::OutsideJudges
