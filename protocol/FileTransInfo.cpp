#include "protocol/FileTransInfo.h"

#include "core/MainData.h"
#include "core/StringUtil.h"

namespace {

// What stands for a name that has nothing left after the reduction.
constexpr char kEmptyBaseName[] = "_";

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// The marks and embeddings, overrides and isolates that change the order in
// which the rest of a name shows.
bool IsDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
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
        if (c.category() != QChar::Other_Control && !IsDirectionControl(c))
            base.append(c);
    }
    while (base.startsWith(u'.'))
        base.remove(0, 1);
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
