#include "protocol/FileTransInfo.h"

#include "core/MainData.h"
#include "core/StringUtil.h"

namespace {

// What stands for a name that has nothing left after the reduction.
constexpr char kEmptyBaseName[] = "_";
// The longest file name the file systems take, in UTF-8 bytes.
constexpr qsizetype kMaxNameBytes = 255;
// What a receiver adds to a name on disk: a free "(9999)" and the partial
// file's ".part"; a reduced name leaves room for both.
constexpr qsizetype kReceiverSuffixBytes = 11;
// A cut name keeps its extension when the extension is at most this long.
constexpr qsizetype kMaxKeptExtensionBytes = 64;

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

// The name cut to the bytes a file system takes with the receiver's
// additions, its extension kept; never between the halves of a pair.
QString CutToNameLimit(const QString &name)
{
    constexpr qsizetype budget = kMaxNameBytes - kReceiverSuffixBytes;
    if (name.toUtf8().size() <= budget)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString ext = dot > 0 ? name.mid(dot) : QString();
    if (ext.toUtf8().size() > kMaxKeptExtensionBytes)
        ext.clear();
    QString stem = name.left(name.size() - ext.size());
    const qsizetype room = budget - ext.toUtf8().size();
    while (stem.toUtf8().size() > room)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + ext;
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
    while (base.startsWith(u'.'))
        base.remove(0, 1);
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
