#include "protocol/FileTransInfo.h"

#include "core/MainData.h"
#include "core/StringUtil.h"

namespace {

// What stands for a name that has nothing left after the reduction.
constexpr char kEmptyBaseName[] = "_";
// The longest file name the file systems take, in UTF-8 bytes.
constexpr qsizetype kMaxNameBytes = 255;
// A cut name keeps its extension when the extension is at most this long.
constexpr qsizetype kMaxKeptExtensionBytes = 64;
// UTF-8 lengths of a code point below each bound, and of the rest.
constexpr char32_t kUtf8OneByteEnd = 0x80;
constexpr char32_t kUtf8TwoBytesEnd = 0x800;
constexpr char32_t kUtf8ThreeBytesEnd = 0x10000;
constexpr qsizetype kUtf8MaxBytes = 4;
// The number a receiver adds is decimal, between its two parentheses.
constexpr int kNumberBase = 10;
constexpr qsizetype kNumberParentheses = 2;

constexpr qsizetype DecimalDigits(int n)
{
    qsizetype digits = 1;
    for (; n >= kNumberBase; n /= kNumberBase)
        ++digits;
    return digits;
}

// What a receiver adds to a name on disk: the last "(n)" it tries and the
// partial file's suffix; a reduced name leaves room for both.
constexpr qsizetype kReceiverSuffixBytes =
    kNumberParentheses + DecimalDigits(kMaxReceivedNameNumber) + qsizetype(sizeof kPartialFileSuffix) - 1;

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Controls (C0, C1, DEL), format characters (the direction marks, embeddings,
// overrides and isolates that would show "gpj.exe" as "exe.jpg", the Arabic
// letter mark, zero-width characters) and the line and paragraph separators:
// none is seen, and each changes how the rest of a name shows.
bool IsHiddenCharacter(char32_t ucs4)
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

// Bytes of the code point in UTF-8; a lone surrogate is counted at the most a
// conversion writes for it, so that a cut by this count never comes out long.
qsizetype Utf8Bytes(char32_t ucs4)
{
    if (ucs4 < kUtf8OneByteEnd)
        return 1;
    if (ucs4 < kUtf8TwoBytesEnd)
        return 2;
    return ucs4 < kUtf8ThreeBytesEnd ? 3 : kUtf8MaxBytes;
}

qsizetype Utf8Size(const QString &text)
{
    qsizetype bytes = 0;
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units)
        bytes += Utf8Bytes(CodePointAt(text, i, units));
    return bytes;
}

// The name cut to the bytes a file system takes with the receiver's
// additions, its extension kept; never between the halves of a pair. One
// walk over the name: a name a sender made a million characters long costs
// no more than reading it.
QString CutToNameLimit(const QString &name)
{
    constexpr qsizetype budget = kMaxNameBytes - kReceiverSuffixBytes;
    if (Utf8Size(name) <= budget)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString ext = dot > 0 ? name.mid(dot) : QString();
    qsizetype extBytes = Utf8Size(ext);
    if (extBytes > kMaxKeptExtensionBytes) {
        ext.clear();
        extBytes = 0;
    }
    const qsizetype stemUnits = name.size() - ext.size();
    const qsizetype room = budget - extBytes;
    qsizetype kept = 0;
    qsizetype used = 0;
    qsizetype units = 0;
    while (kept < stemUnits) {
        const qsizetype bytes = Utf8Bytes(CodePointAt(name, kept, units));
        if (used + bytes > room || kept + units > stemUnits)
            break;
        used += bytes;
        kept += units;
    }
    return name.left(kept) + ext;
}

} // namespace

QString ReduceToBaseName(const QString &name, const QString &empty)
{
    qsizetype start = name.size();
    while (start > 0 && !IsSeparator(name.at(start - 1)))
        --start;
    QString base;
    base.reserve(name.size() - start);
    for (qsizetype i = start; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const char32_t ucs4 = pair ? QChar::surrogateToUcs4(c, name.at(i + 1)) : c.unicode();
        if (!IsHiddenCharacter(ucs4)) {
            base.append(c);
            if (pair)
                base.append(name.at(i + 1));
        }
        i += pair ? 1 : 0;
    }
    qsizetype dots = 0;
    while (dots < base.size() && base.at(dots) == u'.')
        ++dots;
    base.remove(0, dots);
    base = CutToNameLimit(base);
    if (!base.isEmpty())
        return base;
    return empty.isEmpty() ? QString::fromLatin1(kEmptyBaseName) : empty;
}

QString ReceivePath(const QString &senderKey, const QString &name)
{
    // A folder setting without its closing separator would put the file
    // beside the folder instead of in it.
    QString folder = g_MainData.GetReceiveFolder(senderKey);
    if (!folder.isEmpty() && !IsSeparator(folder.back()))
        folder.append(u'/');
    return folder + ReduceToBaseName(name);
}

QString DecodeOfferName(const QString &name)
{
    return Utf8ToString(UrlDecode(StringToAnsi(name)));
}
