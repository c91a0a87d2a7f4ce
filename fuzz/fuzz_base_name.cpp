// Feeds names another user sends (a file offer's, a memo attachment's, a
// history row's) to their reduction to a base name, and holds each result to
// what the reduction promises: no separator, no hidden character, no leading
// dot, short enough for a file system with the receiver's additions, never
// empty, and reduced again unchanged.
//
// The input's first byte picks how the rest is read (bit 0: raw UTF-16 units,
// lone surrogates included; else UTF-8); the second how often the rest is
// repeated: a few times, or (from kLongFrom on) up to about half a million
// characters, so that work growing faster than the name shows as a time-out
// while most inputs stay quick.
#include "protocol/FileTransInfo.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The longest name that is repeated into: a name of this many characters held
// the window for seconds when the cut took time with the square of its length.
constexpr qsizetype kMaxRepeatedChars = qsizetype(1) << 19;
// The longest reduced name in UTF-8 bytes: a file system's 255 less "(9999)" and ".part".
constexpr qsizetype kMaxReducedBytes = 244;
constexpr std::uint8_t kUtf16Bit = 0x01;
// Second bytes from this on ask for the longest name; below it, for up to
// kShortRepeats copies.
constexpr std::uint8_t kLongFrom = 0xF0;
constexpr int kShortRepeats = 8;

bool IsHidden(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void Check(const QString &reduced)
{
    if (reduced.isEmpty() || reduced.startsWith(u'.') || reduced.contains(u'/') || reduced.contains(u'\\'))
        std::abort();
    if (reduced.toUtf8().size() > kMaxReducedBytes)
        std::abort();
    for (qsizetype i = 0; i < reduced.size(); ++i) {
        const QChar c = reduced.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < reduced.size() && reduced.at(i + 1).isLowSurrogate();
        if (IsHidden(pair ? QChar::surrogateToUcs4(c, reduced.at(i + 1)) : c.unicode()))
            std::abort();
        i += pair ? 1 : 0;
    }
    if (ReduceToBaseName(reduced) != reduced)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto *rest = reinterpret_cast<const char *>(data + 2);
    const qsizetype restSize = qsizetype(size - 2);
    const QString piece = (data[0] & kUtf16Bit) ? QString(reinterpret_cast<const QChar *>(rest), restSize / 2)
                                                : QString::fromUtf8(rest, restSize);
    if (piece.isEmpty()) {
        Check(ReduceToBaseName(piece));
        return 0;
    }
    const qsizetype longest = std::max<qsizetype>(1, kMaxRepeatedChars / piece.size());
    const qsizetype repeats =
        data[1] >= kLongFrom ? longest : std::min<qsizetype>(1 + data[1] % kShortRepeats, longest);
    Check(ReduceToBaseName(piece.repeated(repeats)));
    return 0;
}
